// The starter's memory functions as they are, under names that stand beside
// the host's C library: runtime_memcpy and so on.
#define RUNTIME_MEMORY_NAME(name) runtime_##name
#include "runtime_memory.cpp"
