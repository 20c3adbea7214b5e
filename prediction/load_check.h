// Will the launcher load: the DLLs it imports, and theirs in turn, resolved
// as the Windows loader resolves them for a process started in the
// launcher's folder, then each imported function looked up in its DLL. A
// launcher that CreateProcessW starts can still die in the loader before
// its first instruction, with 0xC0000135 (a DLL not found), 0xC000007B (a
// DLL that is not an image for the launcher's processor), 0xC0000139 (a
// function the DLL lacks) or 0xC0000138 (an ordinal it lacks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dll_search.h"
#include "system.h"
#include "text.h"

enum class LoadProblemKind {
  kNotFound,           // in no folder the loader searches
  kWrongArchitecture,  // found beside the launcher, built for another processor
  kBadImage,           // found beside the launcher, not a DLL image the loader reads
  kNotOnFreshWindows,  // in this machine's system folder, but a redistributable a fresh Windows lacks
  kMissingExport,      // the DLL lacks a function imported from it
};

struct LoadProblem {
  std::string dll;        // as the import table names it
  std::string needed_by;  // the file name of the importing image
  LoadProblemKind problem = LoadProblemKind::kNotFound;
  std::string detail;     // the found file's processor, what is wrong with it; "system" for a system DLL's export
  std::string wanted;     // the launcher's processor
  // Of a missing export: the function's name, or its ordinal.
  std::string function;
  bool by_ordinal = false;
  std::uint16_t ordinal = 0;
};

// What one check lists at most; past these it counts what it left out.
inline constexpr std::size_t kMaxListedProblems = 64;
inline constexpr std::size_t kMaxListedNotes = 32;
inline constexpr std::size_t kMaxListedDelayLoaded = 32;

struct LoadVerdict {
  bool loads = true;  // false exactly when `problems` is not empty
  bool imports_none = false;  // the launcher imports no DLL at all
  bool checked_all = true;    // false when a table was unreadable or a bound was reached
  // Each problem once, whatever number of import entries repeat it.
  std::vector<LoadProblem> problems;
  // Facts worth a word that do not stop the load: delay-loaded DLLs, a
  // launcher whose imports cannot all be read, how system DLLs were judged.
  std::vector<std::string> notes;
  std::uint64_t problems_left_out = 0;  // past kMaxListedProblems
  std::uint64_t notes_left_out = 0;     // past kMaxListedNotes
};

// The launcher file at `launcher_path` (one that starts: JudgeLauncherFile
// says so). DLLs beside it are looked up in its folder; system DLLs in the
// system folder on Windows, and in a list shipped with the checker elsewhere.
LoadVerdict CheckLauncherLoads(const WideString& launcher_path);

// The same with the check's listing of the launcher's folder, which the
// letter-case warning shares: the folder is listed once for both.
LoadVerdict CheckLauncherLoads(const WideString& launcher_path, FolderListing& listing);

// The same with the launcher open already (null: opened here); the check
// reads it through that file alone.
LoadVerdict CheckLauncherLoads(const WideString& launcher_path, FolderListing& listing, UniqueSystemFile launcher);

// For people: "x.dll, needed by zarn_launcher.exe, is in no folder the
// loader searches: ship it beside the launcher", and the like.
std::string DescribeLoadProblem(const LoadProblem& problem);

inline constexpr std::uint32_t kDllNotFound = 0xC0000135;        // STATUS_DLL_NOT_FOUND
inline constexpr std::uint32_t kInvalidImageFormat = 0xC000007B;  // STATUS_INVALID_IMAGE_FORMAT
inline constexpr std::uint32_t kEntryPointNotFound = 0xC0000139;  // STATUS_ENTRYPOINT_NOT_FOUND
inline constexpr std::uint32_t kOrdinalNotFound = 0xC0000138;     // STATUS_ORDINAL_NOT_FOUND

// The exit code Windows ends a launcher with that does not load: that of the
// first problem in the loader's order; 0 when it loads. Wine skips a DLL
// built for another processor and goes on looking, so it reports a
// wrong_architecture problem as 0xC0000135 where Windows reports 0xC000007B;
// and it binds a missing function to a stub that ends the process at its
// first call, where Windows ends it at load.
std::uint32_t LoaderExitCode(const LoadVerdict& verdict);

// For JSON: "not_found", "wrong_architecture", "bad_image",
// "not_on_fresh_windows", "missing_export".
const char* LoadProblemName(LoadProblemKind kind);
