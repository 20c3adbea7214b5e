#include "install_dir.h"

#include "system.h"

WideString InstallDirectoryFromModulePath(WideView module_path) {
  std::size_t separator = module_path.find_last_of(u"\\/");
  if (separator == WideView::npos) return WideString(u".");
  return WideString(module_path.substr(0, separator));
}

WideView ArgumentTailOf(const char16_t* command_line) {
  const char16_t* unit = command_line;
  // The program name ends at the first blank outside quotes; a quote toggles
  // anywhere in it, and backslashes mean nothing here.
  bool in_quotes = false;
  for (; *unit != u'\0'; ++unit) {
    if (!in_quotes && (*unit == u' ' || *unit == u'\t')) break;
    if (*unit == u'"') in_quotes = !in_quotes;
  }
  while (*unit == u' ' || *unit == u'\t') ++unit;
  return WideView(unit);
}

WideString GetInstallDirectory(const System& system) {
  return InstallDirectoryFromModulePath(system.process.module_file_name(system.process.context));
}

WideString GetArgumentTail(const System& system) {
  return WideString(ArgumentTailOf(system.process.raw_command_line(system.process.context)));
}
