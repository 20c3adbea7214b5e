#include "files.h"
#include "switch.h"

namespace {

std::string NameOr(ByteView name, const char* none) { return name.empty() ? none : std::string(name); }

const char* ActionName(Action action) {
  switch (action) {
    case Action::kShow: return "show";
    case Action::kSwitch: return "switch";
    case Action::kRollback: return "rollback";
  }
  return "";
}

const char* ResultName(Result result) {
  switch (result) {
    case Result::kShown: return "shown";
    case Result::kSwitched: return "switched";
    case Result::kUnchanged: return "unchanged";
    case Result::kDryRun: return "dry_run";
    case Result::kRefused: return "refused";
    case Result::kError: return "error";
  }
  return "";
}

std::string Starts(const FolderState& state) {
  if (state.launcher.empty()) {
    std::string box = OutputText(state.box);
    for (char& byte : box)
      if (byte == '\n') byte = ' ';
    return "The starter starts no launcher; it shows the box: " + box + "\n";
  }
  std::string where = state.started.empty() ? "the launcher beside it" : std::string(state.started);
  return "The starter starts " + where + ": " + OutputText(state.launcher) + "\n";
}

std::string Names(const FolderState& state, const FolderState* was) {
  std::string text = "current:  " + NameOr(state.current, "none");
  if (was != nullptr && was->current != state.current) text += " (was " + NameOr(was->current, "none") + ")";
  text += "\nprevious: " + NameOr(state.previous, "none");
  if (was != nullptr && was->previous != state.previous)
    text += " (was " + NameOr(was->previous, "none") + ")";
  return text + "\n";
}

std::string Lines(const char* prefix, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += prefix + line + "\n";
  return text;
}

std::string JsonState(const FolderState& state) {
  if (!state.known) return "null";
  JsonObject json;
  json.StringOrNull("current", state.current).StringOrNull("previous", state.previous);
  if (state.launcher.empty()) {
    json.Null("launcher");
  } else {
    json.Exact("launcher", ExactPath(state.launcher));
  }
  json.StringOrNull("started_folder", state.started);
  if (state.launcher.empty()) {
    json.Exact("box", ExactPath(state.box));
  } else {
    json.Null("box");
  }
  return json.Close();
}

// What the folder holds, and what to run when none of it is current.
std::string GameFolders(const SwitchOutcome& out) {
  if (out.game_folders.empty()) return {};
  std::string text = "Game folders:";
  for (const ByteString& name : out.game_folders) text += " " + std::string(name);
  text += "\n";
  if (out.before.current.empty()) {
    text += "None is current. To make one current: zarn_switch \"" + OutputText(out.folder) + "\" " +
            std::string(out.game_folders.back()) + "\n";
  }
  return text;
}

}  // namespace

std::string TextOutcome(const SwitchOutcome& out) {
  std::string folder = OutputText(out.folder);
  std::string text;
  switch (out.result) {
    case Result::kShown:
      text = "Distribution folder: " + folder + "\n" + Names(out.before, nullptr) + Starts(out.before) +
             GameFolders(out);
      break;
    case Result::kSwitched:
      text = (out.action == Action::kRollback ? "Rolled " + folder + " back to "
                                              : "Switched " + folder + " to ") +
             std::string(out.after.current) + ".\n" + Names(out.after, &out.before) + Starts(out.after);
      break;
    case Result::kUnchanged:
      text = std::string(out.before.current) + " is already current in " + folder +
             ": nothing changed.\n" + Names(out.before, nullptr) + Starts(out.before);
      break;
    case Result::kDryRun:
      text = "Dry run: nothing changed. game_folder.txt would become:\n" + std::string(out.new_text);
      if (!text.empty() && text.back() != '\n') text += "\n";
      break;
    case Result::kRefused:
    case Result::kError:
      text = Lines(out.result == Result::kRefused ? "zarn_switch: refused: " : "zarn_switch: ", out.problems) +
             out.advice + "\n" + (out.file_changed ? "" : "Nothing changed.\n");
      break;
  }
  if (out.forced) text += Lines("zarn_switch: warning: switched although ", out.problems);
  return text + Lines("zarn_switch: warning: ", out.warnings);
}

std::string JsonOutcome(const SwitchOutcome& out) {
  JsonObject json;
  json.String("action", ActionName(out.action)).String("result", ResultName(out.result));
  json.Number("exit_code", static_cast<std::uint64_t>(out.exit_code));
  json.Exact("folder", ExactPath(out.folder)).Bool("forced", out.forced).Bool("file_changed", out.file_changed);
  json.Raw("before", JsonState(out.before)).Raw("after", JsonState(out.after));
  json.Raw("problems", JsonStrings(out.problems)).StringOrNull("advice", out.advice);
  json.Raw("warnings", JsonStrings(out.warnings));
  std::vector<std::string> game_folders;
  for (const ByteString& name : out.game_folders) game_folders.emplace_back(name);
  json.Raw("game_folders", JsonStrings(game_folders));
  // The first problem, for a script that looks for "error" as in zarn_check's JSON error.
  json.StringOrNull("error", out.exit_code != 0 && !out.problems.empty() ? out.problems.front() : std::string());
  // The file's own bytes need not be UTF-8: then they stand exactly in hex too.
  if (out.has_new_text) json.Bytes("new_file", out.new_text);
  return json.Close() + "\n";
}
