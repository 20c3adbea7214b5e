#include "dry_run.h"

#include "files.h"
#include "launcher_image.h"

namespace {

ImageVerdict Refused(std::uint32_t error, std::string problem) {
  ImageVerdict verdict;
  verdict.error = error;
  verdict.problem = std::move(problem);
  return verdict;
}

}  // namespace

DryRun DryRunIn(const WideString& folder) { return {folder + u"\\zarn_starter.exe"}; }

System DryRun::Layer() {
  static constexpr SystemProcess kDryRun = {
      .context = nullptr,
      .module_file_name = [](void* context) { return static_cast<DryRun*>(context)->module_path; },
      // The player's arguments do not change which launcher starts.
      .raw_command_line = [](void*) { return u"zarn_starter.exe"; },
      // Wait mode changes how a launcher runs, not which one.
      .environment_flag_is_one = [](void*, const char16_t*) { return false; },
      .start_launcher =
          [](void*, const LaunchRequest& request) {
            ImageVerdict verdict = JudgeStart(request);
            return LaunchOutcome{.started = verdict.starts, .windows_error = verdict.error};
          },
      // The box's text is the plan's (BoxTextOf): nothing to show here.
      .show_error_box = [](void*, const WideString&) {},
  };
  static_assert(IsWhole(kDryRun));
  System system = {.files = Files(), .process = kDryRun};
  system.process.context = this;
  return system;
}

ImageVerdict JudgeStart(const LaunchRequest& request) {
  std::size_t units = WindowsPathUnits(request.application);
  if (!FitsWindowsLimits(request) || units > kMaxLauncherPathUnits) {
    return Refused(kErrorFilenameExcedRange,
                   "its path is " + std::to_string(units) +
                       " units long, and Windows starts no program from a path of " +
                       std::to_string(kMaxLauncherPathUnits + 1) + " units or more (error " +
                       std::to_string(kErrorFilenameExcedRange) +
                       "); install the game in a shorter folder");
  }
  if (!CurrentDirectoryExists(request.current_directory)) {
    return Refused(kErrorDirectory,
                   "it would run in " + OutputText(request.current_directory) +
                       ", which Windows reads without the spaces or dots that end its name, and "
                       "finds no such folder (error " + std::to_string(kErrorDirectory) + ")");
  }
  return JudgeLauncherFile(request.application);
}

std::uint32_t PlanDryRun(const WideString& folder, LaunchPlan& plan) {
  DryRun run = DryRunIn(folder);
  System system = run.Layer();
  PlanLaunch(system, plan);
  return CarryOutPlan(system, plan);
}

std::uint32_t PlanDryRunWithNames(const WideString& folder, const List<ByteString>& names, LaunchPlan& plan) {
  DryRun run = DryRunIn(folder);
  System system = run.Layer();
  GatherStarterFacts(system, plan.facts);
  plan.facts.folder_names = names;
  PlanCandidates(system, plan);
  return CarryOutPlan(system, plan);
}

const PlannedCandidate* StartedCandidate(const LaunchPlan& plan) {
  for (const PlannedCandidate& candidate : plan)
    if (candidate.tried && candidate.outcome.started) return &candidate;
  return nullptr;
}
