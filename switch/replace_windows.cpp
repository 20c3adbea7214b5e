// Replacing game_folder.txt on Windows: MoveFileExW over it with write
// through, the old file's attributes and access control list carried over,
// and a byte-range lock on game_folder.txt.lock so that two switches take
// turns.
//
// Not ReplaceFileW: Wine's moves the old file away before it moves the new
// one in, so a starter can find no file at all, and a switch killed in
// between leaves none; nor does it keep the attributes.
#include <windows.h>
#include <aclapi.h>
#include <winternl.h>

#include <cstring>
#include <string>

#include "as_wide.h"
#include "files.h"
#include "replace.h"
#include "win32_handle.h"

extern "C" NTSTATUS NTAPI RtlGetLastNtStatus(void);

namespace {

HANDLE OrNull(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

std::string Because(const std::string& what, DWORD error) {
  wchar_t* text = nullptr;
  DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                  FORMAT_MESSAGE_IGNORE_INSERTS,
                              nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  while (size > 0 && (text[size - 1] == L'\n' || text[size - 1] == L'\r' || text[size - 1] == L'.')) --size;
  std::string message = NativeText(WideString(reinterpret_cast<const char16_t*>(text), size));
  if (text != nullptr) LocalFree(text);
  std::string result = what + ": Windows error " + std::to_string(error);
  return message.empty() ? result : result + " (" + message + ")";
}

// A file that another handle has marked for deletion cannot be opened until
// the last handle goes; Windows says "access denied" then, as it does for a
// file we may not open at all. The status tells them apart.
constexpr NTSTATUS kDeletePending = static_cast<NTSTATUS>(0xC0000056);

bool BeingDeleted(DWORD error) { return error == ERROR_ACCESS_DENIED && RtlGetLastNtStatus() == kDeletePending; }

// Another process holds the file for a moment: a starter reading it, a
// scanner, a switch releasing its lock. Retried this long.
bool IsBusy(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || BeingDeleted(error);
}
constexpr DWORD kBusyRetryMs = 5000;
constexpr DWORD kPauseMs = 20;

// The attributes a person or a program may have given game_folder.txt, which
// the new file takes over. Read-only ones are never switched.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The old file's access control list on the new file, when it is not what
// the folder gives a new file anyway; inherited entries stay inherited.
// Empty, or what failed. (Under Wine an access list is the Unix mode, which
// Wine maps back and forth with loss: a file with the folder's default mode
// keeps it, another one may not.)
std::string CopyAccessList(const WideString& from, HANDLE to) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetNamedSecurityInfoW(AsWide(from.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &list, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return Because("cannot read the access control list of " + NativeText(from), error);
  PACL given = nullptr;
  PSECURITY_DESCRIPTOR given_descriptor = nullptr;
  error = GetSecurityInfo(to, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &given, nullptr,
                          &given_descriptor);
  SECURITY_DESCRIPTOR_CONTROL control = 0, given_control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  if (error == ERROR_SUCCESS) GetSecurityDescriptorControl(given_descriptor, &given_control, &revision);
  bool same = error == ERROR_SUCCESS && (control & SE_DACL_PROTECTED) == (given_control & SE_DACL_PROTECTED) &&
              (list == nullptr) == (given == nullptr) &&
              (list == nullptr || (list->AclSize == given->AclSize && std::memcmp(list, given, list->AclSize) == 0));
  if (given_descriptor != nullptr) LocalFree(given_descriptor);
  if (!same) {
    SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                 ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION);
    error = SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr);
  }
  LocalFree(descriptor);
  return error == ERROR_SUCCESS || same ? std::string()
                                        : Because("cannot give it the access control list of " + NativeText(from), error);
}

// Still the file under the lock's name: not deleted meanwhile.
bool StillNamed(HANDLE lock) {
  FILE_STANDARD_INFO info = {};
  return GetFileInformationByHandleEx(lock, FileStandardInfo, &info, sizeof info) && !info.DeletePending &&
         info.NumberOfLinks > 0;
}

}  // namespace

ByteView NewFileLineEnding() { return "\r\n"; }

std::string WithSwitchLock(const WideString& folder, unsigned wait_seconds,
                           const std::function<void()>& locked) {
  WideString path = folder + u'\\' + kLockName;
  ULONGLONG deadline = GetTickCount64() + 1000ull * wait_seconds;
  for (;;) {
    // Not shared for deleting, so that nobody deletes it while we hold it.
    UniqueCloseHandle lock(OrNull(CreateFileW(AsWide(path.c_str()), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                              FILE_ATTRIBUTE_HIDDEN, nullptr)));
    DWORD error = GetLastError();
    if (lock.get() != nullptr) {
      OVERLAPPED first_byte = {};
      if (LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte)) {
        if (StillNamed(lock.get())) {
          locked();
          return {};
        }
        continue;
      }
      error = GetLastError();
    }
    if (!IsBusy(error)) return Because(lock.get() ? "cannot lock " + NativeText(path) : "cannot open " + NativeText(path), error);
    if (GetTickCount64() >= deadline) {
      if (error == ERROR_LOCK_VIOLATION) {
        return "another zarn_switch is changing game_folder.txt in " + NativeText(folder) + ": it holds " + NativeText(path) +
               " (waited " + std::to_string(wait_seconds) + " s)";
      }
      return Because(NativeText(path) + " stayed in use by another program for " + std::to_string(wait_seconds) + " s",
                     error);
    }
    Sleep(kPauseMs);
  }
}

std::string ReadOnlyProblem(const WideString& folder, const WideString& name) {
  WideString path = folder + u'\\' + name;
  DWORD attributes = GetFileAttributesW(AsWide(path.c_str()));
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return NativeText(path) + " is a link";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return NativeText(path) + " is read-only";
  return {};
}

ReplaceOutcome ReplaceGameFolderFile(const WideString& folder, const WideString& name, ByteView content,
                                     const std::function<bool()>& unchanged) {
  WideString target = folder + u'\\' + name;
  WideString temporary = folder + u'\\' + kTemporaryName;
  std::string shown = NativeText(temporary);
  DeleteFileW(AsWide(temporary.c_str()));  // left by a switch that was killed

  DWORD old = GetFileAttributesW(AsWide(target.c_str()));
  bool replacing = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_DIRECTORY) == 0;
  DWORD attributes = replacing ? old & kKeptAttributes : 0;
  UniqueCloseHandle file(OrNull(CreateFileW(AsWide(temporary.c_str()), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0, nullptr, CREATE_NEW,
                                            attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr)));
  if (file.get() == nullptr) return {ReplaceState::kFailed, Because("cannot create " + shown, GetLastError())};
  auto fail = [&](std::string problem) {
    file.reset();
    DeleteFileW(AsWide(temporary.c_str()));
    return ReplaceOutcome{ReplaceState::kFailed, std::move(problem)};
  };
  if (replacing) {
    std::string problem = CopyAccessList(target, file.get());
    if (!problem.empty()) return fail(problem);
  }
  while (!content.empty()) {
    DWORD written = 0;
    DWORD size = content.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(content.size());
    if (!WriteFile(file.get(), content.data(), size, &written, nullptr) || written == 0)
      return fail(Because("cannot write " + shown, GetLastError()));
    content.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) return fail(Because("cannot flush " + shown + " to disk", GetLastError()));
  if (!CloseHandle(file.release())) return fail(Because("cannot write " + shown, GetLastError()));
  if (!unchanged()) {
    DeleteFileW(AsWide(temporary.c_str()));
    return {ReplaceState::kChanged, {}};
  }
  ULONGLONG deadline = GetTickCount64() + kBusyRetryMs;
  DWORD flags = (replacing ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH;
  while (!MoveFileExW(AsWide(temporary.c_str()), AsWide(target.c_str()), flags)) {
    DWORD error = GetLastError();
    if (!(IsBusy(error) || error == ERROR_ACCESS_DENIED) || GetTickCount64() >= deadline)
      return fail(Because("cannot rename " + shown + " to " + NativeText(target), error));
    Sleep(kPauseMs);
  }
  // The rename is on disk once the file that now has the name is.
  UniqueCloseHandle replaced(OrNull(CreateFileW(AsWide(target.c_str()), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                OPEN_EXISTING, 0, nullptr)));
  if (replaced.get() == nullptr || !FlushFileBuffers(replaced.get()))
    return {ReplaceState::kNotDurable, Because("FlushFileBuffers of " + NativeText(target), GetLastError())};
  return {ReplaceState::kReplaced, {}};
}
