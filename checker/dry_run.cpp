#include "dry_run.h"

#include "files.h"
#include "launcher_image.h"
#include "system.h"

namespace {

DryRun run;

}  // namespace

void BeginDryRun(const WideString& folder) {
  run = DryRun();
  run.module_path = folder + u"\\zarn_starter.exe";
}

const DryRun& Recorded() { return run; }

WideString ModuleFileName() { return run.module_path; }

// The player's arguments do not change which launcher starts.
const char16_t* RawCommandLine() { return u"zarn_starter.exe"; }

// Wait mode changes how a launcher runs, not which one.
bool EnvironmentFlagIsOne(const char16_t*) { return false; }

bool IsRegularFile(const WideString& path) {
  run.probed.push_back(path);
  return KindOf(path) == PathKind::kFile;
}

LaunchOutcome StartLauncher(const LaunchRequest& request) {
  ImageVerdict verdict = JudgeLauncherFile(request.application);
  run.attempts.push_back({request.application, verdict.starts, verdict.error});
  return {.started = verdict.starts, .windows_error = verdict.error};
}

void ShowErrorBox(const WideString& text) { run.boxes.push_back(text); }
