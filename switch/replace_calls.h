// The system calls of the switch's replace and lock, as one table of plain
// function pointers: replace_posix.cpp fills it on Linux, replace_windows.cpp
// on kernel32. replace.cpp takes its steps through it on both, in one order,
// so that a test build can put a table in its place that fails any step
// (switch/test/faulty_calls.cpp). Each call does one step; an error is the
// system's own code (errno, GetLastError), 0 for none.
#pragma once

#include <cstdint>
#include <string>

#include "text.h"

// An open file or folder of the table's layer: a descriptor on Linux, a
// handle on Windows (there a folder is its path).
struct ReplaceHandle;

struct Opened {
  ReplaceHandle* handle = nullptr;  // null on failure
  std::uint32_t error = 0;
};

// What the file being replaced has that the new one takes over: on Linux
// its mode and owner, on Windows its attributes (the access control list is
// read from the file itself).
struct OldFile {
  bool exists = false;  // a regular file that will be replaced
  std::uint32_t bits = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
};

enum class LockTry { kLocked, kHeld, kFailed };
struct Locked {
  LockTry state = LockTry::kFailed;
  std::uint32_t error = 0;  // kHeld and kFailed: why
};

struct ReplaceCalls {
  void* context;  // the layer's own state, handed to each function

  Opened (*open_folder)(void* context, const WideString& folder);
  // The temporary file, created (never opened if it exists) to take over
  // what `old` has; write-only.
  Opened (*create_file)(void* context, ReplaceHandle* folder, const WideString& name, const OldFile& old);
  OldFile (*old_file)(void* context, ReplaceHandle* folder, const WideString& name);
  // Gives the new file what the old one had: mode and owner, or the access
  // control list of `name`.
  std::uint32_t (*carry_over)(void* context, ReplaceHandle* folder, const WideString& name, const OldFile& old,
                              ReplaceHandle* file);
  // All of `bytes`, or the error of the write that failed.
  std::uint32_t (*write_all)(void* context, ReplaceHandle* file, ByteView bytes);
  std::uint32_t (*flush)(void* context, ReplaceHandle* file);
  // Closes any handle of this table; the error a close reports (a write the
  // system did late).
  std::uint32_t (*close)(void* context, ReplaceHandle* handle);
  // Renames `from` to `to` in the folder, over it when `replacing`, written
  // through to disk where the system can.
  std::uint32_t (*move)(void* context, ReplaceHandle* folder, const WideString& from, const WideString& to,
                        bool replacing);
  // The rename on disk: the folder's entry (Linux), the file that now has
  // the name (Windows).
  std::uint32_t (*flush_move)(void* context, ReplaceHandle* folder, const WideString& name);
  void (*remove)(void* context, ReplaceHandle* folder, const WideString& name);

  // The lock file, opened or created, kept from being deleted while open
  // where the system can.
  Opened (*open_lock)(void* context, ReplaceHandle* folder, const WideString& name);
  Locked (*try_lock)(void* context, ReplaceHandle* lock);
  // The lock file is still the file under the lock's name, not deleted since.
  bool (*still_named)(void* context, ReplaceHandle* folder, const WideString& name, ReplaceHandle* lock);

  // Another program holds the file for a moment (Windows: sharing or lock
  // violation, a file being deleted; `or_denied`: access denied too, which a
  // virus scanner holding the file gives); worth trying again.
  bool (*is_busy)(void* context, std::uint32_t error, bool or_denied);
  void (*pause)(void* context);  // between tries: 20 ms
  std::uint64_t (*milliseconds)(void* context);  // a steady clock
  // For people: ": No space left on device", ": Windows error 112 (...)".
  std::string (*describe)(void* context, std::uint32_t error);
};

// Every function of the table is there; each builder checks it with
// static_assert.
constexpr bool IsWhole(const ReplaceCalls& calls) {
  return calls.open_folder != nullptr && calls.create_file != nullptr && calls.old_file != nullptr &&
         calls.carry_over != nullptr && calls.write_all != nullptr && calls.flush != nullptr &&
         calls.close != nullptr && calls.move != nullptr && calls.flush_move != nullptr &&
         calls.remove != nullptr && calls.open_lock != nullptr && calls.try_lock != nullptr &&
         calls.still_named != nullptr && calls.is_busy != nullptr && calls.pause != nullptr &&
         calls.milliseconds != nullptr && calls.describe != nullptr;
}

// The platform's real calls (replace_posix.cpp, replace_windows.cpp).
const ReplaceCalls& SystemReplaceCalls();

// The table the switch uses: the real one in zarn_switch (replace_calls.cpp),
// one that fails chosen steps in the test build (test/faulty_calls.cpp).
const ReplaceCalls& ReplaceCallsInUse();
