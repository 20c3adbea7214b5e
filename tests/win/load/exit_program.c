/* The smallest real program: exits with 7. Built for x86-64 and 32-bit x86
   as the base of the damaged images the checker must judge as the loader
   does. */
#include <windows.h>

void ExitProgramEntry(void) { ExitProcess(7); }
