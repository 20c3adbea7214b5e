// The physical floor of a start: a program that imports the starter's two
// system libraries and makes only the calls a successful wait-mode start
// needs, on the launcher named by its command line.
//
// Built twice: with its own entry point and no C runtime, like the starter,
// and with mingw's usual start-up (BENCH_CONVENTIONAL), which shows what a C
// runtime costs at start.
#include <windows.h>

#include "command_tail.h"

namespace {

UINT StartAndWait() {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(CommandTail(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 1;
  }
  AllowSetForegroundWindow(process.dwProcessId);
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 1;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  return exit_code;
}

}  // namespace

#ifdef BENCH_CONVENTIONAL
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return static_cast<int>(StartAndWait()); }
#else
extern "C" [[noreturn]] void FloorEntry() { ExitProcess(StartAndWait()); }
#endif
