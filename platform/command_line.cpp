/*
 * Trims separators off typed folder names and explains an argument whose shape shows a slip in
 * typing. The disk is asked before the text is examined, so an existing folder with an odd name
 * draws no complaint.
 */
#include "command_line.h"

#include "files.h"

namespace {

bool IsSeparator(char16_t unit) {
#ifdef _WIN32
  return unit == u'\\' || unit == u'/';
#else
  return unit == u'/';
#endif
}

#ifndef _WIN32
bool StartsWithDriveLetter(WideView path) {
  if (path.size() < 2 || path[1] != u':') return false;
  char16_t letter = path[0];
  // "C:" and "C:/Games" count, but "a:b" does not: a colon is legal in a Linux name.
  return ((letter >= u'a' && letter <= u'z') || (letter >= u'A' && letter <= u'Z')) &&
         (path.size() == 2 || path[2] == u'\\' || path[2] == u'/');
}
#endif

}  // namespace

// The last character always stays, so "/" remains the root and "a//" gives "a".
WideString WithoutTrailingSeparators(WideView name) {
  while (name.size() > 1 && IsSeparator(name.back())) name.remove_suffix(1);
  return WideString(name);
}

std::string TypingProblem(const WideString& argument) {
  if (argument.empty() || KindOf(AbsoluteFolder(argument)) == PathKind::kDirectory) return {};
  // Tested before the Windows path check, since an argument with both a quote and backslashes
  // needs the quote explained.
  if (argument.find(u'"') != WideString::npos) {
    return "an argument arrived as " + OutputText(argument) +
           " (a double quote in it): a backslash before a closing double quote escapes the quote, so the "
           "quote and what follows it became part of the folder name; leave out the backslash before the "
           "closing quote, as in \"C:\\Games\\Varnok Zarn\"";
  }
#ifndef _WIN32
  // A backslash is read as "/" here, so sub\dir still names sub/dir.
  if (StartsWithDriveLetter(argument) || argument.find(u'\\') != WideString::npos) {
    // Each unit holds one byte of a Linux path, so the narrowing cast restores the bytes as typed.
    std::string given;
    for (char16_t unit : argument) given.push_back(static_cast<char>(unit));
    return EscapedText(given) +
           ": no such folder; it is a Windows path (a drive letter, backslashes), and this Linux build takes "
           "Linux paths, with \"/\" (under Wine, drive C: is ~/.wine/dosdevices/c: in the default prefix); or "
           "run the Windows build";
  }
#endif
  return {};
}
