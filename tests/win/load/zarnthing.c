/* A DLL for the load tests: one export, no C runtime, no entry point. */
__declspec(dllexport) int ZarnThing(void) { return 5; }
