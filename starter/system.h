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

// Owns a system handle and closes it with CloseHandle. Move-only; null means
// none. On the host the tests' fake supplies reset().
class UniqueCloseHandle {
 public:
  UniqueCloseHandle() = default;
  explicit UniqueCloseHandle(void* handle) : handle_(handle) {}
  UniqueCloseHandle(UniqueCloseHandle&& other) noexcept : handle_(other.release()) {}
  UniqueCloseHandle& operator=(UniqueCloseHandle&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueCloseHandle() { reset(); }

  void* get() const { return handle_; }
  void* release() {
    void* handle = handle_;
    handle_ = nullptr;
    return handle;
  }
  void reset(void* handle = nullptr);

 private:
  void* handle_ = nullptr;
};

// Opens a file for reading bytes without denying others read or write
// access. Null when it cannot be opened: missing, a directory, no access,
// locked by another process.
UniqueCloseHandle OpenFileForReading(const WideString& path);

// Reads up to `capacity` bytes. Returns the count, 0 at the end of the file,
// or -1 on a read error.
std::ptrdiff_t ReadFileBytes(const UniqueCloseHandle& file, char* buffer, std::size_t capacity);

struct LaunchRequest {
  WideString application;        // full launcher path
  WideString command_line;       // quoted launcher path, then the argument tail
  WideString current_directory;  // the candidate folder
  bool wait = false;             // share console and handles, wait, pass the exit code on
};

struct LaunchOutcome {
  bool started = false;
  // Started: the exit code to return (0, or the launcher's in wait mode).
  // Not started: the Windows error code of the failed start.
  std::uint32_t code = 0;
};

LaunchOutcome StartLauncher(const LaunchRequest& request);

// A modal error box with no owner window, the product title and an error icon.
void ShowErrorBox(const WideString& text);
