/*
 * Turns a finished Report into plain text to be read from top to bottom: the distribution folder
 * and the warnings, what game_folder.txt holds, the candidate folders in order, and what the
 * starter ends up doing. TextReport joins the strings its helpers return; they share nothing but
 * the const report, so their order matters to the reader alone. The last part takes one of two
 * paths: a started launcher with its load verdict, or the text of the error box.
 */
#include <cstdio>
#include <string_view>

#include "dry_run.h"
#include "files.h"
#include "launch.h"
#include "print.h"

namespace {

std::string Path(WideView path) { return ShownText(path); }

std::string Where(const PieceReport& piece) {
  std::string where = "line " + std::to_string(piece.line);
  if (piece.part > 1) where += " (part " + std::to_string(piece.part) + ")";
  return where;
}

std::string Unlisted(const GameFolderReport& file) {
  return "  ... " + Count(file.unlisted_pieces, "more line or piece", "more lines or pieces") +
         " not listed; past the first " + std::to_string(kMaxListedPieces) +
         ", only the lines that set a folder are\n";
}

std::string FileSection(const Report& report) {
  const GameFolderReport& file = report.game_folder;
  std::string text = "game_folder.txt: ";
  switch (file.state) {
    case FileState::kMissing:
      return text + "none; the starter tries \"game\", then its own folder\n";
    case FileState::kDirectory:
      return text + "a directory in its place; the starter ignores it\n";
    case FileState::kNoAccess:
    case FileState::kUnreadable:
      return text + "cannot be read (access denied); the starter, run by this user, would "
                    "ignore it\n";
    case FileState::kSpecial:
      return text + "a FIFO or device in its place, not a file on disk: the starter does not read "
                    "it, and tries \"game\", then its own folder\n";
    // After a read error the pieces read so far are still listed, so both states go on below; a
    // closing line then tells of the error.
    case FileState::kRead:
    case FileState::kReadError:
      break;
  }
  text += Count(file.size, "byte") + ", " + Count(file.lines, "line") + "\n";
  for (std::size_t i = 0; i < file.pieces.size(); ++i) {
    const PieceReport& piece = file.pieces[i];
    // Pieces from index kMaxListedPieces on are kept because they set a folder. The count of what
    // was left out goes in front of the first of them, so the gap in the line numbers is explained
    // where it occurs.
    if (i == kMaxListedPieces) text += Unlisted(file);
    std::string effect = EffectOf(piece);
    if (piece.overridden_by != 0) effect += " by line " + std::to_string(piece.overridden_by);
    text += "  " + Where(piece) + ": " + effect + ": \"" + piece.shown + "\"\n";
    text += "      " + piece.reason + "\n";
  }
  // With no piece kept past the limit the loop ends before it prints the count, so it is added
  // here. The two conditions exclude each other: the count appears once at most.
  if (file.pieces.size() <= kMaxListedPieces && file.unlisted_pieces != 0) text += Unlisted(file);
  if (file.state == FileState::kReadError) {
    text += "  a read error after " + Count(file.size, "byte") + ": the starter stops reading there and drops the unfinished line\n";
  }
  text += "  Folder names it yields: ";
  const List<ByteString>& names = report.plan.facts.folder_names;
  if (names.empty()) text += "none; the starter tries \"game\", then its own folder";
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The first name is the current one only if the file set current. A file with nothing but
    // previous=game-2 also yields a first name, and that must read "game-2 (previous)".
    bool current = i == 0 && !file.choice.current.empty();
    text += (i != 0 ? ", " : "") + std::string(names[i]) + (current ? " (current)" : " (previous)");
  }
  return text + "\n";
}

std::string Holding(const PlannedCandidate& candidate, const CandidateFindings& found) {
  if (candidate.verdict == Verdict::kStarter) return "a starter named zarn_launcher.exe: " + found.problem;
  switch (candidate.found) {
    case PathKind::kFile:
      if (found.problem.empty()) return found.note.empty() ? "the launcher" : "the launcher, " + found.note;
      return "a launcher that will fail to start: " + found.problem +
             (found.reached ? "; the starter goes on to the next folder" : "");
    case PathKind::kMissing:
      return found.folder_exists ? "nothing: no zarn_launcher.exe in it" : "nothing: no such folder";
    case PathKind::kDirectory:
      return "a directory named zarn_launcher.exe in place of the launcher: counts as missing";
    case PathKind::kNoAccess:
      return "cannot be looked at (access denied): counts as missing";
    case PathKind::kSpecial:
      return "a FIFO or device named zarn_launcher.exe, not a file (Windows cannot hold one): "
             "counts as missing";
  }
  return {};
}

// Whether the launcher that starts gets past the loader.
std::string Load(const LoadVerdict& load) {
  std::string text;
  // loads says that no problem was found, checked_all that nothing was skipped. The pair must be
  // tested first, or a check that stopped early would be reported as a sure success.
  if (load.loads && !load.checked_all) {
    text = "  Whether it loads is not known: no problem in the DLLs checked, but not all could be\n";
  } else if (load.loads) {
    text = load.imports_none ? "  It loads: it imports no DLL\n"
                             : "  It loads: every DLL it imports is beside it or a system DLL\n";
  } else {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(LoaderExitCode(load)));
    text = "  But it will not load: Windows ends it before it runs (exit code " + std::string(code) +
           ", which the starter hands back in wait mode):\n";
    for (const LoadProblem& problem : load.problems) text += "    " + DescribeLoadProblem(problem) + "\n";
    if (load.problems_left_out != 0)
      text += "    ... and " + Count(load.problems_left_out, "more problem") + ", not listed\n";
  }
  for (const std::string& note : load.notes) text += "  note: " + note + "\n";
  if (load.notes_left_out != 0) text += "  ... and " + Count(load.notes_left_out, "more note") + ", not listed\n";
  return text;
}

std::string Outcome(const Report& report) {
  if (report.box.empty()) {
    // An empty box means that a launcher starts, so StartedCandidate must have a candidate to
    // return here: its result is dereferenced with no test.
    return "Outcome: the starter starts " + Path(StartedCandidate(report.plan)->request.application) +
           " (exit code " + std::to_string(report.exit_code) + ")\n" + (report.load ? Load(*report.load) : "");
  }
  std::string text = "Outcome: the starter shows this error box, titled \"" + OutputText(kBoxTitle) +
                     "\", and exits with code " + std::to_string(report.exit_code) + ":\n";
  std::string box = NativeText(report.box);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = box.find('\n', start);
    // On the last line end is npos; end - start is then still at least the length of the rest, and
    // substr cuts it to that. A box of "a\n\nb" gives "a", an empty line and "b".
    std::string_view line = std::string_view(box).substr(start, end - start);
    text += line.empty() ? "\n" : "    " + EscapedText(line) + "\n";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return text;
}

}  // namespace

std::string TextReport(const Report& report) {
  std::string text = "Distribution folder: " + Path(report.plan.facts.install_dir) + "\n";
  for (const std::string& warning : report.warnings) text += "warning: " + warning + "\n";
  text += "\n" + FileSection(report) + "\nCandidate folders, in the starter's order:\n";
  for (const PlannedCandidate& candidate : report.plan) {
    const CandidateFindings& found = FindingsOf(report, candidate);
    // The number comes from the element's place in plan.candidates, counted from 1, so candidate
    // must stay a reference: the address of a copy would give a meaningless number.
    text += "  " + std::to_string(&candidate - report.plan.candidates + 1) + ". " + Path(candidate.folder) + ": " +
            Holding(candidate, found);
    text += found.reached ? "\n" : " (not looked at)\n";
  }
  return text + "\n" + Outcome(report);
}
