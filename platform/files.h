// The tools' contact with real files and the console. files_windows.cpp
// implements it on kernel32 as the starter does; files_posix.cpp on Linux,
// where the starter's backslash paths are turned into '/' paths, every unit
// of a path carries one byte of the native name, and names are looked up
// ignoring the letter case of A-Z, as Windows does.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ascii.h"
#include "system.h"
#include "text.h"
#include "json.h"
#include "utf8.h"

// The real files as the file table of the starter's own code.
// Only a file on disk opens: a FIFO or device, which the starter does not
// read, is never opened here either, so nothing can block on one.
const SystemFiles& Files();

// What is at the path, as the starter's GetFileAttributesW sees it: kFile
// is exactly what it takes for a file (kSpecial: a FIFO, device or socket).
PathKind KindOf(const WideString& path);

// The same for a folder named by the user. On Windows a space or dot at the
// end of its last name is kept, as in every path the starter builds below it
// (GetFileAttributesW would drop it from a last name).
PathKind FolderKind(const WideString& folder);

// CreateProcessW can run a program in this folder. Windows drops spaces and
// dots at the end of the last name of a current directory, so a folder
// named "Zarn " is looked for as "Zarn".
bool CurrentDirectoryExists(const WideString& folder);

// The length of a path in UTF-16 units as the starter gets it: on Windows
// the path itself; on Linux, where the starter runs under Wine, "Z:" and the
// path, each character one unit (two outside the Basic Multilingual Plane).
std::size_t WindowsPathUnits(const WideString& path);

#ifndef _WIN32
// The native path of a path the starter builds, as Windows would find it:
// each name that does not exist as written is looked up ignoring the letter
// case of A-Z; an exact name wins, as in Wine. The one rule for every path
// the Linux tools open, list or replace.
std::string NativePath(WideView path);
#endif

// The names in a folder (not "." and ".."); empty if it cannot be listed.
List<WideString> FolderEntries(const WideString& folder);

// The entries that Windows takes for `name`, equal to it but for the letter
// case of A-Z, in byte order. More than one only where letter case tells
// names apart: on Linux, in a case-sensitive Windows folder, on a share.
inline List<WideString> SpellingsOf(const List<WideString>& entries, WideView name) {
  List<WideString> spellings;
  for (const WideString& entry : entries)
    if (EqualIgnoringAsciiCase(entry, name)) spellings.push_back(entry);
  std::sort(spellings.begin(), spellings.end());
  return spellings;
}

// The folder can be listed; false when access to it is denied.
bool CanListFolder(const WideString& path);

// Up to `size` bytes from `offset`; fewer at the end of the file (on Linux
// its end when it was opened), -1 on error.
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

// A path as valid UTF-8, and its exact form when UTF-8 cannot hold it: for
// a JSON field (JsonObject::Exact).
inline ExactText ExactPath(WideView path) { return {OutputText(path), NativeHex(path)}; }

// False when the text could not be written (a full disk, a closed pipe).
bool WriteOut(std::string_view utf8);
void WriteError(std::string_view utf8);

// The program's arguments after its name, as paths and names of this layer:
// UTF-16 as given on Windows; on Linux each byte one unit, as paths are here.
#ifdef _WIN32
List<WideString> ProgramArguments(int argc, wchar_t** argv);
#else
List<WideString> ProgramArguments(int argc, char** argv);
#endif
