// Everything the starter asks of the operating system, as one value: a
// table of plain function pointers and the context they are called with.
// windows/win32.cpp fills it from kernel32 and user32; the checker fills it
// with a dry run over real files, the host unit tests with a fake. No C
// runtime and no virtual tables are needed for it, and nothing global stands
// behind it. It is two tables, files and the rest, since the tools' file
// layer fills the first alone; each is whole, checked where it is built
// (IsWhole).
#pragma once

#include <cstddef>
#include <cstdint>

#include "text.h"
#include "unique.h"

// What a path names, as GetFileAttributesW tells it. The starter's own layer
// says kMissing for every failure; the checker's tells more: a file that may
// not be looked at, and a FIFO or device, which Windows cannot hold and
// Wine's GetFileAttributesW does not take (error 87).
enum class PathKind { kMissing, kFile, kDirectory, kNoAccess, kSpecial };

// Which file a path names, however the path spells it: the volume serial
// number and the file's id on that volume. FILE_ID_INFO gives 128 bits; where
// it is unsupported, GetFileInformationByHandle's 64-bit index stands in the
// first eight bytes, little-endian, as it does in a 128-bit id on NTFS.
// `read` is false when the file could not even be opened for its attributes.
struct FileIdentity {
  bool read = false;
  std::uint64_t volume = 0;
  unsigned char id[16] = {};
};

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
  // From a layer that can tell (the checker's dry run; Windows tells
  // nothing): why the start fails, or what is worth a word about one that
  // starts (a 32-bit program).
  ByteString reason;
  ByteString note;
};

// A file the layer opened for reading. What it is belongs to that layer
// alone (a Windows handle, a POSIX descriptor, a test's stand-in).
struct SystemFile;

// What the starter asks of files: the part of the seam that the tools'
// file layer fills too (Files() of platform/files.h).
struct SystemFiles {
  void* context;  // the layer's own state, handed to each function

  PathKind (*path_kind)(void* context, const WideString& path);
  // The length of a path of this layer in UTF-16 units, as Windows gets it:
  // on Windows the path's own length.
  std::size_t (*path_units)(void* context, const WideString& path);
  FileIdentity (*identity_of_file)(void* context, const WideString& path);
  // Opens a file on disk for reading bytes without denying others read or
  // write access. Null when it cannot be opened: missing, a directory, no
  // access, locked by another process, or no disk file (a pipe, a device).
  SystemFile* (*open_file_for_reading)(void* context, const WideString& path);
  // Up to `capacity` bytes: the count, 0 at the end of the file, -1 on error.
  std::ptrdiff_t (*read_file_bytes)(void* context, SystemFile* file, char* buffer, std::size_t capacity);
  void (*close_file)(void* context, SystemFile* file);
};

// The rest: what the starter asks of its process and of Windows.
struct SystemProcess {
  void* context;  // the layer's own state, handed to each function

  // Full path of the running executable (GetModuleFileNameW, 32768 units);
  // empty when the call fails.
  WideString (*module_file_name)(void* context);
  // The process's raw command line, zero-terminated (GetCommandLineW).
  const char16_t* (*raw_command_line)(void* context);
  // The environment variable exists and its value starts with the digit one.
  bool (*environment_flag_is_one)(void* context, const char16_t* name);
  LaunchOutcome (*start_launcher)(void* context, const LaunchRequest& request);
  // A modal error box with no owner window, the product title and an error icon.
  void (*show_error_box)(void* context, const WideString& text);
};

// The whole seam: two tables, each filled and checked where it is built.
struct System {
  SystemFiles files;
  SystemProcess process;
};

// Every function of the table is there: one left out would be called as
// null the first time the logic needs it. Each builder of a table checks
// it with static_assert (the contexts are not looked at).
constexpr bool IsWhole(const SystemFiles& files) {
  return files.path_kind != nullptr && files.path_units != nullptr && files.identity_of_file != nullptr &&
         files.open_file_for_reading != nullptr && files.read_file_bytes != nullptr && files.close_file != nullptr;
}
constexpr bool IsWhole(const SystemProcess& process) {
  return process.module_file_name != nullptr && process.raw_command_line != nullptr &&
         process.environment_flag_is_one != nullptr && process.start_launcher != nullptr &&
         process.show_error_box != nullptr;
}
constexpr bool IsWhole(const System& system) { return IsWhole(system.files) && IsWhole(system.process); }

struct CloseSystemFile {
  const SystemFiles* files = nullptr;
  void operator()(SystemFile* file) const { files->close_file(files->context, file); }
};
using UniqueSystemFile = Unique<SystemFile*, CloseSystemFile>;

inline UniqueSystemFile OpenFileForReading(const SystemFiles& files, const WideString& path) {
  return UniqueSystemFile(files.open_file_for_reading(files.context, path), CloseSystemFile{&files});
}

inline std::ptrdiff_t ReadFileBytes(const SystemFiles& files, const UniqueSystemFile& file, char* buffer,
                                    std::size_t capacity) {
  return files.read_file_bytes(files.context, file.get(), buffer, capacity);
}
