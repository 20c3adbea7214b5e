// Where the Windows loader looks for a DLL a process imports, on this
// platform: dll_search_windows.cpp asks the real system folder,
// dll_search_posix.cpp lists shipped with the checker (fresh_windows_dlls.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"

// The names in one folder, listed once for one check and shared by what
// looks names up in it there: the DLLs beside the launcher and the warning
// of names that differ only in letter case. The check owns it, and a new
// check lists again; asked about another folder, it lists that one. On
// Linux it holds every name and a hash table of them in lower case (A to Z,
// as EqualIgnoringAsciiCase compares them), so that each lookup costs the
// same however many files lie in the folder; on Windows, which looks DLLs
// up itself, only the names, for the warning.
struct FolderListing {
  WideString folder;  // as the check names it
  bool listed = false;
  List<WideString> entries;  // Windows
  // Linux:
  std::string native;  // the folder's native path, resolved once
  std::string names;   // every name but . and .., each followed by a NUL
  std::vector<std::uint32_t> starts;  // where each name starts in `names`
  std::vector<unsigned char> types;   // each name's kind as the listing gave it (d_type)
  std::vector<std::uint32_t> buckets;  // by the lower-case name's hash: its first name's index + 1, or 0
  std::vector<std::uint32_t> next;     // the next name of the same bucket + 1, or 0
};

// The file in `folder` whose name is `name`, letter case ignored as Windows
// ignores it; empty when there is none (or only a directory of that name).
// An exact match wins, else the first in byte order. The path is the one to
// open the file by: on Linux the found native path, so that opening it
// looks up no name again.
WideString FindDllInFolder(FolderListing& listing, const WideString& folder, const std::string& name);

// Every entry of `folder` (a file, a folder or anything else) whose name
// equals `name` but for the letter case of A to Z, `name` itself included
// if it is there; in byte order.
List<WideString> NamesIgnoringCase(FolderListing& listing, const WideString& folder, WideView name);

// `name` (lower case) is a DLL of the system folder a process built for
// `machine` loads from: System32, or SysWOW64 for a 32-bit process.
bool IsSystemDll(const std::string& name, std::uint16_t machine);

// The file of the system folder that IsSystemDll found, for reading its
// exports; empty where the check has no system folder (the Linux build).
WideString SystemDllFile(const std::string& name, std::uint16_t machine);

// How IsSystemDll decides, for the report: empty when it asks the system.
std::string SystemDllSource();

// Windows loads these from the system folder even when a file of the same
// name lies beside the program (KnownDLLs); `name` in lower case.
bool IsKnownDll(const std::string& name);

// One of the DLLs, with an export table, that the system folder of every
// fresh 64-bit Windows 10 and 11 holds for a process built for `machine`:
// SysWOW64 for 32-bit x86, else System32 (the Linux build's stand-in for
// that folder; fresh_windows_dlls.cpp); `name` in lower case.
bool InSystemDllList(const std::string& name, std::uint16_t machine);

// The installer that puts `name` (lower case) in the system folder, where a
// fresh Windows 10 or 11 lacks it: "the Visual C++ Redistributable", "the
// DirectX End-User Runtime"; null for any other DLL.
const char* RedistributableOf(const std::string& name);

// The shipped lists, in their order: sorted, lower case.
std::vector<std::string_view> SystemDllList(std::uint16_t machine);  // the Linux build's only
std::vector<std::string_view> KnownDllList();
std::vector<std::string_view> RedistributableList();
