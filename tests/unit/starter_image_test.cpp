// A starter never starts itself: how it knows a launcher file is a starter,
// and what the launch sequence then does with each layout a person can make.
#include "starter_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cases.h"
#include "fake_system.h"
#include "launch.h"
#include "test_pe.h"

namespace {

// The first bytes of a PE file: DOS header, signature, file header, an
// optional header of `optional_size` bytes and one 40-byte entry per section
// named (tests/pe/test_pe.h).
std::string PeHeaders(const std::vector<std::string>& sections, std::uint32_t pe_offset = 0x80,
                      std::uint32_t optional_size = 0xF0) {
  TestPe pe;
  pe.pe_offset = pe_offset;
  pe.optional_size = optional_size;
  for (const std::string& name : sections) pe.sections.push_back({0, 0, 0, 0, name});
  std::string bytes = BuildTestPe(pe);
  return bytes.substr(0, pe_offset + 24 + optional_size + 40 * sections.size());
}

const std::vector<std::string> kStarterSections = {".text", ".rdata", ".zarnst", ".rsrc"};

struct HeaderCase {
  const char* what;
  std::string headers;
  bool starter;
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.what; }

class StarterSection : public testing::TestWithParam<HeaderCase> {};

TEST_P(StarterSection, IsFoundOnlyInAWholeSectionTable) {
  EXPECT_EQ(CarriesStarterSection(GetParam().headers), GetParam().starter);
}

std::string Cut(std::string bytes, std::size_t size) { return bytes.substr(0, size); }

INSTANTIATE_TEST_SUITE_P(Headers, StarterSection, testing::Values(
  HeaderCase{"a starter", PeHeaders(kStarterSections), true},
  HeaderCase{"its section first", PeHeaders({".zarnst"}), true},
  HeaderCase{"a launcher", PeHeaders({".text", ".rdata", ".data", ".rsrc"}), false},
  HeaderCase{"no sections", PeHeaders({}), false},
  HeaderCase{"a longer name", PeHeaders({".zarnstr"}), false},
  HeaderCase{"a shorter name", PeHeaders({".zarns"}), false},
  HeaderCase{"other letter case", PeHeaders({".ZARNST"}), false},
  HeaderCase{"table cut before the entry ends", Cut(PeHeaders(kStarterSections), 0x80 + 24 + 0xF0 + 2 * 40 + 39), false},
  HeaderCase{"table cut after the entry", Cut(PeHeaders(kStarterSections), 0x80 + 24 + 0xF0 + 3 * 40), true},
  HeaderCase{"header offset past the end", PeHeaders(kStarterSections, 0x80) .replace(0x3C, 4, std::string("\xff\xff\xff\x7f", 4)), false},
  HeaderCase{"header offset at the very end", Cut(PeHeaders(kStarterSections), 0x80), false},
  HeaderCase{"header far in", PeHeaders(kStarterSections, 0xE00), true},
  HeaderCase{"a large optional header", PeHeaders(kStarterSections, 0x80, 0x800), true},
  HeaderCase{"no MZ", PeHeaders(kStarterSections).replace(0, 2, "ZM"), false},
  HeaderCase{"no PE signature", PeHeaders(kStarterSections).replace(0x80, 4, std::string("PE\0\1", 4)), false},
  HeaderCase{"text", std::string("current=game-1.3\n"), false},
  HeaderCase{"empty", std::string(), false},
  HeaderCase{"a bare MZ", std::string("MZ"), false}));

// Layouts of a distribution folder: which files hold what, and where the
// starter itself lies.
struct Layout {
  const char* what;
  std::u16string starter;                  // the starter's own path
  std::vector<std::u16string> starter_copies;  // byte copies of the starter
  std::vector<std::pair<std::u16string, std::u16string>> same_files;  // other name, file
  std::vector<std::u16string> launchers;   // real launchers
  std::u16string started;                  // the launcher that starts; empty: the missing box
  bool identity_only = false;              // the starter's own file shows no section
};

void PrintTo(const Layout& c, std::ostream* out) { *out << c.what; }

const std::u16string kDir = u"C:\\Games\\Demo";
const std::u16string kRootLauncher = kDir + u"\\zarn_launcher.exe";
const std::u16string kGameLauncher = kDir + u"\\game\\zarn_launcher.exe";

class NeverItself : public testing::TestWithParam<Layout> {};

TEST_P(NeverItself, AStarterInACandidateFolderCountsAsMissing) {
  const Layout& layout = GetParam();
  FakeSystem fake;
  fake.module_path = layout.starter;
  // The starter's own file: a starter image, or bytes that do not show it,
  // so that only its identity tells it.
  fake.files[layout.starter] = layout.identity_only ? "MZ" : PeHeaders(kStarterSections);
  for (const std::u16string& copy : layout.starter_copies) fake.files[copy] = PeHeaders(kStarterSections);
  for (const auto& [name, file] : layout.same_files) {
    fake.files[name] = fake.files[file];
    fake.same_file_as[name] = file;
  }
  for (const std::u16string& launcher : layout.launchers) fake.files[launcher] = PeHeaders({".text"});

  std::uint32_t code = RunLaunchSequence(fake.Layer());
  std::vector<std::u16string> started;
  for (const LaunchRequest& start : fake.starts) started.push_back(ToU16(start.application));
  EXPECT_EQ(fake.open_files, 0);
  if (layout.started.empty()) {
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(started, std::vector<std::u16string>{});
    EXPECT_EQ(fake.boxes, std::vector<std::u16string>{MissingLauncherBox(kDir)});
  } else {
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(started, std::vector<std::u16string>{layout.started});
    EXPECT_EQ(fake.boxes, std::vector<std::u16string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, NeverItself, testing::Values(
  Layout{"renamed to the launcher's name", kRootLauncher, {}, {}, {}, u""},
  Layout{"renamed, told by identity alone", kRootLauncher, {}, {}, {}, u"", true},
  Layout{"renamed in capitals", kDir + u"\\ZARN_LAUNCHER.EXE", {}, {{kRootLauncher, kDir + u"\\ZARN_LAUNCHER.EXE"}}, {}, u""},
  Layout{"a copy in game", kDir + u"\\start.exe", {kGameLauncher}, {}, {}, u""},
  Layout{"a copy in game and itself renamed", kRootLauncher, {kGameLauncher}, {}, {}, u""},
  Layout{"a hard link in game", kDir + u"\\start.exe", {}, {{kGameLauncher, kDir + u"\\start.exe"}}, {}, u"", true},
  Layout{"a copy in game, the launcher beside", kDir + u"\\start.exe", {kGameLauncher}, {}, {kRootLauncher}, kRootLauncher},
  Layout{"renamed, the launcher in game", kRootLauncher, {}, {}, {kGameLauncher}, kGameLauncher},
  Layout{"an ordinary distribution", kDir + u"\\start.exe", {}, {}, {kGameLauncher, kRootLauncher}, kGameLauncher}));

TEST(NeverItself, AStarterWithNoIdentityIsStillToldByItsSection) {
  FakeSystem fake;
  fake.module_path = u"";  // no own path, so no own identity
  fake.files[u".\\game\\zarn_launcher.exe"] = PeHeaders(kStarterSections);
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 1u);
  EXPECT_TRUE(fake.starts.empty());
}

TEST(NeverItself, AFileThatCannotBeReadIsLeftToTheStart) {
  FakeSystem fake;
  fake.module_path = kDir + u"\\start.exe";
  fake.files[kDir + u"\\start.exe"] = PeHeaders(kStarterSections);
  fake.files[kGameLauncher] = PeHeaders(kStarterSections);
  fake.unreadable.insert(kGameLauncher);
  fake.start_errors[kGameLauncher] = 5;
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 1u);
  EXPECT_EQ(fake.boxes, std::vector<std::u16string>{StartFailureBox(5, kGameLauncher)});
}

// Identity alone decides for a file that does not show the section: a real
// launcher is started unless its identity is surely the starter's own.
struct IdentityCase {
  const char* what;
  FileIdentity own;        // the starter's own file
  FileIdentity candidate;  // game\zarn_launcher.exe
  bool carries_section;    // the candidate is a starter build
  bool started;
};

void PrintTo(const IdentityCase& c, std::ostream* out) { *out << c.what; }

FileIdentity WithHighId(FileIdentity identity, unsigned char byte) {
  identity.id[15] = byte;
  return identity;
}

class Identity : public testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, AnUnknownOrOtherIdentityIsNeverTheStarter) {
  const IdentityCase& c = GetParam();
  FakeSystem fake;
  fake.module_path = kDir + u"\\start.exe";
  fake.files[fake.module_path] = "MZ";  // shows no section: only its identity tells it
  fake.files[kGameLauncher] = c.carries_section ? PeHeaders(kStarterSections) : PeHeaders({".text"});
  fake.identities[fake.module_path] = c.own;
  fake.identities[kGameLauncher] = c.candidate;
  std::uint32_t code = RunLaunchSequence(fake.Layer());
  std::vector<std::u16string> started;
  for (const LaunchRequest& start : fake.starts) started.push_back(ToU16(start.application));
  EXPECT_EQ(started, c.started ? std::vector<std::u16string>{kGameLauncher} : std::vector<std::u16string>{});
  EXPECT_EQ(code, c.started ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Identity, testing::Values(
  IdentityCase{"the same volume and id: a hard link", IdentityOf(7, 42), IdentityOf(7, 42), false, false},
  IdentityCase{"its own index on another volume", IdentityOf(7, 42), IdentityOf(8, 42), false, true},
  IdentityCase{"equal 64-bit index, other 128-bit id", WithHighId(IdentityOf(7, 42), 1),
               WithHighId(IdentityOf(7, 42), 2), false, true},
  IdentityCase{"a zero index on both", IdentityOf(7, 0), IdentityOf(7, 0), false, true},
  IdentityCase{"a zero volume serial on both", IdentityOf(0, 42), IdentityOf(0, 42), false, true},
  IdentityCase{"its own identity unreadable", IdentityOf(7, 42, false), IdentityOf(7, 42), false, true},
  IdentityCase{"the candidate's unreadable", IdentityOf(7, 42), IdentityOf(7, 42, false), false, true},
  IdentityCase{"a zero index, but the section", IdentityOf(7, 0), IdentityOf(7, 0), true, false},
  IdentityCase{"another volume, but the section", IdentityOf(7, 42), IdentityOf(8, 42), true, false}));

TEST(Identity, SameFileNeedsBothKnownAndEqual) {
  EXPECT_TRUE(SameFile(IdentityOf(7, 42), IdentityOf(7, 42)));
  EXPECT_FALSE(SameFile(IdentityOf(7, 42), IdentityOf(7, 43)));
  EXPECT_FALSE(SameFile(FileIdentity{}, FileIdentity{}));
  EXPECT_FALSE(SameFile(WithHighId(IdentityOf(7, 0), 9), WithHighId(IdentityOf(7, 0), 8)));
  EXPECT_TRUE(SameFile(WithHighId(IdentityOf(7, 0), 9), WithHighId(IdentityOf(7, 0), 9)));  // id not zero
}

}  // namespace
