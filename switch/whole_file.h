// A file read whole and bounded, as the switch reads game_folder.txt.
#pragma once

#include <cstddef>

#include "text.h"

// Bytes of a whole file, read with the starter's own file functions, so that
// a locked or odd file reads as the starter would read it; at most
// `limit` bytes.
enum class WholeFile { kMissing, kRead, kDirectory, kNoAccess, kNotAFile, kReadError, kTooLarge };
struct FileBytes {
  WholeFile state = WholeFile::kMissing;
  ByteString bytes;
};
FileBytes ReadWholeFile(const WideString& path, std::size_t limit);
