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

// The launcher the starter starts today, by its own plan for the names in
// the bytes this switch read, apart from the checker's run: a read that
// fails once must not pass for a launcher that does not start.
struct Today {
  WideString launcher;     // empty: none starts
  WideString unreadable;   // a launcher on the way that could not be read
};

Today StartsToday(const WideString& folder, const GameFolderChoice& choice) {
  Today today;
  LaunchPlan plan;
  PlanDryRunWithNames(folder, FolderNamesOf(choice), plan);
  const PlannedCandidate* started = StartedCandidate(plan);
  for (const PlannedCandidate& candidate : plan) {
    if (candidate.found == PathKind::kNoAccess ||
        (candidate.tried && candidate.outcome.windows_error == kAccessDenied))
      today.unreadable = candidate.request.application;
    if (&candidate == started) break;
  }
  if (started != nullptr) today.launcher = started->request.application;
  return today;
}

// A folder the starter could ever start from: the file, a game folder or a launcher.
bool LooksLikeDistribution(const Report& report, const WideString& named_folder) {
  if (report.game_folder.state != FileState::kMissing) return true;
  for (const CandidateReport& candidate : report.candidates) {
    if (candidate.holds != Holds::kNothing) return true;
    if (candidate.folder_exists && candidate.folder != report.install_dir) return true;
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

// Why the launcher of game folder `name` will not start, or will start but
// not load (the checker's prediction); empty when it will do both. The
// candidate is the first of the starter's plan with `name` as current.
std::vector<std::string> LauncherProblems(const WideString& folder, ByteView name, LauncherFate* fate = nullptr) {
  LaunchPlan plan;
  PlanDryRunWithNames(folder, {ByteString(name)}, plan);
  const PlannedCandidate& candidate = plan.candidates[0];
  const WideString& launcher = candidate.request.application;
  std::string shown = OutputText(launcher);
  switch (candidate.verdict) {
    case Verdict::kMissing:
      switch (candidate.found) {
        case PathKind::kNoAccess: return {shown + " cannot be read (access denied)"};
        case PathKind::kSpecial:
          return {shown + " is a FIFO or device, not a program: the starter counts it as missing"};
        default: break;
      }
      if (KindOf(candidate.folder) != PathKind::kDirectory)
        return {"there is no folder " + std::string(name) + " in " + OutputText(folder)};
      return {OutputText(candidate.folder) + " holds no zarn_launcher.exe"};
    case Verdict::kDirectory: return {shown + " is a folder, not a program"};
    case Verdict::kStarter:
      return {shown + " is a starter (a copy or build of it), not the game's launcher: the starter "
                      "never starts one and counts it as missing"};
    case Verdict::kTooLong:
      return {shown + ": its path is " + std::to_string(launcher.size()) +
              " characters long, and the starter starts no launcher of 260 or more"};
    case Verdict::kToTry: break;
  }
  if (!candidate.outcome.started) return {shown + " will not start: " + JudgeStart(candidate.request).problem};
  LoadVerdict load = CheckLauncherLoads(launcher);
  if (fate != nullptr) *fate = {true, LoaderExitCode(load)};
  std::vector<std::string> problems;
  for (const LoadProblem& problem : load.problems)
    problems.push_back(shown + " will start but not load: " + DescribeLoadProblem(problem));
  if (problems.empty() && !load.checked_all) {
    std::string why;
    for (const std::string& note : load.notes) why += (why.empty() ? " (" : "; ") + note;
    problems.push_back(shown + " will start, but whether it loads cannot be told" + (why.empty() ? "" : why + ")"));
  }
  return problems;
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
    out.exit_code = result == Result::kRefused ? 1 : 2;
    out.problems.push_back(std::move(problem));
    out.advice = std::move(advice);
  }

  void Body();
  bool FindFile();
  bool LeftAlone();
  bool ReadFile(FileBytes& file);
  bool ChooseTargets(const GameFolderChoice& choice, FolderTargets& targets);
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
  } else {
    if (choice.previous.empty()) {
      Fail(Result::kRefused, Path() + " names no previous folder: there is nothing to roll back to",
           "Switch to the version you want with: zarn_switch FOLDER NAME");
      return false;
    }
    targets.current = choice.previous;
    targets.previous = choice.current;
  }
  LauncherFate fate;
  std::vector<std::string> problems = LauncherProblems(request.folder, targets.current, &fate);
  if (problems.empty()) return true;
  if (!request.force) {
    std::string what = request.action == Action::kSwitch ? "the new version" : "the previous version";
    Fail(Result::kRefused, problems.front(),
         "Unpack " + what + ", whole, into " + OutputText(FolderOf(request.folder, targets.current)) +
             ", then run zarn_switch again. " + AfterForce(fate, targets.current));
    out.problems.insert(out.problems.end(), problems.begin() + 1, problems.end());
    return false;
  }
  out.forced = true;
  out.problems = problems;
  return true;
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
  if (replaced.state == ReplaceState::kReplaced) {
    out.result = Result::kSwitched;
    out.exit_code = 0;
  }
  Report report = CheckDistribution(request.folder);
  out.after = StateOf(report);
  if (out.after.current != targets.current || out.after.previous != targets.previous)
    out.warnings.push_back(Path() + " changed again right after the switch: check with zarn_switch --show");
}

void Run::Body() {
  bool writes = request.action != Action::kShow;
  if (!FindFile() || (writes && LeftAlone())) return;
  FileBytes file;
  if (!ReadFile(file)) return;

  PieceWalk walk;
  WalkChunk(walk, file.bytes);
  FinishWalk(walk);
  Report report = CheckDistribution(request.folder);
  if (report.names != FolderNamesOf(ChoiceOf(file.bytes))) {
    Fail(Result::kError, Path() + " changed while it was read", "Run zarn_switch again.");
    return;
  }
  out.before = StateOf(report);
  Today today = StartsToday(request.folder, ChoiceOf(file.bytes));
  if (!today.unreadable.empty()) {
    Fail(Result::kError,
         OutputText(today.unreadable) + " cannot be read, so which folder the starter starts today is "
                                        "not sure",
         "Make it readable (or check the disk), then run zarn_switch again.");
    return;
  }
  if (today.launcher != out.before.launcher) {
    Fail(Result::kError, OutputText(request.folder) + " changed while it was read (or a read failed)",
         "Run zarn_switch again.");
    return;
  }
  out.game_folders = GameFoldersIn(request.folder);
  WideString named = request.action == Action::kSwitch && IsGameFolderName(OutputText(request.name))
                         ? FolderOf(request.folder, OutputText(request.name))
                         : WideString();
  if (!LooksLikeDistribution(report, named) && out.game_folders.empty()) {
    Fail(Result::kError,
         OutputText(request.folder) + " is not a distribution folder: it holds no game_folder.txt, no game "
                                      "folder and no zarn_launcher.exe",
         "Give the folder that holds the starter and its game folders.");
    return;
  }
  GameFolderChoice choice = ChoiceOf(file.bytes);

  if (!writes) {
    // What a switch would put right.
    EditResult edit = EditGameFolderText(file.bytes, {choice.current, choice.previous}, NewFileLineEnding());
    for (const LineChange& change : edit.changes)
      if (change.was_ignored)
        out.warnings.push_back(LineNote(Path(), walk.report, change.line, change.before) +
                               " is ignored by the starter; the next switch puts it right");
    if (!edit.ok && edit.stuck_line != 0)
      out.warnings.push_back(LineNote(Path(), walk.report, edit.stuck_line, edit.stuck_text) +
                             " is read by the starter in a way no switch can put right: edit it by hand");
    if (KindOf(request.folder + u'\\' + kTemporaryName) == PathKind::kFile)
      out.warnings.push_back(OutputText(request.folder + u'\\' + kTemporaryName) +
                             " is left from a switch that was stopped: the starter "
                             "ignores it, and the next switch removes it");
    out.result = Result::kShown;
    out.exit_code = 0;
    return;
  }

  FolderTargets targets;
  if (!ChooseTargets(choice, targets)) return;
  EditResult edit = EditGameFolderText(file.bytes, targets, NewFileLineEnding());
  if (!edit.ok) {
    if (edit.stuck_line == 0) {
      Fail(Result::kRefused, Path() + " cannot be rewritten to name exactly these folders",
           "Edit it by hand.");
    } else {
      Fail(Result::kRefused,
           LineNote(Path(), walk.report, edit.stuck_line, edit.stuck_text) +
               " would still be read by the starter as a current or previous line, and cannot be put "
               "right without guessing",
           "Edit that line by hand (or remove it), then run zarn_switch again.");
    }
    return;
  }
  for (const LineChange& change : edit.changes)
    if (change.was_ignored)
      out.warnings.push_back(LineNote(Path(), walk.report, change.line, change.before) +
                             " was ignored by the starter; it now reads " + Quoted(change.after));

  if (file.state == WholeFile::kRead && edit.text == file.bytes) {
    out.result = Result::kUnchanged;
    out.exit_code = 0;
    out.after = out.before;
    return;
  }
  if (request.dry_run) {
    out.result = Result::kDryRun;
    out.exit_code = 0;
    out.has_new_text = true;
    out.new_text = edit.text;
    return;
  }
  Write(file, edit.text, targets);
}

}  // namespace

SwitchOutcome RunSwitch(const SwitchRequest& request) {
  SwitchOutcome out;
  out.action = request.action;
  out.folder = request.folder;
  Run run{request, out};
  if (request.action == Action::kSwitch) {
    std::string name = OutputText(request.name);
    if (!IsGameFolderName(name)) {
      run.Fail(Result::kRefused, Quoted(name) + " is not a game folder name: " + DescribeNameFault(name),
               "A game folder lies in the distribution folder and is named \"game\" or \"game-\" with one "
               "to four groups of digits, such as game-1.3.");
      return out;
    }
  }
  if (request.action == Action::kShow || request.dry_run) {
    run.Body();
    return out;
  }
  // Left alone before the lock, which would create a file there.
  if (!run.FindFile() || run.LeftAlone()) return out;
  std::string lock_problem = WithSwitchLock(request.folder, request.wait_seconds, [&run] { run.Body(); });
  if (!lock_problem.empty()) run.Fail(Result::kError, lock_problem, "Try again when it has finished.");
  return out;
}
