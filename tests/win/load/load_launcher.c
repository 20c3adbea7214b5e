/* A launcher that imports zarnthing.dll (or, built as chain_launcher,
   zarnchain.dll, which imports zarnthing.dll). It exits with 45 (46) once
   the loader has found every DLL; otherwise the loader ends it first. */
#include <windows.h>

#ifdef ZARN_CHAIN
__declspec(dllimport) int ZarnChain(void);
#define ZARN_CALL ZarnChain
#else
__declspec(dllimport) int ZarnThing(void);
#define ZARN_CALL ZarnThing
#endif

void LoadLauncherEntry(void) { ExitProcess((UINT)(40 + ZARN_CALL())); }
