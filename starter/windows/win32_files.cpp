// Files on Windows: the starter's, and the checker's too, so that both open
// a file, locked or not, in exactly the same way.
#include "win32_files.h"

#include <windows.h>

#include <cstring>

#include "as_wide.h"
#include "win32_handle.h"

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

PathKind Win32PathKind(void*, const WideString& path) {
  DWORD attributes = GetFileAttributesW(AsWide(path.c_str()));
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::kMissing;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kFile;
}

void Win32CloseFile(void*, SystemFile* file) { CloseHandle(file); }

FileIdentity Win32IdentityOfFile(void*, const WideString& path) {
  // No access asked for, so that even a file one may not read can be told.
  HANDLE opened = CreateFileW(AsWide(path.c_str()), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return {};
  UniqueCloseHandle file(opened);
  FileIdentity identity;
  FILE_ID_INFO id;
  if (GetFileInformationByHandleEx(file.get(), FileIdInfo, &id, sizeof id)) {
    identity.volume = id.VolumeSerialNumber;
    std::memcpy(identity.id, id.FileId.Identifier, sizeof identity.id);
  } else {
    // Before Windows 8, and file systems that do not give 128-bit ids.
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.get(), &information)) return {};
    identity.volume = information.dwVolumeSerialNumber;
    std::memcpy(identity.id, &information.nFileIndexLow, 4);
    std::memcpy(identity.id + 4, &information.nFileIndexHigh, 4);
  }
  identity.read = true;
  return identity;
}

SystemFile* Win32OpenFileForReading(void*, const WideString& path) {
  HANDLE file = CreateFileW(AsWide(path.c_str()), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  // A pipe or a device (a link to /dev/zero under Wine, say) may never end
  // or never answer: it is no file to read.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return nullptr;
  }
  return AsSystemFile(file);
}

std::ptrdiff_t Win32ReadFileBytes(void*, SystemFile* file, char* buffer, std::size_t capacity) {
  DWORD wanted = capacity > 0x40000000 ? 0x40000000 : static_cast<DWORD>(capacity);
  DWORD count = 0;
  if (!ReadFile(file, buffer, wanted, &count, nullptr)) return -1;
  return static_cast<std::ptrdiff_t>(count);
}
