// zarn_switch replaces through the system's own calls.
#include "replace_calls.h"

const ReplaceCalls& ReplaceCallsInUse() { return SystemReplaceCalls(); }
