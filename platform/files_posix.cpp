// Real files on Linux. The starter's logic builds Windows paths with
// backslashes; here each unit is one byte of the native name and every
// backslash becomes '/'.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "ascii.h"
#include "files.h"

// An open file here is its descriptor, and its size when it was opened.
struct SystemFile {
  int descriptor;
  std::uint64_t size;
};

namespace {

// Each unit of the path one byte of the native name, '/' for a backslash.
std::string ExactNativePath(WideView path) {
  if (path.empty()) return "/";  // the install directory of a starter at the root
  std::string native;
  native.reserve(path.size());
  for (char16_t unit : path) native.push_back(unit == u'\\' ? '/' : static_cast<char>(unit));
  return native;
}


// A name that is not there as written, in the letter case it has in the
// folder: the first in byte order if several (the checker warns of those).
std::string NameIgnoringCase(const std::string& folder, std::string_view name) {
  DIR* listing = opendir(folder.empty() ? "/" : folder.c_str());
  if (listing == nullptr) return std::string(name);
  std::string found;
  while (const dirent* entry = readdir(listing)) {
    std::string_view candidate = entry->d_name;
    if (EqualIgnoringAsciiCase(candidate, name) && (found.empty() || candidate < found)) found = candidate;
  }
  closedir(listing);
  return found.empty() ? std::string(name) : found;
}

}  // namespace

std::string NativePath(WideView path) {
  std::string native = ExactNativePath(path);
  std::string found;
  std::size_t at = 0;
  while (at < native.size()) {
    std::size_t end = native.find('/', at);
    if (end == std::string::npos) end = native.size();
    std::string_view name = std::string_view(native).substr(at, end - at);
    if (at != 0) found += '/';  // a leading "/" is the empty name before it
    if (!name.empty() && name != "." && name != "..") {
      struct stat status;
      std::string exact = found + std::string(name);
      if (lstat(exact.c_str(), &status) != 0 && errno == ENOENT) {
        std::string folder = found.substr(0, found.size() - 1);
        found += NameIgnoringCase(folder, name);
      } else {
        found = exact;
      }
    } else {
      found += name;
    }
    at = end + 1;
  }
  if (native.back() == '/' && (found.empty() || found.back() != '/')) found += '/';
  return found;
}

namespace {

int Descriptor(const UniqueSystemFile& file) { return file.get()->descriptor; }

// `call` (true when it got to the path) on the path as written, and again
// on NativePath's only when nothing is there (ENOENT): a path that resolves
// as written has every name in it as written, which is what NativePath
// would give, so names are looked up ignoring letter case only where one is
// not there. errno is the last call's.
template <class Call>
bool OnNativePath(WideView path, Call call) {
  std::string exact = ExactNativePath(path);
  if (call(exact.c_str())) return true;
  if (errno != ENOENT) return false;
  return call(NativePath(path).c_str());
}

bool StatPath(WideView path, struct stat& status) {
  return OnNativePath(path, [&](const char* native) { return stat(native, &status) == 0; });
}

// Null when it cannot be listed.
DIR* OpenFolder(WideView path) {
  DIR* folder = nullptr;
  OnNativePath(path, [&](const char* native) { return (folder = opendir(native)) != nullptr; });
  return folder;
}

}  // namespace

PathKind KindOf(const WideString& path) {
  struct stat status;
  if (!StatPath(path, status)) return errno == EACCES ? PathKind::kNoAccess : PathKind::kMissing;
  if (S_ISDIR(status.st_mode)) return PathKind::kDirectory;
  return S_ISREG(status.st_mode) ? PathKind::kFile : PathKind::kSpecial;
}

PathKind FolderKind(const WideString& folder) { return KindOf(folder); }

std::size_t WindowsPathUnits(const WideString& path) {
  std::size_t units = 2;  // Wine's drive Z: is the root
  for (char16_t unit : path) {
    unsigned char byte = static_cast<unsigned char>(unit);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;  // each lead byte starts a character
  }
  return units;
}

bool CurrentDirectoryExists(const WideString& folder) {
  WideString windows_reads = folder;
  while (!windows_reads.empty() && (windows_reads.back() == u' ' || windows_reads.back() == u'.'))
    windows_reads.pop_back();
  if (windows_reads.empty() || windows_reads.back() == u'/' || windows_reads.back() == u'\\')
    return KindOf(folder) == PathKind::kDirectory;  // "." and the like: nothing is dropped
  return KindOf(windows_reads) == PathKind::kDirectory;
}

List<WideString> FolderEntries(const WideString& folder) {
  List<WideString> entries;
  DIR* listing = OpenFolder(folder);
  if (listing == nullptr) return entries;
  while (const dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.push_back(Widen(name));
  }
  closedir(listing);
  return entries;
}

bool CanListFolder(const WideString& path) {
  DIR* folder = OpenFolder(path);
  if (folder == nullptr) return false;
  closedir(folder);
  return true;
}

namespace {

PathKind PathKindOf(void*, const WideString& path) { return KindOf(path); }

void CloseFile(void*, SystemFile* file) {
  close(file->descriptor);
  delete file;
}

FileIdentity IdentityOfFile(void*, const WideString& path) {
  struct stat status;
  if (!StatPath(path, status)) return {};
  FileIdentity identity;
  identity.read = true;
  identity.volume = static_cast<std::uint64_t>(status.st_dev);
  auto index = static_cast<std::uint64_t>(status.st_ino);
  for (int i = 0; i < 8; ++i) identity.id[i] = static_cast<unsigned char>(index >> (8 * i));
  return identity;
}

SystemFile* OpenFileForReading(void*, const WideString& path) {
  // Non-blocking, so that a FIFO put there in the meantime cannot hang the
  // tools; only a regular file is kept, as the starter keeps only a disk file.
  int fd = -1;
  OnNativePath(path, [&](const char* native) {
    fd = open(native, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd >= 0;
  });
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return nullptr;
  }
  return new SystemFile{fd, static_cast<std::uint64_t>(status.st_size)};
}

std::ptrdiff_t ReadFileBytes(void*, SystemFile* file, char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t count = read(file->descriptor, buffer, capacity);
    if (count >= 0) return count;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

const SystemFiles& Files() {
  static constexpr SystemFiles kFiles = {
      .context = nullptr,
      .path_kind = PathKindOf,
      .path_units = [](void*, const WideString& path) { return WindowsPathUnits(path); },
      .identity_of_file = IdentityOfFile,
      .open_file_for_reading = OpenFileForReading,
      .read_file_bytes = ReadFileBytes,
      .close_file = CloseFile,
  };
  static_assert(IsWhole(kFiles));
  return kFiles;
}

// Reads end at the size the file had when it was opened: what a read past
// it would find is that end, and asking costs a call for each block.
std::ptrdiff_t ReadBytesAt(const UniqueSystemFile& file, std::uint64_t offset, char* buffer,
                           std::size_t size) {
  std::uint64_t end = file.get()->size;
  std::size_t done = 0;
  while (done < size && offset + done < end) {
    std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, end - offset - done));
    ssize_t count = pread(Descriptor(file), buffer + done, wanted, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return -1;
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return static_cast<std::ptrdiff_t>(done);
}

WideString AbsoluteFolder(const WideString& folder) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(ExactNativePath(folder), error);
  std::string path = absolute.lexically_normal().string();
  while (!path.empty() && path.back() == '/') path.pop_back();
  return Widen(path);
}

std::string NativeText(WideView text) {
  std::string native;
  for (char16_t unit : text) native.push_back(unit == u'\\' ? '/' : static_cast<char>(unit));
  return native;
}

std::string NativeHex(WideView text) {
  std::string native = NativeText(text);
  bool exact = true;
  ValidUtf8(native, &exact);
  return exact ? std::string() : Hex(native);
}

bool WriteOut(std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), stdout);
  return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

void WriteError(std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stderr); }

List<WideString> ProgramArguments(int argc, char** argv) {
  List<WideString> args;
  for (int i = 1; i < argc; ++i) args.push_back(Widen(argv[i]));
  return args;
}
