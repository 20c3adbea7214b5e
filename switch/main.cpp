// zarn_switch: makes a game folder current, rolls back, or shows what the
// starter will start. Exit code 0: switched (or shown, or nothing to
// change); 1: refused, nothing changed; 2: usage or I/O error, nothing
// changed.
#include <optional>

#include "command_line.h"
#include "files.h"
#include "game_folder.h"
#include "switch.h"
#include "zarn_version.h"

namespace {

constexpr char kUsage[] =
    "usage: zarn_switch [--dry-run] [--force] [--json] [--wait=SECONDS] FOLDER NAME\n"
    "       zarn_switch --rollback [--dry-run] [--force] [--json] [--wait=SECONDS] FOLDER\n"
    "       zarn_switch --show [--json] FOLDER\n"
    "       zarn_switch --version\n"
    "Makes the game folder NAME of the distribution FOLDER current, the folder the\n"
    "starter starts today previous; --rollback swaps current and previous; --show\n"
    "prints them and what the starter starts. Only a folder whose launcher will start\n"
    "is made current (--force: even so). --dry-run prints the new game_folder.txt and\n"
    "changes nothing. --wait: how long to wait for another switch (default 10).\n"
    "Exit code: 0 switched, 1 refused, 2 usage or I/O error; nothing changes unless 0.\n";

// With --json (anywhere before "--"), stdout gets a JSON error as well, as
// zarn_check gives one.
bool AsksForJson(const List<WideString>& args) {
  for (const WideString& arg : args) {
    if (arg == u"--") break;
    if (arg == u"--json") return true;
  }
  return false;
}

int Error(const List<WideString>& args, const std::string& message, bool usage) {
  int exit_code = ExitCodeOf(Result::kError);
  WriteError("zarn_switch: " + message + "\n" + (usage ? kUsage : ""));
  if (AsksForJson(args)) WriteOut(JsonError(message, exit_code));
  return exit_code;
}

int UsageError(const List<WideString>& args, const std::string& message) { return Error(args, message, true); }

// A mistake in how the arguments were typed: one line that names it.
int TypingError(const List<WideString>& args, const std::string& message) { return Error(args, message, false); }

// The game folder's name first and the distribution folder second: the
// command the person meant, when that reading is the only one that works.
std::string SwappedProblem(const List<WideString>& operands, const SwitchRequest& request) {
  WideString name = WithoutTrailingSeparators(operands[0]);
  if (!IsGameFolderName(OutputText(name)) || IsGameFolderName(OutputText(WithoutTrailingSeparators(operands[1]))) ||
      KindOf(AbsoluteFolder(operands[1])) != PathKind::kDirectory)
    return {};
  return "the distribution folder comes first, then the game folder's name: zarn_switch " +
         std::string(request.dry_run ? "--dry-run " : "") + (request.force ? "--force " : "") + "\"" +
         OutputText(operands[1]) + "\" " + OutputText(name);
}


std::optional<unsigned> ParseSeconds(WideView text) {
  if (text.empty() || text.size() > 6) return std::nullopt;
  unsigned seconds = 0;
  for (char16_t unit : text) {
    if (unit < u'0' || unit > u'9') return std::nullopt;
    seconds = seconds * 10 + static_cast<unsigned>(unit - u'0');
  }
  return seconds;
}

int Run(const List<WideString>& args) {
  SwitchRequest request;
  request.action = Action::kSwitch;
  bool json = false;
  bool show = false;
  bool rollback = false;
  bool options_end = false;
  List<WideString> operands;
  for (const WideString& arg : args) {
    if (options_end || arg.size() < 2 || arg[0] != u'-') {
      operands.push_back(arg);
    } else if (arg == u"--") {
      options_end = true;
    } else if (arg == u"--json") {
      json = true;
    } else if (arg == u"--show") {
      show = true;
    } else if (arg == u"--rollback") {
      rollback = true;
    } else if (arg == u"--dry-run") {
      request.dry_run = true;
    } else if (arg == u"--force") {
      request.force = true;
    } else if (arg.starts_with(u"--wait=")) {
      std::optional<unsigned> seconds = ParseSeconds(WideView(arg).substr(7));
      if (!seconds) return UsageError(args, "--wait takes a number of seconds");
      request.wait_seconds = *seconds;
    } else if (arg == u"--help" || arg == u"-h") {
      WriteOut(kUsage);
      return 0;
    } else if (arg == u"--version") {
      return WriteOut("zarn_switch " + std::string(kVersionText) + "\n") ? 0 : ExitCodeOf(Result::kError);
    } else {
      return UsageError(args, "unknown option " + OutputText(arg));
    }
  }
  // The folder comes first; a quote cut by cmd's rule swallows what follows it.
  std::string typing = operands.empty() ? std::string() : TypingProblem(operands[0]);
  if (!typing.empty()) return TypingError(args, typing);
  if (show && rollback) return UsageError(args, "--show and --rollback do not go together");
  if (show && (request.dry_run || request.force)) return UsageError(args, "--show changes nothing: no --dry-run or --force");
  if (show || rollback) {
    request.action = show ? Action::kShow : Action::kRollback;
    if (operands.size() != 1) return UsageError(args, "give the distribution folder, and nothing else");
  } else {
    if (operands.size() != 2) return UsageError(args, "give the distribution folder and the game folder to make current");
    std::string swapped = SwappedProblem(operands, request);
    if (!swapped.empty()) return TypingError(args, swapped);
    request.name = WithoutTrailingSeparators(operands[1]);
  }
  if (operands[0].empty()) return UsageError(args, "the folder name is empty");

  request.folder = AbsoluteFolder(operands[0]);
  switch (KindOf(request.folder)) {
    case PathKind::kMissing: return UsageError(args, OutputText(request.folder) + ": no such folder");
    case PathKind::kFile:
    case PathKind::kSpecial: return UsageError(args, OutputText(request.folder) + ": not a folder");
    case PathKind::kNoAccess: return UsageError(args, OutputText(request.folder) + ": access denied");
    case PathKind::kDirectory: break;
  }
  SwitchOutcome outcome = RunSwitch(request);
  if (json) {
    WriteOut(JsonOutcome(outcome));
  } else if (outcome.exit_code == 0) {
    WriteOut(TextOutcome(outcome));
  } else {
    WriteError(TextOutcome(outcome));
  }
  return outcome.exit_code;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return Run(ProgramArguments(argc, argv)); }
#else
int main(int argc, char** argv) { return Run(ProgramArguments(argc, argv)); }
#endif
