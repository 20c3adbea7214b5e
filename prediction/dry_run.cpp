#include "dry_run.h"

#include "files.h"
#include "launcher_image.h"

namespace {

DryRun& Of(void* context) { return *static_cast<DryRun*>(context); }

// The given game_folder.txt, open: no file of the layer below is behind it.
SystemFile* GivenHandle(DryRun& run) { return reinterpret_cast<SystemFile*>(&run.given_at); }

DryRun::Held* HeldOf(DryRun& run, const WideString& path) {
  for (DryRun::Held& held : run.held)
    if (held.path == path) return &held;
  return nullptr;
}

void Walk(DryRun& run, std::ptrdiff_t count, const char* buffer) {
  if (count > 0) WalkChunk(run.walk, ByteView(buffer, static_cast<std::size_t>(count)));
  if (count < 0) run.file_read_error = true;
  if (count == 0 && !run.file_finished) {
    run.file_finished = true;
    FinishWalk(run.walk);
  }
}

SystemFile* Open(void* context, const WideString& path) {
  DryRun& run = Of(context);
  const SystemFiles& files = Files();
  if (path == run.game_folder_path) {
    SystemFile* file = nullptr;
    if (run.given != nullptr) {
      file = run.given->exists ? GivenHandle(run) : nullptr;
      run.given_at = 0;
    } else {
      file = files.open_file_for_reading(files.context, path);
    }
    run.file_opened = file != nullptr;
    run.game_folder_file = file;
    return file;
  }
  SystemFile* file = files.open_file_for_reading(files.context, path);
  if (file == nullptr) return nullptr;
  UniqueSystemFile kept(file, CloseSystemFile{&files});
  if (DryRun::Held* held = HeldOf(run, path)) {
    held->file = std::move(kept);  // the starter looks again: the newer file counts
  } else {
    run.held.push_back({path, std::move(kept)});
  }
  return file;
}

std::ptrdiff_t Read(void* context, SystemFile* file, char* buffer, std::size_t capacity) {
  DryRun& run = Of(context);
  std::ptrdiff_t count = 0;
  if (file == GivenHandle(run)) {
    ByteView rest = ByteView(run.given->bytes).substr(run.given_at, capacity);
    std::copy(rest.begin(), rest.end(), buffer);
    run.given_at += rest.size();
    count = static_cast<std::ptrdiff_t>(rest.size());
  } else {
    const SystemFiles& files = Files();
    count = files.read_file_bytes(files.context, file, buffer, capacity);
  }
  if (file == run.game_folder_file) Walk(run, count, buffer);
  return count;
}

void Close(void* context, SystemFile* file) {
  DryRun& run = Of(context);
  if (file == run.game_folder_file) run.game_folder_file = nullptr;
  if (file == GivenHandle(run)) return;
  for (const DryRun::Held& held : run.held)
    if (held.file.get() == file) return;  // closed when the run ends
  const SystemFiles& files = Files();
  files.close_file(files.context, file);
}

LaunchOutcome Refused(std::uint32_t error, const std::string& reason) {
  LaunchOutcome outcome;
  outcome.windows_error = error;
  outcome.reason = ByteView(reason);
  return outcome;
}

// Whether CreateProcessW would start the request, which is within Windows'
// limits (the plan says kTooLong otherwise): in a current directory Windows
// finds, and a program it runs.
LaunchOutcome Start(void* context, const LaunchRequest& request) {
  if (!CurrentDirectoryExists(request.current_directory)) {
    return Refused(kErrorDirectory,
                   "it would run in " + OutputText(request.current_directory) +
                       ", which Windows reads without the spaces or dots that end its name, and "
                       "finds no such folder (error " + std::to_string(kErrorDirectory) + ")");
  }
  DryRun& run = Of(context);
  DryRun::Held* held = HeldOf(run, request.application);
  ImageVerdict verdict =
      held != nullptr ? JudgeLauncherFile(held->file) : JudgeLauncherFile(request.application);
  if (!verdict.starts) return Refused(verdict.error, verdict.problem);
  LaunchOutcome outcome;
  outcome.started = true;
  outcome.note = ByteView(verdict.note);
  return outcome;
}

}  // namespace

DryRun DryRunIn(const WideString& folder, const GivenFile* given) {
  DryRun run;
  run.module_path = folder + u"\\zarn_starter.exe";
  run.game_folder_path = GameFolderFilePath(folder);
  run.given = given;
  return run;
}

System DryRun::Layer() {
  // The real files, but game_folder.txt is walked as the starter reads it
  // (or served from the bytes given) and each launcher is held open.
  SystemFiles files = Files();
  files.open_file_for_reading = Open;
  files.read_file_bytes = Read;
  files.close_file = Close;
  static constexpr SystemProcess kDryRun = {
      .context = nullptr,
      .module_file_name = [](void* context) { return Of(context).module_path; },
      // The player's arguments do not change which launcher starts.
      .raw_command_line = [](void*) { return u"zarn_starter.exe"; },
      // Wait mode changes how a launcher runs, not which one.
      .environment_flag_is_one = [](void*, const char16_t*) { return false; },
      .start_launcher = Start,
      // The box's text is the plan's (BoxTextOf): nothing to show here.
      .show_error_box = [](void*, const WideString&) {},
  };
  static_assert(IsWhole(kDryRun));
  System system = {.files = files, .process = kDryRun};
  system.files.context = this;
  system.process.context = this;
  return system;
}

UniqueSystemFile DryRun::TakeLauncher(const WideString& path) {
  if (Held* kept = HeldOf(*this, path)) return std::move(kept->file);
  return OpenFileForReading(Files(), path);
}

const PlannedCandidate* StartedCandidate(const LaunchPlan& plan) {
  for (const PlannedCandidate& candidate : plan)
    if (candidate.tried && candidate.outcome.started) return &candidate;
  return nullptr;
}
