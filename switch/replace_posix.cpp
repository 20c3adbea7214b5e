// Replacing game_folder.txt on Linux: the calls of replace.cpp's steps on
// descriptors (rename over the file, fsync of the folder, an open file
// description lock on game_folder.txt.lock), and the read-only rule.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "files.h"
#include "replace.h"
#include "replace_calls.h"

// An open file or folder here is its descriptor.
struct ReplaceHandle {
  int fd;
};

namespace {

std::string NativeName(const char16_t* name) {
  std::string native;
  for (const char16_t* unit = name; *unit != 0; ++unit) native.push_back(static_cast<char>(*unit));
  return native;
}
std::string NativeName(const WideString& name) { return NativeName(name.c_str()); }

std::uint32_t Errno() { return static_cast<std::uint32_t>(errno); }

Opened Descriptor(int fd) {
  if (fd < 0) return {nullptr, Errno()};
  return {new ReplaceHandle{fd}, 0};
}

std::uint32_t Result(int status) { return status == 0 ? 0 : Errno(); }

// Root may write anything; the mode bits still say what the owner meant.
// Empty when writable, else why not.
std::string ReadOnly(const std::string& path, const struct stat& status) {
  if (access(path.c_str(), W_OK) != 0)
    return errno == EROFS ? " is on a read-only file system" : " is read-only";
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return " is read-only";
  return {};
}

constexpr ReplaceCalls kPosixCalls = {
    .context = nullptr,
    .open_folder = [](void*, const WideString& folder) {
      return Descriptor(open(NativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    },
    .create_file =
        [](void*, ReplaceHandle* folder, const WideString& name, const OldFile& old) {
          // Only the owner may see it until it has the old file's mode.
          return Descriptor(openat(folder->fd, NativeName(name).c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, old.exists ? 0600 : 0666));
        },
    .old_file =
        [](void*, ReplaceHandle* folder, const WideString& name) {
          struct stat status;
          if (fstatat(folder->fd, NativeName(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
              !S_ISREG(status.st_mode))
            return OldFile{};
          return OldFile{.exists = true, .bits = status.st_mode & 07777, .owner = status.st_uid, .group = status.st_gid};
        },
    .carry_over =
        [](void*, ReplaceHandle*, const WideString&, const OldFile& old, ReplaceHandle* file) {
          // The new file is the old one's: its mode, and its owner when root switches.
          if (fchmod(file->fd, static_cast<mode_t>(old.bits)) != 0) return Errno();
          if (geteuid() == 0 && fchown(file->fd, old.owner, old.group) != 0) return Errno();
          return std::uint32_t{0};
        },
    .write_all =
        [](void*, ReplaceHandle* file, ByteView bytes) {
          while (!bytes.empty()) {
            ssize_t count = write(file->fd, bytes.data(), bytes.size());
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) return Errno();
            if (count == 0) return std::uint32_t{EIO};
            bytes.remove_prefix(static_cast<std::size_t>(count));
          }
          return std::uint32_t{0};
        },
    .flush = [](void*, ReplaceHandle* file) { return Result(fsync(file->fd)); },
    .close =
        [](void*, ReplaceHandle* handle) {
          std::uint32_t error = Result(close(handle->fd));
          delete handle;
          return error;
        },
    .move =
        [](void*, ReplaceHandle* folder, const WideString& from, const WideString& to, bool) {
          return Result(renameat(folder->fd, NativeName(from).c_str(), folder->fd, NativeName(to).c_str()));
        },
    .flush_move = [](void*, ReplaceHandle* folder, const WideString&) { return Result(fsync(folder->fd)); },
    .remove = [](void*, ReplaceHandle* folder,
                 const WideString& name) { unlinkat(folder->fd, NativeName(name).c_str(), 0); },
    .open_lock =
        [](void*, ReplaceHandle* folder, const WideString& name) {
          return Descriptor(openat(folder->fd, NativeName(name).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
        },
    .try_lock =
        [](void*, ReplaceHandle* lock) {
          struct flock first_byte = {};
          first_byte.l_type = F_WRLCK;
          first_byte.l_whence = SEEK_SET;
          first_byte.l_len = 1;
          if (fcntl(lock->fd, F_OFD_SETLK, &first_byte) == 0) return Locked{LockTry::kLocked, 0};
          return Locked{errno == EAGAIN || errno == EACCES ? LockTry::kHeld : LockTry::kFailed, Errno()};
        },
    .still_named =
        [](void*, ReplaceHandle* folder, const WideString& name, ReplaceHandle* lock) {
          struct stat held, named;
          return fstat(lock->fd, &held) == 0 &&
                 fstatat(folder->fd, NativeName(name).c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                 held.st_dev == named.st_dev && held.st_ino == named.st_ino;
        },
    .is_busy = [](void*, std::uint32_t error, bool) { return error == EINTR; },
    .pause =
        [](void*) {
          struct timespec pause = {0, 20 * 1000 * 1000};
          nanosleep(&pause, nullptr);
        },
    .milliseconds =
        [](void*) {
          auto since = std::chrono::steady_clock::now().time_since_epoch();
          return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
        },
    .describe = [](void*, std::uint32_t error) { return ": " + std::string(std::strerror(static_cast<int>(error))); },
};
static_assert(IsWhole(kPosixCalls));

}  // namespace

const ReplaceCalls& SystemReplaceCalls() { return kPosixCalls; }

ByteView NewFileLineEnding() { return "\n"; }

std::string ReadOnlyProblem(const WideString& folder, const WideString& name) {
  std::string folder_path = NativePath(folder);
  std::string file_path = folder_path + "/" + NativeName(name);
  struct stat status;
  if (lstat(file_path.c_str(), &status) == 0) {
    if (S_ISLNK(status.st_mode)) return file_path + " is a symbolic link";
    if (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)) return file_path + " is not a regular file";
    std::string why = S_ISREG(status.st_mode) ? ReadOnly(file_path, status) : std::string();
    if (!why.empty()) return file_path + why;
  }
  if (stat(folder_path.c_str(), &status) != 0) return folder_path + ": " + std::strerror(errno);
  std::string why = ReadOnly(folder_path, status);
  return why.empty() ? why : "the folder " + folder_path + why;
}
