#include "load_check.h"

#include <deque>
#include <functional>
#include <map>
#include <set>

#include "ascii.h"
#include "dll_search.h"
#include "files.h"
#include "launcher_image.h"
#include "pe_exports.h"
#include "pe_image.h"

namespace {

// The detail of a missing export from a system DLL.
constexpr char kSystemDetail[] = "system";

// DLLs opened beside the launcher in one check, and names looked up; a real
// game has a few dozen of each.
constexpr std::size_t kMaxOpenedDlls = 256;
constexpr std::size_t kMaxLookedUpDlls = 4096;

std::string Lower(const std::string& name) { return AsciiLowered<std::string>(name); }

bool IsApiSet(const std::string& lower) {
  return lower.rfind("api-ms-win-", 0) == 0 || lower.rfind("ext-ms-", 0) == 0;
}

// A name fit to print.
std::string Shown(const std::string& name) { return ShownBytes(name, name.size()); }

struct Found {
  enum { kSystem, kBeside, kMissing, kNotOnFreshWindows } where = kMissing;
  WideString path;  // beside: the file; system: the system folder's file, where the check sees one
};

// Where the loader finds a DLL for a process of `machine` in `folder`:
// API sets and KnownDLLs from the system, then beside the program, then the
// system folder. PATH and the Windows folder are left out: a player's PATH
// is not the distributor's to count on. Names are compared in lower case,
// API sets' too: Windows ignores the letter case of every one of them.
Found Locate(FolderListing& listing, const WideString& folder, const std::string& imported,
             std::uint16_t machine) {
  std::string lower = Lower(DllFileNameOf(imported));
  // A name with a path in it is not looked up: the check reads no file
  // outside the launcher's folder and the system's.
  if (lower.find_first_of("\\/:") != std::string::npos) return {Found::kMissing, {}};
  if (IsApiSet(lower)) return {Found::kSystem, {}};
  if (IsKnownDll(lower)) return {Found::kSystem, SystemDllFile(lower, machine)};
  WideString beside = FindDllInFolder(listing, folder, DllFileNameOf(imported));
  if (!beside.empty()) return {Found::kBeside, beside};
  // A redistributable in this machine's system folder is not on a
  // player's fresh Windows.
  if (IsSystemDll(lower, machine))
    return {RedistributableOf(lower) != nullptr ? Found::kNotOnFreshWindows : Found::kSystem,
            SystemDllFile(lower, machine)};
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
    case LoadProblemKind::kNotOnFreshWindows: return "not_on_fresh_windows";
    case LoadProblemKind::kMissingExport: return "missing_export";
  }
  return "";
}

std::string DescribeLoadProblem(const LoadProblem& problem) {
  std::string who = problem.dll + ", needed by " + problem.needed_by;
  const char* redistributable = RedistributableOf(Lower(DllFileNameOf(problem.dll)));
  std::string installer = redistributable != nullptr ? redistributable : "";
  switch (problem.problem) {
    case LoadProblemKind::kNotFound:
      if (!installer.empty())
        return who + ", is in no folder the loader searches, and a fresh Windows lacks it: ship it beside the "
                     "launcher, or install " + installer + " with the game";
      return who + ", is in no folder the loader searches: ship it beside the launcher";
    case LoadProblemKind::kWrongArchitecture:
      return who + ", lies beside the launcher but is built for " + problem.detail +
             ": ship the build of it for " + problem.wanted + " instead";
    case LoadProblemKind::kBadImage:
      return who + ", lies beside the launcher but the loader cannot load it (" + problem.detail +
             "): ship a good copy of it";
    case LoadProblemKind::kNotOnFreshWindows:
      return who + ", is in this machine's system folder, but a fresh Windows 10 or 11 lacks it: it comes with " +
             installer + "; ship it beside the launcher, or install " + installer + " with the game";
    case LoadProblemKind::kMissingExport: {
      std::string lacks = problem.dll + " has no function " +
                          (problem.by_ordinal ? "with ordinal " + std::to_string(problem.ordinal) : problem.function) +
                          ", which " + problem.needed_by + " imports from it: ";
      if (problem.detail == kSystemDetail)
        return lacks + "this machine's system DLL lacks it, and so may a player's Windows; build " + problem.needed_by +
               " for the Windows versions it is to run on";
      return lacks + "it is another build or version of " + problem.dll + " than the one " + problem.needed_by +
             " was built with; ship that one";
    }
  }
  return who;
}

namespace {

// Checked imported functions and bound import tables, in one check; a real
// game has a few thousand.
constexpr std::size_t kMaxBoundFunctions = 65536;
// Forwards followed from one function: real ones go one or two deep.
constexpr int kMaxForwardDepth = 8;

// Distinct spellings of DLL names in one check: each image's list of names
// is kept as pointers to these while the DLLs it names are mapped, so that
// memory does not grow with the depth of a chain.
constexpr std::size_t kMaxSpellings = 8192;

// One import table of an image, as the mapping resolved it.
struct Table {
  const std::string* dll;    // as the image names it
  const std::string* lower;  // its key in Walk::seen
  const Found* found;
  std::uint32_t lookup;      // where its functions are named
};

// An image whose imports the loader binds: the launcher, and each DLL it
// mapped from beside the launcher.
struct Bound {
  std::string name;  // as its importer names it
  WideString path;
  std::vector<Table> tables;
  // Open from its mapping to the end of the check, so that the file is
  // opened once however many images import from it; null once let go.
  UniqueSystemFile file;
};

// One check's state. The loader first maps every DLL, depth first in each
// table's order, then binds each image's imports; it stops at the first
// problem, the check goes on, to name every problem once.
struct Walk {
  WideString folder;
  std::uint16_t machine = 0;
  std::map<std::string, Found> seen;  // lower-case file names, each resolved once
  std::set<std::string> spellings;  // each DLL name as some image spells it
  std::map<std::string, std::size_t> mapped;  // those of seen mapped from beside the launcher: their image
  std::deque<Bound> images;  // a deque: binding maps more while an image's file is in use
  std::vector<std::string> delay_loaded;
  std::set<std::string> delay_seen;
  std::uint64_t delay_left_out = 0;
  std::set<std::string> problem_keys;
  std::size_t opened = 0;
  std::size_t bound = 0;
  bool stopped = false;
  bool asked_system = false;  // some DLL was looked for among the system's
  FolderListing* listing = nullptr;  // of the launcher's folder
  LoadVerdict verdict;
};

void Note(Walk& walk, const std::string& note) {
  for (const std::string& listed : walk.verdict.notes)
    if (listed == note) return;
  if (walk.verdict.notes.size() >= kMaxListedNotes) {
    ++walk.verdict.notes_left_out;
    return;
  }
  walk.verdict.notes.push_back(note);
}

// Once per DLL and function, whichever image and entry repeats it.
void Problem(Walk& walk, const LoadProblem& problem) {
  std::string key = std::string(LoadProblemName(problem.problem)) + "\n" + Lower(DllFileNameOf(problem.dll)) + "\n" +
                    (problem.by_ordinal ? "#" + std::to_string(problem.ordinal) : problem.function);
  if (walk.problem_keys.count(key) != 0) return;
  if (walk.verdict.problems.size() >= kMaxListedProblems) {
    ++walk.verdict.problems_left_out;
    return;
  }
  walk.problem_keys.insert(key);
  walk.verdict.problems.push_back(problem);
}

void MapImports(Walk& walk, std::size_t image, PeImports imports);

// The file at `path`, to be held open. Should the process run out of
// descriptors, the files held are let go (each is opened again by its path
// when needed) and the open is tried once more.
UniqueSystemFile OpenHeld(Walk& walk, const WideString& path) {
  UniqueSystemFile file = OpenFileForReading(Files(), path);
  if (file.get() != nullptr) return file;
  bool held = false;
  for (Bound& image : walk.images) {
    held = held || image.file.get() != nullptr;
    image.file = UniqueSystemFile();
  }
  return held ? OpenFileForReading(Files(), path) : std::move(file);
}

// Runs `use` over the bytes of an image: its file held open, or opened
// again. While in use the file is out of the image, so that OpenHeld does
// not let it go under `use`.
bool WithImageBytes(Bound& image, const std::function<void(const ReadAt&)>& use) {
  if (image.file.get() == nullptr) return WithFileBytes(image.path, use);
  UniqueSystemFile file = std::move(image.file);
  bool read = WithOpenFileBytes(file, use);
  image.file = std::move(file);
  return read;
}

// A DLL found beside the launcher: a problem, or mapped, and its own
// imports in turn.
void MapBeside(Walk& walk, const std::string& dll, const WideString& path, LoadProblem problem) {
  if (++walk.opened > kMaxOpenedDlls) {
    Note(walk, "more than " + std::to_string(kMaxOpenedDlls) + " DLLs beside the launcher: the rest were not checked");
    walk.stopped = true;
    walk.verdict.checked_all = false;
    return;
  }
  PeImports imports;
  bool fine = false;
  UniqueSystemFile file = OpenHeld(walk, path);
  bool readable = file.get() != nullptr && WithOpenFileBytes(file, [&](const ReadAt& read_at) {
    PeRead headers = ReadPeHeaders(read_at, ImageRole::kDll);
    std::uint16_t dll_machine = headers.headers.machine;
    if (dll_machine != 0 && dll_machine != walk.machine &&
        (dll_machine == kMachineX86 || dll_machine == kMachineX64 || !headers.problem.empty())) {
      problem.problem = LoadProblemKind::kWrongArchitecture;
      problem.detail = MachineName(dll_machine);
    } else if (!headers.problem.empty()) {
      problem.problem = LoadProblemKind::kBadImage;
      problem.detail = headers.problem;
    } else {
      imports = ReadImports(read_at, headers.headers);
      fine = true;
    }
  });
  if (!readable) {
    problem.problem = LoadProblemKind::kBadImage;
    problem.detail = "it cannot be read";
    fine = false;
  }
  if (!fine) {
    Problem(walk, problem);
    return;
  }
  walk.mapped.emplace(Lower(DllFileNameOf(dll)), walk.images.size());
  walk.images.push_back({dll, path, {}, std::move(file)});
  MapImports(walk, walk.images.size() - 1, std::move(imports));
}

// Where a DLL named by `importer` is, resolved once; a problem if it is
// nowhere, and mapped in turn if it lies beside the launcher.
const Found* Resolve(Walk& walk, const std::string& importer, const std::string& dll) {
  std::string lower = Lower(DllFileNameOf(dll));
  auto known = walk.seen.find(lower);
  if (known != walk.seen.end()) return &known->second;
  if (walk.seen.size() >= kMaxLookedUpDlls) {
    Note(walk, "more than " + std::to_string(kMaxLookedUpDlls) +
                   " DLL names in the import tables: the rest were not checked");
    walk.stopped = true;
    walk.verdict.checked_all = false;
    return nullptr;
  }
  Found found = Locate(*walk.listing, walk.folder, dll, walk.machine);
  const Found& kept = walk.seen.emplace(lower, found).first->second;
  if (found.where != Found::kBeside) walk.asked_system = true;
  LoadProblem problem{Shown(dll), Shown(importer), LoadProblemKind::kNotFound, {}, MachineName(walk.machine), {}, false, 0};
  if (found.where == Found::kMissing) Problem(walk, problem);
  if (found.where == Found::kNotOnFreshWindows) {
    problem.problem = LoadProblemKind::kNotOnFreshWindows;
    Problem(walk, problem);
  }
  if (found.where == Found::kBeside) MapBeside(walk, dll, found.path, problem);
  return &kept;
}

void MapImports(Walk& walk, std::size_t image, PeImports imports) {
  const std::string image_name = walk.images[image].name;
  if (imports.unreadable) {
    walk.verdict.checked_all = false;
    Note(walk, Shown(image_name) + "'s import table could not be read to its end: the DLLs it names after "
                                   "that point were not checked");
  }
  for (const std::string& dll : imports.delay_loaded) {
    std::string lower = Lower(DllFileNameOf(dll));
    if (walk.delay_seen.count(lower) != 0) continue;
    if (walk.delay_seen.size() >= kMaxListedDelayLoaded) {
      ++walk.delay_left_out;
      continue;
    }
    walk.delay_seen.insert(lower);
    Found found = Locate(*walk.listing, walk.folder, dll, walk.machine);
    walk.delay_loaded.push_back(Shown(dll) + (found.where == Found::kMissing ? " (not found)" : ""));
  }
  // Names as pointers to their one copy, the image's own list let go
  // before the DLLs it names are mapped.
  std::vector<std::pair<const std::string*, std::uint32_t>> names;
  for (std::size_t i = 0; i < imports.dlls.size(); ++i) {
    const std::string& dll = imports.dlls[i];
    if (walk.spellings.size() >= kMaxSpellings && walk.spellings.count(dll) == 0) {
      Note(walk, "more than " + std::to_string(kMaxSpellings) +
                     " different DLL names in the import tables: the rest were not checked");
      walk.stopped = true;
      walk.verdict.checked_all = false;
      break;
    }
    names.emplace_back(&*walk.spellings.insert(dll).first, i < imports.lookup_tables.size() ? imports.lookup_tables[i] : 0);
  }
  imports = PeImports();
  for (const auto& [dll, lookup] : names) {
    if (walk.stopped) return;
    const Found* found = Resolve(walk, image_name, *dll);
    if (found == nullptr) continue;
    const std::string* lower = &walk.seen.find(Lower(DllFileNameOf(*dll)))->first;
    walk.images[image].tables.push_back({dll, lower, found, lookup});
  }
}

// Calls `use` with the DLL `found` open and its export directory read;
// nothing when it cannot be read as a DLL. One beside the launcher is the
// image mapped from it (`lower` its key in Walk::mapped).
void WithExports(Walk& walk, const Found& found, const std::string& lower,
                 const std::function<void(const ReadAt&, const PeHeaders&, const PeExports&)>& use) {
  auto with_bytes = [&](const ReadAt& read_at) {
    PeRead headers = ReadPeHeaders(read_at, ImageRole::kDll);
    if (headers.problem.empty()) use(read_at, headers.headers, ReadExports(read_at, headers.headers));
  };
  auto mapped = walk.mapped.find(lower);
  if (found.where == Found::kBeside && mapped != walk.mapped.end())
    WithImageBytes(walk.images[mapped->second], with_bytes);
  else
    WithFileBytes(found.path, with_bytes);
}

bool FollowForward(Walk& walk, const std::string& dll, const std::string& forward, int depth);

// Whether the open DLL `dll` has `function`, forwards followed; false when
// it lacks it. A system DLL's forwards lead into the system's own DLLs and
// API sets, and are taken as found.
bool Has(Walk& walk, const std::string& dll, bool system, const ReadAt& read_at, const PeHeaders& headers,
         const PeExports& exports, const ImportedFunction& function, int depth) {
  ExportLookup lookup = FindExport(read_at, headers, exports, function);
  if (lookup.result == ExportLookup::kFound) return true;
  if (lookup.result == ExportLookup::kMissing) return false;
  return system || FollowForward(walk, dll, lookup.forward, depth);
}

// A function forwarded by `dll` (beside the launcher) to `forward`: the
// loader loads that DLL, mapping it and its imports, and looks the function
// up there. A problem found on the way is named as the forward's own; false
// only for a forward the loader cannot read.
bool FollowForward(Walk& walk, const std::string& dll, const std::string& forward, int depth) {
  std::optional<Forward> split = SplitForward(forward);
  if (!split) return false;
  const std::string& target = split->dll;
  const ImportedFunction& function = split->function;
  if (depth >= kMaxForwardDepth) {
    walk.verdict.checked_all = false;
    Note(walk, Shown(dll) + " forwards a function through more than " + std::to_string(kMaxForwardDepth) +
                   " DLLs: it was not followed to its end");
    return true;
  }
  const Found* found = Resolve(walk, dll, target);
  if (found == nullptr) return true;
  bool system = found->where == Found::kSystem;
  if (system) {
    Note(walk, Shown(dll) + " forwards functions to " + Shown(Lower(target)) + ", a system DLL" +
                   (found->path.empty() ? ": not checked further" : ""));
  }
  if (found->path.empty() || found->where == Found::kNotOnFreshWindows) return true;
  // Not mapped: a problem of its own already.
  std::string lower = Lower(DllFileNameOf(target));
  if (found->where == Found::kBeside && walk.mapped.count(lower) == 0) return true;
  bool has = true;
  WithExports(walk, *found, lower, [&](const ReadAt& read_at, const PeHeaders& headers, const PeExports& exports) {
    has = Has(walk, target, system, read_at, headers, exports, function, depth + 1);
  });
  if (!has) {
    Problem(walk, {Shown(target), Shown(dll), LoadProblemKind::kMissingExport, system ? kSystemDetail : "", {},
                   Shown(function.name), function.by_ordinal, function.ordinal});
  }
  return true;
}

// Binds the imports of one image: each function it imports from a DLL the
// check can read, looked up in that DLL's exports.
void BindImports(Walk& walk, std::size_t image) {
  // Binding maps forward targets, which adds images: copies, not references.
  const std::string name = walk.images[image].name;
  const std::vector<Table> tables = walk.images[image].tables;
  if (tables.empty()) return;  // nothing to bind, nothing to read
  WithImageBytes(walk.images[image], [&](const ReadAt& read_at) {
    PeRead headers = ReadPeHeaders(read_at, ImageRole::kDll);
    if (!headers.problem.empty()) return;
    for (const Table& table : tables) {
      const std::string& dll = *table.dll;
      bool beside = table.found->where == Found::kBeside;
      if (beside && walk.mapped.count(*table.lower) == 0) continue;  // not mapped: a problem of its own
      if (!beside && (table.found->where != Found::kSystem || table.found->path.empty())) continue;
      bool whole = true;
      WithExports(walk, *table.found, *table.lower, [&](const ReadAt& dll_at, const PeHeaders& dll_headers,
                                         const PeExports& exports) {
        whole = ForEachImportedFunction(read_at, headers.headers, table.lookup, [&](const ImportedFunction& function) {
          if (++walk.bound > kMaxBoundFunctions) return false;
          if (!Has(walk, dll, !beside, dll_at, dll_headers, exports, function, 0)) {
            Problem(walk, {Shown(dll), Shown(name), LoadProblemKind::kMissingExport, beside ? "" : kSystemDetail, {},
                           Shown(function.name), function.by_ordinal, function.ordinal});
          }
          return true;
        });
      });
      if (walk.bound > kMaxBoundFunctions) {
        walk.verdict.checked_all = false;
        Note(walk, "more than " + std::to_string(kMaxBoundFunctions) +
                       " imported functions: the rest were not looked up in their DLLs");
        return;
      }
      if (!whole) {
        walk.verdict.checked_all = false;
        Note(walk, Shown(name) + "'s list of the functions it imports from " + Shown(dll) +
                       " could not be read to its end: the rest were not looked up");
      }
    }
  });
}

}  // namespace

LoadVerdict CheckLauncherLoads(const WideString& launcher_path) {
  FolderListing listing;
  return CheckLauncherLoads(launcher_path, listing);
}

LoadVerdict CheckLauncherLoads(const WideString& launcher_path, FolderListing& listing) {
  return CheckLauncherLoads(launcher_path, listing, UniqueSystemFile());
}

LoadVerdict CheckLauncherLoads(const WideString& launcher_path, FolderListing& listing, UniqueSystemFile launcher) {
  Walk walk;
  walk.listing = &listing;
  std::size_t slash = launcher_path.find_last_of(u"\\/");
  walk.folder = slash == WideString::npos ? WideString() : launcher_path.substr(0, slash);
  std::string launcher_name = OutputText(WideView(launcher_path).substr(slash + 1));

  PeImports imports;
  bool fine = false;
  UniqueSystemFile file = launcher.get() != nullptr ? std::move(launcher) : OpenFileForReading(Files(), launcher_path);
  bool read = file.get() != nullptr && WithOpenFileBytes(file, [&](const ReadAt& read_at) {
    PeRead headers = ReadPeHeaders(read_at);
    walk.machine = headers.headers.machine;
    fine = headers.problem.empty();
    if (fine) imports = ReadImports(read_at, headers.headers);
  });
  if (!read || !fine) {
    Note(walk, "the launcher's imports could not be read: whether it loads is not known");
    walk.verdict.checked_all = false;
    return walk.verdict;
  }
  walk.images.push_back({launcher_name, launcher_path, {}, std::move(file)});
  MapImports(walk, 0, imports);
  // The images mapped while binding (forward targets) are bound in turn.
  for (std::size_t i = 0; i < walk.images.size() && walk.bound <= kMaxBoundFunctions; ++i) BindImports(walk, i);
  LoadVerdict& verdict = walk.verdict;
  if (!walk.delay_loaded.empty()) {
    std::string more = walk.delay_left_out == 0
                           ? std::string()
                           : "; and " + std::to_string(walk.delay_left_out) + " more delay-load entries, not listed";
    Note(walk, "delay-loaded, so only needed when first used and not checked further: " + Join(walk.delay_loaded) + more);
  }
  std::string source = SystemDllSource();
  if (!source.empty() && walk.asked_system) Note(walk, source);
  verdict.imports_none = imports.dlls.empty();
  verdict.loads = verdict.problems.empty() && verdict.problems_left_out == 0;
  return verdict;
}

std::uint32_t LoaderExitCode(const LoadVerdict& verdict) {
  if (verdict.problems.empty()) return 0;
  const LoadProblem& first = verdict.problems.front();
  switch (first.problem) {
    case LoadProblemKind::kNotFound:
    case LoadProblemKind::kNotOnFreshWindows: return kDllNotFound;
    case LoadProblemKind::kWrongArchitecture:
    case LoadProblemKind::kBadImage: return kInvalidImageFormat;
    case LoadProblemKind::kMissingExport: return first.by_ordinal ? kOrdinalNotFound : kEntryPointNotFound;
  }
  return kDllNotFound;
}
