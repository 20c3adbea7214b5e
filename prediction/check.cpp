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

Holds HoldsOf(PathKind kind) {
  switch (kind) {
    case PathKind::kMissing: return Holds::kNothing;
    case PathKind::kFile: return Holds::kLauncher;
    case PathKind::kDirectory: return Holds::kDirectory;
    case PathKind::kNoAccess: return Holds::kNoAccess;
    case PathKind::kSpecial: return Holds::kSpecial;
  }
  return Holds::kNothing;
}

// The plan's candidate, with what the checker adds: whether the folder is
// there, and why a launcher file will not start or what is worth a word.
CandidateReport DescribeCandidate(const PlannedCandidate& planned, bool reached) {
  CandidateReport candidate;
  candidate.folder = planned.folder;
  candidate.launcher = planned.request.application;
  candidate.holds = HoldsOf(planned.found);
  candidate.verdict = planned.verdict;
  candidate.folder_exists = KindOf(planned.folder) == PathKind::kDirectory;
  candidate.reached = reached;
  if (planned.verdict == Verdict::kStarter) {
    candidate.problem = "it is a starter (the starter's own file, or a copy or build of it), not a "
                        "launcher: the starter never starts one and counts it as missing";
  } else if (planned.verdict == Verdict::kToTry || planned.verdict == Verdict::kTooLong) {
    ImageVerdict verdict = JudgeStart(planned.request);
    candidate.problem = verdict.problem;
    candidate.note = verdict.note;
  }
  return candidate;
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
  List<WideString> wanted = {kGameFolderFileName, kLauncherName};
  for (const CandidateReport& candidate : report.candidates) {
    WideView folder = candidate.folder;
    if (folder.size() > report.install_dir.size())
      wanted.emplace_back(folder.substr(report.install_dir.size() + 1));
  }
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  FolderListing install_dir;
  WarnOfLetterCaseVariants(report, listing_of(report.install_dir, install_dir), report.install_dir, wanted);
  for (const CandidateReport& candidate : report.candidates) {
    FolderListing own;
    if (candidate.folder_exists && candidate.folder != report.install_dir)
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
  const WideString& folder = report.install_dir;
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

}  // namespace

Report CheckDistribution(const WideString& folder) {
  Report report;
  report.exit_code = PlanDryRun(folder, report.plan);
  const LaunchPlan& plan = report.plan;
  report.install_dir = plan.facts.install_dir;
  if (!CanListFolder(report.install_dir)) {
    report.warnings.push_back("the folder cannot be listed (access denied): what follows is what "
                              "the starter, run by this user, would find");
  }

  AddGameFolderHint(report);

  report.game_folder = ReadGameFolderReport(report.install_dir);
  report.names = plan.facts.folder_names;
  AddFileWarnings(report);

  // The walk and the plan each read the file once; each launcher that was
  // tried was judged again for its reasons.
  bool same = report.names == FolderNamesOf(report.game_folder.choice);
  bool same_launchers = true;
  const PlannedCandidate* started = StartedCandidate(plan);
  bool reached = true;
  for (const PlannedCandidate& candidate : plan) {
    report.candidates.push_back(DescribeCandidate(candidate, reached));
    if (&candidate == started) reached = false;
    if (!candidate.tried) continue;
    report.attempts.push_back({candidate.request.application, candidate.outcome.started,
                               candidate.outcome.windows_error});
    if (candidate.outcome.started != report.candidates.back().problem.empty()) same_launchers = false;
  }
  if (!same) report.warnings.push_back("game_folder.txt changed while it was read: check again");
  if (!same_launchers) report.warnings.push_back("a launcher changed while it was read: check again");
  FolderListing launcher_folder = LauncherFolderListing(started);
  AddLetterCaseWarnings(report, launcher_folder);
  if (started == nullptr) {
    report.box = BoxTextOf(plan);
  } else {
    report.load = CheckLauncherLoads(started->request.application, launcher_folder);
  }
  return report;
}
