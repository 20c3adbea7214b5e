// Where the Windows loader looks for a DLL a process imports, on this
// platform: dll_search_windows.cpp asks the real system folder,
// dll_search_posix.cpp lists shipped with the checker (fresh_windows_dlls.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"

// The names in one folder, listed once for all the DLLs of one check, and
// again when the folder changed (Linux, where the names are compared ignoring
// letter case). The check owns it. A hash table of the names in lower case
// (A to Z, as EqualIgnoringAsciiCase compares them), so that each lookup
// costs the same however many files lie in the folder.
struct FolderListing {
  std::string folder;  // native; empty: nothing listed yet
  std::uint64_t inode = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  std::vector<std::string> names;
  std::vector<std::uint32_t> buckets;  // by the lower-case name's hash: its first name's index + 1, or 0
  std::vector<std::uint32_t> next;     // the next name of the same bucket + 1, or 0
};

// The file in `folder` whose name is `name`, letter case ignored as Windows
// ignores it; empty when there is none (or only a directory of that name).
// An exact match wins, else the first in byte order.
WideString FindDllInFolder(FolderListing& listing, const WideString& folder, const std::string& name);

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
