// Replacing game_folder.txt in one step, and keeping two switches apart.
// replace.cpp takes the steps, the same on both builds, through a table of
// the platform's calls (replace_calls.h) that replace_posix.cpp fills on
// Linux and replace_windows.cpp on kernel32: the only two files of the
// switch that call the system.
//
// The new text goes to a temporary file in the same folder, is flushed to
// disk and renamed over the file that was read, under that file's own name;
// then the rename is flushed too. Linux: fsync, rename, fsync of the folder;
// the new file gets the old one's mode and owner. Windows: FlushFileBuffers,
// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH), then
// FlushFileBuffers of the new file; the new file gets the old one's
// attributes (hidden, archive, ...) and access control list before the move.
// A reader sees the old file or the new one. Where another program holds a
// file for a moment (a starter reading it, a virus scanner: a sharing
// violation, or access denied at the move), the step is tried again for up
// to 5 s.
#pragma once

#include <functional>
#include <string>

#include "text.h"

// Lies beside game_folder.txt only while a switch writes it (or after the
// switch was killed, until the next switch removes it).
inline constexpr char16_t kTemporaryName[] = u"game_folder.txt.switching";

// The switch lock of a folder, the same for both builds so that a Linux and
// a Windows switch of one folder (a shared drive, Wine) take turns: an
// exclusive lock on the first byte of this file, LockFileEx on Windows and an
// open file description lock (fcntl F_OFD_SETLK) on Linux, which Wine maps
// to each other. The system drops it when the process ends, however it ends.
// The file is empty and stays: deleted as the lock is let go, it leaves a
// moment in which a switch that opened it before gets the lock of the old
// file while another one creates and locks a new one (seen with a Linux and
// a Windows switch under Wine). A switch that got the lock of a file someone
// deleted lets go and starts again.
inline constexpr char16_t kLockName[] = u"game_folder.txt.lock";

// Runs `locked` while this process holds the folder's switch lock, waiting
// up to `wait_seconds` for another switch to finish. Returns an empty text,
// or why the lock could not be had.
std::string WithSwitchLock(const WideString& folder, unsigned wait_seconds,
                           const std::function<void()>& locked);

// Why the game-folder file `name` in the folder must be left alone, or
// empty. A read-only file or folder counts, checked by its mode bits or
// attributes, so that root on Linux leaves it alone as Windows does. Also:
// the file is a symbolic link.
std::string ReadOnlyProblem(const WideString& folder, const WideString& name);

enum class ReplaceState {
  kReplaced,
  kFailed,      // nothing changed, and no temporary file is left
  kChanged,     // game_folder.txt changed meanwhile: nothing changed by us
  kNotDurable,  // replaced, but flushing the rename to disk failed
};

struct ReplaceOutcome {
  ReplaceState state = ReplaceState::kFailed;
  std::string problem;  // what failed, for people
};

// Writes `content` as the new game-folder file `name` (game_folder.txt in
// the letter case the folder has it). Just before the replace, `unchanged`
// must confirm that the file still holds what the switch read.
ReplaceOutcome ReplaceGameFolderFile(const WideString& folder, const WideString& name, ByteView content,
                                     const std::function<bool()>& unchanged);

// The line ending of a game_folder.txt the switch creates: the platform's own.
ByteView NewFileLineEnding();
