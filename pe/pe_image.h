// The parts of a PE file the loader reads before the first instruction runs:
// the headers, the section table, and the names of the DLLs it imports.
// Pure logic over a read function, so that the host tests feed it bytes and
// a hostile file costs bounded time and memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Up to `size` bytes of the file from `offset`, fewer at its end.
using ReadAt = std::function<std::string(std::uint64_t offset, std::size_t size)>;

inline constexpr std::uint16_t kMachineX86 = 0x014C;
inline constexpr std::uint16_t kMachineX64 = 0x8664;

struct PeSection {
  std::uint32_t virtual_address = 0;
  std::uint32_t virtual_size = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t raw_size = 0;
};

struct PeHeaders {
  std::uint32_t pe_offset = 0;
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::uint16_t magic = 0;  // 0x10b PE32, 0x20b PE32+
  std::uint64_t image_base = 0;
  std::uint32_t section_alignment = 0;
  std::uint32_t file_alignment = 0;
  std::uint32_t size_of_image = 0;
  std::uint32_t size_of_headers = 0;
  std::uint32_t directory_count = 0;
  std::uint32_t directories[16][2] = {};  // RVA and size; zero past directory_count
  std::vector<PeSection> sections;
  std::uint64_t file_size = 0;  // how far the file could be read, up to what was asked
};

// What reading the headers found. `problem` is empty when the loader would
// map the image; otherwise it says why not, for people, `error` is the
// Windows error CreateProcessW reports for such a file, and `headers` holds
// what was read before the loader stopped (the machine, once the PE header
// is read).
struct PeRead {
  PeHeaders headers;
  std::uint32_t error = 0;
  std::string problem;
  std::string note;  // for people, of an image that maps: where Wine refuses it
};

// A DLL is judged as the loader judges one it maps for a process: the DLL
// flag is then no fault.
enum class ImageRole { kProgram, kDll };
PeRead ReadPeHeaders(const ReadAt& read_at, ImageRole role = ImageRole::kProgram);

// "x86-64", "32-bit x86", ... for a machine field.
std::string MachineName(std::uint16_t machine);

// The DLL names an image's import table and delay-load table hold, in order.
// `unreadable` tells that a table points outside the image or runs past the
// limits below; what came before is kept.
struct PeImports {
  std::vector<std::string> dlls;
  std::vector<std::uint32_t> lookup_tables;  // of each of `dlls`: where its functions are named
  std::vector<std::string> delay_loaded;
  bool unreadable = false;
};

// A real program imports a few dozen DLLs; these bound a hostile one.
inline constexpr std::size_t kMaxImportedDlls = 1024;
inline constexpr std::size_t kMaxDllNameBytes = 256;

PeImports ReadImports(const ReadAt& read_at, const PeHeaders& headers);

// Bytes of the image as the loader maps it, from `rva`: a section's bytes
// from the file, zeros past them to its mapped size; the headers below the
// first section. Empty when a byte lies outside every section and the headers.
std::string ReadMapped(const ReadAt& read_at, const PeHeaders& headers, std::uint64_t rva, std::size_t size);
