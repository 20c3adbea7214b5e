#include "game_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_system.h"

namespace {

using namespace std::string_literals;

struct NameCase {
  std::string name;
  bool accepted;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << testing::PrintToString(c.name); }

class FolderNameRule : public testing::TestWithParam<NameCase> {};

TEST_P(FolderNameRule, AcceptsOnlyGameAndDottedVersions) {
  EXPECT_EQ(IsGameFolderName(GetParam().name), GetParam().accepted) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Names, FolderNameRule, testing::Values(
  NameCase{"game", true}, NameCase{"game-1", true}, NameCase{"game-1.2.3.4", true},
  NameCase{"game-2024.11.08.007", true}, NameCase{"game-00", true},
  NameCase{"game-", false}, NameCase{"game-1.2.3.4.5", false}, NameCase{"game-1.", false},
  NameCase{"game-.1", false}, NameCase{"game-1..2", false}, NameCase{"Game-1", false},
  NameCase{"GAME", false}, NameCase{"game-1a", false}, NameCase{"game-x1", false},
  NameCase{"game_1", false}, NameCase{" game-1", false}, NameCase{"game-1 ", false},
  NameCase{"", false}, NameCase{"gam", false}, NameCase{"games", false},
  NameCase{"game-1\t", false}, NameCase{"game-\xd9\xa1", false},  // an Arabic-Indic digit
  NameCase{"game-..", false}, NameCase{"game-1/..", false}, NameCase{"game-1\\..\\x", false}));

// The names a whole file yields, read through the fake file system.
std::vector<std::string> NamesFrom(const std::string& content, std::size_t read_limit = 1 << 20) {
  FakeSystem fake;
  fake.files[u"C:\\D\\game_folder.txt"] = content;
  fake.read_limit = read_limit;
  std::vector<std::string> names;
  for (const ByteString& name : ReadGameFolderFile(fake.Layer().files, WideString(u"C:\\D"))) names.emplace_back(name);
  EXPECT_EQ(fake.open_files, 0) << "the file was left open";
  return names;
}

using Names = std::vector<std::string>;

struct FileCase {
  const char* what;
  std::string content;
  Names names;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.what; }

class GameFolderFile : public testing::TestWithParam<FileCase> {};

TEST_P(GameFolderFile, YieldsCurrentThenPrevious) {
  EXPECT_EQ(NamesFrom(GetParam().content), GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(Files, GameFolderFile, testing::Values(
  FileCase{"both, previous first", "previous=game-1.2\ncurrent=game-1.3\n", {"game-1.3", "game-1.2"}},
  FileCase{"comments and blank lines", "# versions\n\ncurrent=game-1.3\n  \n# end", {"game-1.3"}},
  FileCase{"only previous", "previous=game-1.2", {"game-1.2"}},
  FileCase{"empty", "", {}},
  FileCase{"only comments", "# current=game-1\n\n\n", {}},
  FileCase{"byte-order mark", "\xEF\xBB\xBF" "current=game-1\nprevious=game-2\n", {"game-2"}},
  FileCase{"spaces around =", "current = game-1\n", {}},
  FileCase{"trailing spaces and CR", "current=game-1.2   \r\n", {"game-1.2"}},
  FileCase{"CR and spaces mixed", "current=game-1.2 \r \r\r\n", {"game-1.2"}},
  FileCase{"trailing tab", "current=game-1.2\t\n", {}},
  FileCase{"second =", "current=game=1\n", {}},
  FileCase{"default folder", "current=game\n", {"game"}},
  FileCase{"invalid later line keeps value", "current=game-2\ncurrent=game-x\n", {"game-2"}},
  FileCase{"last valid wins", "current=game-2\ncurrent=game-3\n", {"game-3"}},
  FileCase{"same under both", "current=game-1\nprevious=game-1\n", {"game-1", "game-1"}},
  FileCase{"zero byte ends the line", "current=game-1\0garbage\nprevious=game-2\0\n"s, {"game-1", "game-2"}},
  FileCase{"zero byte first", "\0current=game-1\n"s, {}},
  FileCase{"carriage returns only", "current=game-1\rprevious=game-2\r", {}},
  FileCase{"ctrl-z is data", "current=game-1\x1A", {}},
  FileCase{"key case matters", "Current=game-1\nPREVIOUS=game-2\n", {}},
  FileCase{"unknown key", "next=game-1\n", {}},
  FileCase{"comment with =", "#current=game-1\n", {}},
  FileCase{"empty key", "=game-1\n", {}},
  FileCase{"leading space in key", " current=game-1\n", {}},
  FileCase{"path in value", "current=..\\..\\Windows\n", {}},
  FileCase{"high bytes", "current=game-\xff\ncurrent=\xc3\xa9\n", {}}));

// A line longer than 511 bytes is several pieces, each judged on its own.
TEST(GameFolderFile, LongLinesAreCutInto511BytePieces) {
  std::string filler(511, 'x');
  // Exactly 511 bytes before "current=...": the first piece is all filler.
  EXPECT_EQ(NamesFrom(filler + "current=game-7\n"), Names{"game-7"});
  // One byte short: the key is split across two pieces and lost.
  EXPECT_EQ(NamesFrom(filler.substr(1) + "current=game-7\n"), Names{});
  // A valid line of exactly 511 bytes, line feed included in the next piece.
  std::string padded = "current=game-7" + std::string(511 - 14, ' ');
  EXPECT_EQ(NamesFrom(padded + "\n"), Names{"game-7"});
}

// The read block must not change what the file says.
TEST(GameFolderFile, ReadSizeDoesNotChangeTheResult) {
  std::string content;
  for (int i = 0; i < 40; ++i) content += std::string(static_cast<std::size_t>(i * 37 % 700), 'y') + "\n";
  content += std::string(3 * 511, 'z') + "current=game-9\n";
  content += "previous=game-8\r\n# tail\nprevious=game-bad";
  Names expected = NamesFrom(content);
  EXPECT_EQ(expected, (Names{"game-9", "game-8"}));
  for (std::size_t limit : {1, 2, 7, 255, 510, 511, 512, 1022, 4096}) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(NamesFrom(content, limit), expected) << "reads of " << limit << " bytes";
  }
}

TEST(GameFolderFile, MissingOrDirectoryGivesNothing) {
  FakeSystem fake;
  EXPECT_TRUE(ReadGameFolderFile(fake.Layer().files, WideString(u"C:\\D")).empty());
  fake.files[u"C:\\D\\game_folder.txt"] = "current=game-1\n";
  fake.directories.insert(u"C:\\D\\game_folder.txt");
  EXPECT_TRUE(ReadGameFolderFile(fake.Layer().files, WideString(u"C:\\D")).empty());
}

TEST(GameFolderFile, ReadErrorKeepsWhatWasReadAndDropsTheUnfinishedLine) {
  FakeSystem fake;
  fake.files[u"C:\\D\\game_folder.txt"] = "current=game-1\nprevious=game-2\n";
  fake.read_limit = 4;
  fake.read_error_at = 24;  // inside the second line
  List<ByteString> names = ReadGameFolderFile(fake.Layer().files, WideString(u"C:\\D"));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "game-1");
  EXPECT_EQ(fake.open_files, 0);
}

// The cutter against the plain rule on a whole buffer.
TEST(PieceCutter, ChunksGiveTheSamePiecesAsTheWholeStream) {
  std::string stream = "ab\n" + std::string(1200, 'q') + "\n\n" + std::string(511, 'r') + "\nend";
  std::vector<std::string> expected;
  for (std::size_t at = 0; at < stream.size();) {
    std::size_t line_feed = stream.find('\n', at);
    std::size_t end = std::min({line_feed == std::string::npos ? stream.size() : line_feed + 1,
                                at + 511, stream.size()});
    expected.push_back(stream.substr(at, end - at));
    at = end;
  }
  for (std::size_t chunk : {1, 3, 510, 511, 512, 2000}) {
    SCOPED_TRACE(chunk);
    std::vector<std::string> pieces;
    auto collect = [&pieces](ByteView piece) { pieces.emplace_back(piece); };
    PieceCutter cutter;
    for (std::size_t at = 0; at < stream.size(); at += chunk)
      CutPieces(cutter, ByteView(stream).substr(at, chunk), collect);
    FinishPieces(cutter, collect);
    EXPECT_EQ(pieces, expected) << "chunks of " << chunk;
  }
}

struct PieceCase {
  std::string raw;
  PieceKind kind;
};

void PrintTo(const PieceCase& c, std::ostream* out) { *out << testing::PrintToString(c.raw); }

class PieceKinds : public testing::TestWithParam<PieceCase> {};

TEST_P(PieceKinds, TellWhyAPieceCounts) { EXPECT_EQ(ExaminePiece(GetParam().raw).kind, GetParam().kind); }

INSTANTIATE_TEST_SUITE_P(Pieces, PieceKinds, testing::Values(
  PieceCase{" \r\n", PieceKind::kBlank}, PieceCase{"# x=game\n", PieceKind::kComment},
  PieceCase{"current\n", PieceKind::kNoEquals}, PieceCase{"current=game-\n", PieceKind::kInvalidValue},
  PieceCase{"other=game-1\n", PieceKind::kUnknownKey}, PieceCase{"current=game-1\n", PieceKind::kCurrent},
  PieceCase{"previous=game\n", PieceKind::kPrevious}));

}  // namespace
