// The launch sequence: find the launcher in the candidate folders and start
// the first one that exists and can be started, or explain why none could.
#pragma once

#include <cstddef>
#include <cstdint>

#include "system.h"
#include "text.h"

inline constexpr char16_t kLauncherName[] = u"zarn_launcher.exe";
inline constexpr char16_t kWaitVariable[] = u"ZARN_STARTER_WAIT";
inline constexpr char16_t kBoxTitle[] = u"Varnok Zarn";

// The starter's own exit code for a failure: no launcher could be started
// (a box said why), or in wait mode the launcher's exit code could not be
// learnt. A script must never read either as success.
inline constexpr std::uint32_t kStarterFailureExitCode = 1;

// The folders named in the game-folder file, then "game", then the install
// directory itself. Names are not compared: a folder may stand twice.
List<WideString> BuildCandidateFolders(const WideString& install_dir,
                                       const List<ByteString>& folder_names);

WideString LauncherPathIn(const WideString& folder);

// "Q:" alone (or after a "\\?\" prefix) names the current directory of drive
// Q, not its root; such a folder is given its backslash.
bool IsDriveDesignator(WideView folder);

// The current directory a launcher found in `folder` runs in: the folder
// itself, a drive's root as "Q:\\".
WideString LauncherCurrentDirectory(const WideString& folder);

// The quoted launcher path, then a space and the argument tail if there is one.
WideString BuildLauncherCommandLine(const WideString& launcher_path, WideView argument_tail);

// Windows takes a command line of at most 32,767 units with its terminating
// zero, so at most 32,766 units of text (kMaxCommandLineUnits), and refuses a
// longer one; a program without long-path opt-in cannot start a launcher
// path of MAX_PATH (260) units or more. Wine takes both, then cuts the line or
// fails inside CreateProcessW (crashes, hangs), so such an attempt fails
// before the start, with the error Windows gives.
inline constexpr std::size_t kMaxCommandLineUnits = 32766;
inline constexpr std::size_t kMaxLauncherPathUnits = 259;
inline constexpr std::uint32_t kErrorFilenameExcedRange = 206;

bool FitsWindowsLimits(const LaunchRequest& request);

WideString StartFailureText(std::uint32_t error, const WideString& launcher_path);
WideString MissingLauncherText(const WideString& install_dir);

// The whole run; returns the process exit code.
std::uint32_t RunLaunchSequence();
