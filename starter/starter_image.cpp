#include "starter_image.h"

#include <cstring>

#include "little_endian.h"

namespace {

// Wine gives volume serial 0 for a volume it cannot name (tmpfs, a mount
// inside a drive), so that files on two of them can show the same serial and
// id; some redirectors give a zero index.
bool IsKnown(const FileIdentity& identity) {
  if (!identity.read || identity.volume == 0) return false;
  for (unsigned char byte : identity.id)
    if (byte != 0) return true;
  return false;
}

}  // namespace

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return IsKnown(a) && IsKnown(b) && a.volume == b.volume && std::memcmp(a.id, b.id, sizeof a.id) == 0;
}

bool CarriesStarterSection(ByteView headers) {
  if (headers.size() < 0x40 || headers.substr(0, 2) != "MZ") return false;
  std::size_t pe = LittleEndian(headers, 0x3C, 4);
  if (pe > headers.size() || headers.size() - pe < 24 || headers.substr(pe, 4) != ByteView("PE\0\0", 4))
    return false;
  std::size_t sections = LittleEndian(headers, pe + 6, 2);
  std::size_t table = pe + 24 + LittleEndian(headers, pe + 20, 2);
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

bool IsStarterFile(const SystemFiles& files, const WideString& path, const FileIdentity& own) {
  if (SameFile(files.identity_of_file(files.context, path), own)) return true;
  UniqueSystemFile file = OpenFileForReading(files, path);
  if (file.get() == nullptr) return false;  // it cannot be read: let the start decide
  char headers[kHeaderBytes];
  std::size_t size = 0;
  while (size < sizeof headers) {
    std::ptrdiff_t count = ReadFileBytes(files, file, headers + size, sizeof headers - size);
    if (count <= 0) break;
    size += static_cast<std::size_t>(count);
  }
  return CarriesStarterSection(ByteView(headers, size));
}
