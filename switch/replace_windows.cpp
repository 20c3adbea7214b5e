// Replacing game_folder.txt on Windows: MoveFileExW over it with write
// through, and a lock file held unshared so that two switches take turns.
#include <windows.h>

#include <string>

#include "replace.h"
#include "win32_handle.h"

namespace {

const wchar_t* AsWide(const WideString& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

HANDLE OrNull(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

std::string Because(const std::string& what, DWORD error) {
  wchar_t* text = nullptr;
  DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                  FORMAT_MESSAGE_IGNORE_INSERTS,
                              nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  while (size > 0 && (text[size - 1] == L'\n' || text[size - 1] == L'\r' || text[size - 1] == L'.')) --size;
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  std::string message(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), message.data(), bytes, nullptr, nullptr);
  if (text != nullptr) LocalFree(text);
  std::string result = what + ": Windows error " + std::to_string(error);
  return message.empty() ? result : result + " (" + message + ")";
}

bool IsBusy(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; }

// Another process holds the file for a moment: a starter reading it, a
// switch releasing its lock. Retried this long.
constexpr DWORD kBusyRetryMs = 5000;
constexpr DWORD kPauseMs = 20;

}  // namespace

ByteView NewFileLineEnding() { return "\r\n"; }

std::string WithSwitchLock(const WideString& folder, unsigned wait_seconds,
                           const std::function<void()>& locked) {
  WideString path = folder + u"\\game_folder.txt.lock";
  ULONGLONG deadline = GetTickCount64() + 1000ull * wait_seconds;
  UniqueCloseHandle lock;
  for (;;) {
    // Delete on close: the file is gone when the holder ends, however it ends.
    lock.reset(OrNull(CreateFileW(AsWide(path), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                           nullptr)));
    if (lock.get() != nullptr) break;
    DWORD error = GetLastError();
    // Access is denied both to a file about to go and in a folder we may not write.
    bool held = error == ERROR_SHARING_VIOLATION ||
                (error == ERROR_ACCESS_DENIED && GetFileAttributesW(AsWide(path)) != INVALID_FILE_ATTRIBUTES);
    if (!held) return Because("cannot create game_folder.txt.lock", error);
    if (GetTickCount64() >= deadline) {
      return "another zarn_switch is changing game_folder.txt in this folder (waited " +
             std::to_string(wait_seconds) + " s)";
    }
    Sleep(kPauseMs);
  }
  locked();
  return {};
}

std::string ReadOnlyProblem(const WideString& folder) {
  DWORD attributes = GetFileAttributesW(AsWide(folder + u"\\game_folder.txt"));
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return "game_folder.txt is a link";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return "game_folder.txt is read-only";
  return {};
}

ReplaceOutcome ReplaceGameFolderFile(const WideString& folder, ByteView content,
                                     const std::function<bool()>& unchanged) {
  WideString target = folder + u"\\game_folder.txt";
  WideString temporary = folder + u'\\' + kTemporaryName;
  DeleteFileW(AsWide(temporary));  // left by a switch that was killed

  UniqueCloseHandle file(OrNull(CreateFileW(AsWide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (file.get() == nullptr)
    return {ReplaceState::kFailed, Because("cannot create game_folder.txt.switching", GetLastError())};
  auto fail = [&](const char* what) {
    DWORD error = GetLastError();
    file.reset();
    DeleteFileW(AsWide(temporary));
    return ReplaceOutcome{ReplaceState::kFailed, Because(what, error)};
  };
  while (!content.empty()) {
    DWORD written = 0;
    DWORD size = content.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(content.size());
    if (!WriteFile(file.get(), content.data(), size, &written, nullptr) || written == 0)
      return fail("cannot write game_folder.txt.switching");
    content.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) return fail("cannot flush game_folder.txt.switching to disk");
  if (!CloseHandle(file.release())) return fail("cannot write game_folder.txt.switching");
  if (!unchanged()) {
    DeleteFileW(AsWide(temporary));
    return {ReplaceState::kChanged, {}};
  }
  ULONGLONG deadline = GetTickCount64() + kBusyRetryMs;
  while (!MoveFileExW(AsWide(temporary), AsWide(target), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    if (!IsBusy(GetLastError()) || GetTickCount64() >= deadline)
      return fail("cannot replace game_folder.txt");
    Sleep(kPauseMs);
  }
  return {ReplaceState::kReplaced, {}};
}
