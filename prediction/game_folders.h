// The folders of a distribution as a person lays them out: its game
// folders, its game_folder.txt, and the folder a game folder lies in.
#pragma once

#include <string>
#include <vector>

#include "text.h"

// The entries of the folder that Windows takes for game_folder.txt. More than
// one only where letter case tells names apart: on Linux, in a
// case-sensitive Windows folder, on a share.
List<WideString> GameFolderFileNames(const WideString& folder);

// The game folders in the folder, in name order.
std::vector<ByteString> GameFoldersIn(const WideString& folder);

// The folder above, and the last name of the folder.
WideString ParentOf(const WideString& folder);
WideString LastNameOf(const WideString& folder);

// A game folder given where its distribution folder belongs: named like a
// game folder, it holds a launcher but neither game_folder.txt nor game
// folders. The folder above it, where the starter lies; empty when the
// folder is none of that.
WideString DistributionAbove(const WideString& folder);

// What both tools say of it: "<folder> is a game folder; give the folder
// above it, <above>", and then "The distribution folder holds the starter
// and its game folders: " and the command to run there.
std::string GameFolderGivenProblem(const WideString& folder, const WideString& above);
std::string GameFolderGivenAdvice(const std::string& command);
