// The one builder of PE images for the C++ tests: a description of an image
// (its headers as the loader reads them, a section table, and the tables
// the checks read: imports with their functions, delay-load entries,
// exports with forwards) made into the bytes of a file. The Python tests
// have the same in test_pe.py.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TestSection {
  TestSection() = default;
  TestSection(std::uint32_t address, std::uint32_t size, std::uint32_t raw, std::uint32_t raw_bytes,
              std::string section_name = {})
      : virtual_address(address), virtual_size(size), raw_offset(raw), raw_size(raw_bytes),
        name(std::move(section_name)) {}
  std::uint32_t virtual_address = 0x1000, virtual_size = 0x1000, raw_offset = 0x400, raw_size = 0x400;
  std::string name;
};

// A function is imported as "Name", "Name@hint" or "#ordinal"; exported as
// "Name", as "Name=other.Function" (a forward), or "" (an empty slot), its
// ordinal `export_base` plus its place in the list.
struct TestPe {
  std::uint16_t machine = 0x8664;
  std::optional<std::uint16_t> magic;  // unless told, the machine's: 0x20B for x86-64, 0x10B otherwise
  std::uint16_t characteristics = 0x0022;  // an executable, large-address aware; 0x2000 more for a DLL
  std::uint32_t pe_offset = 0x80;        // from 0x10000 up, no PE header is written where it points
  std::optional<std::uint32_t> optional_size;  // unless told, the magic's: 0xF0 or 0xE0
  std::optional<std::uint64_t> image_base;     // unless told, 0x140000000 or 0x400000
  std::optional<std::uint32_t> size_of_image;  // unless told, the end of the last section, on a page (one at least)
  std::uint32_t section_alignment = 0x1000;
  std::uint32_t file_alignment = 0x200;
  bool relocations = false;  // a base relocation directory (its contents are not read)
  // The section table. Empty with tables: one section at 0x1000, 0x400 in
  // the file, made as large as the tables. The tables lie at the start of
  // the first section.
  std::vector<TestSection> sections;
  std::vector<std::pair<std::string, std::vector<std::string>>> imports;  // DLL, functions
  std::vector<std::string> delay_loaded;
  std::size_t delay_repeat = 1;  // each delay-load entry this many times
  std::vector<std::string> exports;
  std::uint32_t export_base = 1;
  bool sorted_names = true;  // false: the name table in the order of `exports`, as a hand-made DLL may hold it
};

inline void PutLittle(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t size) {
  if (bytes.size() < at + size) bytes.resize(at + size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Where the tables of a TestPe lie in its first section, once built.
struct TestTables {
  std::string bytes;
  std::uint32_t imports = 0, imports_size = 0;
  std::uint32_t delay = 0, delay_size = 0;
  std::uint32_t exports = 0, exports_size = 0;
};

// The tables, laid out for a section at `rva`: the import descriptors
// first, then each DLL's lookup table and names, the delay-load
// descriptors, and the export directory with its three tables, names and
// forwards inside the directory's range.
inline TestTables BuildTestTables(const TestPe& pe, std::uint32_t section_rva) {
  bool wide = pe.magic.value_or(pe.machine == 0x8664 ? 0x20B : 0x10B) == 0x20B;
  std::size_t thunk = wide ? 8 : 4;
  TestTables tables;
  std::string& data = tables.bytes;
  auto rva = [&](std::size_t offset) { return static_cast<std::uint32_t>(section_rva + offset); };
  auto append = [&](const std::string& bytes) {
    std::size_t at = data.size();
    data += bytes;
    while (data.size() % 8 != 0) data += '\0';
    return at;
  };
  auto string = [&](const std::string& text) { return rva(append(text + '\0')); };

  std::size_t descriptors = append(std::string(20 * (pe.imports.size() + 1), '\0'));
  if (!pe.imports.empty()) tables.imports = rva(descriptors), tables.imports_size = 20 * (pe.imports.size() + 1);
  std::size_t delay_entries = pe.delay_loaded.size() * pe.delay_repeat;
  std::size_t delay = append(std::string(32 * (delay_entries + 1), '\0'));
  if (delay_entries != 0) tables.delay = rva(delay), tables.delay_size = 32 * (delay_entries + 1);
  std::size_t empty_table = std::string::npos;  // one shared by the DLLs that name no function
  for (std::size_t i = 0; i < pe.imports.size(); ++i) {
    const auto& [dll, functions] = pe.imports[i];
    if (functions.empty()) {
      if (empty_table == std::string::npos) empty_table = append(std::string(thunk, '\0'));
      PutLittle(data, descriptors + 20 * i, rva(empty_table), 4);
      PutLittle(data, descriptors + 20 * i + 12, string(dll), 4);
      PutLittle(data, descriptors + 20 * i + 16, rva(empty_table), 4);
      continue;
    }
    std::vector<std::uint64_t> entries;
    for (const std::string& function : functions) {
      if (function[0] == '#') {
        entries.push_back((wide ? 1ull << 63 : 1ull << 31) | std::stoul(function.substr(1)));
        continue;
      }
      std::size_t at = function.find('@');
      std::string hint(2, '\0');
      PutLittle(hint, 0, at == std::string::npos ? 0 : std::stoul(function.substr(at + 1)), 2);
      entries.push_back(string(hint + function.substr(0, at)));
    }
    std::string table((entries.size() + 1) * thunk, '\0');
    for (std::size_t e = 0; e < entries.size(); ++e) PutLittle(table, e * thunk, entries[e], thunk);
    std::uint32_t lookup = rva(append(table));
    PutLittle(data, descriptors + 20 * i, lookup, 4);
    PutLittle(data, descriptors + 20 * i + 12, string(dll), 4);
    PutLittle(data, descriptors + 20 * i + 16, lookup, 4);
  }
  // Delay-load descriptors: attributes 1 (offsets, not addresses), the name.
  for (std::size_t i = 0; i < pe.delay_loaded.size(); ++i) {
    std::uint32_t name = string(pe.delay_loaded[i]);
    for (std::size_t r = 0; r < pe.delay_repeat; ++r) {
      PutLittle(data, delay + 32 * (i * pe.delay_repeat + r), 1, 4);
      PutLittle(data, delay + 32 * (i * pe.delay_repeat + r) + 4, name, 4);
    }
  }
  if (!pe.exports.empty()) {
    std::vector<std::pair<std::string, std::size_t>> names;  // name, place
    for (std::size_t i = 0; i < pe.exports.size(); ++i) {
      std::string name = pe.exports[i].substr(0, pe.exports[i].find('='));
      if (!name.empty()) names.emplace_back(name, i);
    }
    if (pe.sorted_names)
      std::sort(names.begin(), names.end(),
                [](const auto& a, const auto& b) { return std::strcmp(a.first.c_str(), b.first.c_str()) < 0; });
    std::size_t directory = append(std::string(40, '\0'));
    std::size_t functions = append(std::string(4 * pe.exports.size(), '\0'));
    std::size_t name_table = append(std::string(4 * names.size() + 4, '\0'));
    std::size_t ordinals = append(std::string(2 * names.size() + 2, '\0'));
    for (std::size_t n = 0; n < names.size(); ++n) {
      PutLittle(data, name_table + 4 * n, string(names[n].first), 4);
      PutLittle(data, ordinals + 2 * n, names[n].second, 2);
    }
    // A function's address is the section's first byte: inside the image,
    // outside the export directory.
    for (std::size_t i = 0; i < pe.exports.size(); ++i) {
      std::size_t equals = pe.exports[i].find('=');
      if (pe.exports[i].empty()) continue;
      PutLittle(data, functions + 4 * i,
                equals == std::string::npos ? rva(0) : string(pe.exports[i].substr(equals + 1)), 4);
    }
    PutLittle(data, directory + 16, pe.export_base, 4);
    PutLittle(data, directory + 20, pe.exports.size(), 4);
    PutLittle(data, directory + 24, names.size(), 4);
    PutLittle(data, directory + 28, rva(functions), 4);
    PutLittle(data, directory + 32, rva(name_table), 4);
    PutLittle(data, directory + 36, rva(ordinals), 4);
    tables.exports = rva(directory);
    tables.exports_size = static_cast<std::uint32_t>(data.size() - directory);
  }
  return tables;
}

inline std::string BuildTestPe(const TestPe& pe) {
  std::uint16_t magic = pe.magic.value_or(pe.machine == 0x8664 ? 0x20B : 0x10B);
  bool wide = magic == 0x20B;
  std::size_t optional_size = pe.optional_size.value_or(wide ? 0xF0 : 0xE0);
  std::vector<TestSection> sections = pe.sections;
  std::uint32_t tables_rva = sections.empty() ? 0x1000 : sections.front().virtual_address;
  TestTables tables = BuildTestTables(pe, tables_rva);
  bool any_table = !pe.imports.empty() || !pe.delay_loaded.empty() || !pe.exports.empty();
  if (sections.empty() && any_table) {
    std::uint32_t size = static_cast<std::uint32_t>((tables.bytes.size() + 0x1FF) / 0x200 * 0x200);
    sections.push_back({0x1000, size, 0x400, size, ".data"});
  }

  std::string bytes(0x400, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  PutLittle(bytes, 0x3C, pe.pe_offset, 4);
  if (pe.pe_offset >= 0x10000) return bytes;  // no header where it points
  std::size_t at = pe.pe_offset;
  std::size_t opt = at + 24;
  bytes.resize(std::max(bytes.size(), opt + optional_size + 40 * sections.size()), '\0');
  bytes.replace(at, 4, std::string("PE\0\0", 4));
  PutLittle(bytes, at + 4, pe.machine, 2);
  PutLittle(bytes, at + 6, sections.size(), 2);
  PutLittle(bytes, at + 20, optional_size, 2);
  PutLittle(bytes, at + 22, pe.characteristics, 2);
  std::string optional(std::max<std::size_t>(optional_size, wide ? 0xF0 : 0xE0), '\0');
  PutLittle(optional, 0, magic, 2);
  std::uint64_t image_base = pe.image_base.value_or(wide ? 0x140000000ull : 0x400000ull);
  if (wide)
    PutLittle(optional, 24, image_base, 8);
  else
    PutLittle(optional, 28, image_base, 4);
  PutLittle(optional, 32, pe.section_alignment, 4);
  PutLittle(optional, 36, pe.file_alignment, 4);
  std::uint32_t image_end = 0;
  for (const TestSection& section : sections)
    image_end = std::max(image_end, section.virtual_address + section.virtual_size);
  PutLittle(optional, 56, pe.size_of_image.value_or(std::max<std::uint32_t>(0x1000, (image_end + 0xFFF) / 0x1000 * 0x1000)), 4);
  PutLittle(optional, 60, 0x400, 4);  // SizeOfHeaders
  std::size_t directories = wide ? 112 : 96;
  PutLittle(optional, directories - 4, 16, 4);
  auto directory = [&](int index, std::uint32_t rva, std::uint32_t size) {
    PutLittle(optional, directories + 8 * index, rva, 4);
    PutLittle(optional, directories + 8 * index + 4, size, 4);
  };
  if (!pe.exports.empty()) directory(0, tables.exports, tables.exports_size);
  if (!pe.imports.empty()) directory(1, tables.imports, tables.imports_size);
  if (pe.relocations) directory(5, 0x2000, 0x10);
  if (tables.delay_size != 0) directory(13, tables.delay, tables.delay_size);
  optional.resize(optional_size, '\0');
  bytes.replace(opt, optional.size(), optional);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    std::string entry(40, '\0');
    const TestSection& section = sections[i];
    entry.replace(0, std::min<std::size_t>(section.name.size(), 8), section.name.substr(0, 8));
    PutLittle(entry, 8, section.virtual_size, 4);
    PutLittle(entry, 12, section.virtual_address, 4);
    PutLittle(entry, 16, section.raw_size, 4);
    PutLittle(entry, 20, section.raw_offset, 4);
    bytes.replace(opt + optional_size + 40 * i, 40, entry);
  }
  // The file as far as the sections' bytes reach; the tables at the start
  // of the first section.
  std::size_t end = bytes.size();
  for (const TestSection& section : sections)
    if (section.raw_size != 0) end = std::max<std::size_t>(end, std::size_t{section.raw_offset} + section.raw_size);
  bytes.resize(end, '\0');
  if (!any_table) return bytes;
  const TestSection& first = sections.front();
  if (bytes.size() < first.raw_offset + tables.bytes.size()) bytes.resize(first.raw_offset + tables.bytes.size(), '\0');
  bytes.replace(first.raw_offset, tables.bytes.size(), tables.bytes);
  return bytes;
}
