// The cases shared with the end-to-end and checker tests
// (tests/cases/launch_cases.json), and the box texts filled in.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "launch_cases.h"

inline std::u16string Filled(std::u16string text, std::u16string_view field, std::u16string_view value) {
  std::u16string::size_type at = text.find(field);
  if (at != std::u16string::npos) text.replace(at, field.size(), value);
  return text;
}

inline std::u16string MissingLauncherBox(std::u16string_view install_dir) {
  return Filled(kMissingLauncherBox, u"{install_dir}", install_dir);
}

inline std::u16string StartFailureBox(std::uint32_t error, std::u16string_view launcher) {
  std::string digits = std::to_string(error);
  return Filled(Filled(kStartFailureBox, u"{error}", std::u16string(digits.begin(), digits.end())),
                u"{launcher}", launcher);
}

// Test names say which row failed.
inline void PrintTo(const CandidateOrderCase& c, std::ostream* out) { *out << c.what; }
