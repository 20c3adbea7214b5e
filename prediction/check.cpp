#include "check.h"

#include <algorithm>

#include "ascii.h"
#include "dll_search.h"
#include "dry_run.h"
#include "files.h"
#include "game_folder_report.h"
#include "launch.h"
#include "launcher_image.h"
#include "load_check.h"
#include "read_in_blocks.h"
#include "utf8.h"

namespace {

constexpr char kStarterProblem[] =
    "it is a starter (the starter's own file, or a copy or build of it), not a launcher: the starter "
    "never starts one and counts it as missing";

// The one message about Windows' limits, from the plan's own count.
std::string TooLongProblem(const PlannedCandidate& candidate) {
  std::string error = " (error " + std::to_string(kErrorFilenameExcedRange) + ")";
  if (candidate.path_units > kMaxLauncherPathUnits) {
    return "its path is " + std::to_string(candidate.path_units) +
           " units long, and Windows starts no program from a path of " +
           std::to_string(kMaxLauncherPathUnits + 1) + " units or more" + error +
           "; install the game in a shorter folder";
  }
  return "its command line is " + std::to_string(candidate.command_line_units) +
         " units long, and Windows takes at most " + std::to_string(kMaxCommandLineUnits) + error +
         "; start it with fewer or shorter arguments";
}

std::string Text(ByteView bytes) { return std::string(bytes); }

// What the plan and the start's own outcome say of a candidate. One the
// starter does not reach is still judged, as its start would go, through
// the same layer: the file is held open from the starter's look at it.
CandidateFindings FindingsFor(const System& system, const PlannedCandidate& candidate, bool reached) {
  CandidateFindings findings;
  findings.folder_exists = KindOf(candidate.folder) == PathKind::kDirectory;
  findings.reached = reached;
  switch (candidate.verdict) {
    case Verdict::kMissing:
    case Verdict::kDirectory: break;
    case Verdict::kStarter: findings.problem = kStarterProblem; break;
    case Verdict::kTooLong: findings.problem = TooLongProblem(candidate); break;
    case Verdict::kToTry: {
      LaunchOutcome outcome =
          candidate.tried ? candidate.outcome : system.process.start_launcher(system.process.context, candidate.request);
      findings.would_start = outcome.started;
      findings.problem = outcome.started ? std::string() : Text(outcome.reason);
      findings.note = outcome.started ? Text(outcome.note) : std::string();
      break;
    }
  }
  return findings;
}

void AddFileWarnings(Report& report) {
  const GameFolderReport& file = report.game_folder;
  std::string encoding = EncodingWarning(file);
  if (!encoding.empty()) {
    report.warnings.push_back(encoding);
  } else if (file.nul_bytes != 0 || file.control_bytes != 0) {
    report.warnings.push_back("game_folder.txt holds " + Count(file.nul_bytes, "NUL byte") + " and " +
                              Count(file.control_bytes, "other control byte") +
                              ": is it a text file?");
  }
  if (file.size > kReadBlockSize) {
    report.warnings.push_back("game_folder.txt is " + Count(file.size, "byte") + ", far more than it needs: the starter reads all of it at "
                              "every start");
  }
  if (file.unlisted_pieces != 0) {
    report.warnings.push_back("only the first " + std::to_string(kMaxListedPieces) +
                              " lines or pieces of game_folder.txt are listed, and past them the "
                              "lines that set a folder; " +
                              Count(file.unlisted_pieces, "more is", "more are") + " not");
  }
}

// Names the starter looks up in `folder` that stand there in several letter
// cases: a Linux folder can hold game and Game, Windows only one of them.
// Only the entries equal to a wanted name but for letter case are looked at.
void WarnOfLetterCaseVariants(Report& report, FolderListing& listing, const WideString& folder,
                              const List<WideString>& wanted) {
  for (const WideString& name : wanted) {
    List<WideString> variants = NamesIgnoringCase(listing, folder, name);
    if (variants.size() < 2) continue;
    std::string listed;
    for (std::size_t i = 0; i < variants.size(); ++i)
      listed += (i == 0 ? "" : i + 1 == variants.size() ? " and " : ", ") + OutputText(variants[i]);
    bool exact = std::find(variants.begin(), variants.end(), name) != variants.end();
    report.warnings.push_back(listed + " differ only in letter case: Windows holds only one of them, and "
                              "which one depends on how the folder is copied there; the check takes " +
                              (exact ? OutputText(name) + ", as Wine does"
                                     : OutputText(variants[0]) + ", the first in byte order"));
  }
}

// `launcher_folder` is the listing of the launcher's folder that the load
// check reads too; every other folder is listed once here.
void AddLetterCaseWarnings(Report& report, FolderListing& launcher_folder) {
  auto listing_of = [&](const WideString& folder, FolderListing& own) -> FolderListing& {
    return folder == launcher_folder.folder ? launcher_folder : own;
  };
  const WideString& install_dir = report.plan.facts.install_dir;
  List<WideString> wanted = {kGameFolderFileName, kLauncherName};
  for (const PlannedCandidate& candidate : report.plan) {
    WideView folder = candidate.folder;
    if (folder.size() > install_dir.size()) wanted.emplace_back(folder.substr(install_dir.size() + 1));
  }
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  FolderListing install_listing;
  WarnOfLetterCaseVariants(report, listing_of(install_dir, install_listing), install_dir, wanted);
  for (const PlannedCandidate& candidate : report.plan) {
    FolderListing own;
    if (FindingsOf(report, candidate).folder_exists && candidate.folder != install_dir)
      WarnOfLetterCaseVariants(report, listing_of(candidate.folder, own), candidate.folder, {kLauncherName});
  }
}

// The folder of the launcher that starts, whose listing the letter-case
// warning and the load check share; nothing to list when none starts.
FolderListing LauncherFolderListing(const PlannedCandidate* started) {
  FolderListing listing;
  if (started != nullptr) listing.folder = started->folder;
  return listing;
}

// A game folder checked by mistake: the starter lies one folder up.
void AddGameFolderHint(Report& report) {
  const WideString& folder = report.plan.facts.install_dir;
  std::size_t slash = folder.find_last_of(u"\\/");
  if (slash == WideString::npos) return;
  WideView name = WideView(folder).substr(slash + 1);
  ByteString lower;
  for (char16_t unit : name) {
    if (unit >= 0x80) return;
    lower.push_back(static_cast<char>(AsciiLower(unit)));
  }
  if (!IsGameFolderName(lower)) return;
  report.warnings.push_back(OutputText(name) + " is named like a game folder: check the distribution's "
                            "top folder instead, the one that holds the starter and game_folder.txt "
                            "(here probably " + (slash == 0 ? std::string("/") : OutputText(WideView(folder).substr(0, slash))) +
                            ")");
}

// What the starter's reader read of game_folder.txt, walked as it read it;
// where it read nothing, why.
GameFolderReport FileReport(DryRun& run, bool given) {
  GameFolderReport report = std::move(run.walk.report);
  report.path = run.game_folder_path;
  if (run.file_opened) {
    report.state = run.file_read_error ? FileState::kReadError : FileState::kRead;
    return report;
  }
  if (given) return report;  // none given: missing
  switch (KindOf(report.path)) {
    case PathKind::kMissing: report.state = FileState::kMissing; break;
    case PathKind::kDirectory: report.state = FileState::kDirectory; break;
    case PathKind::kNoAccess: report.state = FileState::kNoAccess; break;
    // The starter does not read one (it is no disk file), and neither does the check.
    case PathKind::kSpecial: report.state = FileState::kSpecial; break;
    case PathKind::kFile: report.state = FileState::kUnreadable; break;
  }
  return report;
}

}  // namespace

Report Predict(const Question& question) {
  Report report;
  DryRun run = DryRunIn(question.folder, question.file ? &*question.file : nullptr);
  System system = run.Layer();
  report.plan = PlanLaunch(system);
  report.exit_code = CarryOutPlan(system, report.plan);
  const LaunchPlan& plan = report.plan;
  report.game_folder = FileReport(run, question.file.has_value());

  if (!CanListFolder(plan.facts.install_dir)) {
    report.warnings.push_back("the folder cannot be listed (access denied): what follows is what "
                              "the starter, run by this user, would find");
  }
  AddGameFolderHint(report);
  AddFileWarnings(report);

  const PlannedCandidate* started = StartedCandidate(plan);
  bool reached = true;
  for (const PlannedCandidate& candidate : plan) {
    report.findings[&candidate - plan.candidates] = FindingsFor(system, candidate, reached);
    if (&candidate == started) reached = false;
  }
  FolderListing launcher_folder = LauncherFolderListing(started);
  AddLetterCaseWarnings(report, launcher_folder);
  if (started == nullptr) {
    report.box = BoxTextOf(plan);
    return report;
  }
  const WideString& launcher = started->request.application;
  report.load = CheckLauncherLoads(launcher, launcher_folder, run.TakeLauncher(launcher));
  return report;
}
