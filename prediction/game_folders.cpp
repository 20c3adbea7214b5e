/*
 * Looks at a folder's entries to find its game folders and marker file, and tells when a game
 * folder was given in place of the one above it. DistributionAbove joins the path helpers with
 * both listings; its non-empty result is the `above` that GameFolderGivenProblem prints.
 */
#include "game_folders.h"

#include <algorithm>

#include "files.h"
#include "game_folder.h"
#include "launch.h"

List<WideString> GameFolderFileNames(const WideString& folder) {
  return SpellingsOf(FolderEntries(folder), kGameFolderFileName);
}

std::vector<ByteString> GameFoldersIn(const WideString& folder) {
  std::vector<ByteString> names;
  for (const WideString& entry : FolderEntries(folder)) {
    ByteString name = ByteString(OutputText(entry));
    // The name is tested first, so KindOf is asked only about entries that could be game folders.
    if (IsGameFolderName(name) && KindOf(folder + u'\\' + entry) == PathKind::kDirectory) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

WideString ParentOf(const WideString& folder) {
  std::size_t slash = folder.find_last_of(u"\\/");
  // A slash at index 0 is kept: "/game-1.3" gives "/", not the empty string that DistributionAbove
  // takes as no parent.
  return slash == WideString::npos ? WideString() : folder.substr(0, slash == 0 ? 1 : slash);
}

WideString LastNameOf(const WideString& folder) {
  std::size_t slash = folder.find_last_of(u"\\/");
  return slash == WideString::npos ? folder : folder.substr(slash + 1);
}

WideString DistributionAbove(const WideString& folder) {
  WideString above = ParentOf(folder);
  if (above.empty() || !IsGameFolderName(OutputText(LastNameOf(folder))) ||
      KindOf(folder + u'\\' + kLauncherName) != PathKind::kFile || !GameFolderFileNames(folder).empty() ||
      !GameFoldersIn(folder).empty())
    return {};
  return above;
}

std::string GameFolderGivenProblem(const WideString& folder, const WideString& above) {
  return OutputText(folder) + " is a game folder; give the folder above it, " + OutputText(above);
}

std::string GameFolderGivenAdvice(const std::string& command) {
  return "The distribution folder holds the starter and its game folders: " + command;
}
