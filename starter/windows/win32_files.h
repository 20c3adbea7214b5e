// The starter's file functions on Windows, for its system layer and the
// Windows checker's: both open, read and tell files apart in exactly the
// same way. The context is not used.
#pragma once

#include <cstddef>

#include "system.h"

PathKind Win32PathKind(void* context, const WideString& path);
FileIdentity Win32IdentityOfFile(void* context, const WideString& path);
SystemFile* Win32OpenFileForReading(void* context, const WideString& path);
std::ptrdiff_t Win32ReadFileBytes(void* context, SystemFile* file, char* buffer, std::size_t capacity);
void Win32CloseFile(void* context, SystemFile* file);
// A path's own length: Windows counts in the UTF-16 units it is made of.
inline std::size_t Win32PathUnits(void*, const WideString& path) { return path.size(); }

// The starter's file table, whole.
inline constexpr SystemFiles kWin32Files = {
    .context = nullptr,
    .path_kind = Win32PathKind,
    .path_units = Win32PathUnits,
    .identity_of_file = Win32IdentityOfFile,
    .open_file_for_reading = Win32OpenFileForReading,
    .read_file_bytes = Win32ReadFileBytes,
    .close_file = Win32CloseFile,
};
static_assert(IsWhole(kWin32Files));
