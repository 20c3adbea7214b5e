/* A DLL that imports another, so a DLL beside the launcher has needs too. */
__declspec(dllimport) int ZarnThing(void);
__declspec(dllexport) int ZarnChain(void) { return ZarnThing() + 1; }
