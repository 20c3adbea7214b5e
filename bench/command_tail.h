// The bench programs take one path: the whole command line after the
// program name, so that any path arrives without quoting rules.
#pragma once

#include <windows.h>

inline wchar_t* CommandTail() {
  wchar_t* unit = GetCommandLineW();
  bool in_quotes = false;
  for (; *unit != 0 && (in_quotes || (*unit != L' ' && *unit != L'\t')); ++unit) {
    if (*unit == L'"') in_quotes = !in_quotes;
  }
  while (*unit == L' ' || *unit == L'\t') ++unit;
  return unit;
}
