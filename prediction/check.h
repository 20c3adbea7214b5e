// The whole check of one distribution folder: the starter's own reader,
// candidate list and launch sequence run over a dry-run system layer, and
// what each file in the way holds.
#pragma once

#include <optional>

#include "dry_run.h"
#include "report.h"
#include "text.h"

// One question to the prediction: a folder, as it is on disk or with
// another game_folder.txt in place.
struct Question {
  WideString folder;  // a full path without a trailing separator (AbsoluteFolder)
  // In place of the file on disk: the bytes a tool read, or what it is
  // about to write.
  std::optional<GivenFile> file;
};

// Everything the starter would do there, and why, computed once: the
// starter's reader reads game_folder.txt once and the report walks those
// bytes; each launcher is opened once, by the starter's look at it, and
// held for its start and the load check.
Report Predict(const Question& question);

inline Report CheckDistribution(const WideString& folder) { return Predict({folder, std::nullopt}); }
