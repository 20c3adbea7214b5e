// The checker's contact with real files and the console. files_windows.cpp
// implements it on kernel32 as the starter does; files_posix.cpp on Linux,
// where the starter's backslash paths are turned into '/' paths and every
// unit of a path carries one byte of the native name.
//
// Both files also implement the file functions of system.h
// (OpenFileForReading, ReadFileBytes, CloseSystemFile) on the real
// file system, so the starter's reader reads the real game_folder.txt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "system.h"
#include "text.h"
#include "utf8.h"

enum class PathKind { kMissing, kFile, kDirectory, kNoAccess };

// What is at the path, as the starter's IsRegularFile sees it: kFile is
// exactly what it accepts.
PathKind KindOf(const WideString& path);

// The folder can be listed; false when access to it is denied.
bool CanListFolder(const WideString& path);

// Up to `size` bytes from `offset`; fewer at the end of the file, -1 on error.
std::ptrdiff_t ReadBytesAt(const UniqueSystemFile& file, std::uint64_t offset, char* buffer,
                           std::size_t size);

// A full path without a trailing separator, as the starter's install
// directory would be if the starter lay in `folder`.
WideString AbsoluteFolder(const WideString& folder);

// A path or text with native separators, as the system names it: on Linux
// the name's own bytes (not necessarily UTF-8), on Windows UTF-8 (where a
// lone surrogate becomes U+FFFD).
std::string NativeText(WideView text);

// The name's own bytes in hex when valid UTF-8 cannot hold it exactly, else
// empty: on Linux its bytes, on Windows its UTF-16 units, little-endian.
std::string NativeHex(WideView text);

// Valid UTF-8, for JSON and messages.
inline std::string OutputText(WideView text) { return ValidUtf8(NativeText(text)); }

// For people: control characters and what is no UTF-8 escaped as \xNN.
inline std::string ShownText(WideView text) { return EscapedText(NativeText(text)); }

// False when the text could not be written (a full disk, a closed pipe).
bool WriteOut(std::string_view utf8);
void WriteError(std::string_view utf8);
