// The starter's only contact with Windows: the entry function and the system
// layer that the launch logic asks, on kernel32 and user32.
#include <windows.h>

#include "as_wide.h"
#include "launch.h"
#include "system.h"
#include "win32_files.h"
#include "win32_handle.h"

// The mark by which a starter knows another copy or build of itself
// (starter_image.h); the section's name is what counts.
[[gnu::section(".zarnst"), gnu::used]] extern const char kStarterMark[] = "zarn_starter";

namespace {

WideString ModuleFileName(void*) {
  constexpr DWORD kCapacity = 0x8000;
  WideString path(kCapacity, u'\0');
  DWORD length = GetModuleFileNameW(nullptr, AsWide(path.data()), kCapacity);
  path.resize(length);
  return path;
}

const char16_t* RawCommandLine(void*) { return AsUtf16(GetCommandLineW()); }

bool EnvironmentFlagIsOne(void*, const char16_t* name) {
  // Only the first unit matters, but a value longer than the buffer leaves
  // the buffer undefined, so read the whole value.
  WideString value(16, u'\0');
  for (;;) {
    DWORD length = GetEnvironmentVariableW(AsWide(name), AsWide(value.data()),
                                           static_cast<DWORD>(value.size()));
    if (length == 0) return false;  // not set, or set to nothing
    if (length < value.size()) return value[0] == u'1';
    value.assign(length, u'\0');
  }
}

LaunchOutcome StartLauncher(void*, const LaunchRequest& request) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (request.wait) {
    // Started from a console, the launcher writes to it and the caller sees
    // its output; without one the handles are simply null.
    AttachConsole(ATTACH_PARENT_PROCESS);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION process = {};
  WideString command_line = request.command_line;  // CreateProcessW may write into it
  if (!CreateProcessW(AsWide(request.application.c_str()), AsWide(command_line.data()), nullptr,
                      nullptr, request.wait ? TRUE : FALSE, 0, nullptr,
                      AsWide(request.current_directory.c_str()), &startup, &process)) {
    LaunchOutcome failed;
    failed.windows_error = static_cast<std::uint32_t>(GetLastError());
    return failed;
  }
  UniqueCloseHandle launcher(process.hProcess);
  UniqueCloseHandle thread(process.hThread);
  AllowSetForegroundWindow(process.dwProcessId);
  thread.reset();  // never needed

  LaunchOutcome outcome;
  outcome.started = true;
  if (request.wait) {
    DWORD exit_code = 0;
    if (WaitForSingleObject(launcher.get(), INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(launcher.get(), &exit_code)) {
      outcome.exit_code = exit_code;
    } else {
      // Whatever the call said, a failure must not look like success.
      DWORD error = GetLastError();
      outcome.windows_error = error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
    }
  }
  return outcome;
}

void ShowErrorBox(void*, const WideString& text) {
  MessageBoxW(nullptr, AsWide(text.c_str()), AsWide(kBoxTitle), MB_ICONERROR);
}

constexpr System kWindows = {
    .files = kWin32Files,
    .process =
        {
            .context = nullptr,
            .module_file_name = ModuleFileName,
            .raw_command_line = RawCommandLine,
            .environment_flag_is_one = EnvironmentFlagIsOne,
            .start_launcher = StartLauncher,
            .show_error_box = ShowErrorBox,
        },
};
static_assert(IsWhole(kWindows));

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return static_cast<int>(RunLaunchSequence(kWindows));
}
