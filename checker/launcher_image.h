// Whether a launcher file can start at all: Windows starts only an x86-64
// program image (PE32+, machine 0x8664, not a DLL); anything else fails in
// CreateProcessW with error 193, as a text file, a bare "MZ", a 32-bit image
// or a DLL does under Wine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "text.h"

inline constexpr std::uint32_t kBadExeFormat = 193;  // ERROR_BAD_EXE_FORMAT
inline constexpr std::uint32_t kAccessDenied = 5;    // ERROR_ACCESS_DENIED

struct ImageVerdict {
  bool starts = false;
  std::uint32_t error = 0;  // what CreateProcessW would report when it does not start
  std::string problem;      // for people; empty when it starts
};

// Up to `size` bytes of the file from `offset`, fewer at its end.
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t size)>;

// Only the headers are read: 64 bytes, then 26 at the PE header.
ImageVerdict JudgeImage(const ReadAt& read_at);

// The same for a real file; one that cannot be read fails as access denied.
ImageVerdict JudgeLauncherFile(const WideString& path);
