// The starter's system layer for a dry run of its own plan: the starter
// "lies" in the checked folder, the files are the real ones (files.h),
// nothing is started and no box is shown. A launcher counts as started only
// if CreateProcessW would start it (launcher_image.h); otherwise the start
// fails as it would, and the starter's plan goes on to the next candidate.
#pragma once

#include "launch.h"
#include "launcher_image.h"
#include "system.h"
#include "text.h"
#include "windows_errors.h"

struct DryRun {
  WideString module_path;  // <folder>\zarn_starter.exe

  // The layer; its context is this DryRun, which must outlive it.
  System Layer();
};

DryRun DryRunIn(const WideString& folder);

// Whether CreateProcessW would start the request: within Windows' limits,
// in a current directory Windows finds, and a program it runs.
ImageVerdict JudgeStart(const LaunchRequest& request);

// The plan the starter makes in `folder`, carried out with nothing started;
// returns the exit code it would end with.
std::uint32_t PlanDryRun(const WideString& folder, LaunchPlan& plan);

// The same for the folder names `names` in place of what game_folder.txt
// holds now: what the starter would do after a switch.
std::uint32_t PlanDryRunWithNames(const WideString& folder, const List<ByteString>& names, LaunchPlan& plan);

// The candidate of a carried-out plan that started; null when none did.
const PlannedCandidate* StartedCandidate(const LaunchPlan& plan);
