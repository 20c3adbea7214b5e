// The new text of game_folder.txt for a switch: the lines that set current
// and previous get the new names in place, everything else a person wrote
// stays as it was, byte for byte.
#pragma once

#include <cstddef>
#include <vector>

#include "game_folder.h"
#include "game_folder_report.h"
#include "text.h"

// The names to write; an empty previous means none.
struct FolderTargets {
  ByteString current;
  ByteString previous;
};

// What the starter's reader makes of a whole text: its pieces, its rule.
GameFolderChoice ChoiceOf(ByteView text);

struct LineChange {
  std::size_t line = 0;     // from 1
  ByteString before;        // the line without its line ending
  ByteString after;
  bool was_ignored = false; // the starter did not take the line as it stood
};

struct EditResult {
  bool ok = false;
  ByteString text;
  std::vector<LineChange> changes;
  std::vector<std::size_t> added;  // lines added at the end, numbered in the new text
  // Not ok: a line that cannot be put right without guessing, which the
  // starter would still read as setting a key or as an ignored key line.
  std::size_t stuck_line = 0;
  ByteString stuck_text;
};

// Every line meant to set a key is replaced in place by key=name, keeping its
// line ending; one meant to set a key that gets no name becomes a comment. A
// key with no line gets one at the end. The line ending of added lines is the
// file's own (its first one), else `new_file_ending`. Afterwards the
// starter's reader must yield exactly `targets`, and no piece of the text may
// set a key to another name or be an ignored key line; otherwise !ok.
EditResult EditGameFolderText(ByteView text, const FolderTargets& targets, ByteView new_file_ending);

// The first line of a file the switch creates.
inline constexpr char kNewFileComment[] =
    "# The game folder the starter tries first (current), then the one it falls back to (previous).";
