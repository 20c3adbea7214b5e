// The rest of system.h for a dry run of the starter's own launch sequence:
// the starter "lies" in the checked folder, nothing is started and no box is
// shown; what the starter would do is recorded instead. A launcher is taken
// as started only if its file is an x86-64 program (launcher_image.h);
// otherwise the start fails as CreateProcessW would, and the sequence goes
// on to the next candidate as the starter's does.
#pragma once

#include <vector>

#include "report.h"
#include "text.h"

struct DryRun {
  WideString module_path;            // <folder>\zarn_starter.exe
  std::vector<WideString> probed;    // every IsRegularFile the launch sequence asked
  std::vector<Attempt> attempts;     // every StartLauncher
  std::vector<WideString> boxes;     // every ShowErrorBox
};

// Starts a fresh record for a starter lying in `folder`.
void BeginDryRun(const WideString& folder);
const DryRun& Recorded();
