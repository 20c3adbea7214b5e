// The functions an image imports from each DLL, and whether a DLL exports
// them: what the loader binds after it has mapped every DLL. A function it
// cannot find ends the process before it runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "pe_image.h"

// One entry of an import lookup table: a name (with the loader's hint into
// the DLL's name table) or an ordinal.
struct ImportedFunction {
  bool by_ordinal = false;
  std::uint16_t ordinal = 0;
  std::uint16_t hint = 0;
  std::string name;
};

// A real import name is short; a C++ name can run to a few hundred bytes.
inline constexpr std::size_t kMaxFunctionNameBytes = 4096;
// Entries read from one lookup table; a real one holds a few hundred.
inline constexpr std::size_t kMaxImportedFunctions = 65536;

// Calls `each` for the entries of the lookup table at `lookup_rva`, in
// order, until the table's end or until `each` returns false. False when the
// table could not be read to its end (outside the image, a name without an
// end, more than kMaxImportedFunctions entries).
bool ForEachImportedFunction(const ReadAt& read_at, const PeHeaders& headers, std::uint32_t lookup_rva,
                             const std::function<bool(const ImportedFunction&)>& each);

// A DLL's export directory, as far as the loader uses it.
struct PeExports {
  bool present = false;
  std::uint32_t rva = 0, size = 0;  // a function address inside these is a forward
  std::uint32_t base = 0;           // the ordinal of the first function
  std::uint32_t function_count = 0, name_count = 0;
  std::uint32_t functions_rva = 0, names_rva = 0, name_ordinals_rva = 0;
};

PeExports ReadExports(const ReadAt& read_at, const PeHeaders& headers);

// Whether the DLL has the function: found, missing, or forwarded to another
// DLL's function ("NTDLL.RtlAllocateHeap", "zarnother.#12"), which the
// loader then looks up in that DLL.
struct ExportLookup {
  enum Result { kFound, kMissing, kForwarded } result = kMissing;
  std::string forward;
};

// By name as the loader looks it up: the name at the hint first, then its
// binary search of the name table, names compared byte for byte. On a table
// that is not sorted it probes the entries the loader probes and no others.
ExportLookup FindExport(const ReadAt& read_at, const PeHeaders& headers, const PeExports& exports,
                        const ImportedFunction& function);

// The file name of an imported or forwarded DLL: the loader adds ".dll" to
// a name without a dot.
inline std::string DllFileNameOf(const std::string& name) {
  return name.find('.') == std::string::npos ? name + ".dll" : name;
}

// A forward split at its last dot, as Wine splits it: the DLL's file name
// (DllFileNameOf), and the function (by name, or by ordinal after '#').
// None when it has no dot.
struct Forward {
  std::string dll;
  ImportedFunction function;
};
std::optional<Forward> SplitForward(const std::string& forward);
