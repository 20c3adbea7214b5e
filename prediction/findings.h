// The mistakes a distribution ships with, as the checker's warnings, and
// the checker's exit code with its reasons: both read from the prediction.
#pragma once

#include <string>
#include <vector>

#include "report.h"

// Adds a warning for each mistake the prediction shows, though the starter
// may work around it: a current or previous it passes over (a folder that
// is not there, one without a launcher that starts), no starter at the top
// of the folder, a game folder checked in place of its distribution, lines
// meant for current or previous that it ignores, DLLs that could not all be
// checked. Each names the file or folder, and what the starter does.
void AddFindings(Report& report);

// The checker's exit code and why, for people (one line) and for a gate.
struct CheckExit {
  int code = 0;
  std::string why;                   // one line's worth, for every code
  std::vector<std::string> reasons;  // what made it other than 0; empty for 0
};

inline constexpr int kCheckLoads = 0;
inline constexpr int kCheckNoLauncherStarts = 1;
inline constexpr int kCheckCannotCheck = 2;
inline constexpr int kCheckWillNotLoad = 3;
inline constexpr int kCheckStrictFinds = 4;

// The one map from a prediction to the exit code: 1 when no launcher starts,
// 3 when the one that starts will not load, else 0, or 4 with `strict` when
// there is a warning (each of them is a reason).
CheckExit ExitOf(const Report& report, bool strict);

// Nothing was checked: a usage error, a folder that is not there, a report
// that could not be written.
CheckExit CannotCheck(const std::string& why);

// "zarn_check: exit N: <why>" and a line feed.
std::string ExitLine(const CheckExit& exit);
