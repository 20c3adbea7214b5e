// Reading a whole file of the system layer, block by block: the one loop
// of the starter's game_folder.txt reader and of every tool that reads a
// whole file the starter's way.
#pragma once

#include <cstddef>

#include "system.h"
#include "text.h"

// Reads the file in blocks, so memory stays the same whatever its size.
inline constexpr std::size_t kReadBlockSize = 64 * 1024;

// How reading a whole file in blocks ended.
enum class BlocksEnd { kEnd, kReadError, kStopped };

// Hands each block of the open file to `on_block` until the end of the
// file, a read error (what came before it was handed on), or `on_block`
// returning false. The one loop every reader of a whole file uses.
template <class OnBlock>
BlocksEnd ReadInBlocks(const SystemFiles& files, const UniqueSystemFile& file, OnBlock&& on_block) {
  List<char> block(kReadBlockSize);
  for (;;) {
    std::ptrdiff_t count = ReadFileBytes(files, file, block.data(), block.size());
    if (count < 0) return BlocksEnd::kReadError;
    if (count == 0) return BlocksEnd::kEnd;
    if (!on_block(ByteView(block.data(), static_cast<std::size_t>(count)))) return BlocksEnd::kStopped;
  }
}
