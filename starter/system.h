// Everything the starter asks of the operating system, as plain functions.
// win32.cpp implements them on kernel32 and user32; the host unit tests link
// a fake of their own instead, so the launch logic runs the same in both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text.h"

// Full path of the running executable (GetModuleFileNameW, 32768 units);
// empty when the call fails.
WideString ModuleFileName();

// The process's raw command line, zero-terminated (GetCommandLineW).
const char16_t* RawCommandLine();

// GetFileAttributesW succeeds and the path is not a directory.
bool IsRegularFile(const WideString& path);

// The environment variable exists and its value starts with the digit one.
bool EnvironmentFlagIsOne(const char16_t* name);

// Which file a path names, however the path spells it: the volume and the
// file's number on it, as GetFileInformationByHandle gives them. Unknown
// when the file cannot be opened even to read its attributes.
struct FileIdentity {
  bool known = false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};
FileIdentity IdentityOfFile(const WideString& path);

// A file the platform layer opened for reading. What it is, and how
// CloseSystemFile closes it, belong to that layer alone (a Windows handle, a
// POSIX descriptor, a test's stand-in).
struct SystemFile;
void CloseSystemFile(SystemFile* file);

// Owns an open SystemFile and closes it with CloseSystemFile. Move-only; null
// means no file.
class UniqueSystemFile {
 public:
  UniqueSystemFile() = default;
  explicit UniqueSystemFile(SystemFile* file) : file_(file) {}
  UniqueSystemFile(UniqueSystemFile&& other) noexcept : file_(other.release()) {}
  UniqueSystemFile& operator=(UniqueSystemFile&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueSystemFile() { reset(); }

  SystemFile* get() const { return file_; }
  SystemFile* release() {
    SystemFile* file = file_;
    file_ = nullptr;
    return file;
  }
  void reset(SystemFile* file = nullptr) {
    if (file_ != nullptr) CloseSystemFile(file_);
    file_ = file;
  }

 private:
  SystemFile* file_ = nullptr;
};

// Opens a file for reading bytes without denying others read or write
// access. Null when it cannot be opened: missing, a directory, no access,
// locked by another process.
UniqueSystemFile OpenFileForReading(const WideString& path);

// Reads up to `capacity` bytes. Returns the count, 0 at the end of the file,
// or -1 on a read error.
std::ptrdiff_t ReadFileBytes(const UniqueSystemFile& file, char* buffer, std::size_t capacity);

struct LaunchRequest {
  WideString application;        // full launcher path
  WideString command_line;       // quoted launcher path, then the argument tail
  WideString current_directory;  // the candidate folder
  bool wait = false;             // share console and handles, wait, pass the exit code on
};

// As a process's result is told apart from the reason it never ran: the
// exit code only means something when the launcher started, the Windows
// error only when it did not.
struct LaunchOutcome {
  bool started = false;
  std::uint32_t exit_code = 0;      // started: 0, or the launcher's own in wait mode
  // The error of the call that failed, never 0 after a failure: the start
  // itself or, in wait mode, the wait or the read of the exit code.
  std::uint32_t windows_error = 0;
};

LaunchOutcome StartLauncher(const LaunchRequest& request);

// A modal error box with no owner window, the product title and an error icon.
void ShowErrorBox(const WideString& text);
