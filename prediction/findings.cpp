/*
 * Turns a finished prediction into the checker's warnings and its exit code with reasons.
 * AddFindings appends the warnings to the report, and ExitOf then counts them for --strict, so
 * AddFindings has to run first. What the starter would do is read from the plan: StartedCandidate
 * gives the candidate that won, and FindingsOf what was found out about one candidate. The folder
 * findings also look at the disk again, while the others are worded from the report alone.
 */
#include "findings.h"

#include <algorithm>
#include <cstdio>

#include "dry_run.h"
#include "files.h"
#include "game_folder.h"
#include "game_folder_report.h"
#include "game_folders.h"
#include "launch.h"
#include "starter_image.h"
#include "utf8.h"

namespace {

// At most this many ignored lines are named in their warning.
constexpr std::size_t kNamedIgnoredLines = 3;

// The separator goes in only once text holds something: {"a", "b"} with "; " gives "a; b", and an
// empty list gives an empty string.
std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
  return text;
}

// The box's text on one line: its lines, blank ones left out.
std::string BoxOnOneLine(const WideString& box) {
  std::string native = OutputText(box), text;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = native.find('\n', start);
    // On the last line end is npos, so the length is larger than what is left and substr stops at
    // the end of the text. That line is still added before the return below.
    std::string line = native.substr(start, end - start);
    if (!line.empty()) text += (text.empty() ? "" : " ") + line;
    if (end == std::string::npos) return text;
    start = end + 1;
  }
}

// Why the starter passes over a candidate; empty when its launcher starts.
std::string PassedOver(const Report& report, const PlannedCandidate& candidate) {
  const CandidateFindings& findings = FindingsOf(report, candidate);
  std::string folder = OutputText(candidate.folder);
  // The folder is tested first, since the verdicts below speak only of zarn_launcher.exe inside
  // it.
  if (!findings.folder_exists) return "names a folder that is not there, " + folder;
  switch (candidate.verdict) {
    case Verdict::kMissing:
      if (candidate.found == PathKind::kNoAccess)
        return "names " + folder + ", whose zarn_launcher.exe cannot be looked at (access denied)";
      if (candidate.found == PathKind::kSpecial)
        return "names " + folder + ", which holds a FIFO or device named zarn_launcher.exe, not a launcher";
      return "names " + folder + ", which holds no zarn_launcher.exe";
    case Verdict::kDirectory:
      return "names " + folder + ", which holds a folder named zarn_launcher.exe, not a launcher";
    case Verdict::kStarter:
    case Verdict::kTooLong:
    case Verdict::kToTry:
      // For these verdicts the reason is in findings.problem. An empty result means there is
      // nothing to warn about, and AddPassedOverFolders skips the candidate.
      if (findings.would_start) return {};
      return "names " + folder + ", whose zarn_launcher.exe will not start: " + findings.problem;
  }
  return {};
}

// What the starter does in place of starting the candidate.
std::string Instead(const Report& report, const PlannedCandidate& candidate) {
  const PlannedCandidate* started = StartedCandidate(report.plan);
  // A candidate that was not reached must have an earlier one that started: started is
  // dereferenced here, ahead of the null test below.
  if (!FindingsOf(report, candidate).reached) {
    return "the starter starts " + OutputText(started->request.application) +
           " before it gets there, and would pass over it should that one fail to start";
  }
  if (started != nullptr) return "the starter passes over it and starts " + OutputText(started->request.application);
  return "the starter passes over it, starts no launcher, and shows the box \"" + BoxOnOneLine(report.box) + "\"";
}

// A current or previous the starter passes over.
void AddPassedOverFolders(Report& report) {
  const List<ByteString>& names = report.plan.facts.folder_names;
  // Index i must mean the same folder in both lists, so the plan has to begin with the folders
  // named in game_folder.txt, in the order of folder_names.
  for (std::size_t i = 0; i < names.size() && i < report.plan.count; ++i) {
    const PlannedCandidate& candidate = report.plan.candidates[i];
    std::string why = PassedOver(report, candidate);
    if (why.empty()) continue;
    // The index alone does not tell the key: with current empty, a lone previous=game-1 is
    // names[0].
    const char* key = i == 0 && !report.game_folder.choice.current.empty() ? "current" : "previous";
    report.warnings.push_back(std::string(key) + "=" + std::string(names[i]) + " in game_folder.txt " + why + "; " +
                              Instead(report, candidate));
  }
}

// A program with the starter's mark at the top of the folder, by any name.
// game_folder.txt is the starter's text, already read once, and no program.
bool HoldsStarter(const WideString& folder) {
  List<WideString> entries = FolderEntries(folder);
  List<WideString> text = SpellingsOf(entries, kGameFolderFileName);
  for (const WideString& entry : entries) {
    if (std::find(text.begin(), text.end(), entry) != text.end()) continue;
    WideString path = folder + u'\\' + entry;
    // KindOf comes first so that IsStarterFile is asked only about plain files, not about a folder
    // or a FIFO.
    if (KindOf(path) == PathKind::kFile && IsStarterFile(Files(), path, FileIdentity{})) return true;
  }
  return false;
}

void AddFolderFindings(Report& report) {
  const WideString& folder = report.plan.facts.install_dir;
  WideString above = DistributionAbove(folder);
  if (!above.empty()) {
    report.warnings.push_back(GameFolderGivenProblem(folder, above) + ". " +
                              GameFolderGivenAdvice("zarn_check \"" + OutputText(above) + "\""));
    // The wrong folder was checked, so a missing starter in it would be no finding of its own.
    return;
  }
  // A folder that cannot be listed would look like one without a starter, so it gets no warning.
  if (CanListFolder(folder) && !HoldsStarter(folder)) {
    report.warnings.push_back("no starter at the top of " + OutputText(folder) +
                              ": no program there carries the starter's mark (its .zarnst section), whatever "
                              "its name, so a player has nothing to start the game with; put zarn_starter.exe "
                              "(any name will do) beside game_folder.txt and the game folders");
  }
}

std::string Where(const PieceReport& piece) {
  return "line " + std::to_string(piece.line) + (piece.part > 1 ? " (part " + std::to_string(piece.part) + ")" : "");
}

// Lines meant to set current or previous that the starter ignores, by the
// rule that counts them: the first few named, with why, the rest counted.
void AddIgnoredLines(Report& report) {
  const GameFolderReport& file = report.game_folder;
  std::uint64_t named = 0;
  for (const PieceReport& piece : file.pieces) {
    if (named == kNamedIgnoredLines || piece.kind == PieceKind::kCurrent || piece.kind == PieceKind::kPrevious)
      continue;
    // Only the piece at offset 0 can begin with the file's byte-order mark, and MeantKey skips a
    // mark only when told so.
    LineKey key = MeantKey(piece.text, piece.offset == 0);
    if (key == LineKey::kNone) continue;
    ++named;
    report.warnings.push_back(Where(piece) + " of game_folder.txt is meant to set " +
                              (key == LineKey::kCurrent ? "current" : "previous") +
                              ", but the starter ignores it: " + piece.reason);
  }
  // ignored_folder_lines covers the whole file, while the loop sees only listed pieces. With 10
  // ignored and 3 named, 7 more are reported; with none named, the word "more" is dropped. The
  // test also keeps the subtraction from wrapping.
  if (file.ignored_folder_lines > named) {
    std::uint64_t more = file.ignored_folder_lines - named;
    report.warnings.push_back(Count(more, named == 0 ? "line" : "more line") + " of game_folder.txt meant to set " +
                              "current or previous " + (more == 1 ? "is" : "are") + " ignored by the starter");
  }
}

void AddLoadFindings(Report& report) {
  // Silent when no load check was made, when the launcher will not load (ExitOf reports that), and
  // when everything was checked.
  if (!report.load || !report.load->loads || report.load->checked_all) return;
  report.warnings.push_back("not every DLL the launcher needs could be checked, so whether it loads is not "
                            "known (the notes with the outcome say why)");
}

std::string Hex(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

}  // namespace

// The order of these calls is the order of the warnings, and so of the reasons under --strict. A
// second call on the same report would add them again.
void AddFindings(Report& report) {
  AddFolderFindings(report);
  AddPassedOverFolders(report);
  AddIgnoredLines(report);
  AddLoadFindings(report);
}

// The first case that fits wins, so warnings cannot turn the code into 4 when no launcher starts
// or the started one will not load.
CheckExit ExitOf(const Report& report, bool strict) {
  CheckExit exit;
  const PlannedCandidate* started = StartedCandidate(report.plan);
  if (started == nullptr) {
    exit.code = kCheckNoLauncherStarts;
    exit.why = "no launcher starts: the starter shows the box \"" + BoxOnOneLine(report.box) + "\"";
    exit.reasons = {exit.why};
    return exit;
  }
  std::string launcher = OutputText(started->request.application);
  if (report.load && !report.load->loads) {
    exit.code = kCheckWillNotLoad;
    for (const LoadProblem& problem : report.load->problems) exit.reasons.push_back(DescribeLoadProblem(problem));
    if (report.load->problems_left_out != 0)
      exit.reasons.push_back("and " + Count(report.load->problems_left_out, "more problem") + ", not listed");
    exit.why = launcher + " starts, but on a player's fresh Windows it ends before it runs, with " +
               Hex(LoaderExitCode(*report.load)) + ": " + Joined(exit.reasons, "; ");
    return exit;
  }
  std::size_t warnings = report.warnings.size();
  if (strict && warnings != 0) {
    exit.code = kCheckStrictFinds;
    exit.reasons = report.warnings;
    exit.why = "--strict, and " + Count(warnings, "warning") + ": " + Joined(exit.reasons, "; ");
    return exit;
  }
  // A launcher whose load check stayed incomplete also gets 0 here. AddLoadFindings has added a
  // warning for it, so with strict it has already returned 4.
  exit.code = kCheckLoads;
  exit.why = "the starter starts " + launcher +
             (!report.load || report.load->checked_all ? ", and it loads" : ", and whether it loads is not known");
  if (warnings != 0) exit.why += "; " + Count(warnings, "warning") + " above, which --strict makes exit 4";
  return exit;
}

CheckExit CannotCheck(const std::string& why) { return {kCheckCannotCheck, why, {why}}; }

std::string ExitLine(const CheckExit& exit) {
  return "zarn_check: exit " + std::to_string(exit.code) + ": " + exit.why + "\n";
}
