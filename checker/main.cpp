// zarn_check [--json] [--strict] [FOLDER]: what the starter will do in a
// distribution folder, and why. Exits with the code the starter would exit
// with (0: a launcher starts; 1: an error box), or 2 on a usage error; with
// --strict, 3 instead of 0 when the launcher will not load or a line meant
// for current or previous is ignored.
#include "check.h"
#include "files.h"
#include "print.h"

namespace {

constexpr char kUsage[] =
    "usage: zarn_check [--json] [--strict] [FOLDER]\n"
    "Tells what the starter will do in the distribution FOLDER (default: the\n"
    "current directory), and why. Exit code: 0 when a launcher starts, 1 when the\n"
    "starter would show an error box, 2 on a usage error. With --strict, 3 instead\n"
    "of 0 when the launcher will not load (a DLL it needs is missing or built for\n"
    "another processor) or a current/previous line of game_folder.txt is ignored.\n";

// What --strict turns a start into an exit code of its own for.
bool StrictFinds(const Report& report) {
  return (report.load && !report.load->loads) || report.game_folder.ignored_folder_lines != 0;
}

int UsageError(const std::string& message) {
  WriteError("zarn_check: " + message + "\n" + kUsage);
  return 2;
}

int Run(const List<WideString>& args) {
  bool json = false;
  bool strict = false;
  bool options_end = false;
  List<WideString> folders;
  for (const WideString& arg : args) {
    if (!options_end && arg == u"--json") {
      json = true;
    } else if (!options_end && arg == u"--strict") {
      strict = true;
    } else if (!options_end && (arg == u"--help" || arg == u"-h")) {
      WriteOut(kUsage);
      return 0;
    } else if (!options_end && arg == u"--") {
      options_end = true;
    } else if (!options_end && arg.size() > 1 && arg[0] == u'-') {
      return UsageError("unknown option " + OutputText(arg));
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.size() > 1) return UsageError("one folder at most");
  if (!folders.empty() && folders[0].empty()) return UsageError("the folder name is empty");

  WideString folder = AbsoluteFolder(folders.empty() ? WideString(u".") : folders[0]);
  switch (KindOf(folder)) {
    case PathKind::kMissing: return UsageError(OutputText(folder) + ": no such folder");
    case PathKind::kFile: return UsageError(OutputText(folder) + ": not a folder");
    case PathKind::kNoAccess: return UsageError(OutputText(folder) + ": access denied");
    case PathKind::kDirectory: break;
  }
  Report report = CheckDistribution(folder);
  WriteOut(json ? JsonReport(report) : TextReport(report));
  if (strict && report.exit_code == 0 && StrictFinds(report)) return 3;
  return static_cast<int>(report.exit_code);
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  List<WideString> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return Run(args);
}
#else
// Each byte of an argument is one unit, as files_posix.cpp expects.
int main(int argc, char** argv) {
  List<WideString> args;
  for (int i = 1; i < argc; ++i) {
    WideString arg;
    for (const char* byte = argv[i]; *byte != '\0'; ++byte)
      arg.push_back(static_cast<char16_t>(static_cast<unsigned char>(*byte)));
    args.push_back(arg);
  }
  return Run(args);
}
#endif
