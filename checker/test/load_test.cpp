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
#include "test_pe.h"

namespace {

// An image with one section that holds its tables (tests/pe/test_pe.h).
using Image = TestPe;

// All tests here get their file bytes through this one call, whether the image goes to disk
// through Write or stays in memory behind a read_at.
std::string Build(const Image& image) { return BuildTestPe(image); }

// Each pair is a DLL name and the functions taken from it, an entry starting with # asking by
// ordinal. A DLL may be listed twice to get two import tables, as one case below does.
Image Launcher(std::vector<std::pair<std::string, std::vector<std::string>>> imports) {
  Image image;
  image.imports = std::move(imports);
  return image;
}

// A function's place in `exports` is its slot, and its ordinal is that place plus the export base.
// An empty string leaves its slot unused, and "ZarnOne=zarnreal.ZarnReal" makes the slot a
// forward. Tests that leave the base alone count from 1: of two exports the second is #2, while #0
// and #3 are missing.
Image Dll(std::vector<std::string> exports, std::vector<std::pair<std::string, std::vector<std::string>>> imports = {}) {
  Image image;
  image.characteristics = 0x2022;
  image.exports = std::move(exports);
  image.imports = std::move(imports);
  return image;
}

// Gives every test a folder of its own that stands for the game's install folder. A test first
// writes the DLLs that should lie beside the launcher, then calls Check, which adds the launcher
// and runs the real check on the files.
class BindCheck : public ::testing::Test {
 protected:
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer, and the folder's final
  // name is known only afterwards. That is why folder_ is set after the call and not from the
  // template.
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "zarn-exports-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder_ = name;
  }
  // Removes the folder with whatever the test wrote. Test bodies also call it, paired with SetUp,
  // to start a case in an empty folder.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
  // before a following Check opens the file. Binary mode keeps them unchanged, and an existing
  // file of that name is replaced.
  void Write(const std::string& name, const Image& image) {
    std::ofstream(folder_ / name, std::ios::binary) << Build(image);
  }
  // Write the DLLs before calling this, since the check reads the folder as it stands at that
  // moment. The launcher's file name is fixed, so a second call replaces the first launcher, and
  // the expected texts can name zarn_launcher.exe.
  LoadVerdict Check(const Image& launcher) {
    Write("zarn_launcher.exe", launcher);
    WideString path;
    // Widens byte by byte. The cast through unsigned char keeps a byte above 0x7F from being
    // sign-extended into a wrong, huge or negative element.
    for (char byte : (folder_ / "zarn_launcher.exe").string()) path.push_back(static_cast<unsigned char>(byte));
    return CheckLauncherLoads(path);
  }

  std::filesystem::path folder_;
};

// "dll < needed_by: problem", with the function or ordinal of a missing export.
std::vector<std::string> Problems(const LoadVerdict& verdict) {
  // Keeps the verdict's order, so that comparing the whole vector also tests which problem is
  // reported first and that none is repeated.
  std::vector<std::string> problems;
  for (const LoadProblem& problem : verdict.problems) {
    std::string what = problem.dll + " < " + problem.needed_by + ": " + LoadProblemName(problem.problem);
    // Other kinds concern the DLL as a whole, so for them the text ends after the kind:
    // "zarnmissing.dll < zarn_launcher.exe: not_found".
    if (problem.problem == LoadProblemKind::kMissingExport)
      what += problem.by_ordinal ? " #" + std::to_string(problem.ordinal) : " " + problem.function;
    problems.push_back(what);
  }
  return problems;
}

// One string makes it easy to search for a phrase whichever note holds it. The line ends added
// here count in the size limits tested further down.
std::string Notes(const LoadVerdict& verdict) {
  std::string notes;
  for (const std::string& note : verdict.notes) notes += note + "\n";
  return notes;
}

TEST(Exports, LookedUpAsTheLoaderDoes) {
  Image dll = Dll({"ZarnOne", "ZarnTwo", "", "ZarnFour", "zarnfive", "ZarnSix=zarnother.ZarnSeven"});
  // Six slots from base 10 give the ordinals 10 to 15: #10 is ZarnOne, #12 the empty slot, #14
  // zarnfive and #15 the forward. A base other than 1 shows up a lookup that takes the ordinal
  // itself as the index.
  dll.export_base = 10;
  std::string bytes = Build(dll);
  // Stands in for reading a file: a read that runs over the end comes back short, and one that
  // starts past it comes back empty. The offset is tested first because substr throws when it
  // starts beyond the string. The lambda holds `bytes` by reference, so the string must outlive
  // it.
  auto read_at = [&bytes](std::uint64_t offset, std::size_t size) {
    return offset >= bytes.size() ? std::string() : bytes.substr(static_cast<std::size_t>(offset), size);
  };
  // The headers are needed by both calls that follow, so the test stops here if they could not be
  // read. An empty problem text means success.
  PeRead read = ReadPeHeaders(read_at, ImageRole::kDll);
  ASSERT_EQ(read.problem, "");
  // Read once and passed to each lookup below, together with the same read_at and headers.
  PeExports exports = ReadExports(read_at, read.headers);
  struct Case {
    const char* function;
    ExportLookup::Result result;
  };
  // ZarnOn and ZarnOnee differ from ZarnOne by one letter at the end, which catches a comparison
  // that stops at the shorter name. #9 and #16 lie just outside the range: 9 is one below the
  // base, and 16 is 10 plus the six slots.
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
    // For the empty name the first character is the terminating zero, so that case goes down the
    // by-name branch and tests that an empty name matches nothing, the unnamed slot included.
    if (c.function[0] == '#') {
      function.by_ordinal = true;
      function.ordinal = static_cast<std::uint16_t>(std::stoul(c.function + 1));
    } else {
      function.name = c.function;
    }
    // A hint is a position in the name table, not a slot. The table holds five names, so 0, 1 and
    // 3 point at some name, 5 is just past the end and 200 far past it. The result must be the
    // same for all of them.
    for (std::uint16_t hint : {0, 1, 3, 5, 200}) {  // a wrong hint only costs a search
      function.hint = hint;
      ExportLookup lookup = FindExport(read_at, read.headers, exports, function);
      EXPECT_EQ(lookup.result, c.result) << "hint " << hint;
      // The forward comes back as the text stored in the DLL. Taking it apart is SplitForward's
      // work, tested below.
      if (c.result == ExportLookup::kForwarded) EXPECT_EQ(lookup.forward, "zarnother.ZarnSeven");
    }
  }
}

// A name table out of order: the loader probes the middle of [0, count - 1]
// and halves that range, so it finds some names and misses others; the
// check must find exactly those. In table order: B A C E D.
TEST(Exports, AnUnsortedNameTableFindsWhatTheLoadersSearchFinds) {
  Image dll = Dll({"B", "A", "C", "E", "D"});
  // Keeps the names in the order given above, so a name's place in that list is also the hint that
  // points at it.
  dll.sorted_names = false;
  std::string bytes = Build(dll);
  auto read_at = [&bytes](std::uint64_t offset, std::size_t size) {
    return offset >= bytes.size() ? std::string() : bytes.substr(static_cast<std::size_t>(offset), size);
  };
  PeRead read = ReadPeHeaders(read_at, ImageRole::kDll);
  ASSERT_EQ(read.problem, "");
  PeExports exports = ReadExports(read_at, read.headers);
  struct Case {
    const char* name;
    std::uint16_t position;
    bool found;  // by the search alone, the hint pointing elsewhere
  };
  // Worked through for five names: the first probe is (0 + 4) / 2 = 2, which is C. A and B sort
  // before it, leaving [0, 1] and a probe at 0, B; A sorts before B, so the range is empty and A
  // is missed. D and E leave [3, 4] and a probe at 3, E; D sorts before E and is missed although
  // it lies at 4.
  const Case cases[] = {
      {"A", 1, false},  // probes C, then B: gone
      {"B", 0, true},   // probes C, then B
      {"C", 2, true},   // the first probe
      {"D", 4, false},  // probes C, then E: gone
      {"E", 3, true},   // probes C, then E
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImportedFunction function;
    function.name = c.name;
    // Far past the five names, so the hint cannot match and the result comes from the search
    // alone.
    function.hint = 200;
    EXPECT_EQ(FindExport(read_at, read.headers, exports, function).result,
              c.found ? ExportLookup::kFound : ExportLookup::kMissing);
    function.hint = c.position;  // the hint is tried first, and finds it wherever it lies
    EXPECT_EQ(FindExport(read_at, read.headers, exports, function).result, ExportLookup::kFound);
  }
}

// A DLL part without a dot gets ".dll" added, as NTDLL does; kernel.appcore has a dot already and
// is kept as it is. Both parts must be non-empty. After # there must be digits and nothing else,
// and the number must fit the 16 bits of an ordinal, which 70000 does not.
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
    // Must be fatal: the lines after it read through the optional, which is allowed only when it
    // holds a value.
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
    // 0 when the launcher loads. In the cases below, a DLL that is not found gives 0xC0000135, a
    // missing name 0xC0000139 and a missing ordinal 0xC0000138. Where a DLL and a function are
    // both missing, the code is that of the DLL, which is listed first.
    std::uint32_t exit_code;
    const char* note;  // in the notes, if not empty
  };
  // In the forward cases the problem names the DLL that forwards as the one in need, not the
  // launcher: with ZarnOne=zarnreal.ZarnGone the text is "zarnreal.dll < zarnlib.dll". DLL names
  // match in any letter case, so ZarnReal.#2 reaches zarnreal.dll and its second export,
  // ZarnOther. A circle of forwards is no problem, only a note, and the launcher still counts as
  // loading.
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
    // SetUp has already run once for this test, so each case drops the folder it finds and takes a
    // new one. Several cases use the same DLL names with other contents, and a file left over from
    // one could satisfy an import the next expects to fail. The last folder is removed by the
    // framework's own TearDown.
    TearDown();
    SetUp();
    for (const auto& [name, image] : c.beside) Write(name, image);
    LoadVerdict verdict = Check(c.launcher);
    EXPECT_EQ(Problems(verdict), c.problems);
    // Only problems stop a launcher from loading. A case with a note but no problems must still
    // load.
    EXPECT_EQ(verdict.loads, c.problems.empty());
    EXPECT_EQ(LoaderExitCode(verdict), c.exit_code);
    // An empty note in the table means that the notes are not looked at, not that there must be
    // none.
    if (*c.note != '\0') EXPECT_NE(Notes(verdict).find(c.note), std::string::npos) << Notes(verdict);
  }
}

// In a 32-bit image the import entries are 4 bytes wide instead of 8, and the flag that marks an
// ordinal sits in the top bit of that narrower entry. Mixing names and ordinals, found and
// missing, exercises both readings. With two exports #2 is ZarnTwo and #3 is one too far.
TEST_F(BindCheck, A32BitLauncherReadsItsNarrowTables) {
  Image dll = Dll({"ZarnOne", "ZarnTwo"});
  // Set on the DLL as well as on the launcher below, since a 32-bit process cannot load a 64-bit
  // DLL.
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
  // MSVCP140.dll is imported second but reported first, because DLLs that are not found come
  // before missing functions. The functions of zarnlib.dll follow in import order, the name and
  // then the ordinal.
  LoadVerdict verdict = Check(Launcher({{"zarnlib.dll", {"ZarnOne", "#4"}}, {"MSVCP140.dll", {"ZarnOther"}}}));
  // Fatal, because the checks below index the first three problems.
  ASSERT_EQ(verdict.problems.size(), 3u);
  EXPECT_EQ(DescribeLoadProblem(verdict.problems[0]),
            "MSVCP140.dll, needed by zarn_launcher.exe, is in no folder the loader searches, and a fresh Windows "
            "lacks it: ship it beside the launcher, or install the Visual C++ Redistributable with the game");
  EXPECT_EQ(DescribeLoadProblem(verdict.problems[1]),
            "zarnlib.dll has no function ZarnOne, which zarn_launcher.exe imports from it: it is another build or "
            "version of zarnlib.dll than the one zarn_launcher.exe was built with; ship that one");
  EXPECT_NE(DescribeLoadProblem(verdict.problems[2]).find("has no function with ordinal 4,"), std::string::npos);
  // Filled in by hand, as this kind speaks of a DLL that the checking machine has in its own
  // system folder. The values go by position, so a field added to LoadProblem before the last one
  // shifts them.
  LoadProblem fresh{"vcruntime140.dll", "zarn_launcher.exe", LoadProblemKind::kNotOnFreshWindows, {}, {}, {}, false, 0};
  EXPECT_EQ(DescribeLoadProblem(fresh),
            "vcruntime140.dll, needed by zarn_launcher.exe, is in this machine's system folder, but a fresh "
            "Windows 10 or 11 lacks it: it comes with the Visual C++ Redistributable; ship it beside the "
            "launcher, or install the Visual C++ Redistributable with the game");
  EXPECT_EQ(LoadProblemName(LoadProblemKind::kNotOnFreshWindows), std::string("not_on_fresh_windows"));
  // The exit code is the same as for a DLL that is nowhere: it tells what happens on a fresh
  // Windows, not on the machine that runs the check.
  EXPECT_EQ(LoaderExitCode(LoadVerdict{false, false, true, {fresh}, {}, 0, 0}), 0xC0000135u);
}

// The same note or problem once, however many entries repeat it, and the
// whole load report bounded however many there are.
TEST_F(BindCheck, RepeatsAreReportedOnceAndTheReportIsBounded) {
  // 244 characters, so that each repeat of the name in the report costs enough to be seen in the
  // size limits.
  const std::string long_name = std::string(240, 'z') + ".dll";
  {
    SCOPED_TRACE("one long name delay-loaded 1,000 times");
    Image launcher = Launcher({});
    launcher.delay_loaded = {long_name};
    launcher.delay_repeat = 1000;
    LoadVerdict verdict = Check(launcher);
    // A delay-loaded DLL is looked for only when it is first used, so a missing one is noted but
    // does not stop the start.
    EXPECT_TRUE(verdict.loads);
    std::string notes = Notes(verdict);
    // The name with " (not found)" takes 256 characters, so there is room for it once with some
    // text around it; a second mention would need at least 488 for the names alone.
    EXPECT_LT(notes.size(), 400u) << notes;
    EXPECT_NE(notes.find(long_name + " (not found)"), std::string::npos) << notes;
  }
  {
    SCOPED_TRACE("a chain of 257 DLLs, each delay-loading its own long names 1,000 times");
    TearDown();
    SetUp();
    // Each DLL imports from the next, so the check must walk the chain link by link, and 257 is
    // one more than the limit of 256. No DLL exports ZarnMissing, so each link adds one problem.
    // The launcher asks chain0.dll only for ZarnOne and adds none itself.
    for (int i = 0; i < 257; ++i) {
      Image dll = Dll({"ZarnOne"}, {{"chain" + std::to_string(i + 1) + ".dll", {"ZarnOne", "ZarnMissing"}}});
      // Two names, one that differs from DLL to DLL and one that they share, each repeated 500
      // times: 1,000 entries per DLL. The differing name defeats a report that merely drops
      // repeats, so the limit on the number of notes is needed too.
      dll.delay_loaded = {std::to_string(i) + long_name, long_name};
      dll.delay_repeat = 500;
      Write("chain" + std::to_string(i) + ".dll", dll);
    }
    LoadVerdict verdict = Check(Launcher({{"chain0.dll", {"ZarnOne"}}}));
    EXPECT_FALSE(verdict.loads);
    // Reaching the limit on DLLs must show in the verdict, or a partial check would look like a
    // full one.
    EXPECT_FALSE(verdict.checked_all);
    EXPECT_EQ(verdict.problems.size(), kMaxListedProblems);
    // What does not fit in the list is counted here, so the verdict still shows that there was
    // more.
    EXPECT_GT(verdict.problems_left_out, 0u);
    std::string notes = Notes(verdict);
    EXPECT_NE(notes.find("more than 256 DLLs beside the launcher"), std::string::npos) << notes;
    EXPECT_NE(notes.find("more delay-load entries, not listed"), std::string::npos) << notes;
    EXPECT_LE(verdict.notes.size(), kMaxListedNotes);
    // Each DLL's problem once: chainN lacks ZarnMissing, as its importer names it.
    EXPECT_EQ(Problems(verdict)[0], "chain1.dll < chain0.dll: missing_export ZarnMissing");
    // Adds up the full descriptions, which are longer than the short texts from Problems. The
    // delay-loaded names that differ between DLLs would alone come to about 63,000 bytes if each
    // were listed once, so staying under 64 KiB with the problems included depends on the limits.
    std::size_t bytes = 0;
    for (const LoadProblem& problem : verdict.problems) bytes += DescribeLoadProblem(problem).size();
    EXPECT_LT(bytes + notes.size(), 64u * 1024) << "the load section stays small";
  }
}

}  // namespace

namespace {

// Where Debian 12's Wine (a test package) keeps its own PE DLLs.
constexpr char kWineDlls[] = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";

// Names are put in lower case because the lists are asked in lower case. The folder is read in no
// particular order, so sorting makes failures appear in the same order on each run. Files of other
// kinds are kept; the caller's pattern sorts them out.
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

// Takes the extension from the last dot, so "x.dll.bak" fails, while "winspool.drv" passes.
// Capital letters, spaces and path separators are refused, since a list entry containing them
// would never equal a lower-case file name.
bool IsDllFileName(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A dot at position 0 means there is nothing before the extension, as in ".dll".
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
  // Pairs each list with the function that searches it, so that both are tested on the same names.
  const List lists[] = {
      {"System32", SystemDllList(kMachineX64), [](const std::string& name) { return InSystemDllList(name, kMachineX64); }},
      {"SysWOW64", SystemDllList(kMachineX86), [](const std::string& name) { return InSystemDllList(name, kMachineX86); }},
      {"KnownDLLs", KnownDllList(), IsKnownDll},
      {"redistributables", RedistributableList(),
       [](const std::string& name) { return RedistributableOf(name) != nullptr; }},
  };
  for (const List& list : lists) {
    SCOPED_TRACE(list.what);
    // An empty list would pass the loop below without testing anything.
    ASSERT_FALSE(list.names.empty());
    for (std::size_t i = 0; i < list.names.size(); ++i) {
      SCOPED_TRACE(std::string(list.names[i]));
      EXPECT_TRUE(IsDllFileName(list.names[i])) << "a DLL's file name, in lower case";
      // Strictly less, so that a name listed twice fails as well as one out of order.
      if (i > 0) EXPECT_LT(list.names[i - 1], list.names[i]) << "sorted, each once: the lookup is a binary search";
      // Asks for every entry, the first and the last included, where a binary search with a wrong
      // bound would miss.
      EXPECT_TRUE(list.holds(std::string(list.names[i])));
    }
  }
  EXPECT_FALSE(InSystemDllList("KERNEL32.dll", kMachineX64)) << "asked in lower case only";
  // The std::string on the right makes this compare the text and not the address of the returned
  // characters. A null result means that the DLL belongs to no redistributable.
  EXPECT_EQ(RedistributableOf("d3dx9_43.dll"), std::string("the DirectX End-User Runtime"));
  EXPECT_EQ(RedistributableOf("vcruntime140_1.dll"), std::string("the Visual C++ Redistributable"));
  EXPECT_EQ(RedistributableOf("xinput1_4.dll"), nullptr) << "Windows' own since 8";
  EXPECT_EQ(RedistributableOf("d3dcompiler_47.dll"), nullptr) << "Windows' own since 8.1";
}

// The loader takes a KnownDLL from the system and a redistributable is
// not there: the install lists must agree with both.
TEST(SystemDllList, KnownDllsAreOnAFreshWindowsAndRedistributablesAreNot) {
  // Both processors are tested because each has its own install list, while the KnownDLLs and the
  // redistributables are one list for both.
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
      // A 64-bit launcher is served from System32 and a 32-bit one from SysWOW64. So d3d8.dll
      // loads for the 32-bit launcher only, and qmgr.dll for the 64-bit one only.
      bool loads = machine == kMachineX64 ? c.system32 : c.syswow64;
      SCOPED_TRACE(std::string(c.dll) + (machine == kMachineX64 ? ", 64-bit" : ", 32-bit"));
      // The function's name does not matter: system DLLs' exports are not read on Linux, so the
      // verdict rests on the DLL being listed. The folder needs no reset between cases, as the
      // launcher is the one file in it and Check replaces it.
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
  // Guards against a folder that holds too little, where the loop below would find nothing to
  // complain about.
  ASSERT_GT(wine.size(), 300u) << kWineDlls;
  // Every redistributable Wine implements is on the list of those a fresh
  // Windows lacks: Visual C++ runtimes and the DirectX End-User Runtime's files.
  const std::regex redistributable(
      "(msvc[rp](7|8|9|1[0-4])[0-9]*(_app|_[0-9a-z_]+)?|vcruntime140.*|vcomp[0-9]*|concrt140|vccorlib.*|vcamp.*|"
      "atl(80|90|100|110)|mfc[0-9]+u?|msvcm[0-9]+|d3dx9_.*|d3dx10.*|d3dx11_.*|d3dcompiler_(3[0-9]|4[0-3])|"
      "d3dcsx_.*|xinput1_[1-3]|xaudio2_[0-7]|x3daudio.*|xapofx.*|xactengine.*)\\.dll");
  std::size_t seen = 0;
  for (const std::string& name : wine) {
    // regex_match needs the whole name to fit, so xinput1_4.dll and d3dcompiler_47.dll, which
    // Windows has itself, are passed over. This tests one direction only: a redistributable that
    // Wine does not have goes unnoticed here.
    if (name.find("_win.dll") != std::string::npos || !std::regex_match(name, redistributable)) continue;
    SCOPED_TRACE(name);
    ++seen;
    EXPECT_NE(RedistributableOf(name), nullptr);
  }
  // Without this count a pattern that matched no name would pass.
  EXPECT_GT(seen, 100u) << "the pattern finds Wine's redistributables";
}

}  // namespace
