// The Linux build's stand-in for the system folder: the DLLs that System32
// (for a 64-bit process) or SysWOW64 (for a 32-bit one) of a fresh 64-bit
// Windows 10 and 11 holds, so a launcher may import them without shipping
// them.
//
// Observed on real installs, not compiled from documentation: the tables
// (fresh_windows_dlls.inc) are made by dll_lists/make_table.py from the
// lists in dll_lists/, copied unchanged from the delvewheel project,
// https://github.com/adang1345/delvewheel, folder dll_lists/, at commit
// 15c2556106fc33e5c9bffc6be008e7a6ff868824: the .dll and .drv files with
// an export table in System32 and SysWOW64 of vanilla Windows 10 and 11.
// A table holds the names that folder holds in both releases' lists.
// Copyright (c) 2020 Aohan Dang; MIT licence, whose notice is in
// dll_lists/LICENSE and comes with every copy of the lists and tables.
//
// Where the lists and Microsoft's documentation (the DLL each documented
// function lives in, which an earlier table here was compiled from)
// disagree, the lists win: they are what a player's Windows holds, and a
// DLL the documentation names may lie elsewhere, or in one release only, or
// export nothing. The earlier table's entries the lists left out, of 286:
//   - in SysWOW64 only, so a 32-bit launcher's, never a 64-bit one's:
//     d3d8.dll, d3dim700.dll, iprop.dll, olecli32.dll, olepro32.dll,
//     olesvr32.dll;
//   - in System32 only: qmgr.dll, spoolss.dll;
//   - in Windows 11's lists only: umpdc.dll;
//   - in neither release's lists: mferror.dll, p2pcollab.dll (the
//     project's Windows 7 lists have it), riched32.dll, twain_32.dll,
//     tzres.dll. By the lists' rule each is missing from both folders or a
//     file without an export table, as tzres.dll and mferror.dll are (they
//     hold resources only). The loader maps such a DLL but binds no
//     function from it, so an import from it never binds either; the
//     check, which reads no system DLL's exports here, takes it as absent.
// Two rules of the loader stand before the tables, whatever the lists say
// (prediction/load_check.cpp):
//   - API sets (api-ms-win-*, ext-ms-*) are resolved from the system's
//     schema, not from a file: every such name counts as the system's. The
//     lists hold none, so they cannot speak to it.
//   - KnownDLLs (system_dlls.cpp) come from the system before any folder;
//     each is on both tables (the host tests check it).
// The redistributables (system_dlls.cpp) are on neither table: a fresh
// Windows lacks them (the host tests check it).
#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "dll_search.h"
#include "pe_image.h"

namespace {

#include "fresh_windows_dlls.inc"

}  // namespace

std::vector<std::string_view> SystemDllList(std::uint16_t machine) {
  if (machine == kMachineX86) return {std::begin(kSysWow64Dlls), std::end(kSysWow64Dlls)};
  return {std::begin(kSystem32Dlls), std::end(kSystem32Dlls)};
}

bool InSystemDllList(const std::string& name, std::uint16_t machine) {
  if (machine == kMachineX86)
    return std::binary_search(std::begin(kSysWow64Dlls), std::end(kSysWow64Dlls), std::string_view(name));
  return std::binary_search(std::begin(kSystem32Dlls), std::end(kSystem32Dlls), std::string_view(name));
}
