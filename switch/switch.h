// zarn_switch: makes a game folder current, rolls back, or shows what the
// starter reads, as plain values in and out. The decisions use the starter's
// own reader and folder-name rule and the checker's launcher checks.
#pragma once

#include <string>
#include <vector>

#include "text.h"

enum class Action { kShow, kSwitch, kRollback };

struct SwitchRequest {
  Action action = Action::kShow;
  WideString folder;  // full path without a trailing separator (AbsoluteFolder)
  WideString name;    // the folder to make current (kSwitch)
  bool dry_run = false;
  bool force = false;
  unsigned wait_seconds = 10;  // for another switch of the same folder to finish
};

// What the starter reads and starts in the folder at one moment.
struct FolderState {
  bool known = false;
  ByteString current;    // empty: not set
  ByteString previous;
  WideString launcher;   // the launcher it starts; empty when it starts none
  ByteString started;    // that launcher's game folder; empty for none or the install folder
  WideString box;        // the box it shows when it starts none
};

enum class Result { kShown, kSwitched, kUnchanged, kDryRun, kRefused, kError };

// The exit code of a result, the one place that maps them: 0 switched (or
// nothing to change, shown, dry run), 1 refused, 2 usage or I/O error.
int ExitCodeOf(Result result);

struct SwitchOutcome {
  Action action = Action::kShow;
  Result result = Result::kError;
  int exit_code = 2;  // ExitCodeOf(result)
  WideString folder;
  bool forced = false;      // switched although the checks failed
  bool file_changed = false;
  FolderState before;
  FolderState after;
  std::vector<std::string> problems;  // what is wrong (refused, error) or was overridden (forced)
  std::string advice;                 // what to do about it
  std::vector<std::string> warnings;  // lines put right, and the like
  std::vector<ByteString> game_folders;  // the game folders the folder holds, in name order
  bool has_new_text = false;          // dry run
  ByteString new_text;
};

SwitchOutcome RunSwitch(const SwitchRequest& request);

// For people, and one JSON document for scripts.
std::string TextOutcome(const SwitchOutcome& outcome);
std::string JsonOutcome(const SwitchOutcome& outcome);
