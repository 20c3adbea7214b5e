/*
 * Decides from a file's PE headers whether it can start as a program. JudgeLauncherFile has
 * WithFileBytes open the file and lend a reader, which JudgeImage hands to ReadPeHeaders to fill
 * the verdict.
 */
#include "launcher_image.h"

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
  return verdict;
}

// Returns false without calling `use` when the file does not open. The reader refers to locals
// here, so `use` must not keep it. One failed read gives an empty string and makes the result
// false, even if later reads succeed.
bool WithFileBytes(const WideString& path, const std::function<void(const ReadAt&)>& use) {
  auto file = OpenFileForReading(path);
  if (file.get() == nullptr) return false;
  bool read_error = false;
  use([&](std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    std::ptrdiff_t count = ReadBytesAt(file, offset, bytes.data(), size);
    if (count < 0) read_error = true;
    bytes.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
    return bytes;
  });
  return !read_error;
}

ImageVerdict JudgeLauncherFile(const WideString& path) {
  ImageVerdict verdict;
  if (!WithFileBytes(path, [&](const ReadAt& read_at) { verdict = JudgeImage(read_at); }))
    return {false, kAccessDenied, "cannot be read", {}, 0};
  return verdict;
}
