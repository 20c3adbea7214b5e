// A launcher that exits at once with code 0, so that a start costs only the
// process itself. A GUI program: no console is made for it, whoever starts it.
#include <windows.h>

extern "C" [[noreturn]] void LauncherEntry() { ExitProcess(0); }
