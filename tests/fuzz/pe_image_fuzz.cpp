// Fuzzes the PE reader on one file held in memory: the headers and section
// table as a program and as a DLL, the verdict on a launcher, the import and
// delay-load tables, the functions each import table names, and the export
// directory, each imported function looked up in the file's own exports.
// Any bytes must give an answer in bounded reads, and the answer must hold
// together: a refusal with its error, names within their bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_folder.h"
#include "launcher_image.h"
#include "pe_exports.h"
#include "pe_image.h"

namespace {

constexpr char kTarget[] = "pe image fuzz";

// Reads of one file: how many, and the largest, bound the work a hostile
// file can cause.
struct Reads {
  std::size_t count = 0;
  std::size_t largest = 0;
};

void CheckRead(const PeRead& read) {
  if (read.problem.empty() != (read.error == 0)) fuzz_folder::Fail(kTarget, "a refusal without an error, or an error without a refusal");
}

void CheckNames(const std::vector<std::string>& names) {
  if (names.size() > kMaxImportedDlls) fuzz_folder::Fail(kTarget, "more DLL names than the bound");
  for (const std::string& name : names)
    if (name.empty() || name.size() > kMaxDllNameBytes || name.find('\0') != std::string::npos)
      fuzz_folder::Fail(kTarget, "a DLL name that is empty, too long or holds a zero byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  Reads reads;
  ReadAt read_at = [&](std::uint64_t offset, std::size_t wanted) {
    ++reads.count;
    if (wanted > reads.largest) reads.largest = wanted;
    if (offset >= file.size()) return std::string();
    return std::string(file.substr(static_cast<std::size_t>(offset), wanted));
  };

  ImageVerdict verdict = JudgeImage(read_at);
  PeRead program = ReadPeHeaders(read_at, ImageRole::kProgram);
  CheckRead(program);
  if (verdict.starts != program.problem.empty() || verdict.error != program.error)
    fuzz_folder::Fail(kTarget, "the launcher's verdict differs from its headers' reading");
  PeRead dll = ReadPeHeaders(read_at, ImageRole::kDll);
  CheckRead(dll);
  // The DLL flag is the only fault a program has that a DLL has not.
  if (program.problem.empty() && !dll.problem.empty()) fuzz_folder::Fail(kTarget, "a program refused as a DLL");
  if (program.headers.sections.size() > 96) fuzz_folder::Fail(kTarget, "more sections than the loader takes");

  if (!dll.problem.empty()) return 0;
  PeImports imports = ReadImports(read_at, dll.headers);
  CheckNames(imports.dlls);
  CheckNames(imports.delay_loaded);
  if (imports.lookup_tables.size() != imports.dlls.size()) fuzz_folder::Fail(kTarget, "a DLL without its lookup table");
  // Each table entry costs a few reads; far fewer than this whatever the file.
  if (reads.count > 200000) fuzz_folder::Fail(kTarget, "unbounded reads: " + std::to_string(reads.count));
  if (reads.largest > 64 * 1024) fuzz_folder::Fail(kTarget, "a read of " + std::to_string(reads.largest) + " bytes");

  // The functions of the first tables, each looked up in the file's own
  // exports, as if it were the DLL that the table names.
  PeExports exports = ReadExports(read_at, dll.headers);
  for (std::size_t table = 0; table < imports.lookup_tables.size() && table < 8; ++table) {
    std::size_t count = 0;
    ForEachImportedFunction(read_at, dll.headers, imports.lookup_tables[table], [&](const ImportedFunction& function) {
      if (function.name.size() > kMaxFunctionNameBytes) fuzz_folder::Fail(kTarget, "a function name past the bound");
      if (!function.by_ordinal && function.name.find('\0') != std::string::npos)
        fuzz_folder::Fail(kTarget, "a function name holds a zero byte");
      if (exports.present) {
        ExportLookup lookup = FindExport(read_at, dll.headers, exports, function);
        if (lookup.result == ExportLookup::kForwarded) {
          // An empty or unsplittable forward is one the loader cannot follow.
          if (lookup.forward.size() > kMaxFunctionNameBytes || lookup.forward.find('\0') != std::string::npos)
            fuzz_folder::Fail(kTarget, "a forward past the bound or with a zero byte");
          std::optional<Forward> split = SplitForward(lookup.forward);
          if (split && split->dll.empty())
            fuzz_folder::Fail(kTarget, "a forward split into no DLL");
        }
      }
      return ++count < 64;
    });
  }
  return 0;
}
