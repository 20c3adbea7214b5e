#include "check.h"

#include "dry_run.h"
#include "files.h"
#include "game_folder_report.h"
#include "install_dir.h"
#include "launch.h"
#include "launcher_image.h"
#include "load_check.h"
#include "print.h"

namespace {

CandidateReport DescribeCandidate(const WideString& folder) {
  CandidateReport candidate;
  candidate.folder = folder;
  candidate.launcher = LauncherPathIn(folder);
  candidate.folder_exists = KindOf(folder) == PathKind::kDirectory;
  switch (KindOf(candidate.launcher)) {
    case PathKind::kMissing: candidate.holds = Holds::kNothing; break;
    case PathKind::kDirectory: candidate.holds = Holds::kDirectory; break;
    case PathKind::kNoAccess: candidate.holds = Holds::kNoAccess; break;
    case PathKind::kFile: {
      candidate.holds = Holds::kLauncher;
      ImageVerdict verdict = JudgeLauncherFile(candidate.launcher);
      candidate.problem = verdict.problem;
      candidate.note = verdict.note;
      break;
    }
  }
  return candidate;
}

void AddFileWarnings(Report& report) {
  const GameFolderReport& file = report.game_folder;
  if (file.nul_bytes != 0 || file.control_bytes != 0) {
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

// A game folder checked by mistake: the starter lies one folder up.
void AddGameFolderHint(Report& report) {
  const WideString& folder = report.install_dir;
  std::size_t slash = folder.find_last_of(u"\\/");
  if (slash == WideString::npos) return;
  WideView name = WideView(folder).substr(slash + 1);
  ByteString lower;
  for (char16_t unit : name) {
    if (unit >= 0x80) return;
    lower.push_back(static_cast<char>(unit >= u'A' && unit <= u'Z' ? unit - u'A' + u'a' : unit));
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
  BeginDryRun(folder);
  report.install_dir = GetInstallDirectory();
  if (!CanListFolder(report.install_dir)) {
    report.warnings.push_back("the folder cannot be listed (access denied): what follows is what "
                              "the starter, run by this user, would find");
  }

  AddGameFolderHint(report);

  report.game_folder = ReadGameFolderReport(report.install_dir);
  report.names = ReadGameFolderFile(report.install_dir);
  AddFileWarnings(report);

  report.exit_code = RunLaunchSequence();
  const DryRun& run = Recorded();
  List<WideString> folders = BuildCandidateFolders(report.install_dir, report.names);
  // The walk, the reader and the launch sequence each read the file once.
  bool same = report.names == FolderNamesOf(report.game_folder.choice);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    report.candidates.push_back(DescribeCandidate(folders[i]));
    report.candidates.back().reached = i < run.probed.size();
    if (i < run.probed.size() && run.probed[i] != report.candidates.back().launcher) same = false;
  }
  if (!same) report.warnings.push_back("game_folder.txt changed while it was read: check again");
  report.attempts = run.attempts;
  if (!run.boxes.empty()) report.box = run.boxes.back();
  if (report.box.empty() && !report.attempts.empty())
    report.load = CheckLauncherLoads(report.attempts.back().launcher);
  return report;
}
