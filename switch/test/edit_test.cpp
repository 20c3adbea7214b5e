// game_folder.txt before and after a switch: what a person wrote stays, the
// two keys end up set exactly, and what cannot be put right is refused.
#include <gtest/gtest.h>

#include <string>

#include "edit.h"

namespace {

// Copies the view into a string of its own, so that the checks compare text with text.
std::string S(ByteView bytes) { return std::string(bytes); }

// The length matters. "#" plus kFiller.substr(1) is 1 + 510 = 511 bytes, so whatever a row appends
// starts exactly at the second piece. "#" plus the whole kFiller is 512, so there the second piece
// starts with the last x. It must stay above the tables, which read it while they are initialized.
const std::string kFiller(511, 'x');  // one whole piece of a longer line

struct EditCase {
  const char* what;
  // A string and not a char pointer, because a row may hold a NUL. That row gives its length, 16 +
  // 1 + 4 + 1 = 22 bytes; without it the text would end at the NUL.
  std::string before;
  const char* current;
  const char* previous;  // "" for none
  std::string after;
};

// Each row runs alone with "\n" as the ending handed in. In the row whose second piece already
// says the name, the long line sets current to game-1.3, which is also the target, so it may stay,
// and a proper key line is still added. The same shape with game-2 is refused, see kStuckCases.
const EditCase kEditCases[] = {
    {"missing or empty file", "", "game-1.3", "game-1.2",
     std::string(kNewFileComment) + "\ncurrent=game-1.3\nprevious=game-1.2\n"},
    {"empty file, no previous", "", "game-1.3", "", std::string(kNewFileComment) + "\ncurrent=game-1.3\n"},
    {"both replaced in place", "current=game-1.2\nprevious=game-1.1\n", "game-1.3", "game-1.2",
     "current=game-1.3\nprevious=game-1.2\n"},
    {"order kept", "previous=game-1.1\ncurrent=game-1.2\n", "game-1.3", "game-1.2",
     "previous=game-1.2\ncurrent=game-1.3\n"},
    {"comments, blanks and other keys stay where they were",
     "# Switch versions here.\n\nlanguage=en\ncurrent=game-1.2\n  # indented\nprevious=game-1.1\n# end\n",
     "game-1.3", "game-1.2",
     "# Switch versions here.\n\nlanguage=en\ncurrent=game-1.3\n  # indented\nprevious=game-1.2\n# end\n"},
    {"CRLF kept on every line, added lines too", "# note\r\ncurrent=game-1.2\r\n", "game-1.3", "game-1.2",
     "# note\r\ncurrent=game-1.3\r\nprevious=game-1.2\r\n"},
    {"mixed endings: each line keeps its own, added lines take the first",
     "# note\r\ncurrent=game-1.2\n", "game-1.3", "game-1.2",
     "# note\r\ncurrent=game-1.3\nprevious=game-1.2\r\n"},
    {"LF file on a CRLF system stays LF", "current=game-1.2\n", "game-1.3", "game-1.2",
     "current=game-1.3\nprevious=game-1.2\n"},
    {"no line feed at the end: one is added before new lines", "# only a comment", "game-1.3", "game-1.2",
     "# only a comment\ncurrent=game-1.3\nprevious=game-1.2\n"},
    {"no line feed at the end of a replaced last line", "previous=game-1.1\ncurrent=game-1.2",
     "game-1.3", "game-1.2", "previous=game-1.2\ncurrent=game-1.3"},
    {"missing previous added after the rest", "current=game-1.2\n# tail\n", "game-1.3", "game-1.2",
     "current=game-1.3\n# tail\nprevious=game-1.2\n"},
    {"every line of a key gets the name, not only the last", "current=game-1.0\n# x\ncurrent=game-1.2\n",
     "game-1.3", "game-1.2", "current=game-1.3\n# x\ncurrent=game-1.3\nprevious=game-1.2\n"},
    {"byte-order mark on a key line is dropped", "\xEF\xBB\xBFprevious=game-1.1\ncurrent=game-1.2\n",
     "game-1.3", "game-1.2", "previous=game-1.2\ncurrent=game-1.3\n"},
    {"byte-order mark on a comment stays", "\xEF\xBB\xBF# note\ncurrent=game-1.2\n", "game-1.3", "game-1.2",
     "\xEF\xBB\xBF# note\ncurrent=game-1.3\nprevious=game-1.2\n"},
    {"key letter case", "Current=game-1.2\nPREVIOUS=game-1.1\n", "game-1.3", "game-1.2",
     "current=game-1.3\nprevious=game-1.2\n"},
    {"spaces and tabs around the key and =", "  current = game-1.2\n\tprevious\t=game-1.1\n", "game-1.3",
     "game-1.2", "current=game-1.3\nprevious=game-1.2\n"},
    {"trailing tab, spaces, carriage returns", "current=game-1.2\t\nprevious=game-1.1  \r\r\n", "game-1.3",
     "game-1.2", "current=game-1.3\nprevious=game-1.2\r\n"},
    {"invalid value under a right key", "current=Game-1.2\nprevious=../game-1\n", "game-1.3", "game-1.2",
     "current=game-1.3\nprevious=game-1.2\n"},
    {"a NUL byte: the starter saw only what came before", std::string("current=game-1.2\0junk\n", 22),
     "game-1.3", "game-1.2", "current=game-1.3\nprevious=game-1.2\n"},
    {"a key line of more than 511 bytes is one line", "current=game-1.2" + kFiller + "\n", "game-1.3",
     "game-1.2", "current=game-1.3\nprevious=game-1.2\n"},
    {"a long comment whose second piece is no key line stays", "#" + kFiller + "more\n", "game-1.3",
     "game-1.2", "#" + kFiller + "more\ncurrent=game-1.3\nprevious=game-1.2\n"},
    {"a long comment whose second piece already says the name", "#" + kFiller.substr(1) + "current=game-1.3\n",
     "game-1.3", "", "#" + kFiller.substr(1) + "current=game-1.3\ncurrent=game-1.3\n"},
    {"other keys that only start like ours stay", "current_old=game-1.0\nprevious2=game-1\n", "game-1.3",
     "game-1.2", "current_old=game-1.0\nprevious2=game-1\ncurrent=game-1.3\nprevious=game-1.2\n"},
    {"a key line with no previous to write becomes a comment", "current=game-1.2\nPrevious=game-1.1\n",
     "game-1.3", "", "current=game-1.3\n# Previous=game-1.1\n"},
    {"rollback from no current: the old previous line becomes a comment", "previous=game-1.2\n", "game-1.2",
     "", "# previous=game-1.2\ncurrent=game-1.2\n"},
    {"carriage returns only: one long comment line to the starter", "# a\rcurrent=game-2\r", "game-1.3",
     "game-1.2", "# a\rcurrent=game-2\r\ncurrent=game-1.3\nprevious=game-1.2\n"},
    {"same name under both keys", "current=game-1.2\n", "game-1.2", "game-1.2",
     "current=game-1.2\nprevious=game-1.2\n"},
    {"nothing to change", "# a\ncurrent=game-1.3\nprevious=game-1.2\n", "game-1.3", "game-1.2",
     "# a\ncurrent=game-1.3\nprevious=game-1.2\n"},
};

// Checks each row twice: byte for byte against the expected text, then by what a reader gets out
// of it.
TEST(EditGameFolderText, BeforeAndAfter) {
  for (const EditCase& row : kEditCases) {
    SCOPED_TRACE(row.what);
    FolderTargets targets{row.current, row.previous};
    // The "\n" counts only where the text has no line ending to copy, as in the empty file or "#
    // only a comment". The CRLF rows show that it doesn't override an ending already there.
    EditResult result = EditGameFolderText(row.before, targets, "\n");
    // A failed ASSERT leaves the whole test, so the rows after this one don't run.
    ASSERT_TRUE(result.ok) << "stuck at line " << result.stuck_line;
    EXPECT_EQ(S(result.text), row.after);
    // Reading the result back catches an expected text that looks right but doesn't set the keys.
    // For a row without a previous, the choice must come back empty too.
    GameFolderChoice choice = ChoiceOf(result.text);
    EXPECT_EQ(S(choice.current), row.current);
    EXPECT_EQ(S(choice.previous), row.previous);
  }
}

TEST(EditGameFolderText, NewFileTakesTheGivenEnding) {
  EditResult result = EditGameFolderText("", {"game-1.3", "game"}, "\r\n");
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(S(result.text), std::string(kNewFileComment) + "\r\ncurrent=game-1.3\r\nprevious=game\r\n");
  EXPECT_EQ(result.added, (std::vector<std::size_t>{2, 3}));
}

TEST(EditGameFolderText, ChangesSayWhichLinesTheStarterIgnored) {
  EditResult result = EditGameFolderText(
      "\xEF\xBB\xBFprevious=game-1.1\n# x\ncurrent=game-1.2\ncurrent=game-1.4\t\n", {"game-1.3", "game-1.2"},
      "\n");
  ASSERT_TRUE(result.ok);
  // Must stop the test on a wrong size, since the lines below index up to 2.
  ASSERT_EQ(result.changes.size(), 3u);
  EXPECT_EQ(result.changes[0].line, 1u);
  // The old text is reported with its byte-order mark but without its line ending.
  EXPECT_EQ(S(result.changes[0].before), "\xEF\xBB\xBFprevious=game-1.1");
  EXPECT_EQ(S(result.changes[0].after), "previous=game-1.2");
  EXPECT_TRUE(result.changes[0].was_ignored);
  EXPECT_EQ(result.changes[1].line, 3u);
  EXPECT_FALSE(result.changes[1].was_ignored);
  EXPECT_EQ(result.changes[2].line, 4u);
  EXPECT_TRUE(result.changes[2].was_ignored);
  // Both keys already had a line, so nothing is appended.
  EXPECT_TRUE(result.added.empty());
}

TEST(EditGameFolderText, UnchangedLinesAreNoChanges) {
  EditResult result = EditGameFolderText("current=game-1.3\nprevious=game-1.1\n", {"game-1.3", "game-1.2"}, "\n");
  ASSERT_TRUE(result.ok);
  ASSERT_EQ(result.changes.size(), 1u);
  EXPECT_EQ(result.changes[0].line, 2u);
}

struct StuckCase {
  const char* what;
  std::string before;
  // Counted from 1 in whole lines, not in pieces: the row with "# a" before the long line expects
  // 2.
  std::size_t line;
};

// The starter would go on reading these as key lines, and there is no sure
// way to rewrite them: a person must.
const StuckCase kStuckCases[] = {
    {"a piece past 511 bytes of a comment sets current", "#" + kFiller.substr(1) + "current=game-2\n", 1},
    {"a piece past 511 bytes of another line sets previous",
     "# a\n" + kFiller + "previous=game-1\n", 2},
    {"a piece past 511 bytes is an ignored key line", "x" + kFiller.substr(1) + "Current=game-2\n", 1},
    {"a carriage return inside a key line", "# a\ncurrent=game-1.2\rprevious=game-1.1\n", 2},
};

// A refusal depends on the name as well as the place: these second pieces name game-2 or game-1,
// not the targets. A key spelled "Current" there is refused too, though it is ignored as it
// stands. With EXPECT, a failing row doesn't keep the later ones from running.
TEST(EditGameFolderText, RefusesWhatItCannotPutRight) {
  for (const StuckCase& row : kStuckCases) {
    SCOPED_TRACE(row.what);
    EditResult result = EditGameFolderText(row.before, {"game-1.3", "game-1.2"}, "\n");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.stuck_line, row.line);
  }
}

struct MeantKeyCase {
  const char* line;
  // Decides whether a leading byte-order mark is skipped; the same bytes on a later line make it
  // no key line.
  bool first_line;
  LineKey key;
};

// The mark is a literal of its own because a hex escape takes in all hex digits that follow, and
// the c of "current" is one. Only the key and the = decide: "previous=" counts without a value,
// while a space inside the key does not pass.
const MeantKeyCase kMeantKeyCases[] = {
    {"current=game-1", false, LineKey::kCurrent},
    {"previous=", false, LineKey::kPrevious},
    {"CuRrEnT=game", false, LineKey::kCurrent},
    {" \tprevious \t= x", false, LineKey::kPrevious},
    {"\xEF\xBB\xBF" "current=game-1", true, LineKey::kCurrent},
    {"\xEF\xBB\xBF" "current=game-1", false, LineKey::kNone},
    {"# current=game-1", false, LineKey::kNone},
    {"  # current=game-1", false, LineKey::kNone},
    {"current game-1", false, LineKey::kNone},
    {"currents=game-1", false, LineKey::kNone},
    {"cur rent=game-1", false, LineKey::kNone},
    {"", false, LineKey::kNone},
};

TEST(MeantKey, Table) {
  for (const MeantKeyCase& row : kMeantKeyCases) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(MeantKey(row.line, row.first_line), row.key);
  }
}

}  // namespace
