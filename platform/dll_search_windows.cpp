// DLL lookup on Windows: the folder and the system folder themselves.
#include <windows.h>

#include "as_wide.h"
#include "dll_search.h"
#include "files.h"
#include "pe_image.h"

// Import tables name DLLs in the ANSI code page; names are ASCII in
// practice, and each byte is taken as one unit (Widen).
namespace {

bool IsFile(const WideString& path) {
  DWORD attributes = GetFileAttributesW(AsWide(path.c_str()));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

WideString SystemFolder(std::uint16_t machine) {
  wchar_t buffer[MAX_PATH];
  // A 64-bit checker sees the 64-bit System32; a 32-bit process gets SysWOW64.
  UINT size = machine == kMachineX86 ? GetSystemWow64DirectoryW(buffer, MAX_PATH) : 0;
  if (size == 0 || size >= MAX_PATH) size = GetSystemDirectoryW(buffer, MAX_PATH);
  if (size == 0 || size >= MAX_PATH) return {};
  return WideString(AsUtf16(buffer), size);
}

}  // namespace

WideString FindDllInFolder(FolderListing&, const WideString& folder, const std::string& name) {
  WideString path = folder + u"\\" + Widen(name);
  return IsFile(path) ? path : WideString();
}

// Windows holds one name in one letter case in most folders; a folder made
// case-sensitive, or a share, can hold more.
List<WideString> NamesIgnoringCase(FolderListing& listing, const WideString& folder, WideView name) {
  if (!listing.listed || listing.folder != folder) {
    listing = FolderListing();
    listing.folder = folder;
    listing.listed = true;
    listing.entries = FolderEntries(folder);
  }
  return SpellingsOf(listing.entries, name);
}

WideString SystemDllFile(const std::string& name, std::uint16_t machine) {
  WideString folder = SystemFolder(machine);
  if (folder.empty()) return {};
  WideString path = folder + u"\\" + Widen(name);
  return IsFile(path) ? path : WideString();
}

bool IsSystemDll(const std::string& name, std::uint16_t machine) { return !SystemDllFile(name, machine).empty(); }

std::string SystemDllSource() { return {}; }
