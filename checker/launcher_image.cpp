#include "launcher_image.h"

#include <cstdio>

#include "files.h"

namespace {

std::uint32_t Little(const std::string& bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string Hex(std::uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*x", digits, static_cast<unsigned>(value));
  return text;
}

const char* MachineName(std::uint32_t machine) {
  switch (machine) {
    case 0x014C: return "32-bit x86";
    case 0x0200: return "Itanium";
    case 0x01C4: return "32-bit ARM";
    case 0xAA64: return "ARM64";
    default: return "another processor";
  }
}

ImageVerdict Fails(std::string problem) { return {false, kBadExeFormat, std::move(problem)}; }

}  // namespace

ImageVerdict JudgeImage(const ReadAt& read_at) {
  std::string dos = read_at(0, 64);
  if (dos.size() < 2 || dos[0] != 'M' || dos[1] != 'Z')
    return Fails("not a program: it does not start with \"MZ\"");
  if (dos.size() < 64) return Fails("not a program: too short for a program's header");
  std::uint32_t pe_offset = Little(dos, 0x3C, 4);
  // Signature, file header up to its characteristics, optional header magic.
  std::string pe = read_at(pe_offset, 26);
  if (pe.size() < 26 || pe.compare(0, 4, std::string("PE\0\0", 4)) != 0)
    return Fails("not a program: no PE header at offset " + Hex(pe_offset, 0));
  std::uint32_t machine = Little(pe, 4, 2);
  if (machine != 0x8664)
    return Fails("built for " + std::string(MachineName(machine)) + " (machine " + Hex(machine, 4) +
                 "), not for x86-64");
  if ((Little(pe, 22, 2) & 0x2000) != 0) return Fails("a DLL, not a program");
  std::uint32_t magic = Little(pe, 24, 2);
  if (magic != 0x20B)
    return Fails("optional header magic " + Hex(magic, 3) + (magic == 0x10B ? " (PE32)" : "") +
                 ", not PE32+ (0x20b)");
  return {true, 0, {}};
}

ImageVerdict JudgeLauncherFile(const WideString& path) {
  UniqueSystemFile file = OpenFileForReading(path);
  if (file.get() == nullptr) return {false, kAccessDenied, "cannot be read"};
  bool read_error = false;
  ImageVerdict verdict = JudgeImage([&](std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    std::ptrdiff_t count = ReadBytesAt(file, offset, bytes.data(), size);
    if (count < 0) read_error = true;
    bytes.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
    return bytes;
  });
  if (read_error) return {false, kAccessDenied, "cannot be read"};
  return verdict;
}
