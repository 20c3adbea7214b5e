/*
 * Judges from a program's PE headers whether it can start, and lends a file's bytes to callers
 * through a reader. JudgeLauncherFile opens the path if needed, and WithOpenFileBytes then hands
 * JudgeImage a block-caching reader that lives only for that call.
 */
#include "launcher_image.h"

#include <memory>

#include "files.h"

ImageVerdict JudgeImage(const ReadAt& read_at) {
  PeRead read = ReadPeHeaders(read_at);
  ImageVerdict verdict;
  verdict.machine = read.headers.machine;
  if (!read.problem.empty()) {
    verdict.error = read.error;
    verdict.problem = std::move(read.problem);
    return verdict;
  }
  verdict.starts = true;
  if (read.headers.machine == kMachineX86)
    verdict.note = "a 32-bit x86 program: 64-bit Windows runs it through WoW64";
  if (!read.note.empty()) verdict.note += (verdict.note.empty() ? "" : "; ") + read.note;
  return verdict;
}

bool WithFileBytes(const WideString& path, const std::function<void(const ReadAt&)>& use) {
  UniqueSystemFile file = OpenFileForReading(Files(), path);
  return file.get() != nullptr && WithOpenFileBytes(file, use);
}

bool WithOpenFileBytes(const UniqueSystemFile& file, const std::function<void(const ReadAt&)>& use) {
  bool read_error = false;
  // Import tables are read in many small pieces: each read of the file is a
  // whole aligned block, kept for the reads that follow.
  constexpr std::size_t kBlock = 64 * 1024;
  std::string block;
  // All ones is no multiple of kBlock, so the first cached read always loads its block.
  std::uint64_t block_at = ~std::uint64_t{0};
  // Read into storage that is not cleared first: a small file fills a
  // sliver of the block.
  std::unique_ptr<char[]> storage;
  std::size_t storage_size = 0;
  auto read = [&](std::uint64_t offset, std::size_t size) {
    if (storage_size < size) {
      storage.reset(new char[size]);
      storage_size = size;
    }
    std::ptrdiff_t count = ReadBytesAt(file, offset, storage.get(), size);
    // To `use` a failed read looks like the end of the file; this flag stays set and turns the
    // final result false.
    if (count < 0) read_error = true;
    return std::string(storage.get(), count < 0 ? 0 : static_cast<std::size_t>(count));
  };
  use([&](std::uint64_t offset, std::size_t size) {
    std::uint64_t at = offset / kBlock * kBlock;
    // A read crossing a block's end bypasses the cache: offset 65530 with size 10 ends at 65540,
    // past 65536.
    if (offset + size > at + kBlock) return read(offset, size);
    if (at != block_at) {
      block = read(at, kBlock);
      block_at = at;
    }
    std::size_t within = static_cast<std::size_t>(offset - at);
    // Past the end of a short last block the answer is empty, as substr would throw there.
    return within >= block.size() ? std::string() : block.substr(within, size);
  });
  return !read_error;
}

ImageVerdict JudgeLauncherFile(const UniqueSystemFile& file) {
  ImageVerdict verdict;
  // A verdict reached over a failed read is dropped, since it may rest on bytes that came back
  // empty.
  if (file.get() == nullptr || !WithOpenFileBytes(file, [&](const ReadAt& read_at) { verdict = JudgeImage(read_at); }))
    return {false, kAccessDenied, "cannot be read", {}, 0};
  return verdict;
}

ImageVerdict JudgeLauncherFile(const WideString& path) {
  return JudgeLauncherFile(OpenFileForReading(Files(), path));
}
