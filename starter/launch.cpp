#include "launch.h"

#include "game_folder.h"
#include "ascii.h"
#include "install_dir.h"
#include "starter_image.h"

bool IsDriveDesignator(WideView folder) {
  if (folder.size() < 2 || folder.back() != u':') return false;
  char16_t letter = AsciiLower(folder[folder.size() - 2]);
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

bool FitsWindowsLimits(std::size_t path_units, std::size_t command_line_units) {
  return command_line_units <= kMaxCommandLineUnits && path_units <= kMaxLauncherPathUnits;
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

StarterFacts GatherStarterFacts(const System& system) {
  StarterFacts facts;
  facts.install_dir = GetInstallDirectory(system);
  facts.folder_names = ReadGameFolderFile(system.files, facts.install_dir);
  facts.wait = system.process.environment_flag_is_one(system.process.context, kWaitVariable);
  facts.argument_tail = GetArgumentTail(system);
  facts.own = system.files.identity_of_file(system.files.context, system.process.module_file_name(system.process.context));
  return facts;
}

LaunchPlan ListCandidates(StarterFacts facts) {
  LaunchPlan plan;
  plan.facts = static_cast<StarterFacts&&>(facts);
  for (const ByteString& name : plan.facts.folder_names) {
    if (plan.count == kMaxCandidates - 2) break;  // never: the reader gives two names at most
    plan.candidates[plan.count++].folder = plan.facts.install_dir + u'\\' + Widen(name);
  }
  plan.candidates[plan.count++].folder = plan.facts.install_dir + u"\\game";
  plan.candidates[plan.count++].folder = plan.facts.install_dir;
  for (PlannedCandidate& candidate : plan) {
    LaunchRequest& request = candidate.request;
    request.application = candidate.folder + u'\\' + kLauncherName;
    request.command_line = BuildLauncherCommandLine(request.application, plan.facts.argument_tail);
    request.current_directory = LauncherCurrentDirectory(candidate.folder);
    request.wait = plan.facts.wait;
  }
  return plan;
}

void JudgeCandidate(const System& system, const StarterFacts& facts, PlannedCandidate& candidate) {
  const LaunchRequest& request = candidate.request;
  // The rest of the command line (the quotes, the tail of GetCommandLineW)
  // is UTF-16 already; only the path is the layer's to count.
  candidate.path_units = system.files.path_units(system.files.context, request.application);
  candidate.command_line_units = candidate.path_units + (request.command_line.size() - request.application.size());
  candidate.found = system.files.path_kind(system.files.context, request.application);
  if (candidate.found == PathKind::kDirectory) {
    candidate.verdict = Verdict::kDirectory;
  } else if (candidate.found != PathKind::kFile) {
    candidate.verdict = Verdict::kMissing;
  } else if (IsStarterFile(system.files, request.application, facts.own)) {
    candidate.verdict = Verdict::kStarter;
  } else {
    candidate.verdict = FitsWindowsLimits(candidate.path_units, candidate.command_line_units) ? Verdict::kToTry
                                                                                              : Verdict::kTooLong;
  }
  candidate.judged = true;
}

LaunchPlan PlanCandidates(const System& system, StarterFacts facts) {
  LaunchPlan plan = ListCandidates(static_cast<StarterFacts&&>(facts));
  for (PlannedCandidate& candidate : plan) JudgeCandidate(system, plan.facts, candidate);
  return plan;
}

std::uint32_t CarryOutPlan(const System& system, LaunchPlan& plan) {
  for (PlannedCandidate& candidate : plan) {
    if (!candidate.judged) JudgeCandidate(system, plan.facts, candidate);
    if (candidate.verdict == Verdict::kTooLong) {
      candidate.outcome.windows_error = kErrorFilenameExcedRange;
    } else if (candidate.verdict == Verdict::kToTry) {
      candidate.outcome = system.process.start_launcher(system.process.context, candidate.request);
    } else {
      continue;
    }
    candidate.tried = true;
    const LaunchOutcome& outcome = candidate.outcome;
    if (outcome.started) return outcome.windows_error == 0 ? outcome.exit_code : kStarterFailureExitCode;
  }
  system.process.show_error_box(system.process.context, BoxTextOf(plan));
  return kStarterFailureExitCode;
}

WideString BoxTextOf(const LaunchPlan& plan) {
  const PlannedCandidate* failed = nullptr;
  for (const PlannedCandidate& candidate : plan)
    if (candidate.tried) failed = &candidate;
  return failed == nullptr ? MissingLauncherText(plan.facts.install_dir)
                           : StartFailureText(failed->outcome.windows_error, failed->request.application);
}
