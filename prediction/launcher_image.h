// Whether a launcher file can start at all: CreateProcessW starts an x86-64
// program image, and a 32-bit x86 one too (64-bit Windows runs it through
// WoW64, and so does Wine); anything else, or an image whose headers the
// loader refuses, fails with the error CreateProcessW reports for it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "pe_image.h"
#include "system.h"
#include "text.h"
#include "windows_errors.h"

struct ImageVerdict {
  bool starts = false;
  std::uint32_t error = 0;  // what CreateProcessW would report when it does not start
  std::string problem;      // for people; empty when it starts
  std::string note;         // for people, when it starts: a 32-bit program
  std::uint16_t machine = 0;
};

// Only the headers and the section table are read.
ImageVerdict JudgeImage(const ReadAt& read_at);

// The same for a real file; one that cannot be read fails as access denied.
ImageVerdict JudgeLauncherFile(const UniqueSystemFile& file);
ImageVerdict JudgeLauncherFile(const WideString& path);

// Runs `use` over the file's bytes while it is open. False when the file
// cannot be opened, or a read failed (what `use` saw is then unreliable).
bool WithFileBytes(const WideString& path, const std::function<void(const ReadAt&)>& use);

// The same over a file opened already, which stays open.
bool WithOpenFileBytes(const UniqueSystemFile& file, const std::function<void(const ReadAt&)>& use);
