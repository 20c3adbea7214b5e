// DLL lookup on Linux: beside the launcher by listing its folder, since
// Windows ignores letter case in file names and Linux does not; system DLLs
// from the shipped lists.
#include <dirent.h>
#include <sys/stat.h>

#include <string_view>
#include <vector>

#include "ascii.h"
#include "dll_search.h"
#include "files.h"

namespace {

// FNV-1a over the name in lower case: equal for names EqualIgnoringAsciiCase
// takes as one.
std::size_t LowerHash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;
  for (char byte : name) hash = (hash ^ static_cast<unsigned char>(AsciiLower(byte))) * 1099511628211ull;
  return static_cast<std::size_t>(hash);
}

const FolderListing& Listed(FolderListing& listing, const std::string& native) {
  struct stat status;
  if (stat(native.c_str(), &status) != 0) {
    listing = FolderListing();
    return listing;
  }
  if (listing.folder == native && static_cast<std::uint64_t>(status.st_ino) == listing.inode &&
      status.st_mtim.tv_sec == listing.modified_seconds &&
      status.st_mtim.tv_nsec == listing.modified_nanoseconds)
    return listing;
  listing.folder = native;
  listing.inode = static_cast<std::uint64_t>(status.st_ino);
  listing.modified_seconds = status.st_mtim.tv_sec;
  listing.modified_nanoseconds = status.st_mtim.tv_nsec;
  listing.names.clear();
  if (DIR* folder = opendir(native.c_str())) {
    while (dirent* entry = readdir(folder)) listing.names.emplace_back(entry->d_name);
    closedir(folder);
  }
  listing.buckets.assign(listing.names.size() * 2 + 1, 0);
  listing.next.assign(listing.names.size(), 0);
  for (std::uint32_t i = 0; i < listing.names.size(); ++i) {
    std::uint32_t& head = listing.buckets[LowerHash(listing.names[i]) % listing.buckets.size()];
    listing.next[i] = head;
    head = i + 1;
  }
  return listing;
}

}  // namespace

WideString FindDllInFolder(FolderListing& listing, const WideString& folder, const std::string& name) {
  std::string native = NativePath(folder);
  const FolderListing& table = Listed(listing, native);
  if (table.buckets.empty()) return {};
  // An exact match wins, as it would in a case-sensitive folder on Windows;
  // else the first in byte order. A folder of that name does not count.
  const std::string* best = nullptr;
  for (std::uint32_t at = table.buckets[LowerHash(name) % table.buckets.size()]; at != 0; at = table.next[at - 1]) {
    const std::string& entry = table.names[at - 1];
    if (!EqualIgnoringAsciiCase(entry, name)) continue;
    if (best != nullptr && (*best == name || (entry != name && entry > *best))) continue;
    struct stat status;
    if (stat((native + "/" + entry).c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
    best = &entry;
  }
  return best == nullptr ? WideString() : folder + u"\\" + Widen(*best);
}

bool IsSystemDll(const std::string& name, std::uint16_t machine) { return InSystemDllList(name, machine); }

WideString SystemDllFile(const std::string&, std::uint16_t) { return {}; }

std::string SystemDllSource() {
  return "system DLLs were judged from the checker's lists of the DLLs in System32 and SysWOW64 of "
         "fresh 64-bit Windows 10 and 11 installs, not from a Windows system folder";
}
