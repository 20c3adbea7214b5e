/*
 * Predicts whether the loader can find and load the DLLs a launcher imports, by walking import
 * tables on disk. CheckLauncherLoads starts a queue with the launcher's imports; Locate places
 * each new name in the system, beside the launcher or nowhere, and a DLL beside the launcher has
 * its own imports queued in turn. System DLLs are not followed. Failures go into verdict.problems,
 * while verdict.notes tells what was left unchecked and what the answer rests on. LoadProblemName
 * and DescribeLoadProblem put a problem into words.
 */
#include "load_check.h"

#include <deque>
#include <set>

#include "dll_search.h"
#include "files.h"
#include "launcher_image.h"
#include "pe_image.h"

namespace {

// DLLs opened beside the launcher in one check; a real game has a few dozen.
constexpr std::size_t kMaxOpenedDlls = 256;

// Folds only A to Z, whatever the locale; other bytes stay as they are.
std::string Lower(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// The loader adds ".dll" to a name without an extension.
std::string FileNameOf(const std::string& imported) {
  return imported.find('.') == std::string::npos ? imported + ".dll" : imported;
}

// Expects a name that went through Lower. rfind from position 0 can match only at the start, so
// this is a prefix test.
bool IsApiSet(const std::string& lower) {
  return lower.rfind("api-ms-win-", 0) == 0 || lower.rfind("ext-ms-", 0) == 0;
}

// A name fit to print: bytes outside printable ASCII as \xNN.
std::string Shown(const std::string& name) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : name) {
    // char may be signed: without the cast, 0xE9 would be negative and its shift would index
    // before kDigits. With it, 0xE9 >> 4 is 14 (E) and 0xE9 & 15 is 9, which gives \xE9.
    auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, as \x5C, so that an escape in the output cannot be mistaken
    // for the same characters in a name.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += c;
    } else {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 15];
    }
  }
  return shown;
}

struct Image {
  std::string name;  // as the importer names it (the launcher: its file name)
  PeImports imports;
};

struct Found {
  enum { kSystem, kBeside, kMissing } where = kMissing;
  WideString path;
};

// Where the loader finds a DLL for a process of `machine` in `folder`:
// API sets and KnownDLLs from the system, then beside the program, then the
// system folder. PATH and the Windows folder are left out: a player's PATH
// is not the distributor's to count on.
Found Locate(const WideString& folder, const std::string& imported, std::uint16_t machine) {
  std::string lower = Lower(FileNameOf(imported));
  if (IsApiSet(lower) || IsKnownDll(lower)) return {Found::kSystem, {}};
  // A name with a path separator is not looked for beside the launcher: it can only end as a
  // system DLL or as missing.
  if (lower.find('\\') == std::string::npos && lower.find('/') == std::string::npos) {
    WideString beside = FindDllInFolder(folder, FileNameOf(imported));
    if (!beside.empty()) return {Found::kBeside, beside};
  }
  if (IsSystemDll(lower, machine)) return {Found::kSystem, {}};
  return {Found::kMissing, {}};
}

std::string Join(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

const char* LoadProblemName(LoadProblemKind kind) {
  switch (kind) {
    case LoadProblemKind::kNotFound: return "not_found";
    case LoadProblemKind::kWrongArchitecture: return "wrong_architecture";
    case LoadProblemKind::kBadImage: return "bad_image";
  }
  return "";
}

std::string DescribeLoadProblem(const LoadProblem& problem) {
  std::string who = problem.dll + ", needed by " + problem.needed_by;
  switch (problem.problem) {
    case LoadProblemKind::kNotFound:
      return who + ", is in no folder the loader searches: ship it beside the launcher";
    case LoadProblemKind::kWrongArchitecture:
      return who + ", lies beside the launcher but is built for " + problem.detail +
             ": ship the build of it for " + problem.wanted + " instead";
    case LoadProblemKind::kBadImage:
      return who + ", lies beside the launcher but the loader cannot load it (" + problem.detail +
             "): ship a good copy of it";
  }
  return who;
}

LoadVerdict CheckLauncherLoads(const WideString& launcher_path) {
  LoadVerdict verdict;
  std::size_t slash = launcher_path.find_last_of(u"\\/");
  WideString folder = slash == WideString::npos ? WideString() : launcher_path.substr(0, slash);
  // Without a separator slash is npos, and npos + 1 wraps to 0, so the whole path is taken as the
  // file name.
  std::string launcher_name = OutputText(WideView(launcher_path).substr(slash + 1));

  std::uint16_t machine = 0;
  std::deque<Image> pending;
  bool read = WithFileBytes(launcher_path, [&](const ReadAt& read_at) {
    PeRead headers = ReadPeHeaders(read_at);
    machine = headers.headers.machine;
    if (headers.problem.empty()) pending.push_back({launcher_name, ReadImports(read_at, headers.headers)});
  });
  // A read error ends the check even when the launcher was queued, since its import list may then
  // be incomplete.
  if (!read || pending.empty()) {
    verdict.notes.push_back("the launcher's imports could not be read: whether it loads is not known");
    return verdict;
  }

  std::set<std::string> seen;  // lower-case file names, each resolved once
  std::vector<std::string> delay_loaded;
  std::size_t opened = 0;
  while (!pending.empty()) {
    Image image = std::move(pending.front());
    pending.pop_front();
    if (image.imports.unreadable) {
      verdict.notes.push_back(Shown(image.name) +
                              "'s import table could not be read to its end: the DLLs it names after that "
                              "point were not checked");
    }
    // Delay-loaded names are located only for the note: a missing one is no problem. They stay out
    // of `seen`, so an ordinary import of the same DLL is still checked.
    for (const std::string& dll : image.imports.delay_loaded) {
      Found found = Locate(folder, dll, machine);
      delay_loaded.push_back(Shown(dll) + (found.where == Found::kMissing ? " (not found)" : ""));
    }
    for (const std::string& dll : image.imports.dlls) {
      // VERSION and version.dll share the key version.dll, so the second is skipped. This also
      // ends the walk when DLLs import each other, and means a problem names only the first
      // importer met.
      if (!seen.insert(Lower(FileNameOf(dll))).second) continue;
      Found found = Locate(folder, dll, machine);
      LoadProblem problem{Shown(dll), Shown(image.name), LoadProblemKind::kNotFound, {}, MachineName(machine)};
      if (found.where == Found::kSystem) continue;
      if (found.where == Found::kMissing) {
        verdict.problems.push_back(problem);
        continue;
      }
      // The 257th DLL found beside the launcher is not opened. Clearing the queue ends the outer
      // loop and break the inner one; problems found so far are kept.
      if (++opened > kMaxOpenedDlls) {
        verdict.notes.push_back("more than " + std::to_string(kMaxOpenedDlls) +
                                " DLLs beside the launcher: the rest were not checked");
        pending.clear();
        break;
      }
      bool readable = WithFileBytes(found.path, [&](const ReadAt& read_at) {
        PeRead headers = ReadPeHeaders(read_at, ImageRole::kDll);
        std::uint16_t dll_machine = headers.headers.machine;
        // Tested before the bad image case, so that a 32-bit DLL beside a 64-bit launcher is
        // reported with both architectures and not as damaged. A machine other than x86 or x64
        // counts as wrong only when the headers have a problem too.
        if (dll_machine != 0 && dll_machine != machine &&
            (dll_machine == kMachineX86 || dll_machine == kMachineX64 || !headers.problem.empty())) {
          problem.problem = LoadProblemKind::kWrongArchitecture;
          problem.detail = MachineName(dll_machine);
        } else if (!headers.problem.empty()) {
          problem.problem = LoadProblemKind::kBadImage;
          problem.detail = headers.problem;
        } else {
          pending.push_back({dll, ReadImports(read_at, headers.headers)});
          // Leaves only the lambda, past the line below that records a problem.
          return;
        }
        verdict.problems.push_back(problem);
      });
      if (!readable) {
        problem.problem = LoadProblemKind::kBadImage;
        problem.detail = "it cannot be read";
        verdict.problems.push_back(problem);
      }
    }
  }
  if (!delay_loaded.empty()) {
    verdict.notes.push_back("delay-loaded, so only needed when first used and not checked further: " +
                            Join(delay_loaded));
  }
  std::string source = SystemDllSource();
  if (!source.empty()) verdict.notes.push_back(source);
  // Notes do not count here: this can be true although some DLLs were not checked.
  verdict.loads = verdict.problems.empty();
  return verdict;
}
