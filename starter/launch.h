// The launch sequence: find the launcher in the candidate folders and start
// the first one that exists and can be started, or explain why none could.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system.h"
#include "text.h"
#include "windows_errors.h"

inline constexpr char16_t kLauncherName[] = u"zarn_launcher.exe";
inline constexpr char16_t kWaitVariable[] = u"ZARN_STARTER_WAIT";
inline constexpr char16_t kBoxTitle[] = u"Varnok Zarn";

// The starter's own exit code for a failure: no launcher could be started
// (a box said why), or in wait mode the launcher's exit code could not be
// learnt. A script must never read either as success.
inline constexpr std::uint32_t kStarterFailureExitCode = 1;

// "Q:" alone (or after a "\\?\" prefix) names the current directory of drive
// Q, not its root; such a folder is given its backslash.
bool IsDriveDesignator(WideView folder);

// The current directory a launcher found in `folder` runs in: the folder
// itself, a drive's root as "Q:\\".
WideString LauncherCurrentDirectory(const WideString& folder);

// The quoted launcher path, then a space and the argument tail if there is one.
WideString BuildLauncherCommandLine(const WideString& launcher_path, WideView argument_tail);

// Windows takes a command line of at most 32,767 units with its terminating
// zero, so at most 32,766 units of text (kMaxCommandLineUnits), and refuses a
// longer one; a program without long-path opt-in cannot start a launcher
// path of MAX_PATH (260) units or more. Wine takes both, then cuts the line or
// fails inside CreateProcessW (crashes, hangs), so such an attempt fails
// before the start, with the error Windows gives.
inline constexpr std::size_t kMaxCommandLineUnits = 32766;
inline constexpr std::size_t kMaxLauncherPathUnits = 259;

// Both counted in UTF-16 units, as Windows counts them (PlannedCandidate).
bool FitsWindowsLimits(std::size_t path_units, std::size_t command_line_units);

WideString StartFailureText(std::uint32_t error, const WideString& launcher_path);
WideString MissingLauncherText(const WideString& install_dir);

// What every run starts from, in the order the starter learns it.
struct StarterFacts {
  WideString install_dir;
  List<ByteString> folder_names;  // from game_folder.txt: current, then previous
  bool wait = false;
  WideString argument_tail;
  FileIdentity own;               // the starter's own file
};

StarterFacts GatherStarterFacts(const System& system);

// What the starter makes of one candidate folder before it starts anything.
enum class Verdict {
  kMissing,    // no file zarn_launcher.exe there (nothing, no access, a FIFO or device)
  kDirectory,  // zarn_launcher.exe is a folder
  kStarter,    // it is a starter: the starter's own file or one with its section
  kTooLong,    // Windows would refuse its path or command line (error 206)
  kToTry,      // started in its turn
};

struct PlannedCandidate {
  WideString folder;
  PathKind found = PathKind::kMissing;  // what the launcher path holds, as the system told
  Verdict verdict = Verdict::kMissing;
  LaunchRequest request;                // application is the launcher path
  bool judged = false;                  // `found` and `verdict` were asked of the system
  // The launcher path and the command line in UTF-16 units, as Windows gets
  // them (the system layer counts the path); set when judged.
  std::size_t path_units = 0;
  std::size_t command_line_units = 0;
  // Filled in by CarryOutPlan: whether it tried this one, and how that went.
  bool tried = false;
  LaunchOutcome outcome;
};

// The folders named in game_folder.txt, then "game", then the install
// directory itself. Names are not compared: a folder may stand twice.
inline constexpr std::size_t kMaxCandidates = 4;

// The whole decision as a value: the facts, then the candidates in the
// starter's order, each with its verdict and the exact start it would make.
// Carrying it out only tries the launchers in order; the checker and the
// switch read the same plan.
struct LaunchPlan {
  StarterFacts facts;
  std::size_t count = 0;
  PlannedCandidate candidates[kMaxCandidates];

  PlannedCandidate* begin() { return candidates; }
  PlannedCandidate* end() { return candidates + count; }
  const PlannedCandidate* begin() const { return candidates; }
  const PlannedCandidate* end() const { return candidates + count; }
};

// The game folder a candidate of the plan lies in, by the order above: a
// name from game_folder.txt, "game", or empty for the install directory.
inline ByteView FolderNameOf(const LaunchPlan& plan, const PlannedCandidate& candidate) {
  std::size_t index = static_cast<std::size_t>(&candidate - plan.candidates);
  const List<ByteString>& names = plan.facts.folder_names;
  if (index < names.size()) return names[index];
  return index == names.size() ? ByteView("game") : ByteView();
}

// The candidates of `facts` with their requests; asks the system nothing.
LaunchPlan ListCandidates(StarterFacts facts);

// Asks the system what a candidate's launcher path holds and gives its verdict.
void JudgeCandidate(const System& system, const StarterFacts& facts, PlannedCandidate& candidate);

// Asks the system about every candidate of `facts` and starts nothing.
LaunchPlan PlanCandidates(const System& system, StarterFacts facts);

inline LaunchPlan PlanLaunch(const System& system) { return PlanCandidates(system, GatherStarterFacts(system)); }

// Tries the candidates to be tried in order, going on after a failed start,
// and shows the box when none starts; returns the process exit code. A
// candidate not judged yet is judged in its turn, so once a launcher starts
// no later candidate is looked at.
std::uint32_t CarryOutPlan(const System& system, LaunchPlan& plan);

// The text of the box a carried-out plan in which nothing started shows:
// the last failed start's, else the missing launcher's.
WideString BoxTextOf(const LaunchPlan& plan);

// The whole run; returns the process exit code. The starter judges each
// candidate only when its turn comes: the same plan, without touching the
// folders after the one that starts.
inline std::uint32_t RunLaunchSequence(const System& system) {
  LaunchPlan plan = ListCandidates(GatherStarterFacts(system));
  return CarryOutPlan(system, plan);
}
