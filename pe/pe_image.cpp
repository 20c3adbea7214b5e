#include "pe_image.h"

#include <cstdio>

#include "little_endian.h"
#include "windows_errors.h"

namespace {

constexpr std::uint64_t kPage = 0x1000;
constexpr std::uint64_t kSector = 0x200;      // the loader reads sections in whole sectors
constexpr std::size_t kMaxSections = 96;

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit * unit; }

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The checks the loader makes on the section table when it maps the image:
// each section inside SizeOfImage, and its bytes in the file, which may end
// at most inside the file's last, partial sector. Sections take whole pages,
// or whole units of the section alignment in an image aligned below a page.
// The loader reads whole sectors: a section without raw bytes whose raw-data
// pointer is not on a sector boundary still reads the sector it points into,
// and is refused when that lies past the end of the file.
std::string SectionProblem(const PeHeaders& headers, std::uint64_t file_size) {
  std::uint64_t alignment = headers.section_alignment > kPage ? headers.section_alignment : kPage;
  std::uint64_t unit = headers.section_alignment < kPage ? headers.section_alignment : kPage;
  std::uint64_t image_size = RoundUp(headers.size_of_image, alignment);
  for (std::size_t i = 0; i < headers.sections.size(); ++i) {
    const PeSection& section = headers.sections[i];
    std::string which = "section " + std::to_string(i + 1);
    std::uint64_t mapped = RoundUp(section.virtual_size != 0 ? section.virtual_size : section.raw_size, unit);
    if (section.virtual_address > image_size || section.virtual_address + mapped > image_size)
      return which + " lies outside the image's size (SizeOfImage " + Hex(headers.size_of_image) + ")";
    if (section.raw_offset == 0) continue;
    std::uint64_t start = section.raw_offset / kSector * kSector;
    std::uint64_t bytes = RoundUp(section.raw_size + section.raw_offset % kSector, kSector);
    if (bytes > mapped) bytes = mapped;
    if (bytes == 0) continue;
    bool past_end = section.raw_offset >= file_size || start + bytes > RoundUp(file_size, kSector);
    if (past_end && section.raw_size == 0)
      return which + " holds no bytes of the file, but its raw-data pointer " + Hex(section.raw_offset) +
             " lies past the end of the file (" + std::to_string(file_size) +
             " bytes) and off a 512-byte boundary, so the loader reads the sector it points into; "
             "a section without raw bytes has the pointer 0";
    if (past_end)
      return "the file is cut short: " + which + " needs bytes up to offset " + Hex(start + bytes) +
             ", the file has " + std::to_string(file_size);
  }
  return {};
}

// The layout Windows demands of the section table, stricter than Wine's:
// each section at a multiple of the section alignment, the first where the
// headers end (SizeOfHeaders rounded up to it), each next one where the one
// before it ends; below a page, each at the same offset in the file as in
// memory, since such an image is mapped as the file lies. An empty section
// takes no room and is passed over.
std::string SectionLayoutProblem(const PeHeaders& headers) {
  std::uint64_t alignment = headers.section_alignment;
  bool flat = alignment < kPage;
  std::uint64_t next = RoundUp(headers.size_of_headers, alignment);
  for (std::size_t i = 0; i < headers.sections.size(); ++i) {
    const PeSection& section = headers.sections[i];
    std::string which = "section " + std::to_string(i + 1);
    std::uint64_t size = RoundUp(section.virtual_size != 0 ? section.virtual_size : section.raw_size, alignment);
    if (size == 0) continue;
    if (section.virtual_address % alignment != 0)
      return which + " starts at " + Hex(section.virtual_address) + ", not a multiple of the section alignment " +
             Hex(alignment);
    if (section.virtual_address != next) {
      if (i == 0 && section.virtual_address < next)
        return which + " at " + Hex(section.virtual_address) + " overlaps the headers, which end at " + Hex(next) +
               " (SizeOfHeaders " + Hex(headers.size_of_headers) + ")";
      return which + " starts at " + Hex(section.virtual_address) + ", not at " + Hex(next) + " where " +
             (i == 0 ? std::string("the headers end") : "section " + std::to_string(i) + " ends") +
             ": sections must follow each other in ascending order without gaps";
    }
    if (flat && section.virtual_address != section.raw_offset)
      return which + " lies at " + Hex(section.virtual_address) + " in memory but at " + Hex(section.raw_offset) +
             " in the file: an image aligned below a page must lie in memory as in the file";
    next = section.virtual_address + size;
  }
  return {};
}

// Where the preferred place of the image cannot be had: address 0, past the
// end of a process's user address space, or over the page every process
// has at 0x7FFE0000 (the shared user data). Empty when it can.
std::string PlacementProblem(const PeHeaders& headers) {
  bool wide = headers.magic == 0x20B;
  bool large_address_aware = (headers.characteristics & 0x0020) != 0;
  std::uint64_t user_end = wide ? 0x7FFFFFFF0000ull : large_address_aware ? 0xFFFF0000ull : 0x7FFF0000ull;
  std::uint64_t start = headers.image_base;
  std::uint64_t end = start + RoundUp(headers.size_of_image, kPage);
  constexpr std::uint64_t kSharedUserData = 0x7FFE0000, kSharedUserDataEnd = 0x7FFF0000;
  if (start == 0) return "its image base is 0";
  if (end > user_end || end < start)
    return "its image (base " + Hex(start) + ", SizeOfImage " + Hex(headers.size_of_image) +
           ") reaches past the user address space, which ends at " + Hex(user_end);
  if (start < kSharedUserDataEnd && end > kSharedUserData)
    return "its image (base " + Hex(start) + ", SizeOfImage " + Hex(headers.size_of_image) +
           ") covers 0x7ffe0000, where every process has its shared user data";
  return {};
}

}  // namespace

std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case kMachineX64: return "x86-64";
    case kMachineX86: return "32-bit x86";
    case 0x0200: return "Itanium";
    case 0x01C4: return "32-bit ARM";
    case 0xAA64: return "ARM64";
    default: return "another processor (machine " + Hex(machine) + ")";
  }
}

namespace {

// Why the loader refuses the image, and the Windows error CreateProcessW
// reports for it; no error: it goes on.
struct Refusal {
  std::uint32_t error = 0;
  std::string problem;
};

PeRead Refused(PeRead read, Refusal refusal) {
  read.error = refusal.error;
  read.problem = std::move(refusal.problem);
  return read;
}

// The first 64 bytes: an MZ header, which holds the PE header's offset.
Refusal DosHeaderProblem(const std::string& dos) {
  if (dos.empty()) return {kBadExeFormat, "an empty file, not a program"};
  if (dos.size() < 2 || dos[0] != 'M' || dos[1] != 'Z')
    return {kBadExeFormat, "not a program: it does not start with \"MZ\""};
  if (dos.size() < 64) return {kBadExeFormat, "not a program: too short for a program's header"};
  return {};
}

// Wine hands a file without a PE header to its DOS and 16-bit support,
// which is not installed, and reports error 2; 64-bit Windows, which has
// none either, reports 193. The checker predicts what Wine, where it is
// tested, shows.
Refusal PeHeaderProblem(std::uint32_t pe_offset, const std::string& pe) {
  const std::string no_pe = " (Windows reports error 193, Wine error 2)";
  if (pe_offset >= 0x80000000u)
    return {kFileNotFound, "not a Windows program: its PE header offset " + Hex(pe_offset) + " is negative" + no_pe};
  if (pe.size() < 24)
    return {kFileNotFound, "not a Windows program: its PE header offset " + Hex(pe_offset) +
                               " lies past the end of the file" + no_pe};
  if (pe.compare(0, 4, std::string("PE\0\0", 4)) != 0)
    return {kFileNotFound, "not a Windows program: no PE header at offset " + Hex(pe_offset) + no_pe};
  return {};
}

// The fields of the file header and of the optional header: `pe` holds the
// signature, the file header, and the optional header as far as the magic,
// alignments, sizes and the 16 data directories.
PeHeaders HeaderFields(std::string pe, std::uint32_t pe_offset) {
  PeHeaders headers;
  headers.pe_offset = pe_offset;
  headers.machine = LittleEndian<std::uint16_t>(pe, 4);
  headers.characteristics = LittleEndian<std::uint16_t>(pe, 22);
  // The loader reads an optional header shorter than it expects as zeros.
  std::uint32_t optional_size = LittleEndian(pe, 20, 2);
  pe.resize(24 + (optional_size < 240 ? optional_size : 240));
  pe.resize(24 + 240, '\0');
  const std::size_t opt = 24;
  headers.magic = LittleEndian<std::uint16_t>(pe, opt);
  bool wide = headers.magic == 0x20B;
  // PE32+ has no BaseOfData: its 8-byte ImageBase starts 4 bytes earlier.
  headers.image_base = wide ? (std::uint64_t{LittleEndian(pe, opt + 24, 4)} | std::uint64_t{LittleEndian(pe, opt + 28, 4)} << 32)
                            : LittleEndian(pe, opt + 28, 4);
  headers.section_alignment = LittleEndian(pe, opt + 32, 4);
  headers.file_alignment = LittleEndian(pe, opt + 36, 4);
  headers.size_of_image = LittleEndian(pe, opt + 56, 4);
  headers.size_of_headers = LittleEndian(pe, opt + 60, 4);
  std::size_t directories_at = opt + (wide ? 112 : 96);
  headers.directory_count = LittleEndian(pe, directories_at - 4, 4);
  for (std::uint32_t i = 0; i < 16 && i < headers.directory_count; ++i) {
    headers.directories[i][0] = LittleEndian(pe, directories_at + 8 * i, 4);
    headers.directories[i][1] = LittleEndian(pe, directories_at + 8 * i + 4, 4);
  }
  return headers;
}

// An x86 program (or DLL) of the kind its magic says.
Refusal KindProblem(const PeHeaders& headers, ImageRole role) {
  bool known = (headers.magic == 0x20B && headers.machine == kMachineX64) ||
               (headers.magic == 0x10B && headers.machine == kMachineX86);
  if (!known) {
    if (headers.machine != kMachineX64 && headers.machine != kMachineX86)
      return {kBadExeFormat, "built for " + MachineName(headers.machine) + ", not for x86"};
    return {kBadExeFormat, "optional header magic " + Hex(headers.magic) + " does not fit its machine (" +
                               MachineName(headers.machine) + ")"};
  }
  if (role == ImageRole::kProgram && (headers.characteristics & 0x2000) != 0)
    return {kBadExeFormat, "a DLL, not a program"};
  return {};
}

// The optional header's alignments, SizeOfImage and ImageBase, and the
// number of sections. A section alignment below a page is allowed when the
// file alignment is the same (such an image is mapped as the file lies);
// from a page up it must be a multiple of the page, and never below the
// file alignment.
Refusal LayoutFieldProblem(const PeHeaders& headers, std::uint32_t section_count) {
  if (headers.section_alignment < kPage) {
    if (headers.section_alignment == 0 || headers.file_alignment != headers.section_alignment)
      return {kBadExeFormat, "section alignment " + Hex(headers.section_alignment) +
                                 " is below the 4 KiB page but not equal to the file alignment " +
                                 Hex(headers.file_alignment)};
  } else if (headers.section_alignment % kPage != 0) {
    return {kBadExeFormat, "section alignment " + Hex(headers.section_alignment) + " is not a multiple of the 4 KiB page"};
  } else if (headers.file_alignment > headers.section_alignment) {
    return {kBadExeFormat, "file alignment " + Hex(headers.file_alignment) + " is larger than the section alignment " +
                               Hex(headers.section_alignment)};
  }
  if (headers.size_of_image > 0xFFFFF000u)
    return {kBadExeFormat,
            "SizeOfImage " + Hex(headers.size_of_image) + " does not fit in 4 GiB once rounded up to a page"};
  // ImageBase must be a multiple of 64 KiB.
  if (headers.image_base % 0x10000 != 0)
    return {kBadExeFormat, "image base " + Hex(headers.image_base) + " is not a multiple of 64 KiB"};
  if (section_count > kMaxSections)
    return {kBadExeFormat, std::to_string(section_count) + " sections, more than the " + std::to_string(kMaxSections) +
                               " the loader takes"};
  return {};
}

// The section table must end inside the image.
Refusal SectionTablePlaceProblem(const PeHeaders& headers, std::uint64_t table_end) {
  std::uint64_t alignment = headers.section_alignment > kPage ? headers.section_alignment : kPage;
  if (table_end <= RoundUp(headers.size_of_image, alignment)) return {};
  return {kBadExeFormat, headers.size_of_image == 0 ? std::string("SizeOfImage is 0")
                                                    : "the headers end past SizeOfImage " + Hex(headers.size_of_image)};
}

std::vector<PeSection> SectionsOf(const std::string& table) {
  std::vector<PeSection> sections;
  for (std::size_t at = 0; at + 40 <= table.size(); at += 40)
    sections.push_back({LittleEndian(table, at + 12, 4), LittleEndian(table, at + 8, 4), LittleEndian(table, at + 20, 4),
                        LittleEndian(table, at + 16, 4)});
  return sections;
}

// How long the file is, as far as the sections reach: one read past the
// furthest byte any section names, and when the file ends earlier, where
// it ends, in at most 64 halvings. The bytes before `known` exist.
std::uint64_t FileSizeAsFarAsSectionsReach(const ReadAt& read_at, std::uint64_t known,
                                           const std::vector<PeSection>& sections) {
  std::uint64_t furthest = known;
  for (const PeSection& section : sections)
    if (std::uint64_t{section.raw_offset} + section.raw_size > furthest)
      furthest = std::uint64_t{section.raw_offset} + section.raw_size;
  if (furthest == 0 || !read_at(furthest - 1, 1).empty()) return furthest;
  std::uint64_t low = known, high = furthest;  // low bytes exist, high do not
  while (high - low > 1) {
    std::uint64_t middle = low + (high - low) / 2;
    (read_at(middle - 1, 1).empty() ? high : low) = middle;
  }
  return low;
}

// An image that cannot have its preferred place is moved elsewhere when it
// carries base relocations; one without them cannot be placed at all.
PeRead Placed(PeRead read) {
  const PeHeaders& headers = read.headers;
  std::string placement = PlacementProblem(headers);
  if (placement.empty()) return read;
  bool relocatable = headers.directories[5][0] != 0 && headers.directories[5][1] != 0 &&
                     (headers.characteristics & 0x0001) == 0;
  if (!relocatable)
    return Refused(std::move(read),
                   {kImageNotAtBase, placement + ", and it has no base relocations to be moved elsewhere"});
  read.note = placement + ": Windows moves it elsewhere, as its base relocations allow; Wine refuses it (error 700)";
  return read;
}

}  // namespace

// Judged as Wine 8's loader does, measured case by case by the end-to-end
// tests, but by Windows' rule where Windows is the stricter (docs/checker.md,
// image rules). Where 64-bit Windows reports another code, the problem says
// so. Each step reads one part of the headers and may refuse the image.
PeRead ReadPeHeaders(const ReadAt& read_at, ImageRole role) {
  PeRead read;
  std::string dos = read_at(0, 64);
  if (Refusal refusal = DosHeaderProblem(dos); refusal.error != 0) return Refused(std::move(read), refusal);
  std::uint32_t pe_offset = LittleEndian(dos, 0x3C, 4);
  read.headers.pe_offset = pe_offset;
  if (pe_offset >= 0x80000000u) return Refused(std::move(read), PeHeaderProblem(pe_offset, {}));
  std::string pe = read_at(pe_offset, 24 + 240);
  if (Refusal refusal = PeHeaderProblem(pe_offset, pe); refusal.error != 0) return Refused(std::move(read), refusal);

  read.headers = HeaderFields(pe, pe_offset);
  const PeHeaders& headers = read.headers;
  std::uint32_t section_count = LittleEndian(pe, 6, 2);
  for (Refusal refusal : {KindProblem(headers, role), LayoutFieldProblem(headers, section_count)})
    if (refusal.error != 0) return Refused(std::move(read), refusal);

  std::uint64_t table_at = std::uint64_t{pe_offset} + 24 + LittleEndian(pe, 20, 2);
  std::uint64_t table_end = table_at + 40 * std::uint64_t{section_count};
  if (Refusal refusal = SectionTablePlaceProblem(headers, table_end); refusal.error != 0)
    return Refused(std::move(read), refusal);
  std::string table = read_at(table_at, static_cast<std::size_t>(table_end - table_at));
  if (table.size() < table_end - table_at)
    return Refused(std::move(read), {kBadExeFormat, "the file is cut short inside its section table"});
  read.headers.sections = SectionsOf(table);
  read.headers.file_size = FileSizeAsFarAsSectionsReach(read_at, table_end, headers.sections);

  std::string problem = SectionProblem(headers, headers.file_size);
  if (problem.empty()) problem = SectionLayoutProblem(headers);
  if (!problem.empty()) return Refused(std::move(read), {kBadExeFormat, problem});
  return Placed(std::move(read));
}

std::string ReadMapped(const ReadAt& read_at, const PeHeaders& headers, std::uint64_t rva, std::size_t size) {
  std::string bytes;
  while (bytes.size() < size) {
    std::uint64_t at = rva + bytes.size();
    std::size_t want = size - bytes.size();
    const PeSection* inside = nullptr;
    std::uint64_t lowest = ~std::uint64_t{0};
    for (const PeSection& section : headers.sections) {
      std::uint64_t mapped = RoundUp(section.virtual_size != 0 ? section.virtual_size : section.raw_size, kPage);
      if (section.virtual_address < lowest) lowest = section.virtual_address;
      if (at >= section.virtual_address && at < section.virtual_address + mapped) {
        inside = &section;
        std::uint64_t left = section.virtual_address + mapped - at;
        if (left < want) want = static_cast<std::size_t>(left);
      }
    }
    if (inside == nullptr) {
      if (at >= lowest || at >= headers.size_of_headers) return {};
      std::uint64_t left = (lowest < headers.size_of_headers ? lowest : headers.size_of_headers) - at;
      if (left < want) want = static_cast<std::size_t>(left);
      std::string part = read_at(at, want);
      part.resize(want, '\0');
      bytes += part;
      continue;
    }
    std::uint64_t within = at - inside->virtual_address;
    std::string part;
    if (within < inside->raw_size && inside->raw_offset != 0) {
      std::uint64_t in_file = inside->raw_size - within;
      part = read_at(inside->raw_offset + within, static_cast<std::size_t>(in_file < want ? in_file : want));
    }
    part.resize(want, '\0');
    bytes += part;
  }
  return bytes;
}

namespace {

// A zero-terminated name, at most kMaxDllNameBytes long; empty if none.
std::string ReadName(const ReadAt& read_at, const PeHeaders& headers, std::uint64_t rva) {
  std::string name;
  while (name.size() < kMaxDllNameBytes) {
    std::string part = ReadMapped(read_at, headers, rva + name.size(), 32);
    if (part.empty()) return {};
    std::size_t end = part.find('\0');
    name += part.substr(0, end);
    if (end != std::string::npos) return name.size() > kMaxDllNameBytes ? std::string() : name;
  }
  return {};
}

// Walks one table of fixed-size entries; `each` returns false at its end.
template <class Each>
bool WalkTable(const ReadAt& read_at, const PeHeaders& headers, std::uint32_t rva, std::size_t entry_size,
               Each&& each) {
  for (std::size_t i = 0; i < kMaxImportedDlls; ++i) {
    std::string entry = ReadMapped(read_at, headers, rva + std::uint64_t{i} * entry_size, entry_size);
    if (entry.empty()) return false;
    switch (each(entry)) {
      case 0: return true;   // the table's end
      case 1: break;         // the next entry
      default: return false; // unreadable
    }
  }
  return false;
}

}  // namespace

PeImports ReadImports(const ReadAt& read_at, const PeHeaders& headers) {
  PeImports imports;
  std::uint32_t import_rva = headers.directories[1][0];
  if (import_rva != 0 && headers.directories[1][1] != 0) {
    // The loader stops at the first entry without a name or an address table.
    bool whole = WalkTable(read_at, headers, import_rva, 20, [&](const std::string& entry) {
      std::uint32_t name = LittleEndian(entry, 12, 4);
      if (name == 0 || LittleEndian(entry, 16, 4) == 0) return 0;
      std::string dll = ReadName(read_at, headers, name);
      if (dll.empty()) return 2;
      imports.dlls.push_back(dll);
      // The loader reads the names from the lookup table, or from the
      // address table when there is none.
      imports.lookup_tables.push_back(LittleEndian(entry, 0, 4) != 0 ? LittleEndian(entry, 0, 4) : LittleEndian(entry, 16, 4));
      return 1;
    });
    imports.unreadable = !whole;
  }
  std::uint32_t delay_rva = headers.directories[13][0];
  if (delay_rva != 0 && headers.directories[13][1] != 0) {
    bool whole = WalkTable(read_at, headers, delay_rva, 32, [&](const std::string& entry) {
      std::uint64_t name = LittleEndian(entry, 4, 4);
      if (name == 0) return 0;
      // Old tables hold addresses rather than offsets in the image.
      if ((LittleEndian(entry, 0, 4) & 1) == 0) name -= headers.image_base;
      std::string dll = ReadName(read_at, headers, name);
      if (dll.empty()) return 2;
      imports.delay_loaded.push_back(dll);
      return 1;
    });
    if (!whole) imports.unreadable = true;
  }
  return imports;
}
