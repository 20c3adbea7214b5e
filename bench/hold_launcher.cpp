// A launcher that holds until the harness has read the memory counters of
// the program that started it: a process's counters can only be read while
// it lives, and the starter lives until its launcher ends. Without the
// harness's events it exits at once.
#include <windows.h>

#include "hold_events.h"

extern "C" [[noreturn]] void HoldLauncherEntry() {
  HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, kLauncherStartedEvent);
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, kLauncherReleaseEvent);
  if (started != nullptr && release != nullptr) {
    SetEvent(started);
    WaitForSingleObject(release, 60000);  // never hang a benchmark run for good
  }
  ExitProcess(0);
}
