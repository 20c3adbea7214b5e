// The launch sequence: find the launcher in the candidate folders and start
// the first one that exists and can be started, or explain why none could.
#pragma once

#include <cstdint>

#include "text.h"

inline constexpr char16_t kLauncherName[] = u"zarn_launcher.exe";
inline constexpr char16_t kWaitVariable[] = u"ZARN_STARTER_WAIT";
inline constexpr char16_t kBoxTitle[] = u"Varnok Zarn";

// The folders named in the game-folder file, then "game", then the install
// directory itself. Names are not compared: a folder may stand twice.
List<WideString> BuildCandidateFolders(const WideString& install_dir,
                                       const List<ByteString>& folder_names);

WideString LauncherPathIn(const WideString& folder);

// The quoted launcher path, then a space and the argument tail if there is one.
WideString BuildLauncherCommandLine(const WideString& launcher_path, WideView argument_tail);

WideString StartFailureText(std::uint32_t error, const WideString& launcher_path);
WideString MissingLauncherText(const WideString& install_dir);

// The whole run; returns the process exit code.
std::uint32_t RunLaunchSequence();
