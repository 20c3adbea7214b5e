#include "launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cases.h"
#include "fake_system.h"

namespace {

const std::u16string kDir = u"C:\\Games\\Demo";
const std::u16string kLauncher = u"\\zarn_launcher.exe";

class LaunchSequence : public testing::Test {
 protected:
  void SetUp() override {
    fake = FakeSystem();
    fake.module_path = kDir + u"\\Start.exe";
  }
  void GameFolderFile(const std::string& content) { fake.files[kDir + u"\\game_folder.txt"] = content; }
  void Launcher(const std::u16string& folder) { fake.files[folder + kLauncher] = "MZ"; }
  std::vector<std::u16string> StartedApplications() {
    std::vector<std::u16string> paths;
    for (const LaunchRequest& start : fake.starts) paths.push_back(ToU16(start.application));
    return paths;
  }
  FakeSystem fake;
};

TEST_F(LaunchSequence, StartsTheCurrentFolderFirstWithItsOwnDirectory) {
  GameFolderFile("current=game-1.3\nprevious=game-1.2\n");
  Launcher(kDir + u"\\game-1.3");
  Launcher(kDir + u"\\game-1.2");
  Launcher(kDir + u"\\game");
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 0u);
  ASSERT_EQ(fake.starts.size(), 1u);
  const LaunchRequest& start = fake.starts[0];
  EXPECT_EQ(ToU16(start.application), kDir + u"\\game-1.3" + kLauncher);
  EXPECT_EQ(ToU16(start.command_line), u"\"" + kDir + u"\\game-1.3" + kLauncher + u"\"");
  EXPECT_EQ(ToU16(start.current_directory), kDir + u"\\game-1.3");
  EXPECT_FALSE(start.wait);
  EXPECT_TRUE(fake.boxes.empty());
}

class CandidateOrder : public testing::TestWithParam<CandidateOrderCase> {};

TEST_P(CandidateOrder, StartsTheFirstLauncherInTheCandidateOrder) {
  const CandidateOrderCase& c = GetParam();
  FakeSystem fake;
  fake.module_path = kDir + u"\\Start.exe";
  if (c.game_folder_txt) fake.files[kDir + u"\\game_folder.txt"] = *c.game_folder_txt;
  for (const std::u16string& folder : c.launchers)
    fake.files[(folder.empty() ? kDir : kDir + u"\\" + folder) + kLauncher] = "MZ";
  std::uint32_t code = RunLaunchSequence(fake.Layer());
  std::vector<std::u16string> started;
  for (const LaunchRequest& start : fake.starts) started.push_back(ToU16(start.application));
  if (!c.starts) {
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(started, std::vector<std::u16string>{});
    EXPECT_EQ(fake.boxes, std::vector<std::u16string>{MissingLauncherBox(kDir)});
    return;
  }
  const std::u16string folder = c.starts->empty() ? kDir : kDir + u"\\" + *c.starts;
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(started, std::vector<std::u16string>{folder + kLauncher});
  EXPECT_EQ(ToU16(fake.starts.at(0).current_directory), folder);
  EXPECT_EQ(fake.boxes, std::vector<std::u16string>{});
}

INSTANTIATE_TEST_SUITE_P(Shared, CandidateOrder, testing::ValuesIn(kCandidateOrder));

TEST_F(LaunchSequence, FailedStartFallsThroughToTheNextLauncher) {
  GameFolderFile("current=game-1.3\n");
  Launcher(kDir + u"\\game-1.3");
  Launcher(kDir + u"\\game");
  fake.start_errors[kDir + u"\\game-1.3" + kLauncher] = 193;
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 0u);
  EXPECT_EQ(StartedApplications(), (std::vector<std::u16string>{kDir + u"\\game-1.3" + kLauncher,
                                                                kDir + u"\\game" + kLauncher}));
  EXPECT_TRUE(fake.boxes.empty());
}

TEST_F(LaunchSequence, LooksAtNoLaterCandidateOnceALauncherStarts) {
  GameFolderFile("current=game-1.3\nprevious=game-1.2\n");
  Launcher(kDir + u"\\game-1.3");
  Launcher(kDir + u"\\game-1.2");
  Launcher(kDir + u"\\game");
  fake.start_errors[kDir + u"\\game-1.3" + kLauncher] = 193;
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 0u);
  // game-1.3 failed, game-1.2 started: "game" and the install directory
  // are never asked about.
  EXPECT_EQ(fake.looked_at, (std::vector<std::u16string>{kDir + u"\\game-1.3" + kLauncher,
                                                         kDir + u"\\game-1.2" + kLauncher}));
}

TEST_F(LaunchSequence, AllStartsFailingShowsOnlyTheLastFailure) {
  GameFolderFile("current=game-1.3\nprevious=game-1.2\n");
  Launcher(kDir + u"\\game-1.3");
  Launcher(kDir + u"\\game-1.2");
  fake.start_errors[kDir + u"\\game-1.3" + kLauncher] = 5;
  fake.start_errors[kDir + u"\\game-1.2" + kLauncher] = 4294967295u;
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 1u);
  EXPECT_EQ(fake.starts.size(), 2u);
  EXPECT_EQ(fake.boxes, std::vector<std::u16string>{StartFailureBox(4294967295u, kDir + u"\\game-1.2" + kLauncher)});
}

TEST_F(LaunchSequence, NoLauncherAnywhereNamesTheDefaultFolder) {
  GameFolderFile("current=game-1.3\n");
  fake.directories.insert(kDir + u"\\game" + kLauncher);  // a directory is no launcher
  fake.files[kDir + u"\\game" + kLauncher] = "";
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 1u);
  EXPECT_TRUE(fake.starts.empty());
  EXPECT_EQ(fake.boxes, std::vector<std::u16string>{MissingLauncherBox(kDir)});
}

TEST_F(LaunchSequence, UnknownInstallDirectoryIsTheCurrentDirectory) {
  fake.module_path = u"";
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 1u);
  EXPECT_EQ(fake.boxes, std::vector<std::u16string>{MissingLauncherBox(u".")});
  fake.boxes.clear();
  fake.files[u".\\game" + kLauncher] = "MZ";
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 0u);
  EXPECT_EQ(ToU16(fake.starts.at(0).current_directory), u".\\game");
}

TEST_F(LaunchSequence, SameFolderNamedTwiceIsTriedTwice) {
  GameFolderFile("current=game\nprevious=game\n");
  Launcher(kDir + u"\\game");
  fake.start_errors[kDir + u"\\game" + kLauncher] = 193;
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 1u);
  EXPECT_EQ(fake.starts.size(), 3u);  // current, previous, then its usual place
}

TEST_F(LaunchSequence, ArgumentTailFollowsTheQuotedPathUnchanged) {
  Launcher(kDir + u"\\game");
  const std::u16string quoted = u"\"" + kDir + u"\\game" + kLauncher + u"\"";
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"Start.exe", quoted},
      {u"Start.exe   ", quoted},
      {u"\"C:\\x y\\Start.exe\"\t-w  \"a b\" c\\\"  ", quoted + u" -w  \"a b\" c\\\"  "},
  };
  for (const auto& [command_line, launched] : cases) {
    SCOPED_TRACE(Printable(command_line));
    fake.starts.clear();
    fake.command_line = command_line;
    RunLaunchSequence(fake.Layer());
    EXPECT_EQ(ToU16(fake.starts.at(0).command_line), launched);
  }
}

TEST_F(LaunchSequence, WaitFlagNeedsAFirstDigitOne) {
  Launcher(kDir + u"\\game");
  fake.launcher_exit_code = 3221225477u;
  const std::pair<std::optional<std::u16string>, bool> cases[] = {
      {u"1", true}, {u"10", true}, {u"1yes", true}, {u"0", false}, {u"", false},
      {u"true", false}, {u"yes", false}, {u" 1", false}, {std::nullopt, false}};
  for (const auto& [value, wait] : cases) {
    SCOPED_TRACE(value ? Printable(*value) : "not set");
    fake.starts.clear();
    fake.wait_value = value;
    EXPECT_EQ(RunLaunchSequence(fake.Layer()), wait ? 3221225477u : 0u);
    EXPECT_EQ(fake.starts.at(0).wait, wait);
  }
}

// Every 32-bit code is some launcher's, so the starter's own failure code
// is the one a script can least mistake for success.
TEST_F(LaunchSequence, UnreadableExitCodeInWaitModeIsAFailure) {
  Launcher(kDir + u"\\game");
  fake.wait_value = u"1";
  for (std::uint32_t error : {6u, 5u, 4294967295u}) {
    SCOPED_TRACE(error);
    fake.starts.clear();
    fake.wait_error = error;
    EXPECT_EQ(RunLaunchSequence(fake.Layer()), 1u);
    EXPECT_EQ(fake.starts.size(), 1u);  // no second start
    EXPECT_TRUE(fake.boxes.empty());
  }
}

struct DriveCase {
  std::u16string folder;
  bool designator;
};

void PrintTo(const DriveCase& c, std::ostream* out) { *out << Printable(c.folder); }

class DriveDesignator : public testing::TestWithParam<DriveCase> {};

TEST_P(DriveDesignator, GetsTheBackslashOfTheRoot) {
  const DriveCase& c = GetParam();
  EXPECT_EQ(IsDriveDesignator(c.folder), c.designator);
  EXPECT_EQ(ToU16(LauncherCurrentDirectory(WideString(c.folder.begin(), c.folder.end()))),
            c.designator ? c.folder + u"\\" : c.folder);
}

INSTANTIATE_TEST_SUITE_P(Folders, DriveDesignator, testing::Values(
  DriveCase{u"Q:", true}, DriveCase{u"q:", true}, DriveCase{u"A:", true}, DriveCase{u"z:", true},
  DriveCase{u"\\\\?\\Q:", true}, DriveCase{u"\\\\.\\Q:", true},
  DriveCase{u"Q:\\", false}, DriveCase{u"Q:\\game", false}, DriveCase{u"1:", false},
  DriveCase{u"@:", false}, DriveCase{u"[:", false}, DriveCase{u"`:", false}, DriveCase{u"{:", false},
  DriveCase{u"QQ:", false}, DriveCase{u":", false}, DriveCase{u"", false}, DriveCase{u".", false},
  DriveCase{u"C:\\Games\\Demo", false}, DriveCase{u"\\\\server\\share", false},
  DriveCase{u"\u0151:", false}));  // a letter only by its low bits

TEST_F(LaunchSequence, LauncherBesideAStarterAtADriveRootRunsInTheRoot) {
  fake.module_path = u"Q:\\start.exe";
  fake.files[u"Q:\\zarn_launcher.exe"] = "MZ";
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 0u);
  ASSERT_EQ(fake.starts.size(), 1u);
  EXPECT_EQ(ToU16(fake.starts[0].application), u"Q:\\zarn_launcher.exe");
  EXPECT_EQ(ToU16(fake.starts[0].command_line), u"\"Q:\\zarn_launcher.exe\"");
  EXPECT_EQ(ToU16(fake.starts[0].current_directory), u"Q:\\");

  // The game folder and the box keep their paths.
  SetUp();
  fake.module_path = u"Q:\\start.exe";
  fake.files[u"Q:\\game\\zarn_launcher.exe"] = "MZ";
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 0u);
  EXPECT_EQ(ToU16(fake.starts.at(0).current_directory), u"Q:\\game");
  SetUp();
  fake.module_path = u"Q:\\start.exe";
  EXPECT_EQ(RunLaunchSequence(fake.Layer()), 1u);
  EXPECT_EQ(fake.boxes, std::vector<std::u16string>{MissingLauncherBox(u"Q:")});
}

// Windows takes at most 32,766 units of command line and, without long-path
// opt-in, a launcher path of at most 259; longer ones fail as on Windows,
// before CreateProcessW, and the sequence goes on with the next candidate.
TEST_F(LaunchSequence, TooLongCommandLineOrLauncherPathFailsAsOnWindows) {
  const std::u16string quoted = u"\"" + kDir + u"\\game" + kLauncher + u"\"";
  const std::size_t fits = 32766 - quoted.size() - 1;  // the tail after one space
  for (std::size_t tail : {fits, fits + 1}) {
    SCOPED_TRACE(tail);
    SetUp();
    Launcher(kDir + u"\\game");
    fake.command_line = u"start.exe " + std::u16string(tail, u'a');
    std::uint32_t code = RunLaunchSequence(fake.Layer());
    if (tail == fits) {
      EXPECT_EQ(code, 0u);
      EXPECT_EQ(fake.starts.at(0).command_line.size(), 32766u);
    } else {
      EXPECT_EQ(code, 1u);
      EXPECT_TRUE(fake.starts.empty());
      EXPECT_EQ(fake.boxes, std::vector<std::u16string>{StartFailureBox(206, kDir + u"\\game" + kLauncher)});
    }
  }

  // A launcher path of 259 units starts; one of 260 is skipped for the next.
  for (std::size_t length : {259u, 260u}) {
    SCOPED_TRACE(length);
    SetUp();
    std::u16string dir = u"C:\\" + std::u16string(length - 3 - 5 - kLauncher.size(), u'd');
    fake.module_path = dir + u"\\Start.exe";
    Launcher(dir + u"\\game");
    Launcher(dir);
    ASSERT_EQ((dir + u"\\game" + kLauncher).size(), length);
    EXPECT_EQ(RunLaunchSequence(fake.Layer()), 0u);
    EXPECT_EQ(StartedApplications(), std::vector<std::u16string>{
        length == 259 ? dir + u"\\game" + kLauncher : dir + kLauncher});
  }
}

// The limits are the layer's count of the path, not the string's length: on
// Linux a path's units are its bytes, and Windows counts UTF-16 units. Here
// the layer counts each 'q' as two units (as a character outside the Basic
// Multilingual Plane is), each other unit as one.
TEST_F(LaunchSequence, TheLimitsCountThePathAsTheLayerCountsIt) {
  struct Row {
    std::size_t ds, qs;
    std::size_t units;
    Verdict verdict;
  };
  const std::size_t base = (std::u16string(u"C:\\") + u"\\game" + kLauncher).size();
  const Row rows[] = {
      {259 - base, 0, 259, Verdict::kToTry},
      {260 - base, 0, 260, Verdict::kTooLong},
      {259 - base - 21, 10, 259, Verdict::kToTry},  // 249 units of string
      {260 - base - 21, 10, 260, Verdict::kTooLong},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.units);
    SetUp();
    std::u16string dir = u"C:\\" + std::u16string(row.ds, u'd');
    if (row.qs != 0) dir += u"\\" + std::u16string(row.qs, u'q');
    fake.module_path = dir + u"\\Start.exe";
    fake.command_line = u"Start.exe -x";
    fake.path_units = [](const std::u16string& path) {
      return path.size() + static_cast<std::size_t>(std::count(path.begin(), path.end(), u'q'));
    };
    Launcher(dir + u"\\game");
    LaunchPlan plan = PlanLaunch(fake.Layer());
    const PlannedCandidate& game = plan.candidates[0];
    ASSERT_EQ(ToU16(game.folder), dir + u"\\game");
    EXPECT_EQ(game.path_units, row.units);
    EXPECT_EQ(game.command_line_units, row.units + 2 + 3);  // the quotes, " -x"
    EXPECT_EQ(game.verdict, row.verdict);
  }
}

// The plan is the whole decision: made before anything starts, then carried
// out as it stands.
TEST_F(LaunchSequence, ThePlanGivesEachCandidateItsVerdictAndStartBeforeAnyStart) {
  GameFolderFile("current=game-1.3\nprevious=game-1.2\n");
  fake.directories.insert(kDir + u"\\game-1.3" + kLauncher);
  fake.files[kDir + u"\\game-1.3" + kLauncher] = "";
  // A hard link to the starter itself.
  fake.files[kDir + u"\\Start.exe"] = "MZ";
  fake.files[kDir + u"\\game-1.2" + kLauncher] = "MZ";
  fake.same_file_as[kDir + u"\\game-1.2" + kLauncher] = kDir + u"\\Start.exe";
  Launcher(kDir + u"\\game");
  fake.command_line = u"Start.exe -x";
  fake.wait_value = u"1";

  LaunchPlan plan = PlanLaunch(fake.Layer());
  EXPECT_TRUE(fake.starts.empty());
  EXPECT_TRUE(fake.boxes.empty());
  ASSERT_EQ(plan.count, 4u);
  const Verdict verdicts[] = {Verdict::kDirectory, Verdict::kStarter, Verdict::kToTry, Verdict::kMissing};
  const std::u16string folders[] = {kDir + u"\\game-1.3", kDir + u"\\game-1.2", kDir + u"\\game", kDir};
  for (std::size_t i = 0; i < plan.count; ++i) {
    SCOPED_TRACE(i);
    const PlannedCandidate& candidate = plan.candidates[i];
    EXPECT_EQ(candidate.verdict, verdicts[i]);
    EXPECT_EQ(ToU16(candidate.folder), folders[i]);
    EXPECT_EQ(ToU16(candidate.request.application), folders[i] + kLauncher);
    EXPECT_EQ(ToU16(candidate.request.command_line), u"\"" + folders[i] + kLauncher + u"\" -x");
    EXPECT_EQ(ToU16(candidate.request.current_directory), folders[i]);
    EXPECT_TRUE(candidate.request.wait);
    EXPECT_FALSE(candidate.tried);
  }
  EXPECT_EQ(FolderNameOf(plan, plan.candidates[1]), "game-1.2");
  EXPECT_EQ(FolderNameOf(plan, plan.candidates[2]), "game");
  EXPECT_EQ(FolderNameOf(plan, plan.candidates[3]), "");

  EXPECT_EQ(CarryOutPlan(fake.Layer(), plan), 0u);
  EXPECT_EQ(StartedApplications(), std::vector<std::u16string>{kDir + u"\\game" + kLauncher});
  const bool tried[] = {false, false, true, false};
  for (std::size_t i = 0; i < plan.count; ++i) EXPECT_EQ(plan.candidates[i].tried, tried[i]) << i;
  EXPECT_TRUE(plan.candidates[2].outcome.started);
}

TEST_F(LaunchSequence, TheBoxOfAPlanNamesItsLastFailedStart) {
  Launcher(kDir + u"\\game");
  Launcher(kDir);
  fake.start_errors[kDir + u"\\game" + kLauncher] = 193;
  fake.start_errors[kDir + kLauncher] = 5;
  LaunchPlan plan = PlanLaunch(fake.Layer());
  EXPECT_EQ(ToU16(BoxTextOf(plan)), MissingLauncherBox(kDir));  // nothing tried yet
  EXPECT_EQ(CarryOutPlan(fake.Layer(), plan), 1u);
  EXPECT_EQ(ToU16(BoxTextOf(plan)), StartFailureBox(5, kDir + kLauncher));
  EXPECT_EQ(fake.boxes, std::vector<std::u16string>{StartFailureBox(5, kDir + kLauncher)});
}

TEST(BoxTexts, ErrorCodeIsUnsignedDecimal) {
  const std::u16string path = u"C:\\g\\zarn_launcher.exe";
  const std::pair<std::uint32_t, std::u16string> cases[] = {
      {0, u"0"}, {5, u"5"}, {193, u"193"}, {1000, u"1000"}, {2147483648u, u"2147483648"},
      {4294967295u, u"4294967295"}};
  for (const auto& [error, digits] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(ToU16(StartFailureText(error, WideString(path.begin(), path.end()))),
              StartFailureBox(error, path));
    EXPECT_EQ(ToU16(Decimal(error)), digits);
  }
}

}  // namespace
