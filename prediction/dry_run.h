// The starter's system layer for a dry run of its own plan: the starter
// "lies" in the checked folder, the files are the real ones (files.h),
// nothing is started and no box is shown. A launcher counts as started only
// if CreateProcessW would start it (launcher_image.h); otherwise the start
// fails as it would, with its reason, and the starter's plan goes on to the
// next candidate.
#pragma once

#include <cstdint>

#include "game_folder_report.h"
#include "launch.h"
#include "launcher_image.h"
#include "system.h"
#include "text.h"
#include "windows_errors.h"

// game_folder.txt as a tool holds it, to stand in for the file on disk: the
// bytes it read, or none at all.
struct GivenFile {
  bool exists = false;
  ByteString bytes;
};

struct DryRun {
  WideString module_path;       // <folder>\zarn_starter.exe
  WideString game_folder_path;  // <folder>\game_folder.txt
  // Served in place of the file on disk when not null.
  const GivenFile* given = nullptr;
  std::size_t given_at = 0;
  // Every block the starter's reader reads of game_folder.txt is walked
  // here too, so the report explains the very bytes the starter read.
  PieceWalk walk;
  bool file_opened = false;
  bool file_read_error = false;
  bool file_finished = false;
  SystemFile* game_folder_file = nullptr;
  // Each other file the starter opens (a launcher, for its section) is held
  // open until the run ends: its start reads the file the starter looked
  // at, and opens nothing again.
  struct Held {
    WideString path;
    UniqueSystemFile file;
  };
  List<Held> held;

  // The layer; its context is this DryRun, which must outlive it.
  System Layer();

  // The launcher at `path`, held since the starter looked at it, else
  // opened now; for the load check, once the run is carried out.
  UniqueSystemFile TakeLauncher(const WideString& path);
};

// `given`, when not null, must outlive the run.
DryRun DryRunIn(const WideString& folder, const GivenFile* given = nullptr);

// The candidate of a carried-out plan that started; null when none did.
const PlannedCandidate* StartedCandidate(const LaunchPlan& plan);
