// zarn_check [--json] [--strict] [FOLDER]: what the starter will do in a
// distribution folder, and why. Exits with 0 when a launcher starts and
// loads, 1 when none starts, 2 when nothing could be checked, 3 when the
// launcher starts but Windows will not load it; with --strict, 4 in place of
// 0 when a line meant for current or previous is ignored or not every DLL
// could be checked.
#include <cstdio>

#include "check.h"
#include "command_line.h"
#include "files.h"
#include "print.h"
#include "zarn_version.h"

namespace {

constexpr char kUsageLine[] = "usage: zarn_check [--json] [--strict] [FOLDER]\n";
constexpr char kUsage[] =
    "usage: zarn_check [--json] [--strict] [FOLDER]\n"
    "       zarn_check --version\n"
    "Tells what the starter will do in the distribution FOLDER (default: the\n"
    "current directory), and why. Exit code: 0 when a launcher starts and loads,\n"
    "1 when the starter would show an error box, 2 when nothing could be checked,\n"
    "3 when the launcher starts but Windows will not load it on a player's fresh\n"
    "Windows (a DLL or a function it needs is missing, or built for another\n"
    "processor). With --strict, 4 instead of 0 when a current/previous line of\n"
    "game_folder.txt is ignored or not every DLL could be checked.\n";
constexpr int kCannotCheck = 2;
constexpr int kWillNotLoad = 3;
constexpr int kStrictFinds = 4;

// A launcher starts, and the loader ends it before it runs.
bool WillNotLoad(const Report& report) { return report.exit_code == 0 && report.load && !report.load->loads; }

// What --strict turns a start into an exit code of its own for.
bool StrictFinds(const Report& report) {
  return (report.load && !report.load->checked_all) || report.game_folder.ignored_folder_lines != 0;
}

struct Options {
  bool json = false;
  bool strict = false;
  bool help = false;
  bool version = false;
  std::string error;  // a usage error
  List<WideString> folders;
};

Options ParseOptions(const List<WideString>& args) {
  Options options;
  bool options_end = false;
  for (const WideString& arg : args) {
    if (!options_end && arg == u"--json") {
      options.json = true;
    } else if (!options_end && arg == u"--strict") {
      options.strict = true;
    } else if (!options_end && (arg == u"--help" || arg == u"-h")) {
      options.help = true;
    } else if (!options_end && arg == u"--version") {
      options.version = true;
    } else if (!options_end && arg == u"--") {
      options_end = true;
    } else if (!options_end && arg.size() > 1 && arg[0] == u'-') {
      if (options.error.empty()) options.error = "unknown option " + ShownText(arg);
    } else {
      options.folders.push_back(arg);
    }
  }
  if (options.error.empty() && options.folders.size() > 1) options.error = "one folder at most";
  return options;
}

// The exit code of a check that was made, from its report: the one place
// that maps a report to a code.
int ExitCode(const Report& report, const Options& options) {
  if (WillNotLoad(report)) return kWillNotLoad;
  if (options.strict && report.exit_code == 0 && StrictFinds(report)) return kStrictFinds;
  return static_cast<int>(report.exit_code);
}

// One line for a folder that cannot be checked; the usage too for a command
// line that makes no sense. With --json, stdout gets a JSON error as well.
int Fail(const Options& options, const std::string& message, bool usage) {
  WriteError("zarn_check: " + message + "\n" + (usage ? kUsageLine : ""));
  if (options.json) WriteOut(JsonError(message, kCannotCheck));
  return kCannotCheck;
}

int Run(const List<WideString>& args) {
  Options options = ParseOptions(args);
  if (options.help) {
    WriteOut(kUsage);
    return 0;
  }
  if (options.version) return WriteOut(std::string("zarn_check ") + kVersionText + "\n") ? 0 : kCannotCheck;
  if (!options.error.empty()) return Fail(options, options.error, true);
  if (!options.folders.empty() && options.folders[0].empty())
    return Fail(options, "the folder name is empty", false);

  if (!options.folders.empty()) {
    std::string typing = TypingProblem(options.folders[0]);
    if (!typing.empty()) return Fail(options, typing, false);
  }
  WideString folder = AbsoluteFolder(options.folders.empty() ? WideString(u".") : options.folders[0]);
  switch (FolderKind(folder)) {
    case PathKind::kMissing: return Fail(options, ShownText(folder) + ": no such folder", false);
    case PathKind::kFile:
    case PathKind::kSpecial: return Fail(options, ShownText(folder) + ": not a folder", false);
    case PathKind::kNoAccess: return Fail(options, ShownText(folder) + ": access denied", false);
    case PathKind::kDirectory: break;
  }
  Report report = CheckDistribution(folder);
  if (!WriteOut(options.json ? JsonReport(report) : TextReport(report))) {
    WriteError("zarn_check: cannot write the report to standard output\n");
    return kCannotCheck;
  }
  return ExitCode(report, options);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return Run(ProgramArguments(argc, argv)); }
#else
int main(int argc, char** argv) { return Run(ProgramArguments(argc, argv)); }
#endif
