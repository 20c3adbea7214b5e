#include "starter_image.h"

#include <cstring>

namespace {

std::uint32_t Little(ByteView bytes, std::size_t offset, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i != 0; --i)
    value = value << 8 | static_cast<unsigned char>(bytes[offset + i - 1]);
  return value;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.index == b.index;
}

}  // namespace

bool CarriesStarterSection(ByteView headers) {
  if (headers.size() < 0x40 || headers.substr(0, 2) != "MZ") return false;
  std::size_t pe = Little(headers, 0x3C, 4);
  if (pe > headers.size() || headers.size() - pe < 24 || headers.substr(pe, 4) != ByteView("PE\0\0", 4))
    return false;
  std::size_t sections = Little(headers, pe + 6, 2);
  std::size_t table = pe + 24 + Little(headers, pe + 20, 2);
  constexpr std::size_t kSectionHeaderSize = 40;
  for (std::size_t i = 0; i < sections; ++i) {
    std::size_t entry = table + i * kSectionHeaderSize;
    if (entry + kSectionHeaderSize > headers.size()) return false;
    // A section name takes eight bytes, padded with zeros.
    if (std::memcmp(headers.data() + entry, kStarterSectionName, sizeof kStarterSectionName) == 0)
      return true;
  }
  return false;
}

bool IsStarterFile(const WideString& path, const FileIdentity& own) {
  if (SameFile(IdentityOfFile(path), own)) return true;
  UniqueSystemFile file = OpenFileForReading(path);
  if (file.get() == nullptr) return false;  // it cannot be read: let the start decide
  char headers[kHeaderBytes];
  std::size_t size = 0;
  while (size < sizeof headers) {
    std::ptrdiff_t count = ReadFileBytes(file, headers + size, sizeof headers - size);
    if (count <= 0) break;
    size += static_cast<std::size_t>(count);
  }
  return CarriesStarterSection(ByteView(headers, size));
}
