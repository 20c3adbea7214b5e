// Launcher images judged as the loader judges them, their import tables,
// and the load check over DLL files laid out in a temporary folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "check.h"
#include "dll_search.h"
#include "launcher_image.h"
#include "load_check.h"
#include "pe_image.h"
#include "test_pe.h"

namespace {

using Section = TestSection;

// A small image: headers, two sections, and in the first section an import
// table and a delay-load table when asked.
struct Pe : TestPe {
  // A section is given as address and size in memory, then offset and size in the file. The first
  // one takes 0x1000 to 0x2000 in memory and 0x400 to 0x800 in the file; the second starts at
  // 0x2000 and, rounded up to a page, ends at 0x3000, which is why SizeOfImage is that. The file
  // is 0xA00 bytes long. The offsets in the tests below depend on this layout.
  Pe() {
    size_of_image = 0x3000;
    sections = {Section{}, Section{0x2000, 0x800, 0x800, 0x200}};
  }
};

void Put(std::string& bytes, std::size_t at, std::uint64_t value, int size) {
  PutLittle(bytes, at, value, static_cast<std::size_t>(size));
}

std::string Build(const Pe& pe) { return BuildTestPe(pe); }

// Imports of DLLs by name, no function named.
std::vector<std::pair<std::string, std::vector<std::string>>> Imports(const std::vector<std::string>& dlls) {
  std::vector<std::pair<std::string, std::vector<std::string>>> imports;
  for (const std::string& dll : dlls) imports.push_back({dll, {}});
  return imports;
}

// Acts like a read from a file: short at the end, empty past it. The test of offset is needed
// because substr throws when it starts beyond the end. The string is captured by reference, so it
// must outlive the reader.
ReadAt Reader(const std::string& bytes) {
  return [&bytes](std::uint64_t offset, std::size_t size) {
    return offset >= bytes.size() ? std::string() : bytes.substr(static_cast<std::size_t>(offset), size);
  };
}

// An image aligned to 0x200 in memory and in the file alike.
void Flat(Pe& pe) {
  pe.section_alignment = 0x200;
  pe.sections = {Section{0x400, 0x400, 0x400, 0x400}, Section{0x800, 0x200, 0x800, 0x200}};
  pe.size_of_image = 0xA00;
}

// Starts from an image that is fine and lets the caller change it, so what a case reports comes
// from its own change. The lambdas passed in must capture nothing, or they would not convert to a
// function pointer.
Pe With(void (*change)(Pe&)) {
  Pe pe;
  change(pe);
  return pe;
}

// The error codes form three groups in the table: 2 where the header offset leads to no PE header,
// 700 where the image cannot be mapped at its base address, 193 for the other refusals.
TEST(LauncherImage, JudgedAsTheLoaderJudgesIt) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t error;  // 0: it starts
    const char* says;
  };
  std::string good = Build(Pe{});
  // The file ends at 0xA00. Cut by 0x100 it still reaches into the last 512-byte sector, which is
  // accepted; cut by 0x200 it ends at 0x800, where section 2 begins, and that is "cut short". In
  // the case without a signature, the zeros after "MZ" make the header offset 0, so the signature
  // is looked for where "MZ" stands. A SizeOfImage of 0xFFFFFFFF rounds up to a page as
  // 0x100000000, one more than 32 bits can hold.
  const Case cases[] = {
      {"x86-64 program", good, 0, ""},
      {"32-bit x86 program", Build(With([](Pe& pe) { pe.machine = kMachineX86, pe.magic = 0x10B; })), 0,
       "32-bit x86"},
      {"text", "not a program\n", 193, "does not start with \"MZ\""},
      {"empty", "", 193, "an empty file"},
      {"bare MZ", "MZ", 193, "too short"},
      {"header offset past the end", Build(With([](Pe& pe) { pe.pe_offset = 0x7FFFFFF0; })), 2,
       "past the end of the file"},
      {"header offset negative", Build(With([](Pe& pe) { pe.pe_offset = 0xFFFFFFF0; })), 2, "negative"},
      {"file ends inside the PE header", good.substr(0, 0x80 + 20), 2, "past the end"},
      {"no PE signature", "MZ" + std::string(62, '\0'), 2, "no PE header at offset 0x0"},
      {"ARM64", Build(With([](Pe& pe) { pe.machine = 0xAA64; })), 193, "ARM64"},
      {"PE32 magic on x86-64", Build(With([](Pe& pe) { pe.magic = 0x10B; })), 193, "magic 0x10b"},
      {"PE32+ magic on x86", Build(With([](Pe& pe) { pe.machine = kMachineX86, pe.magic = 0x20B; })), 193,
       "magic 0x20b"},
      {"DLL", Build(With([](Pe& pe) { pe.characteristics = 0x2022; })), 193, "a DLL"},
      {"SizeOfImage 0", Build(With([](Pe& pe) { pe.size_of_image = 0; })), 193, "SizeOfImage is 0"},
      {"section past SizeOfImage", Build(With([](Pe& pe) { pe.size_of_image = 0x2000; })), 193,
       "outside the image's size"},
      {"first 1,024 bytes", good.substr(0, 1024), 193, "cut short"},
      {"cut inside a section's last sector", good.substr(0, good.size() - 0x100), 0, ""},
      {"cut a sector short", good.substr(0, good.size() - 0x200), 193, "cut short"},
      {"97 sections", Build(With([](Pe& pe) { pe.sections.resize(97, Section{0x1000, 0, 0, 0}); })), 193,
       "97 sections"},
      {"section alignment below a page, not the file's", Build(With([](Pe& pe) { pe.section_alignment = 0x100; })),
       193, "not equal to the file alignment 0x200"},
      {"section alignment 0", Build(With([](Pe& pe) { pe.section_alignment = 0; })), 193,
       "not equal to the file alignment"},
      {"section alignment not a page multiple", Build(With([](Pe& pe) { pe.section_alignment = 0x1800; })), 193,
       "not a multiple of the 4 KiB page"},
      {"file alignment above the section alignment", Build(With([](Pe& pe) { pe.file_alignment = 0x2000; })), 193,
       "larger than the section alignment"},
      // Aligned below a page, with the file alignment: mapped as the file lies.
      {"aligned to 0x200, sections in memory as in the file", Build(With([](Pe& pe) { Flat(pe); })), 0, ""},
      {"aligned to 0x200, a section elsewhere in the file", Build(With([](Pe& pe) {
         Flat(pe);
         // Section 2 follows section 1 without a gap in memory, at 0x600, but lies at 0x800 in the
         // file. With this alignment the two must be equal.
         pe.sections = {Section{0x400, 0x200, 0x400, 0x200}, Section{0x600, 0x200, 0x800, 0x200}};
       })), 193, "must lie in memory as in the file"},
      {"SizeOfImage past 4 GiB once rounded", Build(With([](Pe& pe) { pe.size_of_image = 0xFFFFFFFF; })), 193,
       "does not fit in 4 GiB"},
      {"image base not a multiple of 64 KiB", Build(With([](Pe& pe) { pe.image_base = 0x140001000; })), 193,
       "not a multiple of 64 KiB"},
      {"image base 0, no relocations", Build(With([](Pe& pe) { pe.image_base = 0; })), 700,
       "no base relocations"},
      {"image base 0, relocations", Build(With([](Pe& pe) { pe.image_base = 0, pe.relocations = true; })), 0,
       "Windows moves it elsewhere"},
      {"image past the user address space", Build(With([](Pe& pe) { pe.image_base = 0x7FFFFFFF0000; })), 700,
       "past the user address space"},
      {"image over the shared user data", Build(With([](Pe& pe) { pe.image_base = 0x7FFE0000; })), 700,
       "shared user data"},
      {"32-bit image past 2 GiB", Build(With([](Pe& pe) {
         // The image needs 0x7FFF0000 to 0x7FFF3000, and the space of an ordinary 32-bit program
         // ends at 0x7FFF0000. There are no relocations to move it by, so it cannot start.
         pe.machine = kMachineX86, pe.magic = 0x10B, pe.image_base = 0x7FFF0000, pe.characteristics = 0x0002;
       })), 700, "ends at 0x7fff0000"},
      {"32-bit image past 2 GiB, large-address aware", Build(With([](Pe& pe) {
         // The same image with bit 0x0020 set, large-address aware: the limit is higher and the
         // base is fine.
         pe.machine = kMachineX86, pe.magic = 0x10B, pe.image_base = 0x7FFF0000, pe.characteristics = 0x0022;
       })), 0, "32-bit x86"},
      {"first section over the headers", Build(With([](Pe& pe) { pe.sections[0].virtual_address = 0; })), 193,
       "overlaps the headers"},
      {"gap between sections", Build(With([](Pe& pe) {
         // Section 1 ends at 0x2000, so moving section 2 to 0x3000 leaves a page that belongs to
         // no section. SizeOfImage grows along with it, or the case would fail for lying outside
         // the image instead.
         pe.sections[1].virtual_address = 0x3000, pe.size_of_image = 0x4000;
       })), 193, "without gaps"},
      {"sections overlapping", Build(With([](Pe& pe) { pe.sections[0].virtual_size = 0x1001; })), 193,
       "not at 0x3000 where section 1 ends"},
      {"section on a page, not on the section alignment", Build(With([](Pe& pe) { pe.section_alignment = 0x2000; })),
       193, "not a multiple of the section alignment 0x2000"},
      {"an empty section takes no room", Build(With([](Pe& pe) { pe.sections.push_back(Section{0, 0, 0, 0}); })), 0,
       ""},
      // A section without raw bytes (the file ends at 0x800): the loader
      // reads the sector its raw-data pointer falls in, none when the
      // pointer is on a sector boundary.
      {"no raw bytes, pointer inside the file, off a sector", Build(With([](Pe& pe) {
         // 0x7FF falls in the sector from 0x600 to 0x800, which the file still has.
         pe.sections[1].raw_size = 0, pe.sections[1].raw_offset = 0x7FF;
       })), 0, ""},
      {"no raw bytes, pointer at the end, on a sector", Build(With([](Pe& pe) { pe.sections[1].raw_size = 0; })), 0,
       ""},
      {"no raw bytes, pointer past the end, on a sector", Build(With([](Pe& pe) {
         pe.sections[1].raw_size = 0, pe.sections[1].raw_offset = 0x10000;
       })), 0, ""},
      {"no raw bytes, pointer at the end, off a sector", Build(With([](Pe& pe) {
         // One byte further than a boundary: the pointer falls in the sector that starts at 0x800,
         // just where the file ends, so there is nothing to read.
         pe.sections[1].raw_size = 0, pe.sections[1].raw_offset = 0x801;
       })), 193, "section 2 holds no bytes of the file, but its raw-data pointer 0x801 lies past the end"},
      {"no raw bytes, pointer past the end, off a sector", Build(With([](Pe& pe) {
         pe.sections[1].raw_size = 0, pe.sections[1].raw_offset = 0x10001;
       })), 193, "(2048 bytes) and off a 512-byte boundary"},
      {"no raw bytes, pointer 0xFFFFFFFF", Build(With([](Pe& pe) {
         pe.sections[1].raw_size = 0, pe.sections[1].raw_offset = 0xFFFFFFFF;
       })), 193, "pointer 0xffffffff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageVerdict verdict = JudgeImage(Reader(c.bytes));
    EXPECT_EQ(verdict.starts, c.error == 0);
    EXPECT_EQ(verdict.error, c.error);
    // An image that starts may carry a note, one that does not has a problem. An empty says
    // matches any text, so those rows check the verdict and the code alone.
    std::string said = verdict.starts ? verdict.note : verdict.problem;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

// Real images nobody here wrote, as Debian ships them for Windows: Wine's
// own programs and DLLs, the mingw-w64 runtime DLLs and Debian's Windows
// build of zlib. Windows loads each of them, so the image rules, stricter
// than Wine's where Windows is, must refuse none.
TEST(LauncherImage, RealImagesFromDebianMap) {
  const char* folders[] = {"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", "/usr/x86_64-w64-mingw32/lib",
                           "/usr/i686-w64-mingw32/lib", "/usr/lib/gcc/x86_64-w64-mingw32/12-win32",
                           "/usr/lib/gcc/x86_64-w64-mingw32/12-posix", "/usr/lib/gcc/i686-w64-mingw32/12-win32"};
  std::size_t images = 0;
  for (const char* folder : folders) {
    std::error_code error;
    // With the error_code argument a folder that is not installed gives an empty range instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      // Import libraries (.a) lie beside the images.
      if (!entry.is_regular_file() || entry.path().extension() == ".a") continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::string bytes(static_cast<std::size_t>(entry.file_size()), '\0');
      file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (bytes.compare(0, 2, "MZ") != 0) continue;
      ++images;
      // Read in the role of a DLL, since most of what these folders hold would be refused as a
      // program for being a DLL. Problem and note are joined so that either one fails the check.
      PeRead read = ReadPeHeaders(Reader(bytes), ImageRole::kDll);
      EXPECT_EQ(read.problem + read.note, "") << entry.path();
    }
  }
  // With no image found the loop has checked nothing, and a pass would hide that; the test is
  // reported as skipped.
  if (images == 0) GTEST_SKIP() << "no Windows images of Debian's wine64 or mingw-w64 packages are installed";
  RecordProperty("images", static_cast<int>(images));
}

TEST(Imports, NamesInOrderWithDelayLoadedApart) {
  Pe pe;
  pe.imports = {{"KERNEL32.dll", {}}, {"zarnhere.dll", {}}, {"api-ms-win-crt-runtime-l1-1-0.dll", {}}};
  pe.delay_loaded = {"zarnlater.dll"};
  std::string bytes = Build(pe);
  PeRead read = ReadPeHeaders(Reader(bytes));
  // ReadImports works from the headers just read, so a failed read has to stop the test here.
  ASSERT_EQ(read.problem, "");
  PeImports imports = ReadImports(Reader(bytes), read.headers);
  EXPECT_EQ(imports.dlls, (std::vector<std::string>{"KERNEL32.dll", "zarnhere.dll", "api-ms-win-crt-runtime-l1-1-0.dll"}));
  EXPECT_EQ(imports.delay_loaded, pe.delay_loaded);
  EXPECT_FALSE(imports.unreadable);
}

TEST(Imports, HostileTablesStopWithinBounds) {
  struct Case {
    const char* what;
    void (*change)(std::string& bytes, std::size_t directories);
    std::size_t dlls;  // names read before the table stopped
  };
  // d is the file offset of the data directories; the import table's entry is the second, 8 bytes
  // on. An import entry has 20 bytes, with the address of the DLL name at 12 and that of the
  // function table at 16. The first table lies at 0x400 in the file, so 0x400 + 12 is the first
  // DLL's name. Address 0x1100 is file offset 0x500; address 0x1800 lies past the section's file
  // bytes, which end at 0x1400 in memory, but still inside the section.
  const Case cases[] = {
      {"table outside the image", [](std::string& b, std::size_t d) { Put(b, d + 8, 0x7FFFFFF0, 4); }, 0},
      // Zeros past the first section's bytes end the table, as in memory.
      {"table in the section's zero fill", [](std::string& b, std::size_t d) { Put(b, d + 8, 0x1800, 4); }, 0},
      {"name outside the image", [](std::string& b, std::size_t) { Put(b, 0x400 + 12, 0x7FFFFFF0, 4); }, 0},
      {"name without an end", [](std::string& b, std::size_t) {
         Put(b, 0x400 + 12, 0x1100, 4);
         b.replace(0x500, 0x300, std::string(0x300, 'a'));
       }, 0},
      {"a table of 5,000 entries",
       [](std::string& b, std::size_t d) {
         // Every entry names the same DLL: the table is read only so far.
         for (std::size_t i = 0; i < 5000; ++i) {
           // 0x2000 in the file is the start of the third section. The function table address
           // 0x1F00 points into the zero fill of section 1, so each entry lists no function.
           Put(b, 0x2000 + 20 * i + 12, 0x1100, 4);
           Put(b, 0x2000 + 20 * i + 16, 0x1F00, 4);
         }
         // Written low byte first, the number gives the five letters, and the sixth byte is the
         // NUL that ends the name.
         Put(b, 0x500, 0x6C6C642E61, 6);  // "a.dll"
         Put(b, d + 8, 0x3000, 4);
       },
       1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pe pe;
    pe.imports = {{"one.dll", {}}};
    // Room for the long table: 5000 entries of 20 bytes are 100,000 bytes, and 0x19000 is 102,400.
    // The other rows leave this section alone.
    pe.sections.push_back({0x3000, 0x20000, 0x2000, 0x19000});
    pe.size_of_image = 0x30000;
    std::string bytes = Build(pe);
    // The PE header starts at 0x80; the signature and file header take 24 bytes, and in a PE32+
    // optional header the directories begin at byte 112.
    c.change(bytes, 0x80 + 24 + 112);
    PeRead read = ReadPeHeaders(Reader(bytes));
    ASSERT_EQ(read.problem, "");
    PeImports imports = ReadImports(Reader(bytes), read.headers);
    EXPECT_EQ(imports.dlls.size(), c.dlls);
    // A table that ends in zeros is complete and just has no DLLs; the others are broken or
    // stopped at the limit of 1024. The row is picked out by its label, so a new wording there has
    // to be repeated here.
    EXPECT_EQ(imports.unreadable, std::string(c.what) != "table in the section's zero fill");
  }
}

TEST(SystemDlls, ListsAreSortedLowerCaseAndKnownDllsAreSystemDlls) {
  for (std::uint16_t machine : {kMachineX64, kMachineX86}) {
    EXPECT_TRUE(InSystemDllList("kernel32.dll", machine));
    EXPECT_TRUE(InSystemDllList("winspool.drv", machine));
    EXPECT_FALSE(InSystemDllList("msvcp140.dll", machine)) << "comes with the Visual C++ runtime, not with Windows";
    EXPECT_FALSE(InSystemDllList("KERNEL32.dll", machine)) << "asked in lower case only";
    // A KnownDLL is taken from the system even if a file of that name lies beside the launcher, so
    // each must be in the list for both machines as well.
    for (const char* known : {"kernel32.dll", "user32.dll", "ntdll.dll", "ws2_32.dll", "shell32.dll"}) {
      SCOPED_TRACE(known);
      EXPECT_TRUE(IsKnownDll(known));
      EXPECT_TRUE(InSystemDllList(known, machine));
    }
  }
}

// A folder of files for the load check, removed at the end.
class LoadCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be an array that can be changed.
    // Each test gets a folder of its own.
    char name[] = "/tmp/zarn-load-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The temporary stream is closed at the end of the statement, so the file is complete before a
  // check reads it. A subfolder in the name must exist already.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
  }
  LoadVerdict Check(const Pe& launcher) {
    Write("zarn_launcher.exe", Build(launcher));
    WideString path;
    // Each byte becomes one unit. The cast to unsigned char matters where char is signed: a byte
    // of 0x80 or more would otherwise be widened as a negative number.
    for (char byte : (folder_ / "zarn_launcher.exe").string()) path.push_back(static_cast<unsigned char>(byte));
    return CheckLauncherLoads(path);
  }
  // The magic has to fit the machine, 0x10B for 32-bit and 0x20B for 64-bit, or the file would
  // count as a bad image and not as one of the wrong architecture. 0x2022 contains the DLL bit,
  // 0x2000.
  static Pe Dll(std::vector<std::string> imports, std::uint16_t machine = kMachineX64) {
    Pe pe;
    pe.machine = machine;
    pe.magic = machine == kMachineX86 ? 0x10B : 0x20B;
    pe.characteristics = 0x2022;
    pe.imports = Imports(imports);
    return pe;
  }

  std::filesystem::path folder_;
};

// Puts a problem on one line, as "missing.dll < needed_by.dll: not_found", so that a test compares
// kind, cause and order at once.
std::vector<std::string> Problems(const LoadVerdict& verdict) {
  std::vector<std::string> problems;
  for (const LoadProblem& problem : verdict.problems)
    problems.push_back(problem.dll + " < " + problem.needed_by + ": " + LoadProblemName(problem.problem));
  return problems;
}

TEST_F(LoadCheck, ResolvesBesideThenSystemAndNamesWhatIsWrong) {
  Write("zarnhere.dll", Build(Dll({"zarnnext.dll", "USER32.dll"})));
  Write("ZarnCase.DLL", Build(Dll({})));
  Write("zarn32.dll", Build(Dll({}, kMachineX86)));
  Write("zarnbad.dll", "not a DLL at all");
  Write("kernel32.dll", Build(Dll({}, kMachineX86)));  // a KnownDLL: the system's is used
  // Several names must bring no problem: ZarnCase.DLL answers to zarncase.dll, the api-ms and
  // ext-ms names stand for API sets and not for files, and "zarnhere" is found without its
  // extension. The last name has a path in it, and the zarnhere.dll beside the launcher does not
  // satisfy that.
  Pe launcher;
  launcher.imports = Imports({"KERNEL32.dll", "zarnmissing.dll", "zarnhere.dll", "zarncase.dll", "zarn32.dll",
                      "zarnbad.dll", "api-ms-win-crt-runtime-l1-1-0.dll", "ext-ms-win-ntuser-window-l1-1-0.dll",
                      "msvcp140.dll", "zarnhere", "..\\game\\zarnhere.dll"});
  // Delay-loaded DLLs are looked for when first used, so a missing one does not stop the launcher:
  // it is expected among the notes, not the problems.
  launcher.delay_loaded = {"zarnlater.dll"};
  LoadVerdict verdict = Check(launcher);
  EXPECT_FALSE(verdict.loads);
  // In the loader's order: depth first, each table in its order.
  EXPECT_EQ(Problems(verdict), (std::vector<std::string>{
                                   "zarnmissing.dll < zarn_launcher.exe: not_found",
                                   "zarnnext.dll < zarnhere.dll: not_found",
                                   "zarn32.dll < zarn_launcher.exe: wrong_architecture",
                                   "zarnbad.dll < zarn_launcher.exe: bad_image",
                                   "msvcp140.dll < zarn_launcher.exe: not_found",
                                   // Shown as bytes from a file are: a backslash doubled.
                                   "..\\\\game\\\\zarnhere.dll < zarn_launcher.exe: not_found",
                               }));
  EXPECT_EQ(LoaderExitCode(verdict), 0xC0000135u);
  EXPECT_EQ(DescribeLoadProblem(verdict.problems[0]),
            "zarnmissing.dll, needed by zarn_launcher.exe, is in no folder the loader searches: ship it "
            "beside the launcher");
  EXPECT_EQ(DescribeLoadProblem(verdict.problems[2]),
            "zarn32.dll, needed by zarn_launcher.exe, lies beside the launcher but is built for 32-bit x86: "
            "ship the build of it for x86-64 instead");
  std::string notes;
  for (const std::string& note : verdict.notes) notes += note + "\n";
  EXPECT_NE(notes.find("delay-loaded"), std::string::npos) << notes;
  EXPECT_NE(notes.find("zarnlater.dll (not found)"), std::string::npos) << notes;
  EXPECT_NE(notes.find("checker's list"), std::string::npos) << notes;
}

// Found as Windows finds names, from one listing of the folder: the folder
// itself may stand in another letter case than the starter names it; an
// exact name wins, else the first in byte order, and a folder never counts.
TEST_F(LoadCheck, DllsAreFoundIgnoringLetterCaseFromOneListing) {
  std::filesystem::create_directory(folder_ / "Game");
  // This folder has exactly the name asked for and must be passed over. Of the two files left, "Z"
  // (0x5A) comes before "z" (0x7A), so the 64-bit one is taken; the other is 32-bit and would show
  // up as a wrong architecture.
  std::filesystem::create_directory(folder_ / "Game" / "zarnpick.dll");
  Write("Game/ZARNPICK.dll", Build(Dll({})));
  Write("Game/zarnpick.DLL", Build(Dll({}, kMachineX86)));
  // In byte order this 32-bit file comes before zarnexact.dll, as "D" is less than "d", so a pass
  // proves that the exact name is preferred.
  Write("Game/zarnexact.DLL", Build(Dll({}, kMachineX86)));
  Write("Game/zarnexact.dll", Build(Dll({})));
  Write("Game/ZarnOther.Dll", Build(Dll({})));
  for (int i = 0; i < 2000; ++i) Write("Game/other-" + std::to_string(i) + ".dat", "");
  Pe launcher;
  launcher.imports = Imports({"zarnpick.dll", "zarnexact.dll", "ZARNOTHER.DLL", "zarnnone.dll"});
  Write("Game/zarn_launcher.exe", Build(launcher));
  WideString path;
  for (char byte : (folder_ / "game" / "zarn_launcher.exe").string()) path.push_back(static_cast<unsigned char>(byte));
  // The path says "game" where the folder is "Game". A wrong choice for any of the first three
  // names would add a line here.
  EXPECT_EQ(Problems(CheckLauncherLoads(path)), (std::vector<std::string>{"zarnnone.dll < zarn_launcher.exe: not_found"}));
}

TEST_F(LoadCheck, A32BitLauncherWantsItsOwnKind) {
  Write("zarnhere.dll", Build(Dll({}, kMachineX86)));
  Write("zarn64.dll", Build(Dll({})));
  Pe launcher = Dll({"zarnhere.dll", "zarn64.dll", "kernel32.dll"}, kMachineX86);
  // Dll marks the image as a DLL; this value leaves out bit 0x2000 and makes it a program again.
  launcher.characteristics = 0x0102;
  LoadVerdict verdict = Check(launcher);
  EXPECT_EQ(Problems(verdict), (std::vector<std::string>{"zarn64.dll < zarn_launcher.exe: wrong_architecture"}));
  EXPECT_EQ(LoaderExitCode(verdict), 0xC000007Bu);
}

TEST_F(LoadCheck, CyclesAndLongChainsEnd) {
  // a -> b -> a, and a chain of 300 DLLs each importing the next.
  Write("a.dll", Build(Dll({"b.dll"})));
  Write("b.dll", Build(Dll({"a.dll", "c0.dll"})));
  // c299.dll imports c300.dll, which does not exist. The check gives up before it gets that far,
  // so the missing file is not reported.
  for (int i = 0; i < 300; ++i)
    Write("c" + std::to_string(i) + ".dll", Build(Dll({"c" + std::to_string(i + 1) + ".dll"})));
  Pe launcher;
  launcher.imports = Imports({"a.dll"});
  LoadVerdict verdict = Check(launcher);
  // The combination tested here, loads without checked_all, is what the text report words as "not
  // known".
  EXPECT_TRUE(verdict.loads) << "the rest of the chain is not checked";
  EXPECT_FALSE(verdict.checked_all);
  std::string notes;
  for (const std::string& note : verdict.notes) notes += note + "\n";
  EXPECT_NE(notes.find("more than 256 DLLs"), std::string::npos) << notes;
}

TEST_F(LoadCheck, ALauncherWithoutImportsLoads) {
  // No imports means nothing to search for: the check is complete, and the exit code of a launcher
  // that loads is 0.
  LoadVerdict verdict = Check(Pe{});
  EXPECT_TRUE(verdict.loads);
  EXPECT_TRUE(verdict.problems.empty());
  EXPECT_TRUE(verdict.checked_all);
  EXPECT_EQ(LoaderExitCode(verdict), 0u);
}

// The letter-case warning and the load check read one listing of the
// launcher's folder: only names equal but for letter case are variants (one
// of the same length in another spelling is not), and asked about another
// folder the listing lists that one.
TEST_F(LoadCheck, OneListingAnswersEachNameAndFolderApart) {
  // The near misses are one of the same length with another last letter, one a letter shorter and
  // one that is longer. The spellings can lie side by side only on a file system that tells letter
  // case apart.
  for (const char* name : {"zarn_launcher.exe", "ZARN_LAUNCHER.EXE", "Zarn_Launcher.exe", "zarn_launcher.exf",
                           "zarn_launcher.ex", "zarn_launcher.exe.dll", "zarnpick.dll", "ZARNPICK.DLL"})
    Write(name, Build(Dll({})));
  std::filesystem::create_directory(folder_ / "ZarnPick.dll");
  std::filesystem::create_directory(folder_ / "other");
  Write("other/ZarnPick.DLL", Build(Dll({})));
  auto wide = [](const std::filesystem::path& path) {
    WideString units;
    for (char byte : path.string()) units.push_back(static_cast<unsigned char>(byte));
    return units;
  };
  // Keeps the low byte of each unit, which is enough for the ASCII names used here.
  auto narrow = [](const List<WideString>& names) {
    std::vector<std::string> bytes;
    for (const WideString& name : names) bytes.emplace_back(name.begin(), name.end());
    return bytes;
  };
  // One listing serves the calls below, and their order is part of the test: first two names in
  // one folder, then another folder, then back to the first.
  FolderListing listing;
  EXPECT_EQ(narrow(NamesIgnoringCase(listing, wide(folder_), u"zarn_launcher.exe")),
            (std::vector<std::string>{"ZARN_LAUNCHER.EXE", "Zarn_Launcher.exe", "zarn_launcher.exe"}));
  EXPECT_EQ(narrow(NamesIgnoringCase(listing, wide(folder_), u"zarnpick.dll")),
            (std::vector<std::string>{"ZARNPICK.DLL", "ZarnPick.dll", "zarnpick.dll"}))
      << "a folder is a variant of the name too";
  // The exact name belongs to a folder, so it is no DLL. Among the files, ZARNPICK.DLL comes first
  // in byte order.
  EXPECT_EQ(FindDllInFolder(listing, wide(folder_), "ZarnPick.dll"), wide(folder_ / "ZARNPICK.DLL"))
      << "no exact file: the first file in byte order, the folder skipped";
  EXPECT_EQ(FindDllInFolder(listing, wide(folder_), "zarnpick.dll"), wide(folder_ / "zarnpick.dll"));
  EXPECT_EQ(FindDllInFolder(listing, wide(folder_ / "other"), "zarnpick.dll"),
            wide(folder_ / "other" / "ZarnPick.DLL"));
  EXPECT_EQ(narrow(NamesIgnoringCase(listing, wide(folder_), u"ZARNPICK.dll")),
            (std::vector<std::string>{"ZARNPICK.DLL", "ZarnPick.dll", "zarnpick.dll"}))
      << "back to the first folder: listed again, not answered from the other's names";
}

// Each check lists the folder anew: what changed between two checks in one
// process is seen by both the warning and the load check of the second.
TEST_F(LoadCheck, EachCheckListsTheFolderAgain) {
  // There is no game_folder.txt here, so the starter falls back on the folder "game", where the
  // launcher is put.
  std::filesystem::create_directory(folder_ / "game");
  Pe launcher;
  launcher.imports = Imports({"zarnlate.dll"});
  Write("game/zarn_launcher.exe", Build(launcher));
  WideString folder;
  for (char byte : folder_.string()) folder.push_back(static_cast<unsigned char>(byte));

  Report before = CheckDistribution(folder);
  // load is optional and is dereferenced next; it has a value when a launcher is found to start.
  ASSERT_TRUE(before.load.has_value());
  EXPECT_EQ(Problems(*before.load), (std::vector<std::string>{"zarnlate.dll < zarn_launcher.exe: not_found"}));
  EXPECT_EQ(before.warnings, std::vector<std::string>{});

  // Both changes must show in the second check: the DLL turns the failed load into a good one, and
  // the second spelling of the launcher brings the warning. Names left over from the first check
  // would hide both.
  Write("game/ZarnLate.dll", Build(Dll({})));
  Write("game/ZARN_LAUNCHER.exe", Build(launcher));
  Report after = CheckDistribution(folder);
  ASSERT_TRUE(after.load.has_value());
  EXPECT_TRUE(after.load->loads) << Problems(*after.load).size();
  EXPECT_EQ(after.warnings, (std::vector<std::string>{
                                "ZARN_LAUNCHER.exe and zarn_launcher.exe differ only in letter case: Windows holds "
                                "only one of them, and which one depends on how the folder is copied there; the "
                                "check takes zarn_launcher.exe, as Wine does"}));
}

// The files of the DLLs beside the launcher stay open until their functions
// are bound; a process that runs out of descriptors lets them go and opens
// each again when needed, and the check's verdict is the same.
TEST_F(LoadCheck, RunningOutOfDescriptorsChangesNoVerdict) {
  Pe launcher;
  // The DLLs import nothing and are in order, so the one problem to expect is zarnnone.dll, which
  // is looked for last, after the descriptors have run short.
  for (int i = 0; i < 24; ++i) {
    launcher.imports.push_back({"zarnheld" + std::to_string(i) + ".dll", {}});
    Write(launcher.imports.back().first, Build(Dll({})));
  }
  launcher.imports.push_back({"zarnnone.dll", {}});
  int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);  // the lowest descriptor free now
  ASSERT_GE(probe, 0);
  close(probe);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  // The limit is one more than the highest descriptor allowed, so eight can be open from probe
  // upwards, fewer than the 24 DLL files. Only the soft limit is lowered, since a process may
  // raise that again without special rights.
  low.rlim_cur = static_cast<rlim_t>(probe) + 8;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  LoadVerdict verdict = Check(launcher);
  // The limit holds for the whole process, so it is put back before anything is compared and
  // before other tests run. A DLL that could not be opened for want of a descriptor would appear
  // below as one more problem.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(Problems(verdict), (std::vector<std::string>{"zarnnone.dll < zarn_launcher.exe: not_found"}));
}

}  // namespace
