// Folders and names as people type them on a command line, and the slips
// that show in how an argument arrived: one home for both tools.
#pragma once

#include <string>

#include "text.h"

// A name as tab completion leaves it, "game-1.3/" (on Windows "game-1.3\"
// too), without the separators at its end.
WideString WithoutTrailingSeparators(WideView name);

// Why an argument meant as a folder names none, when the way it arrived
// shows it; empty when it names a folder, or nothing stands out: a double
// quote in it, left by cmd's rule that a backslash before a closing quote
// escapes it ("C:\Games\Zarn\" game-1.3 arrives as one argument); and on
// Linux a Windows path (a drive letter, backslashes), which this build does
// not take.
std::string TypingProblem(const WideString& argument);
