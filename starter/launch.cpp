#include "launch.h"

#include "game_folder.h"
#include "install_dir.h"
#include "starter_image.h"

List<WideString> BuildCandidateFolders(const WideString& install_dir,
                                       const List<ByteString>& folder_names) {
  List<WideString> folders;
  for (const ByteString& name : folder_names) folders.push_back(install_dir + u'\\' + Widen(name));
  folders.push_back(install_dir + u"\\game");
  folders.push_back(install_dir);
  return folders;
}

WideString LauncherPathIn(const WideString& folder) { return folder + u'\\' + kLauncherName; }

bool IsDriveDesignator(WideView folder) {
  if (folder.size() < 2 || folder.back() != u':') return false;
  auto letter = static_cast<char16_t>(folder[folder.size() - 2] | 0x20);  // lower case
  return letter >= u'a' && letter <= u'z' && (folder.size() == 2 || folder[folder.size() - 3] == u'\\');
}

WideString LauncherCurrentDirectory(const WideString& folder) {
  return IsDriveDesignator(folder) ? folder + u'\\' : folder;
}

WideString BuildLauncherCommandLine(const WideString& launcher_path, WideView argument_tail) {
  WideString command_line = u'"' + launcher_path + u'"';
  if (!argument_tail.empty()) {
    command_line += u' ';
    command_line += argument_tail;
  }
  return command_line;
}

bool FitsWindowsLimits(const LaunchRequest& request) {
  return request.command_line.size() <= kMaxCommandLineUnits &&
         request.application.size() <= kMaxLauncherPathUnits;
}

WideString StartFailureText(std::uint32_t error, const WideString& launcher_path) {
  return u"The launcher couldn't be started (Windows error " + Decimal(error) + u"):\n" +
         launcher_path;
}

WideString MissingLauncherText(const WideString& install_dir) {
  return u"The launcher is missing: " + install_dir + u"\\game\\" + kLauncherName +
         u"\n\nPlease unpack the whole folder again, keeping the \"game\" folder next to this "
         u"program.";
}

std::uint32_t RunLaunchSequence() {
  WideString install_dir = GetInstallDirectory();
  List<WideString> candidates = BuildCandidateFolders(install_dir, ReadGameFolderFile(install_dir));
  bool wait = EnvironmentFlagIsOne(kWaitVariable);
  WideString argument_tail = GetArgumentTail();

  FileIdentity own = IdentityOfFile(ModuleFileName());

  std::uint32_t last_error = 0;
  WideString failed_launcher;
  for (WideString& folder : candidates) {
    WideString launcher = LauncherPathIn(folder);
    if (!IsRegularFile(launcher) || IsStarterFile(launcher, own)) continue;
    LaunchRequest request;
    request.command_line = BuildLauncherCommandLine(launcher, argument_tail);
    request.application = launcher;
    request.current_directory = LauncherCurrentDirectory(folder);
    request.wait = wait;
    LaunchOutcome outcome = FitsWindowsLimits(request)
                                ? StartLauncher(request)
                                : LaunchOutcome{.windows_error = kErrorFilenameExcedRange};
    if (outcome.started)
      return outcome.windows_error == 0 ? outcome.exit_code : kStarterFailureExitCode;
    last_error = outcome.windows_error;
    failed_launcher = std::move(launcher);
  }

  ShowErrorBox(failed_launcher.empty() ? MissingLauncherText(install_dir)
                                       : StartFailureText(last_error, failed_launcher));
  return kStarterFailureExitCode;
}
