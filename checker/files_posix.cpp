// Real files on Linux. The starter's logic builds Windows paths with
// backslashes; here each unit is one byte of the native name and every
// backslash becomes '/'.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "files.h"

// An open file here is its descriptor.
struct SystemFile {
  int descriptor;
};

namespace {

std::string NativePath(WideView path) {
  if (path.empty()) return "/";  // the install directory of a starter at the root
  std::string native;
  native.reserve(path.size());
  for (char16_t unit : path) native.push_back(unit == u'\\' ? '/' : static_cast<char>(unit));
  return native;
}

int Descriptor(const UniqueSystemFile& file) { return file.get()->descriptor; }

}  // namespace

PathKind KindOf(const WideString& path) {
  struct stat status;
  if (stat(NativePath(path).c_str(), &status) != 0)
    return errno == EACCES ? PathKind::kNoAccess : PathKind::kMissing;
  return S_ISDIR(status.st_mode) ? PathKind::kDirectory : PathKind::kFile;
}

bool CanListFolder(const WideString& path) {
  DIR* folder = opendir(NativePath(path).c_str());
  if (folder == nullptr) return false;
  closedir(folder);
  return true;
}

void CloseSystemFile(SystemFile* file) {
  close(file->descriptor);
  delete file;
}

FileIdentity IdentityOfFile(const WideString& path) {
  struct stat status;
  if (stat(NativePath(path).c_str(), &status) != 0) return {};
  return {.known = true,
          .volume = static_cast<std::uint64_t>(status.st_dev),
          .index = static_cast<std::uint64_t>(status.st_ino)};
}

UniqueSystemFile OpenFileForReading(const WideString& path) {
  // Non-blocking, so that a FIFO in place of the file cannot hang the checker.
  int fd = open(NativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return UniqueSystemFile();
  UniqueSystemFile file(new SystemFile{fd});
  struct stat status;
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) return UniqueSystemFile();
  return file;
}

std::ptrdiff_t ReadFileBytes(const UniqueSystemFile& file, char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t count = read(Descriptor(file), buffer, capacity);
    if (count >= 0) return count;
    if (errno == EAGAIN) return 0;  // a FIFO with nothing in it
    if (errno != EINTR) return -1;
  }
}

std::ptrdiff_t ReadBytesAt(const UniqueSystemFile& file, std::uint64_t offset, char* buffer,
                           std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t count = pread(Descriptor(file), buffer + done, size - done,
                          static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return -1;
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  return static_cast<std::ptrdiff_t>(done);
}

WideString AbsoluteFolder(const WideString& folder) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(NativePath(folder), error);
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
