// Replacing game_folder.txt on Windows: the calls of replace.cpp's steps on
// kernel32 (MoveFileExW over the file with write through, the old file's
// attributes and access control list carried over, a byte-range lock on
// game_folder.txt.lock so that two switches take turns), and the read-only
// rule.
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
#include "replace_calls.h"
#include "win32_handle.h"

extern "C" NTSTATUS NTAPI RtlGetLastNtStatus(void);

namespace {

HANDLE OrNull(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

std::string Described(DWORD error) {
  wchar_t* text = nullptr;
  DWORD size = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                  FORMAT_MESSAGE_IGNORE_INSERTS,
                              nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  while (size > 0 && (text[size - 1] == L'\n' || text[size - 1] == L'\r' || text[size - 1] == L'.')) --size;
  std::string message = NativeText(WideView(AsUtf16(text), size));
  if (text != nullptr) LocalFree(text);
  std::string result = ": Windows error " + std::to_string(error);
  return message.empty() ? result : result + " (" + message + ")";
}

// A file that another handle has marked for deletion cannot be opened until
// the last handle goes; Windows says "access denied" then, as it does for a
// file we may not open at all. The status tells them apart.
constexpr NTSTATUS kDeletePending = static_cast<NTSTATUS>(0xC0000056);

bool BeingDeleted(DWORD error) { return error == ERROR_ACCESS_DENIED && RtlGetLastNtStatus() == kDeletePending; }

// Another process holds the file for a moment: a starter reading it, a
// scanner, a switch releasing its lock.
bool IsBusy(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || BeingDeleted(error);
}
constexpr DWORD kPauseMs = 20;

// The attributes a person or a program may have given game_folder.txt, which
// the new file takes over. Read-only ones are never switched.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The old file's access control list on the new file, when it is not what
// the folder gives a new file anyway; inherited entries stay inherited.
// The error of what failed, or 0. (Under Wine an access list is the Unix mode, which
// Wine maps back and forth with loss: a file with the folder's default mode
// keeps it, another one may not.)
DWORD CopyAccessList(const WideString& from, HANDLE to) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetNamedSecurityInfoW(AsWide(from.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, &list, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) return error;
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
  return error == ERROR_SUCCESS || same ? 0 : error;
}

// Still the file under the lock's name: not deleted meanwhile.
bool StillNamed(HANDLE lock) {
  FILE_STANDARD_INFO info = {};
  return GetFileInformationByHandleEx(lock, FileStandardInfo, &info, sizeof info) && !info.DeletePending &&
         info.NumberOfLinks > 0;
}

// A failed call's error; never 0, so that a failure cannot look like success.
std::uint32_t LastError() {
  DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
}

}  // namespace

// An open file here is its handle; a folder is its path.
struct ReplaceHandle {
  HANDLE file = nullptr;
  WideString folder;
};

namespace {

WideString PathIn(ReplaceHandle* folder, const WideString& name) { return folder->folder + u'\\' + name; }

Opened Handle(HANDLE file) {
  if (file == INVALID_HANDLE_VALUE) return {nullptr, LastError()};
  return {new ReplaceHandle{file, {}}, 0};
}

std::uint32_t Result(BOOL done) { return done ? 0 : LastError(); }

constexpr ReplaceCalls kWindowsCalls = {
    .context = nullptr,
    .open_folder = [](void*, const WideString& folder) { return Opened{new ReplaceHandle{nullptr, folder}, 0}; },
    .create_file =
        [](void*, ReplaceHandle* folder, const WideString& name, const OldFile& old) {
          DWORD attributes = old.exists && old.bits != 0 ? old.bits : FILE_ATTRIBUTE_NORMAL;
          return Handle(CreateFileW(AsWide(PathIn(folder, name).c_str()), GENERIC_WRITE | READ_CONTROL | WRITE_DAC, 0,
                                    nullptr, CREATE_NEW, attributes, nullptr));
        },
    .old_file =
        [](void*, ReplaceHandle* folder, const WideString& name) {
          DWORD attributes = GetFileAttributesW(AsWide(PathIn(folder, name).c_str()));
          if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return OldFile{};
          return OldFile{.exists = true, .bits = attributes & kKeptAttributes};
        },
    .carry_over =
        [](void*, ReplaceHandle* folder, const WideString& name, const OldFile&, ReplaceHandle* file) {
          return static_cast<std::uint32_t>(CopyAccessList(PathIn(folder, name), file->file));
        },
    .write_all =
        [](void*, ReplaceHandle* file, ByteView bytes) {
          while (!bytes.empty()) {
            DWORD written = 0;
            DWORD size = bytes.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(bytes.size());
            if (!WriteFile(file->file, bytes.data(), size, &written, nullptr) || written == 0) return LastError();
            bytes.remove_prefix(written);
          }
          return std::uint32_t{0};
        },
    .flush = [](void*, ReplaceHandle* file) { return Result(FlushFileBuffers(file->file)); },
    .close =
        [](void*, ReplaceHandle* handle) {
          std::uint32_t error = handle->file != nullptr ? Result(CloseHandle(handle->file)) : 0;
          delete handle;
          return error;
        },
    .move =
        [](void*, ReplaceHandle* folder, const WideString& from, const WideString& to, bool replacing) {
          DWORD flags = (replacing ? MOVEFILE_REPLACE_EXISTING : 0) | MOVEFILE_WRITE_THROUGH;
          return Result(MoveFileExW(AsWide(PathIn(folder, from).c_str()), AsWide(PathIn(folder, to).c_str()), flags));
        },
    .flush_move =
        [](void*, ReplaceHandle* folder, const WideString& name) {
          // The rename is on disk once the file that now has the name is.
          UniqueCloseHandle replaced(OrNull(CreateFileW(AsWide(PathIn(folder, name).c_str()), GENERIC_WRITE,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                        nullptr, OPEN_EXISTING, 0, nullptr)));
          if (replaced.get() == nullptr) return LastError();
          return Result(FlushFileBuffers(replaced.get()));
        },
    .remove = [](void*, ReplaceHandle* folder,
                 const WideString& name) { DeleteFileW(AsWide(PathIn(folder, name).c_str())); },
    .open_lock =
        [](void*, ReplaceHandle* folder, const WideString& name) {
          // Not shared for deleting, so that nobody deletes it while we hold it.
          return Handle(CreateFileW(AsWide(PathIn(folder, name).c_str()), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN,
                                    nullptr));
        },
    .try_lock =
        [](void*, ReplaceHandle* lock) {
          OVERLAPPED first_byte = {};
          if (LockFileEx(lock->file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte))
            return Locked{LockTry::kLocked, 0};
          std::uint32_t error = LastError();
          return Locked{error == ERROR_LOCK_VIOLATION ? LockTry::kHeld : LockTry::kFailed, error};
        },
    .still_named = [](void*, ReplaceHandle*, const WideString&, ReplaceHandle* lock) { return StillNamed(lock->file); },
    .is_busy = [](void*, std::uint32_t error,
                  bool or_denied) { return IsBusy(error) || (or_denied && error == ERROR_ACCESS_DENIED); },
    .pause = [](void*) { Sleep(kPauseMs); },
    .milliseconds = [](void*) { return static_cast<std::uint64_t>(GetTickCount64()); },
    .describe = [](void*, std::uint32_t error) { return Described(error); },
};
static_assert(IsWhole(kWindowsCalls));

}  // namespace

const ReplaceCalls& SystemReplaceCalls() { return kWindowsCalls; }

ByteView NewFileLineEnding() { return "\r\n"; }

std::string ReadOnlyProblem(const WideString& folder, const WideString& name) {
  WideString path = folder + u'\\' + name;
  DWORD attributes = GetFileAttributesW(AsWide(path.c_str()));
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return NativeText(path) + " is a link";
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return NativeText(path) + " is read-only";
  return {};
}
