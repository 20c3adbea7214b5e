#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "check.h"
#include "dry_run.h"
#include "edit.h"
#include "files.h"
#include "game_folder_report.h"
#include "launch.h"
#include "launcher_image.h"
#include "load_check.h"
#include "replace.h"
#include "switch.h"
#include "whole_file.h"

namespace {

// game_folder.txt is a few short lines; this is far beyond any real one,
// and reading stops here so that memory stays bounded.
constexpr std::size_t kMaxFileSize = 1024 * 1024;

// The entries of the folder that Windows takes for game_folder.txt. More than
// one only where letter case tells names apart: on Linux, in a
// case-sensitive Windows folder, on a share.
List<WideString> GameFolderFileNames(const WideString& folder) {
  return SpellingsOf(FolderEntries(folder), kGameFolderFileName);
}

// The game folders in the folder, in name order.
std::vector<ByteString> GameFoldersIn(const WideString& folder) {
  std::vector<ByteString> names;
  for (const WideString& entry : FolderEntries(folder)) {
    ByteString name = ByteString(OutputText(entry));
    if (IsGameFolderName(name) && KindOf(folder + u'\\' + entry) == PathKind::kDirectory) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The folder above, and the last name of the folder.
WideString ParentOf(const WideString& folder) {
  std::size_t slash = folder.find_last_of(u"\\/");
  return slash == WideString::npos ? WideString() : folder.substr(0, slash == 0 ? 1 : slash);
}
WideString LastNameOf(const WideString& folder) {
  std::size_t slash = folder.find_last_of(u"\\/");
  return slash == WideString::npos ? folder : folder.substr(slash + 1);
}

WideString FolderOf(const WideString& folder, ByteView name) { return folder + u'\\' + Widen(name); }

FolderState StateOf(const Report& report) {
  FolderState state;
  state.known = true;
  state.current = report.game_folder.choice.current;
  state.previous = report.game_folder.choice.previous;
  if (const PlannedCandidate* started = StartedCandidate(report.plan)) {
    state.launcher = started->request.application;
    state.started = ByteString(FolderNameOf(report.plan, *started));
  } else {
    state.box = report.box;
  }
  return state;
}

// A launcher on the starter's way today that could not be read: then which
// one it starts is not sure. Empty when there is none.
WideString UnreadableOnTheWay(const Report& report) {
  WideString unreadable;
  const PlannedCandidate* started = StartedCandidate(report.plan);
  for (const PlannedCandidate& candidate : report.plan) {
    if (candidate.found == PathKind::kNoAccess ||
        (candidate.tried && candidate.outcome.windows_error == kAccessDenied))
      unreadable = candidate.request.application;
    if (&candidate == started) break;
  }
  return unreadable;
}

// A folder the starter could ever start from: the file, a game folder or a launcher.
bool LooksLikeDistribution(const Report& report, const WideString& named_folder) {
  if (report.game_folder.state != FileState::kMissing) return true;
  for (const PlannedCandidate& candidate : report.plan) {
    if (candidate.found != PathKind::kMissing) return true;
    if (FindingsOf(report, candidate).folder_exists && candidate.folder != report.plan.facts.install_dir) return true;
  }
  return !named_folder.empty() && KindOf(named_folder) == PathKind::kDirectory;
}

// What a forced switch leads to: whether the starter starts that launcher,
// and the exit code Windows ends it with when it does not load (0: it loads,
// or that cannot be told).
struct LauncherFate {
  bool starts = false;
  std::uint32_t load_exit_code = 0;
};

struct TargetProblems {
  std::vector<std::string> problems;  // empty: it starts and loads
  LauncherFate fate;
};

// Why the launcher of game folder `name` will not start, or will start but
// not load, by the prediction for the folder with `name` made current: the
// first candidate of its plan is that folder's.
TargetProblems ProblemsOfTarget(const Report& target, const WideString& folder, ByteView name) {
  const PlannedCandidate& candidate = target.plan.candidates[0];
  const CandidateFindings& found = FindingsOf(target, candidate);
  std::string shown = OutputText(candidate.request.application);
  switch (candidate.verdict) {
    case Verdict::kMissing:
      switch (candidate.found) {
        case PathKind::kNoAccess: return {{shown + " cannot be read (access denied)"}, {}};
        case PathKind::kSpecial:
          return {{shown + " is a FIFO or device, not a program: the starter counts it as missing"}, {}};
        default: break;
      }
      if (!found.folder_exists) return {{"there is no folder " + std::string(name) + " in " + OutputText(folder)}, {}};
      return {{OutputText(candidate.folder) + " holds no zarn_launcher.exe"}, {}};
    case Verdict::kDirectory: return {{shown + " is a folder, not a program"}, {}};
    case Verdict::kStarter:
    case Verdict::kTooLong: return {{shown + ": " + found.problem}, {}};
    case Verdict::kToTry: break;
  }
  if (!found.would_start) return {{shown + " will not start: " + found.problem}, {}};
  TargetProblems target_problems;
  const LoadVerdict& load = *target.load;
  target_problems.fate = {true, LoaderExitCode(load)};
  for (const LoadProblem& problem : load.problems)
    target_problems.problems.push_back(shown + " will start but not load: " + DescribeLoadProblem(problem));
  if (target_problems.problems.empty() && !load.checked_all) {
    std::string why;
    for (const std::string& note : load.notes) why += (why.empty() ? " (" : "; ") + note;
    target_problems.problems.push_back(shown + " will start, but whether it loads cannot be told" +
                                       (why.empty() ? "" : why + ")"));
  }
  return target_problems;
}

// game_folder.txt as the switch read it, for the prediction to read in its place.
GivenFile GivenOf(const FileBytes& file) {
  if (file.state != WholeFile::kRead) return {};
  return {true, file.bytes};
}

std::string ReasonAt(const GameFolderReport& report, std::size_t line) {
  for (const PieceReport& piece : report.pieces)
    if (piece.line == line && piece.part == 1) return piece.reason;
  return {};
}

std::string LineNote(const std::string& path, const GameFolderReport& report, std::size_t line, ByteView text) {
  std::string note = "line " + std::to_string(line) + " of " + path + ", " + Quoted(text);
  std::string reason = ReasonAt(report, line);
  return reason.empty() ? note : note + " (" + reason + ")";
}

struct Run {
  const SwitchRequest& request;
  SwitchOutcome& out;
  WideString file_name = kGameFolderFileName;  // game_folder.txt in the letter case the folder has it

  // The file, for messages.
  std::string Path() const { return OutputText(request.folder + u'\\' + file_name); }

  void Fail(Result result, std::string problem, std::string advice) {
    out.result = result;
    out.problems.push_back(std::move(problem));
    out.advice = std::move(advice);
  }

  void Body();
  bool FindFile();
  bool LeftAlone();
  bool ReadFile(FileBytes& file);
  bool TakeBefore(const Report& before);
  void Show(const FileBytes& file, const Report& before);
  bool ChooseTargets(const GameFolderChoice& choice, FolderTargets& targets);
  bool TargetStarts(const FolderTargets& targets, const EditResult& edit);
  bool EditHolds(const EditResult& edit, const Report& before);
  std::string AfterForce(const LauncherFate& fate, ByteView name) const;
  void Write(const FileBytes& file, const ByteString& text, const FolderTargets& targets);
};
// Which file is game_folder.txt: the one there, under its own name. Two
// names that differ only in letter case are one file on Windows, and which
// of them a copy keeps is not sure: a switch leaves them to a person.
bool Run::FindFile() {
  List<WideString> names = GameFolderFileNames(request.folder);
  // A game folder given for the folder above it: a launcher, but neither
  // game_folder.txt nor game folders.
  WideString above = ParentOf(request.folder);
  if (names.empty() && IsGameFolderName(OutputText(LastNameOf(request.folder))) &&
      KindOf(request.folder + u'\\' + kLauncherName) == PathKind::kFile && GameFoldersIn(request.folder).empty() &&
      !above.empty()) {
    Fail(Result::kError, OutputText(request.folder) + " is a game folder; give the folder above it, " +
                             OutputText(above),
         "The distribution folder holds the starter and its game folders: zarn_switch " +
             std::string(request.action == Action::kShow ? "--show " : request.action == Action::kRollback ? "--rollback " : "") +
             "\"" + OutputText(above) + "\"" +
             (request.action == Action::kSwitch ? " " + OutputText(request.name) : std::string()));
    return false;
  }
  if (names.size() < 2) {
    if (!names.empty()) file_name = names.front();
    return true;
  }
  std::string listed;
  for (const WideString& name : names) listed += (listed.empty() ? "" : ", ") + OutputText(name);
  std::string problem = OutputText(request.folder) + " holds " + std::to_string(names.size()) +
                        " files whose names differ only in letter case: " + listed +
                        "; Windows keeps only one of them, and which one a copy keeps is not sure";
  if (request.action == Action::kShow) {
    out.warnings.push_back(problem);
    return true;
  }
  Fail(Result::kError, problem,
       "Keep the one that names the folders you want (zarn_check shows what the starter reads), delete the "
       "others, then run zarn_switch again.");
  return false;
}

// A read-only file or folder is left alone, as Windows would.
bool Run::LeftAlone() {
  std::string problem = ReadOnlyProblem(request.folder, file_name);
  if (problem.empty()) return false;
  Fail(Result::kError, problem + ": zarn_switch leaves it alone, as Windows would",
       "Make it writable (or run as its owner) if it should be switched.");
  return true;
}

bool Run::ReadFile(FileBytes& file) {
  std::string path = Path();
  file = ReadWholeFile(GameFolderFilePath(request.folder), kMaxFileSize);
  switch (file.state) {
    case WholeFile::kMissing:
    case WholeFile::kRead: return true;
    case WholeFile::kDirectory:
      Fail(Result::kError, path + " is a folder, not a file",
           "Remove that folder (the starter ignores it); zarn_switch then writes a new game_folder.txt.");
      return false;
    case WholeFile::kNoAccess:
      Fail(Result::kError, path + " cannot be read (access denied)",
           "Run zarn_switch as a user who may read and write the distribution folder.");
      return false;
    case WholeFile::kNotAFile:
      // The starter reads nothing from it, as from a missing file.
      out.warnings.push_back(path + " is a FIFO or device, not a file: the starter does not read it, "
                             "as if there were none");
      return true;
    case WholeFile::kReadError:
      Fail(Result::kError, path + " could not be read to its end (a read error)",
           "Check the disk, then run zarn_switch again.");
      return false;
    case WholeFile::kTooLarge:
      Fail(Result::kRefused,
           path + " is larger than " + std::to_string(kMaxFileSize) + " bytes: not a game_folder.txt",
           "It needs a few short lines only: shorten it by hand, or remove it and switch again.");
      return false;
  }
  return false;
}

// What --force would really lead to. A launcher the starter cannot start is
// skipped, and then the starter starts what it starts today (the new
// previous folder is that one, or one that fails today as well).
std::string Run::AfterForce(const LauncherFate& fate, ByteView name) const {
  std::string force = "(--force switches anyway: ";
  if (fate.starts && fate.load_exit_code != 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(fate.load_exit_code));
    return force + "the starter then starts that launcher, and the player gets a launcher that ends at once, "
                   "with exit code " + code + ", every time.)";
  }
  if (fate.starts) return force + "the starter then starts that launcher, and whether it runs cannot be told.)";
  std::string skip = force + "the starter then skips " + std::string(name) + " and ";
  if (out.before.launcher.empty()) return skip + "still shows its error box.)";
  return skip + "starts " + (out.before.started.empty() ? std::string("the launcher beside it") : std::string(out.before.started)) +
         " as it does today: " + OutputText(out.before.launcher) + ".)";
}

bool Run::ChooseTargets(const GameFolderChoice& choice, FolderTargets& targets) {
  if (request.action == Action::kSwitch) {
    targets.current = ByteString(OutputText(request.name));
    // The folder the starter starts today is what to fall back to.
    const ByteString& started = out.before.started;
    targets.previous = !started.empty() && started != targets.current ? started : choice.previous;
    return true;
  }
  if (choice.previous.empty()) {
    Fail(Result::kRefused, Path() + " names no previous folder: there is nothing to roll back to",
         "Switch to the version you want with: zarn_switch FOLDER NAME");
    return false;
  }
  targets.current = choice.previous;
  targets.previous = choice.current;
  return true;
}

// Whether the new current folder's launcher starts and loads, by the
// prediction for the folder with the new file in place; refused unless
// forced.
bool Run::TargetStarts(const FolderTargets& targets, const EditResult& edit) {
  Report target = Predict({request.folder, GivenFile{true, edit.text}});
  TargetProblems found = ProblemsOfTarget(target, request.folder, targets.current);
  if (found.problems.empty()) return true;
  if (!request.force) {
    std::string what = request.action == Action::kSwitch ? "the new version" : "the previous version";
    Fail(Result::kRefused, found.problems.front(),
         "Unpack " + what + ", whole, into " + OutputText(FolderOf(request.folder, targets.current)) +
             ", then run zarn_switch again. " + AfterForce(found.fate, targets.current));
    out.problems.insert(out.problems.end(), found.problems.begin() + 1, found.problems.end());
    return false;
  }
  out.forced = true;
  out.problems = found.problems;
  return true;
}

// The new text names exactly the targets, or the switch is refused.
bool Run::EditHolds(const EditResult& edit, const Report& before) {
  if (edit.ok) return true;
  if (edit.stuck_line == 0) {
    Fail(Result::kRefused, Path() + " cannot be rewritten to name exactly these folders", "Edit it by hand.");
  } else {
    Fail(Result::kRefused,
         LineNote(Path(), before.game_folder, edit.stuck_line, edit.stuck_text) +
             " would still be read by the starter as a current or previous line, and cannot be put "
             "right without guessing",
         "Edit that line by hand (or remove it), then run zarn_switch again.");
  }
  return false;
}

void Run::Write(const FileBytes& file, const ByteString& text, const FolderTargets& targets) {
  auto unchanged = [&] {
    FileBytes now = ReadWholeFile(GameFolderFilePath(request.folder), kMaxFileSize);
    return now.state == file.state && now.bytes == file.bytes;
  };
  ReplaceOutcome replaced = ReplaceGameFolderFile(request.folder, file_name, text, unchanged);
  switch (replaced.state) {
    case ReplaceState::kReplaced: break;
    case ReplaceState::kFailed:
      Fail(Result::kError, Path() + " was not changed: " + replaced.problem,
           "Fix the cause (disk space, permissions), then run zarn_switch again.");
      return;
    case ReplaceState::kChanged:
      Fail(Result::kError, Path() + " was changed by someone else during the switch; it was left as they wrote it",
           "Run zarn_switch again.");
      return;
    case ReplaceState::kNotDurable:
      out.file_changed = true;
      Fail(Result::kError,
           Path() + " now holds the new names, but the rename could not be flushed to disk (" +
               replaced.problem + "): a power cut now could bring the old file back",
           "Check the disk, then run zarn_switch --show.");
      break;
  }
  out.file_changed = true;
  if (replaced.state == ReplaceState::kReplaced) out.result = Result::kSwitched;
  out.after = StateOf(Predict({request.folder, std::nullopt}));
  if (out.after.current != targets.current || out.after.previous != targets.previous)
    out.warnings.push_back(Path() + " changed again right after the switch: check with zarn_switch --show");
}

// What the starter does today, from the prediction for the bytes this
// switch read; false when that is not sure or the folder is no distribution.
bool Run::TakeBefore(const Report& before) {
  out.before = StateOf(before);
  WideString unreadable = UnreadableOnTheWay(before);
  if (!unreadable.empty()) {
    Fail(Result::kError,
         OutputText(unreadable) + " cannot be read, so which folder the starter starts today is not sure",
         "Make it readable (or check the disk), then run zarn_switch again.");
    return false;
  }
  out.game_folders = GameFoldersIn(request.folder);
  WideString named = request.action == Action::kSwitch && IsGameFolderName(OutputText(request.name))
                         ? FolderOf(request.folder, OutputText(request.name))
                         : WideString();
  if (!LooksLikeDistribution(before, named) && out.game_folders.empty()) {
    Fail(Result::kError,
         OutputText(request.folder) + " is not a distribution folder: it holds no game_folder.txt, no game "
                                      "folder and no zarn_launcher.exe",
         "Give the folder that holds the starter and its game folders.");
    return false;
  }
  return true;
}

// --show: what the starter reads and starts, and what a switch would put right.
void Run::Show(const FileBytes& file, const Report& before) {
  const GameFolderChoice& choice = before.game_folder.choice;
  EditResult edit = EditGameFolderText(file.bytes, {choice.current, choice.previous}, NewFileLineEnding());
  for (const LineChange& change : edit.changes)
    if (change.was_ignored)
      out.warnings.push_back(LineNote(Path(), before.game_folder, change.line, change.before) +
                             " is ignored by the starter; the next switch puts it right");
  if (!edit.ok && edit.stuck_line != 0)
    out.warnings.push_back(LineNote(Path(), before.game_folder, edit.stuck_line, edit.stuck_text) +
                           " is read by the starter in a way no switch can put right: edit it by hand");
  if (KindOf(request.folder + u'\\' + kTemporaryName) == PathKind::kFile)
    out.warnings.push_back(OutputText(request.folder + u'\\' + kTemporaryName) +
                           " is left from a switch that was stopped: the starter "
                           "ignores it, and the next switch removes it");
  out.result = Result::kShown;
}

void Run::Body() {
  bool writes = request.action != Action::kShow;
  if (!FindFile() || (writes && LeftAlone())) return;
  FileBytes file;
  if (!ReadFile(file)) return;
  Report before = Predict({request.folder, GivenOf(file)});
  if (!TakeBefore(before)) return;
  if (!writes) return Show(file, before);

  FolderTargets targets;
  if (!ChooseTargets(before.game_folder.choice, targets)) return;
  EditResult edit = EditGameFolderText(file.bytes, targets, NewFileLineEnding());
  if (!EditHolds(edit, before) || !TargetStarts(targets, edit)) return;
  for (const LineChange& change : edit.changes)
    if (change.was_ignored)
      out.warnings.push_back(LineNote(Path(), before.game_folder, change.line, change.before) +
                             " was ignored by the starter; it now reads " + Quoted(change.after));

  if (file.state == WholeFile::kRead && edit.text == file.bytes) {
    out.result = Result::kUnchanged;
    out.after = out.before;
    return;
  }
  if (request.dry_run) {
    out.result = Result::kDryRun;
    out.has_new_text = true;
    out.new_text = edit.text;
    return;
  }
  Write(file, edit.text, targets);
}

}  // namespace

int ExitCodeOf(Result result) {
  switch (result) {
    case Result::kShown:
    case Result::kSwitched:
    case Result::kUnchanged:
    case Result::kDryRun: return 0;
    case Result::kRefused: return 1;
    case Result::kError: return 2;
  }
  return 2;
}

SwitchOutcome RunSwitch(const SwitchRequest& request) {
  SwitchOutcome out;
  out.action = request.action;
  out.folder = request.folder;
  Run run{request, out};
  if (request.action == Action::kSwitch && !IsGameFolderName(OutputText(request.name))) {
    std::string name = OutputText(request.name);
    run.Fail(Result::kRefused, Quoted(name) + " is not a game folder name: " + DescribeNameFault(name),
             "A game folder lies in the distribution folder and is named \"game\" or \"game-\" with one "
             "to four groups of digits, such as game-1.3.");
  } else if (request.action == Action::kShow || request.dry_run) {
    run.Body();
  } else if (run.FindFile() && !run.LeftAlone()) {
    // Left alone before the lock, which would create a file there.
    std::string lock_problem = WithSwitchLock(request.folder, request.wait_seconds, [&run] { run.Body(); });
    if (!lock_problem.empty()) run.Fail(Result::kError, lock_problem, "Try again when it has finished.");
  }
  out.exit_code = ExitCodeOf(out.result);
  return out;
}
