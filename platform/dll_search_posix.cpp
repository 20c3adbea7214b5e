// DLL lookup on Linux: beside the launcher by listing its folder, since
// Windows ignores letter case in file names and Linux does not; system DLLs
// from the shipped lists.
#include <dirent.h>
#include <sys/stat.h>

#include <optional>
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

std::string_view NameAt(const FolderListing& listing, std::uint32_t index) {
  return std::string_view(listing.names).substr(listing.starts[index],
                                                listing.starts[index + 1] - listing.starts[index] - 1);
}

// `folder` listed, once per listing: its native path resolved once, every
// name kept in one block of bytes, and the hash table built over them.
const FolderListing& Listed(FolderListing& listing, const WideString& folder) {
  if (listing.listed && listing.folder == folder) return listing;
  listing = FolderListing();
  listing.folder = folder;
  listing.listed = true;
  listing.native = NativePath(folder);
  if (DIR* entries = opendir(listing.native.c_str())) {
    while (const dirent* entry = readdir(entries)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      listing.starts.push_back(static_cast<std::uint32_t>(listing.names.size()));
      listing.names.append(name);
      listing.names.push_back('\0');
      listing.types.push_back(entry->d_type);
    }
    closedir(entries);
  }
  std::uint32_t count = static_cast<std::uint32_t>(listing.types.size());
  listing.starts.push_back(static_cast<std::uint32_t>(listing.names.size()));
  listing.buckets.assign(std::size_t{count} * 2 + 1, 0);
  listing.next.assign(count, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t& head = listing.buckets[LowerHash(NameAt(listing, i)) % listing.buckets.size()];
    listing.next[i] = head;
    head = i + 1;
  }
  return listing;
}

// Calls `use` with the index of each name in the listing that equals `name`
// ignoring the letter case of A to Z.
template <class Use>
void ForEachNameIgnoringCase(const FolderListing& listing, std::string_view name, Use use) {
  for (std::uint32_t at = listing.buckets[LowerHash(name) % listing.buckets.size()]; at != 0;
       at = listing.next[at - 1]) {
    if (EqualIgnoringAsciiCase(NameAt(listing, at - 1), name)) use(at - 1);
  }
}

// The listing says what most entries are; a link, or a file system that
// does not say, is asked.
bool IsDirectory(const FolderListing& listing, std::uint32_t index) {
  if (listing.types[index] == DT_REG) return false;
  if (listing.types[index] == DT_DIR) return true;
  struct stat status;
  std::string path = listing.native + "/" + std::string(NameAt(listing, index));
  return stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode);
}

}  // namespace

WideString FindDllInFolder(FolderListing& listing, const WideString& folder, const std::string& name) {
  const FolderListing& table = Listed(listing, folder);
  // An exact match wins, as it would in a case-sensitive folder on Windows;
  // else the first in byte order. A folder of that name does not count.
  std::optional<std::string_view> best;
  ForEachNameIgnoringCase(table, name, [&](std::uint32_t index) {
    std::string_view entry = NameAt(table, index);
    if (best && (*best == name || (entry != name && entry > *best))) return;
    if (!IsDirectory(table, index)) best = entry;
  });
  if (!best) return {};
  return Widen(table.native + "/" + std::string(*best));
}

List<WideString> NamesIgnoringCase(FolderListing& listing, const WideString& folder, WideView name) {
  const FolderListing& table = Listed(listing, folder);
  std::string bytes;  // each unit one byte here, as in every path
  for (char16_t unit : name) bytes.push_back(static_cast<char>(unit));
  // The hash table narrows the folder down to the names of the bucket;
  // SpellingsOf takes them as it takes the whole folder.
  List<WideString> bucket;
  for (std::uint32_t at = table.buckets[LowerHash(bytes) % table.buckets.size()]; at != 0; at = table.next[at - 1])
    bucket.push_back(Widen(NameAt(table, at - 1)));
  return SpellingsOf(bucket, name);
}

bool IsSystemDll(const std::string& name, std::uint16_t machine) { return InSystemDllList(name, machine); }

WideString SystemDllFile(const std::string&, std::uint16_t) { return {}; }

std::string SystemDllSource() {
  return "system DLLs were judged from the checker's lists of the DLLs in System32 and SysWOW64 of "
         "fresh 64-bit Windows 10 and 11 installs, not from a Windows system folder";
}
