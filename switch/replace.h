// Replacing game_folder.txt in one step, and keeping two switches apart.
// replace_posix.cpp implements it on Linux, replace_windows.cpp on kernel32;
// the only two files of the switch that call the system.
//
// Linux: the new text goes to a temporary file in the same folder, is
// fsynced, renamed over game_folder.txt, and the folder is fsynced. Windows:
// the same with FlushFileBuffers and MoveFileExW(MOVEFILE_REPLACE_EXISTING |
// MOVEFILE_WRITE_THROUGH). A reader sees the old file or the new one.
#pragma once

#include <functional>
#include <string>

#include "text.h"

// Lies beside game_folder.txt only while a switch writes it (or after the
// switch was killed, until the next switch removes it).
inline constexpr char16_t kTemporaryName[] = u"game_folder.txt.switching";

// Runs `locked` while this process holds the folder's switch lock, waiting
// up to `wait_seconds` for another switch to finish. Linux locks the folder
// itself (flock); Windows holds game_folder.txt.lock open unshared, and the
// file goes when it is closed. Either way the system drops the lock when the
// process ends, however it ends, and leaves nothing behind. Returns an empty
// text, or why the lock could not be had.
std::string WithSwitchLock(const WideString& folder, unsigned wait_seconds,
                           const std::function<void()>& locked);

// Why game_folder.txt in the folder must be left alone, or empty. A read-only
// file or folder counts, checked by its mode bits or attributes, so that root
// on Linux leaves it alone as Windows does. Also: game_folder.txt is a
// symbolic link.
std::string ReadOnlyProblem(const WideString& folder);

enum class ReplaceState {
  kReplaced,
  kFailed,      // nothing changed, and no temporary file is left
  kChanged,     // game_folder.txt changed meanwhile: nothing changed by us
  kNotDurable,  // replaced, but flushing the folder failed
};

struct ReplaceOutcome {
  ReplaceState state = ReplaceState::kFailed;
  std::string problem;  // what failed, for people
};

// Writes `content` as the new game_folder.txt. Just before the replace,
// `unchanged` must confirm that the file still holds what the switch read.
ReplaceOutcome ReplaceGameFolderFile(const WideString& folder, ByteView content,
                                     const std::function<bool()>& unchanged);

// The line ending of a game_folder.txt the switch creates: the platform's own.
ByteView NewFileLineEnding();
