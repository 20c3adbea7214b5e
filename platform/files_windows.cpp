// Real files on Windows, through the same calls the starter makes.
#include <windows.h>

#include <cstdio>

#include "as_wide.h"
#include "files.h"
#include "win32_files.h"
#include "win32_handle.h"

namespace {

// Two passes: the first call, given no buffer, only counts the UTF-16 units, and the second fills
// a string of just that size. The length is passed explicitly, so the view needs no terminating
// NUL and none is counted. A two-byte "é" becomes one unit, a four-byte emoji two.
std::wstring FromUtf8(std::string_view utf8) {
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

// A console takes UTF-16; a pipe or file gets the UTF-8 bytes.
bool Write(DWORD which, FILE* stream, std::string_view utf8) {
  // GetConsoleMode succeeds only on a console handle, so the call itself is the test for
  // redirected output; the mode it fills in is not used.
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide = FromUtf8(utf8);
    DWORD written = 0;
    // The count comes back in UTF-16 units, so it is compared with the wide text, not with the
    // UTF-8 length.
    return WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
           written == wide.size();
  }
  // The flush brings a buffered write's failure to light before the result is given. The stream's
  // error flag stays set, so after one failure later calls return false too.
  std::fwrite(utf8.data(), 1, utf8.size(), stream);
  return std::fflush(stream) == 0 && !std::ferror(stream);
}

bool IsLead(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsTrail(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// Asks only for attributes and opens nothing. Every error but the two named below, a malformed
// name included, counts as missing.
PathKind KindOf(const WideString& path) {
  DWORD attributes = GetFileAttributesW(AsWide(path.c_str()));
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    switch (GetLastError()) {
      case ERROR_ACCESS_DENIED: return PathKind::kNoAccess;
      case ERROR_INVALID_PARAMETER: return PathKind::kSpecial;  // Wine, on a FIFO or device
      default: return PathKind::kMissing;
    }
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kDirectory : PathKind::kFile;
}

// With a separator after it, a name is not a path's last, and keeps the
// spaces and dots at its end.
PathKind FolderKind(const WideString& folder) {
  // "C:\Zarn " is asked for as "C:\Zarn \"; a path that already ends in a separator gets no second
  // one.
  if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) return KindOf(folder);
  return KindOf(folder + u"\\");
}

std::size_t WindowsPathUnits(const WideString& path) { return path.size(); }

// Goes through KindOf, not FolderKind: without an added separator, Windows itself drops the spaces
// and dots at the end.
bool CurrentDirectoryExists(const WideString& folder) {
  return KindOf(folder) == PathKind::kDirectory;
}

List<WideString> FolderEntries(const WideString& folder) {
  List<WideString> entries;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(AsWide((folder + u"\\*").c_str()), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  // FindFirstFileW has already filled in the first entry, so the body runs before FindNextFileW
  // overwrites it.
  do {
    WideString name(AsUtf16(found.cFileName));
    if (name != u"." && name != u"..") entries.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return entries;
}

bool CanListFolder(const WideString& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(AsWide((path + u"\\*").c_str()), &found);
  // "File not found" means the folder was searched and nothing matched, as in an empty drive root,
  // which has no "." entry; it can still be listed.
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  FindClose(search);
  return true;
}

namespace {

PathKind PathKindOf(void*, const WideString& path) { return KindOf(path); }

}  // namespace

// The starter's own file functions, so that a locked or odd file reads as
// the starter would read it.
// (The checker's path_kind tells more than the starter's: KindOf.)
const SystemFiles& Files() {
  static constexpr SystemFiles kFiles = [] {
    // Copies the starter's table at compile time and replaces one member, so the other functions
    // stay exactly the starter's.
    SystemFiles files = kWin32Files;
    files.path_kind = PathKindOf;
    return files;
  }();
  static_assert(IsWhole(kFiles));
  return kFiles;
}

std::ptrdiff_t ReadBytesAt(const UniqueSystemFile& file, std::uint64_t offset, char* buffer,
                           std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    OVERLAPPED at = {};
    // The 64-bit position is split into two 32-bit halves: 0x100000010 gives Offset 0x10 and
    // OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD count = 0;
    // With a position given, a read at or past the end can fail with ERROR_HANDLE_EOF instead of
    // yielding zero bytes; that is the normal end, and what was read so far is returned.
    if (!ReadFile(FileHandleOf(file), buffer + done, static_cast<DWORD>(size - done), &count, &at))
      return GetLastError() == ERROR_HANDLE_EOF ? static_cast<std::ptrdiff_t>(done) : -1;
    if (count == 0) break;
    done += count;
  }
  return static_cast<std::ptrdiff_t>(done);
}

WideString AbsoluteFolder(const WideString& given) {
  // A separator after the last name keeps a space or dot at its end.
  WideString folder = given;
  bool drive_only = folder.size() == 2 && folder[1] == u':';  // that drive's current directory
  if (!folder.empty() && !drive_only && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
  // With no buffer the call returns the size including the NUL, the second call the length without
  // it: for "C:\Games\" 10, then 9. The resize below cuts the spare unit.
  DWORD size = GetFullPathNameW(AsWide(folder.c_str()), 0, nullptr, nullptr);
  WideString full(size, u'\0');
  size = GetFullPathNameW(AsWide(folder.c_str()), size, AsWide(full.data()), nullptr);
  full.resize(size);
  if (full.empty()) full = folder;  // the call failed: keep what was given
  while (!full.empty() && (full.back() == u'\\' || full.back() == u'/')) full.pop_back();
  // A drive root comes out as "C:", so that adding "\" and a name gives a path with a single
  // separator.
  return full;
}

std::string NativeText(WideView text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, AsWide(text.data()), static_cast<int>(text.size()),
                                 nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, AsWide(text.data()), static_cast<int>(text.size()), utf8.data(),
                      size, nullptr, nullptr);
  return utf8;
}

std::string NativeHex(WideView text) {
  bool exact = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lead unit followed by a trail unit is a whole character, and both are stepped over; a
    // surrogate left without its partner is what UTF-8 cannot hold.
    if (IsLead(text[i]) && i + 1 < text.size() && IsTrail(text[i + 1])) ++i;
    else if (IsLead(text[i]) || IsTrail(text[i])) exact = false;
  }
  if (exact) return {};
  std::string bytes;
  for (char16_t unit : text) {
    // Low byte first: the unit 0xD83D gives 3D, then D8. Once one unit is unpaired, the whole text
    // is written this way, not just that unit.
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return Hex(bytes);
}

bool WriteOut(std::string_view utf8) { return Write(STD_OUTPUT_HANDLE, stdout, utf8); }
void WriteError(std::string_view utf8) { Write(STD_ERROR_HANDLE, stderr, utf8); }

List<WideString> ProgramArguments(int argc, wchar_t** argv) {
  List<WideString> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(AsUtf16(argv[i]));
  return args;
}
