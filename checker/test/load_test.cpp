// The load check's second half, over images laid out in a temporary folder:
// each imported function looked up in its DLL's exports as the loader looks
// it up, forwards followed; and what a check reports at most.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dll_search.h"
#include "load_check.h"
#include "pe_exports.h"
#include "pe_image.h"
#include "print.h"

namespace {

// An image with one section that holds its tables. A function is imported
// as "Name", "Name@hint" or "#ordinal"; exported as "Name", as
// "Name=other.Function" (a forward), or "" (an empty slot), its ordinal
// `base` plus its place in the list.
struct Image {
  bool dll = true;
  std::uint16_t machine = kMachineX64;
  std::vector<std::pair<std::string, std::vector<std::string>>> imports;
  std::vector<std::string> delay_loaded;
  std::size_t delay_repeat = 1;  // each delay-load entry this many times
  std::vector<std::string> exports;
  std::uint32_t base = 1;
};

void Put(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t size) {
  if (bytes.size() < at + size) bytes.resize(at + size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::size_t kRawOffset = 0x400;

std::string Build(const Image& image) {
  bool wide = image.machine == kMachineX64;
  std::size_t thunk = wide ? 8 : 4;
  std::string data(16, '\0');  // the section's bytes; offset 0 is "code"
  auto rva = [](std::size_t offset) { return static_cast<std::uint32_t>(kSectionRva + offset); };
  auto append = [&](const std::string& bytes) {
    std::size_t at = data.size();
    data += bytes;
    while (data.size() % 8 != 0) data += '\0';
    return at;
  };
  auto string = [&](const std::string& text) { return rva(append(text + '\0')); };

  // Imports: descriptors, then each DLL's lookup table.
  std::size_t descriptors = append(std::string(20 * (image.imports.size() + 1), '\0'));
  for (std::size_t i = 0; i < image.imports.size(); ++i) {
    const auto& [dll, functions] = image.imports[i];
    std::vector<std::uint64_t> entries;
    for (const std::string& function : functions) {
      if (function[0] == '#') {
        entries.push_back((wide ? 1ull << 63 : 1ull << 31) | std::stoul(function.substr(1)));
        continue;
      }
      std::size_t at = function.find('@');
      std::string hint(2, '\0');
      Put(hint, 0, at == std::string::npos ? 0 : std::stoul(function.substr(at + 1)), 2);
      entries.push_back(string(hint + function.substr(0, at)));
    }
    std::string table((entries.size() + 1) * thunk, '\0');
    for (std::size_t e = 0; e < entries.size(); ++e) Put(table, e * thunk, entries[e], thunk);
    std::uint32_t lookup = rva(append(table));
    Put(data, descriptors + 20 * i, lookup, 4);
    Put(data, descriptors + 20 * i + 12, string(dll), 4);
    Put(data, descriptors + 20 * i + 16, lookup, 4);
  }
  // Delay-load descriptors: attributes 1 (offsets), then the name.
  std::size_t entries = image.delay_loaded.size() * image.delay_repeat;
  std::size_t delay = append(std::string(32 * (entries + 1), '\0'));
  for (std::size_t i = 0; i < image.delay_loaded.size(); ++i) {
    std::uint32_t name = string(image.delay_loaded[i]);
    for (std::size_t r = 0; r < image.delay_repeat; ++r) {
      Put(data, delay + 32 * (i * image.delay_repeat + r), 1, 4);
      Put(data, delay + 32 * (i * image.delay_repeat + r) + 4, name, 4);
    }
  }
  // Exports: the directory, its three tables, then names and forwards, all
  // inside the directory's range.
  std::size_t directory = 0, directory_end = 0;
  if (!image.exports.empty()) {
    std::vector<std::pair<std::string, std::size_t>> names;  // name, place
    for (std::size_t i = 0; i < image.exports.size(); ++i) {
      std::string name = image.exports[i].substr(0, image.exports[i].find('='));
      if (!name.empty()) names.emplace_back(name, i);
    }
    std::sort(names.begin(), names.end(),
              [](const auto& a, const auto& b) { return std::strcmp(a.first.c_str(), b.first.c_str()) < 0; });
    directory = append(std::string(40, '\0'));
    std::size_t functions = append(std::string(4 * image.exports.size(), '\0'));
    std::size_t name_table = append(std::string(4 * names.size() + 4, '\0'));
    std::size_t ordinals = append(std::string(2 * names.size() + 2, '\0'));
    for (std::size_t n = 0; n < names.size(); ++n) {
      Put(data, name_table + 4 * n, string(names[n].first), 4);
      Put(data, ordinals + 2 * n, names[n].second, 2);
    }
    for (std::size_t i = 0; i < image.exports.size(); ++i) {
      std::size_t equals = image.exports[i].find('=');
      if (image.exports[i].empty()) continue;
      Put(data, functions + 4 * i, equals == std::string::npos ? rva(0) : string(image.exports[i].substr(equals + 1)),
          4);
    }
    Put(data, directory + 16, image.base, 4);
    Put(data, directory + 20, image.exports.size(), 4);
    Put(data, directory + 24, names.size(), 4);
    Put(data, directory + 28, rva(functions), 4);
    Put(data, directory + 32, rva(name_table), 4);
    Put(data, directory + 36, rva(ordinals), 4);
    directory_end = data.size();
  }
  data.resize((data.size() + 0x1FF) / 0x200 * 0x200, '\0');

  std::string bytes(kRawOffset, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  Put(bytes, 0x3C, 0x80, 4);
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  std::size_t optional_size = wide ? 0xF0 : 0xE0;
  Put(bytes, 0x84, image.machine, 2);
  Put(bytes, 0x86, 1, 2);
  Put(bytes, 0x94, optional_size, 2);
  Put(bytes, 0x96, image.dll ? 0x2022 : 0x0022, 2);
  std::size_t opt = 0x98;
  Put(bytes, opt, wide ? 0x20B : 0x10B, 2);
  Put(bytes, wide ? opt + 24 : opt + 28, wide ? 0x180000000ull : 0x10000000ull, wide ? 8 : 4);  // ImageBase
  Put(bytes, opt + 32, 0x1000, 4);
  Put(bytes, opt + 36, 0x200, 4);
  Put(bytes, opt + 56, kSectionRva + (data.size() + 0xFFF) / 0x1000 * 0x1000, 4);
  Put(bytes, opt + 60, kRawOffset, 4);
  std::size_t directories = opt + (wide ? 112 : 96);
  Put(bytes, directories - 4, 16, 4);
  if (!image.exports.empty()) {
    Put(bytes, directories, rva(directory), 4);
    Put(bytes, directories + 4, directory_end - directory, 4);
  }
  if (!image.imports.empty()) {
    Put(bytes, directories + 8, rva(descriptors), 4);
    Put(bytes, directories + 12, 20 * (image.imports.size() + 1), 4);
  }
  if (entries != 0) {
    Put(bytes, directories + 13 * 8, rva(delay), 4);
    Put(bytes, directories + 13 * 8 + 4, 32 * (entries + 1), 4);
  }
  std::size_t section = opt + optional_size;
  Put(bytes, section + 8, data.size(), 4);
  Put(bytes, section + 12, kSectionRva, 4);
  Put(bytes, section + 16, data.size(), 4);
  Put(bytes, section + 20, kRawOffset, 4);
  return bytes + data;
}

Image Launcher(std::vector<std::pair<std::string, std::vector<std::string>>> imports) {
  Image image;
  image.dll = false;
  image.imports = std::move(imports);
  return image;
}

Image Dll(std::vector<std::string> exports, std::vector<std::pair<std::string, std::vector<std::string>>> imports = {}) {
  Image image;
  image.exports = std::move(exports);
  image.imports = std::move(imports);
  return image;
}

class BindCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "zarn-exports-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  void Write(const std::string& name, const Image& image) {
    std::ofstream(folder_ / name, std::ios::binary) << Build(image);
  }
  LoadVerdict Check(const Image& launcher) {
    Write("zarn_launcher.exe", launcher);
    WideString path;
    for (char byte : (folder_ / "zarn_launcher.exe").string()) path.push_back(static_cast<unsigned char>(byte));
    return CheckLauncherLoads(path);
  }

  std::filesystem::path folder_;
};

// "dll < needed_by: problem", with the function or ordinal of a missing export.
std::vector<std::string> Problems(const LoadVerdict& verdict) {
  std::vector<std::string> problems;
  for (const LoadProblem& problem : verdict.problems) {
    std::string what = problem.dll + " < " + problem.needed_by + ": " + LoadProblemName(problem.problem);
    if (problem.problem == LoadProblemKind::kMissingExport)
      what += problem.by_ordinal ? " #" + std::to_string(problem.ordinal) : " " + problem.function;
    problems.push_back(what);
  }
  return problems;
}

std::string Notes(const LoadVerdict& verdict) {
  std::string notes;
  for (const std::string& note : verdict.notes) notes += note + "\n";
  return notes;
}

TEST(Exports, LookedUpAsTheLoaderDoes) {
  Image dll = Dll({"ZarnOne", "ZarnTwo", "", "ZarnFour", "zarnfive", "ZarnSix=zarnother.ZarnSeven"});
  dll.base = 10;
  std::string bytes = Build(dll);
  auto read_at = [&bytes](std::uint64_t offset, std::size_t size) {
    return offset >= bytes.size() ? std::string() : bytes.substr(static_cast<std::size_t>(offset), size);
  };
  PeRead read = ReadPeHeaders(read_at, ImageRole::kDll);
  ASSERT_EQ(read.problem, "");
  PeExports exports = ReadExports(read_at, read.headers);
  struct Case {
    const char* function;
    ExportLookup::Result result;
  };
  const Case cases[] = {
      {"ZarnOne", ExportLookup::kFound},    {"ZarnFour", ExportLookup::kFound},
      {"zarnfive", ExportLookup::kFound},   {"ZarnFive", ExportLookup::kMissing},  // letter case counts
      {"ZarnOn", ExportLookup::kMissing},   {"ZarnOnee", ExportLookup::kMissing},
      {"", ExportLookup::kMissing},         {"ZarnSix", ExportLookup::kForwarded},
      {"#10", ExportLookup::kFound},        {"#14", ExportLookup::kFound},
      {"#12", ExportLookup::kMissing},  // an empty slot
      {"#9", ExportLookup::kMissing},       {"#16", ExportLookup::kMissing},
      {"#15", ExportLookup::kForwarded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    ImportedFunction function;
    if (c.function[0] == '#') {
      function.by_ordinal = true;
      function.ordinal = static_cast<std::uint16_t>(std::stoul(c.function + 1));
    } else {
      function.name = c.function;
    }
    for (std::uint16_t hint : {0, 1, 3, 5, 200}) {  // a wrong hint only costs a search
      function.hint = hint;
      ExportLookup lookup = FindExport(read_at, read.headers, exports, function);
      EXPECT_EQ(lookup.result, c.result) << "hint " << hint;
      if (c.result == ExportLookup::kForwarded) EXPECT_EQ(lookup.forward, "zarnother.ZarnSeven");
    }
  }
}

TEST(Exports, ForwardsSplitAtTheirLastDot) {
  struct Case {
    const char* forward;
    bool splits;
    const char* dll;
    const char* name;
    int ordinal;  // -1: by name
  };
  const Case cases[] = {
      {"NTDLL.RtlAllocateHeap", true, "NTDLL.dll", "RtlAllocateHeap", -1},
      {"zarnother.#12", true, "zarnother.dll", "", 12},
      {"api-ms-win-core-synch-l1-2-0.Sleep", true, "api-ms-win-core-synch-l1-2-0.dll", "Sleep", -1},
      {"kernel.appcore.AppPolicyGetThreadInitializationType", true, "kernel.appcore",
       "AppPolicyGetThreadInitializationType", -1},
      {"nodot", false, "", "", -1},
      {".Name", false, "", "", -1},
      {"zarn.", false, "", "", -1},
      {"zarn.#", false, "", "", -1},
      {"zarn.#12x", false, "", "", -1},
      {"zarn.#70000", false, "", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forward);
    std::optional<Forward> split = SplitForward(c.forward);
    ASSERT_EQ(split.has_value(), c.splits);
    if (!c.splits) continue;
    const std::string& dll = split->dll;
    const ImportedFunction& function = split->function;
    EXPECT_EQ(dll, c.dll);
    EXPECT_EQ(function.by_ordinal, c.ordinal >= 0);
    if (c.ordinal >= 0) EXPECT_EQ(function.ordinal, c.ordinal);
    if (c.ordinal < 0) EXPECT_EQ(function.name, c.name);
  }
}

TEST_F(BindCheck, EveryImportedFunctionIsLookedUpInItsDll) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Image>> beside;
    Image launcher;
    std::vector<std::string> problems;
    std::uint32_t exit_code;
    const char* note;  // in the notes, if not empty
  };
  const Case cases[] = {
      {"every function there, by name and by ordinal",
       {{"zarnlib.dll", Dll({"ZarnOne", "ZarnTwo"})}},
       Launcher({{"zarnlib.dll", {"ZarnTwo", "ZarnOne@1", "#1", "#2"}}}), {}, 0, ""},
      {"a function missing, imported twice and again in a second table",
       {{"zarnlib.dll", Dll({"ZarnOne"})}},
       Launcher({{"zarnlib.dll", {"ZarnOne", "ZarnTwo", "ZarnTwo"}}, {"ZARNLIB.DLL", {"ZarnTwo"}}}),
       {"zarnlib.dll < zarn_launcher.exe: missing_export ZarnTwo"}, 0xC0000139, ""},
      {"a name in another letter case is another name",
       {{"zarnlib.dll", Dll({"ZarnOne"})}},
       Launcher({{"zarnlib.dll", {"zarnone"}}}),
       {"zarnlib.dll < zarn_launcher.exe: missing_export zarnone"}, 0xC0000139, ""},
      {"an ordinal past the table, and one below its base",
       {{"zarnlib.dll", Dll({"ZarnOne"})}},
       Launcher({{"zarnlib.dll", {"#2", "#0"}}}),
       {"zarnlib.dll < zarn_launcher.exe: missing_export #2", "zarnlib.dll < zarn_launcher.exe: missing_export #0"},
       0xC0000138, ""},
      {"a DLL without exports",
       {{"zarnlib.dll", Dll({})}},
       Launcher({{"zarnlib.dll", {"ZarnOne"}}}),
       {"zarnlib.dll < zarn_launcher.exe: missing_export ZarnOne"}, 0xC0000139, ""},
      {"a DLL's own imports are looked up too",
       {{"zarnlib.dll", Dll({"ZarnOne"}, {{"zarnbase.dll", {"ZarnBase", "#7"}}})},
        {"zarnbase.dll", Dll({"ZarnBase"})}},
       Launcher({{"zarnlib.dll", {"ZarnOne"}}}),
       {"zarnbase.dll < zarnlib.dll: missing_export #7"}, 0xC0000138, ""},
      {"a missing DLL comes first: the loader maps before it binds",
       {{"zarnlib.dll", Dll({})}},
       Launcher({{"zarnlib.dll", {"ZarnOne"}}, {"zarnmissing.dll", {"ZarnTwo"}}}),
       {"zarnmissing.dll < zarn_launcher.exe: not_found", "zarnlib.dll < zarn_launcher.exe: missing_export ZarnOne"},
       0xC0000135, ""},
      {"a forward to a DLL beside it that has the function",
       {{"zarnlib.dll", Dll({"ZarnOne=zarnreal.ZarnReal", "ZarnTwo=ZarnReal.#2"})},
        {"zarnreal.dll", Dll({"ZarnReal", "ZarnOther"})}},
       Launcher({{"zarnlib.dll", {"ZarnOne", "ZarnTwo"}}}), {}, 0, ""},
      {"a forward to a DLL beside it that lacks it",
       {{"zarnlib.dll", Dll({"ZarnOne=zarnreal.ZarnGone"})}, {"zarnreal.dll", Dll({"ZarnReal"})}},
       Launcher({{"zarnlib.dll", {"ZarnOne"}}}),
       {"zarnreal.dll < zarnlib.dll: missing_export ZarnGone"}, 0xC0000139, ""},
      {"a forward to a DLL that is nowhere",
       {{"zarnlib.dll", Dll({"ZarnOne=zarnnowhere.ZarnOne"})}},
       Launcher({{"zarnlib.dll", {"ZarnOne"}}}),
       {"zarnnowhere.dll < zarnlib.dll: not_found"}, 0xC0000135, ""},
      {"a forward's DLL is mapped with its own imports",
       {{"zarnlib.dll", Dll({"ZarnOne=zarnreal.ZarnReal"})},
        {"zarnreal.dll", Dll({"ZarnReal"}, {{"zarndeep.dll", {"ZarnDeep"}}})}},
       Launcher({{"zarnlib.dll", {"ZarnOne"}}}),
       {"zarndeep.dll < zarnreal.dll: not_found"}, 0xC0000135, ""},
      {"a forward into a system DLL is noted",
       {{"zarnlib.dll", Dll({"ZarnExit=KERNEL32.ExitProcess"})}},
       Launcher({{"zarnlib.dll", {"ZarnExit"}}}), {}, 0,
       "zarnlib.dll forwards functions to kernel32.dll, a system DLL: not checked further"},
      {"forwards in a circle end",
       {{"zarna.dll", Dll({"ZarnOne=zarnb.ZarnOne"})}, {"zarnb.dll", Dll({"ZarnOne=zarna.ZarnOne"})}},
       Launcher({{"zarna.dll", {"ZarnOne"}}}), {}, 0, "it was not followed to its end"},
      {"API sets in any letter case are the system's",
       {},
       Launcher({{"API-MS-WIN-CRT-RUNTIME-L1-1-0.dll", {"_initterm"}},
                 {"Api-Ms-Win-Core-Synch-L1-2-0.DLL", {"Sleep"}},
                 {"EXT-MS-WIN-NTUSER-WINDOW-L1-1-0.dll", {"#3"}}}),
       {}, 0, ""},
      {"system DLLs' exports are not read on Linux",
       {},
       Launcher({{"KERNEL32.dll", {"NoSuchFunction"}}}), {}, 0, "checker's list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    for (const auto& [name, image] : c.beside) Write(name, image);
    LoadVerdict verdict = Check(c.launcher);
    EXPECT_EQ(Problems(verdict), c.problems);
    EXPECT_EQ(verdict.loads, c.problems.empty());
    EXPECT_EQ(LoaderExitCode(verdict), c.exit_code);
    if (*c.note != '\0') EXPECT_NE(Notes(verdict).find(c.note), std::string::npos) << Notes(verdict);
  }
}

TEST_F(BindCheck, A32BitLauncherReadsItsNarrowTables) {
  Image dll = Dll({"ZarnOne", "ZarnTwo"});
  dll.machine = kMachineX86;
  Write("zarnlib.dll", dll);
  Image launcher = Launcher({{"zarnlib.dll", {"ZarnOne", "#2", "#3", "ZarnThree"}}});
  launcher.machine = kMachineX86;
  LoadVerdict verdict = Check(launcher);
  EXPECT_EQ(Problems(verdict), (std::vector<std::string>{"zarnlib.dll < zarn_launcher.exe: missing_export #3",
                                                         "zarnlib.dll < zarn_launcher.exe: missing_export ZarnThree"}));
}

TEST_F(BindCheck, MessagesSayWhatToShip) {
  Write("zarnlib.dll", Dll({}));
  LoadVerdict verdict = Check(Launcher({{"zarnlib.dll", {"ZarnOne", "#4"}}, {"MSVCP140.dll", {"ZarnOther"}}}));
  ASSERT_EQ(verdict.problems.size(), 3u);
  EXPECT_EQ(DescribeLoadProblem(verdict.problems[0]),
            "MSVCP140.dll, needed by zarn_launcher.exe, is in no folder the loader searches, and a fresh Windows "
            "lacks it: ship it beside the launcher, or install the Visual C++ Redistributable with the game");
  EXPECT_EQ(DescribeLoadProblem(verdict.problems[1]),
            "zarnlib.dll has no function ZarnOne, which zarn_launcher.exe imports from it: it is another build or "
            "version of zarnlib.dll than the one zarn_launcher.exe was built with; ship that one");
  EXPECT_NE(DescribeLoadProblem(verdict.problems[2]).find("has no function with ordinal 4,"), std::string::npos);
  LoadProblem fresh{"vcruntime140.dll", "zarn_launcher.exe", LoadProblemKind::kNotOnFreshWindows, {}, {}, {}, false, 0};
  EXPECT_EQ(DescribeLoadProblem(fresh),
            "vcruntime140.dll, needed by zarn_launcher.exe, is in this machine's system folder, but a fresh "
            "Windows 10 or 11 lacks it: it comes with the Visual C++ Redistributable; ship it beside the "
            "launcher, or install the Visual C++ Redistributable with the game");
  EXPECT_EQ(LoadProblemName(LoadProblemKind::kNotOnFreshWindows), std::string("not_on_fresh_windows"));
  EXPECT_EQ(LoaderExitCode(LoadVerdict{false, false, true, {fresh}, {}, 0, 0}), 0xC0000135u);
}

// The same note or problem once, however many entries repeat it, and the
// whole load report bounded however many there are.
TEST_F(BindCheck, RepeatsAreReportedOnceAndTheReportIsBounded) {
  const std::string long_name = std::string(240, 'z') + ".dll";
  {
    SCOPED_TRACE("one long name delay-loaded 1,000 times");
    Image launcher = Launcher({});
    launcher.delay_loaded = {long_name};
    launcher.delay_repeat = 1000;
    LoadVerdict verdict = Check(launcher);
    EXPECT_TRUE(verdict.loads);
    std::string notes = Notes(verdict);
    EXPECT_LT(notes.size(), 400u) << notes;
    EXPECT_NE(notes.find(long_name + " (not found)"), std::string::npos) << notes;
  }
  {
    SCOPED_TRACE("a chain of 257 DLLs, each delay-loading its own long names 1,000 times");
    TearDown();
    SetUp();
    for (int i = 0; i < 257; ++i) {
      Image dll = Dll({"ZarnOne"}, {{"chain" + std::to_string(i + 1) + ".dll", {"ZarnOne", "ZarnMissing"}}});
      dll.delay_loaded = {std::to_string(i) + long_name, long_name};
      dll.delay_repeat = 500;
      Write("chain" + std::to_string(i) + ".dll", dll);
    }
    LoadVerdict verdict = Check(Launcher({{"chain0.dll", {"ZarnOne"}}}));
    EXPECT_FALSE(verdict.loads);
    EXPECT_FALSE(verdict.checked_all);
    EXPECT_EQ(verdict.problems.size(), kMaxListedProblems);
    EXPECT_GT(verdict.problems_left_out, 0u);
    std::string notes = Notes(verdict);
    EXPECT_NE(notes.find("more than 256 DLLs beside the launcher"), std::string::npos) << notes;
    EXPECT_NE(notes.find("more delay-load entries, not listed"), std::string::npos) << notes;
    EXPECT_LE(verdict.notes.size(), kMaxListedNotes);
    // Each DLL's problem once: chainN lacks ZarnMissing, as its importer names it.
    EXPECT_EQ(Problems(verdict)[0], "chain1.dll < chain0.dll: missing_export ZarnMissing");
    std::size_t bytes = 0;
    for (const LoadProblem& problem : verdict.problems) bytes += DescribeLoadProblem(problem).size();
    EXPECT_LT(bytes + notes.size(), 64u * 1024) << "the load section stays small";
  }
}

}  // namespace

namespace {

// Where Debian 12's Wine (a test package) keeps its own PE DLLs.
constexpr char kWineDlls[] = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";

std::vector<std::string> WineDlls() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kWineDlls)) {
    std::string name = entry.path().filename().string();
    for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsDllFileName(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot);
  if (extension != ".dll" && extension != ".drv") return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
  });
}

TEST(SystemDllList, SortedLowerCaseDllFileNames) {
  struct List {
    const char* what;
    std::vector<std::string_view> names;
    std::function<bool(const std::string&)> holds;
  };
  const List lists[] = {
      {"System32", SystemDllList(kMachineX64), [](const std::string& name) { return InSystemDllList(name, kMachineX64); }},
      {"SysWOW64", SystemDllList(kMachineX86), [](const std::string& name) { return InSystemDllList(name, kMachineX86); }},
      {"KnownDLLs", KnownDllList(), IsKnownDll},
      {"redistributables", RedistributableList(),
       [](const std::string& name) { return RedistributableOf(name) != nullptr; }},
  };
  for (const List& list : lists) {
    SCOPED_TRACE(list.what);
    ASSERT_FALSE(list.names.empty());
    for (std::size_t i = 0; i < list.names.size(); ++i) {
      SCOPED_TRACE(std::string(list.names[i]));
      EXPECT_TRUE(IsDllFileName(list.names[i])) << "a DLL's file name, in lower case";
      if (i > 0) EXPECT_LT(list.names[i - 1], list.names[i]) << "sorted, each once: the lookup is a binary search";
      EXPECT_TRUE(list.holds(std::string(list.names[i])));
    }
  }
  EXPECT_FALSE(InSystemDllList("KERNEL32.dll", kMachineX64)) << "asked in lower case only";
  EXPECT_EQ(RedistributableOf("d3dx9_43.dll"), std::string("the DirectX End-User Runtime"));
  EXPECT_EQ(RedistributableOf("vcruntime140_1.dll"), std::string("the Visual C++ Redistributable"));
  EXPECT_EQ(RedistributableOf("xinput1_4.dll"), nullptr) << "Windows' own since 8";
  EXPECT_EQ(RedistributableOf("d3dcompiler_47.dll"), nullptr) << "Windows' own since 8.1";
}

// The loader takes a KnownDLL from the system and a redistributable is
// not there: the install lists must agree with both.
TEST(SystemDllList, KnownDllsAreOnAFreshWindowsAndRedistributablesAreNot) {
  for (std::uint16_t machine : {kMachineX64, kMachineX86}) {
    SCOPED_TRACE(machine == kMachineX86 ? "SysWOW64" : "System32");
    for (std::string_view name : KnownDllList()) EXPECT_TRUE(InSystemDllList(std::string(name), machine)) << name;
    for (std::string_view name : RedistributableList())
      EXPECT_FALSE(InSystemDllList(std::string(name), machine)) << name << ": a fresh Windows lacks it";
  }
}

// A launcher importing one function from each DLL, alone in its folder: it
// loads on a fresh Windows when that Windows' system folder for the
// launcher's processor holds the DLL with an export table.
TEST_F(BindCheck, ALauncherLoadsWhatAFreshWindowsSystemFolderHolds) {
  struct Case {
    const char* dll;
    bool system32;  // a 64-bit launcher loads
    bool syswow64;  // a 32-bit launcher loads
  };
  const Case cases[] = {
      // Once taken as every fresh Windows' own, from the documentation.
      {"d3d8.dll", false, true},   {"d3dim700.dll", false, true}, {"twain_32.dll", false, false},
      {"riched32.dll", false, false}, {"olepro32.dll", false, true}, {"olecli32.dll", false, true},
      {"olesvr32.dll", false, true}, {"tzres.dll", false, false},  {"umpdc.dll", false, false},
      {"iprop.dll", false, true},   {"mferror.dll", false, false}, {"p2pcollab.dll", false, false},
      {"qmgr.dll", true, false},    {"spoolss.dll", true, false},
      // Once missing, so the check asked to ship them.
      {"dmusic.dll", true, true},   {"dpnet.dll", true, true},     {"gameux.dll", true, true},
      {"msvcp60.dll", true, true},  {"msvcirt.dll", true, true},   {"d3d8thk.dll", true, true},
      {"mfmediaengine.dll", true, true}, {"qedit.dll", true, true},
      // Both, in any letter case; a driver; Windows' own XInput and compiler.
      {"KERNEL32.dll", true, true}, {"WinSpool.DRV", true, true}, {"xinput1_4.dll", true, true},
      {"d3dcompiler_47.dll", true, true},
      // Neither: the redistributables' XInput and runtime.
      {"xinput1_3.dll", false, false}, {"vcruntime140.dll", false, false},
  };
  for (const Case& c : cases) {
    for (std::uint16_t machine : {kMachineX64, kMachineX86}) {
      bool loads = machine == kMachineX64 ? c.system32 : c.syswow64;
      SCOPED_TRACE(std::string(c.dll) + (machine == kMachineX64 ? ", 64-bit" : ", 32-bit"));
      Image launcher = Launcher({{c.dll, {"ZarnProbe"}}});
      launcher.machine = machine;
      LoadVerdict verdict = Check(launcher);
      EXPECT_EQ(Problems(verdict),
                loads ? std::vector<std::string>{} : std::vector<std::string>{std::string(c.dll) + " < zarn_launcher.exe: not_found"});
      EXPECT_EQ(LoaderExitCode(verdict), loads ? 0u : 0xC0000135u);
    }
  }
}

// Wine implements the DLLs programs import from Windows, the
// redistributables included.
TEST(SystemDllList, HeldAgainstTheDllsWineImplements) {
  std::vector<std::string> wine = WineDlls();
  ASSERT_GT(wine.size(), 300u) << kWineDlls;
  // Every redistributable Wine implements is on the list of those a fresh
  // Windows lacks: Visual C++ runtimes and the DirectX End-User Runtime's files.
  const std::regex redistributable(
      "(msvc[rp](7|8|9|1[0-4])[0-9]*(_app|_[0-9a-z_]+)?|vcruntime140.*|vcomp[0-9]*|concrt140|vccorlib.*|vcamp.*|"
      "atl(80|90|100|110)|mfc[0-9]+u?|msvcm[0-9]+|d3dx9_.*|d3dx10.*|d3dx11_.*|d3dcompiler_(3[0-9]|4[0-3])|"
      "d3dcsx_.*|xinput1_[1-3]|xaudio2_[0-7]|x3daudio.*|xapofx.*|xactengine.*)\\.dll");
  std::size_t seen = 0;
  for (const std::string& name : wine) {
    if (name.find("_win.dll") != std::string::npos || !std::regex_match(name, redistributable)) continue;
    SCOPED_TRACE(name);
    ++seen;
    EXPECT_NE(RedistributableOf(name), nullptr);
  }
  EXPECT_GT(seen, 100u) << "the pattern finds Wine's redistributables";
}

}  // namespace
