#include "pe_exports.h"

#include "little_endian.h"

namespace {

std::uint32_t Word(const ReadAt& read_at, const PeHeaders& headers, std::uint64_t rva, bool& readable) {
  std::string bytes = ReadMapped(read_at, headers, rva, 4);
  if (bytes.size() != 4) readable = false;
  return LittleEndian(bytes, 0, 4);
}

// Up to 64 bytes of the image from `rva`: fewer where the mapping ends,
// since a string may end in the last bytes of a section.
std::string Chunk(const ReadAt& read_at, const PeHeaders& headers, std::uint64_t rva) {
  std::string part = ReadMapped(read_at, headers, rva, 64);
  return part.empty() ? ReadMapped(read_at, headers, rva, 1) : part;
}

// The zero-terminated string at `rva`, at most `limit` bytes; false when it
// lies outside the image or has no end within the limit.
bool ReadString(const ReadAt& read_at, const PeHeaders& headers, std::uint64_t rva, std::size_t limit,
                std::string& text) {
  text.clear();
  while (text.size() <= limit) {
    std::string part = Chunk(read_at, headers, rva + text.size());
    if (part.empty()) return false;
    std::size_t end = part.find('\0');
    text += part.substr(0, end);
    if (end != std::string::npos) return text.size() <= limit;
  }
  return false;
}

// strcmp of `name` with the string at `rva`, reading no more of it than the
// comparison needs; `readable` false when the string cannot be read.
int CompareWith(const ReadAt& read_at, const PeHeaders& headers, std::uint64_t rva, const std::string& name,
                bool& readable) {
  std::size_t at = 0;
  for (;;) {
    std::string part = Chunk(read_at, headers, rva + at);
    if (part.empty()) {
      readable = false;
      return 0;
    }
    for (char byte : part) {
      int mine = at < name.size() ? static_cast<unsigned char>(name[at]) : 0;
      int theirs = static_cast<unsigned char>(byte);
      if (mine != theirs) return mine - theirs;
      if (mine == 0) return 0;
      ++at;
    }
  }
}

// The function at `index` of the address table: found, forwarded or missing.
ExportLookup FunctionAt(const ReadAt& read_at, const PeHeaders& headers, const PeExports& exports,
                        std::uint32_t index) {
  if (index >= exports.function_count) return {};
  bool readable = true;
  std::uint32_t address = Word(read_at, headers, exports.functions_rva + std::uint64_t{index} * 4, readable);
  // An empty slot of the table is no function (Wine refuses it too).
  if (!readable || address == 0) return {};
  if (address >= exports.rva && address - exports.rva < exports.size) {
    ExportLookup lookup{ExportLookup::kForwarded, {}};
    if (!ReadString(read_at, headers, address, kMaxFunctionNameBytes, lookup.forward)) return {};
    return lookup;
  }
  return {ExportLookup::kFound, {}};
}

// The index into the address table of the name at `position` in the name table.
ExportLookup ByNamePosition(const ReadAt& read_at, const PeHeaders& headers, const PeExports& exports,
                            std::uint32_t position) {
  std::string bytes = ReadMapped(read_at, headers, exports.name_ordinals_rva + std::uint64_t{position} * 2, 2);
  if (bytes.size() != 2) return {};
  return FunctionAt(read_at, headers, exports, LittleEndian(bytes, 0, 2));
}

}  // namespace

bool ForEachImportedFunction(const ReadAt& read_at, const PeHeaders& headers, std::uint32_t lookup_rva,
                             const std::function<bool(const ImportedFunction&)>& each) {
  bool wide = headers.magic == 0x20B;
  std::size_t entry_size = wide ? 8 : 4;
  std::uint64_t ordinal_flag = wide ? 1ull << 63 : 1ull << 31;
  for (std::size_t i = 0; i < kMaxImportedFunctions; ++i) {
    std::string entry = ReadMapped(read_at, headers, lookup_rva + std::uint64_t{i} * entry_size, entry_size);
    if (entry.size() != entry_size) return false;
    std::uint64_t value = LittleEndian<std::uint64_t>(entry, 0, entry_size);
    if (value == 0) return true;
    ImportedFunction function;
    if ((value & ordinal_flag) != 0) {
      function.by_ordinal = true;
      function.ordinal = static_cast<std::uint16_t>(value & 0xFFFF);
    } else {
      std::uint64_t at = value & 0x7FFFFFFF;
      std::string hint = ReadMapped(read_at, headers, at, 2);
      if (hint.size() != 2) return false;
      function.hint = LittleEndian<std::uint16_t>(hint, 0);
      if (!ReadString(read_at, headers, at + 2, kMaxFunctionNameBytes, function.name)) return false;
    }
    if (!each(function)) return true;
  }
  return false;
}

PeExports ReadExports(const ReadAt& read_at, const PeHeaders& headers) {
  PeExports exports;
  exports.rva = headers.directories[0][0];
  exports.size = headers.directories[0][1];
  if (exports.rva == 0) return exports;
  std::string directory = ReadMapped(read_at, headers, exports.rva, 40);
  if (directory.size() != 40) return exports;
  exports.present = true;
  exports.base = LittleEndian(directory, 16, 4);
  exports.function_count = LittleEndian(directory, 20, 4);
  exports.name_count = LittleEndian(directory, 24, 4);
  exports.functions_rva = LittleEndian(directory, 28, 4);
  exports.names_rva = LittleEndian(directory, 32, 4);
  exports.name_ordinals_rva = LittleEndian(directory, 36, 4);
  return exports;
}

ExportLookup FindExport(const ReadAt& read_at, const PeHeaders& headers, const PeExports& exports,
                        const ImportedFunction& function) {
  if (!exports.present) return {};
  if (function.by_ordinal) {
    if (function.ordinal < exports.base) return {};
    return FunctionAt(read_at, headers, exports, function.ordinal - exports.base);
  }
  bool readable = true;
  auto name_at = [&](std::uint32_t position) {
    return Word(read_at, headers, exports.names_rva + std::uint64_t{position} * 4, readable);
  };
  // The loader's own search, probe for probe: a table that is not sorted (a
  // patched or hand-made DLL) then finds what the loader finds and misses
  // what it misses. It counts in signed ints, so a count of 0 or above 2^31
  // searches nothing; at most 32 probes.
  std::int64_t low = 0, high = static_cast<std::int32_t>(exports.name_count - 1);
  if (function.hint <= high && CompareWith(read_at, headers, name_at(function.hint), function.name, readable) == 0 &&
      readable)
    return ByNamePosition(read_at, headers, exports, function.hint);
  while (low <= high && readable) {
    std::int64_t middle = (low + high) / 2;
    auto position = static_cast<std::uint32_t>(middle);
    int order = CompareWith(read_at, headers, name_at(position), function.name, readable);
    if (!readable) break;
    if (order == 0) return ByNamePosition(read_at, headers, exports, position);
    if (order < 0) {
      high = middle - 1;  // the name sorts before the one probed
    } else {
      low = middle + 1;
    }
  }
  return {};
}

std::optional<Forward> SplitForward(const std::string& forward) {
  std::size_t dot = forward.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == forward.size()) return std::nullopt;
  Forward split;
  split.dll = DllFileNameOf(forward.substr(0, dot));
  std::string rest = forward.substr(dot + 1);
  if (rest[0] == '#') {
    std::uint32_t ordinal = 0;
    for (std::size_t i = 1; i < rest.size(); ++i) {
      if (rest[i] < '0' || rest[i] > '9' || ordinal > 0xFFFF) return std::nullopt;
      ordinal = ordinal * 10 + static_cast<std::uint32_t>(rest[i] - '0');
    }
    if (rest.size() == 1 || ordinal > 0xFFFF) return std::nullopt;
    split.function.by_ordinal = true;
    split.function.ordinal = static_cast<std::uint16_t>(ordinal);
  } else {
    split.function.name = rest;
  }
  return split;
}
