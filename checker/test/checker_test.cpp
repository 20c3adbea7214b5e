// The checker's reasons: what it says about each piece of game_folder.txt,
// and about folder names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_folder_report.h"
#include "print.h"
#include "utf8.h"

namespace {

using namespace std::string_literals;

// Feeds the content to the walk as a reader of a file would, chunk by chunk. The walk carries an
// unfinished line from one chunk to the next, and FinishWalk closes a last line that has no line
// feed, so it must come before the report is taken. chunk_size must be above 0, or the loop would
// not advance; empty content reaches FinishWalk directly.
GameFolderReport Walk(const std::string& content, std::size_t chunk_size = 1 << 20) {
  PieceWalk walk;
  for (std::size_t at = 0; at < content.size(); at += chunk_size)
    WalkChunk(walk, ByteView(content).substr(at, chunk_size));
  FinishWalk(walk);
  return walk.report;
}

struct NameCase {
  std::string name;
  std::string fault;  // a part of what the checker says
};

// GoogleTest finds this by argument type and uses it to print a failing parameter. PrintToString
// quotes the name and escapes tabs and control bytes, which would otherwise be invisible in the
// output.
void PrintTo(const NameCase& c, std::ostream* out) { *out << testing::PrintToString(c.name); }

// The instantiation's prefix puts these tests in the suite Names/NameFault. That keeps them apart
// from the plain TEST(NameFault, ...) below, which has another fixture class; GoogleTest refuses
// two fixture classes in one suite. PieceReasons and Encoding are set up the same way.
class NameFault : public testing::TestWithParam<NameCase> {};

TEST_P(NameFault, SaysWhatIsWrong) {
  const NameCase& c = GetParam();
  // A name the rule accepts has no fault to describe, so a wrong row in the table stops here
  // instead of failing on the text.
  ASSERT_FALSE(IsGameFolderName(c.name));
  std::string fault = DescribeNameFault(c.name);
  EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
  EXPECT_NE(fault, "not a game folder name") << "a rejected name the checker cannot explain";
}

// Positions count bytes from 1: in "game-1..2" the "1" is byte 6 and the second dot byte 8. "Ends
// in a tab" is expected where a valid name stands before a single tab; "game-1\t\t" and
// "game-1.\t" are told by the position of the first tab instead. The bytes D9 A1 are U+0661, a
// digit in Unicode but not in ASCII, so they must be refused like a letter.
INSTANTIATE_TEST_SUITE_P(Names, NameFault, testing::Values(
  NameCase{"", "empty"}, NameCase{" game-1", "starts with a space"},
  NameCase{"game-1.2\t", "ends in a tab"}, NameCase{"Game-1", "lower case, as in \"game-1\""},
  NameCase{"GAME", "lower case"}, NameCase{"games", "\"s\" after \"game\""},
  NameCase{"game_1", "\"_\" after \"game\""}, NameCase{"game=2", "\"=\" after \"game\""},
  NameCase{"game-", "no version"}, NameCase{"game-.1", "a dot right after"},
  NameCase{"game-1.", "ends in a dot"}, NameCase{"game-1..2", "two dots in a row at byte 8 of the name (counting from 1)"},
  NameCase{"game-1.2.3.4.5", "5 groups"}, NameCase{"game-1a", "\"a\" at byte 7 of the name"},
  NameCase{"game-1 2", "a space at byte 7"}, NameCase{"game-\xd9\xa1", "byte 0xD9 (not ASCII)"},
  NameCase{"game-2\x1a", "control byte 0x1A at byte 7"}, NameCase{"gam", "does not start"},
  NameCase{"..\\game-2", "does not start"}, NameCase{"game-1\\..", "\"\\\\\" at byte 7"},
  NameCase{"gam", "does not start with \"game\""}, NameCase{"game-1.2\t.3", "a tab at byte 9"},
  NameCase{"game-1\t\t", "a tab at byte 7"}, NameCase{"game-1.\t", "a tab at byte 8"}));

// The reasons follow the starter's rule: a reason exactly for the names it
// rejects, "game" included (its fault used to be looked for past its end).
TEST(NameFault, EmptyExactlyForTheNamesTheRuleAccepts) {
  // The list does not say which names are valid; it demands that the two functions agree on each.
  // The names lie close to the borders of the rule: four groups and five, "game" with one letter
  // less and one more, a hyphen with nothing after it.
  const char* names[] = {"game", "game-0", "game-1.2.3.4", "game-2024.11.08.007", "gam", "game-",
                         "game-1.2.3.4.5", "games", "Game", "g", "", "game-1.", "-game"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(DescribeNameFault(name).empty(), IsGameFolderName(name));
  }
}

// line and part count from 1. notes is a set of flags joined with |, compared as a whole, so a
// flag too many fails as surely as one missing; 0 means no flag. The reason is matched as a part,
// which leaves the wording around it free.
struct Expected {
  std::size_t line;
  std::size_t part;
  PieceKind kind;
  unsigned notes;
  std::string reason;  // a part of it
};

struct WalkCase {
  const char* what;
  std::string content;
  std::vector<Expected> pieces;
};

// Prints the label alone: the content may be hundreds of filler bytes.
void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.what; }

class PieceReasons : public testing::TestWithParam<WalkCase> {};

// Whatever the chunks, each piece gets its line, kind, notes and reason.
TEST_P(PieceReasons, ExplainEachPiece) {
  const WalkCase& c = GetParam();
  // Chunks of one byte put a border between any two bytes, so a CR LF pair, a byte-order mark and
  // a cut line are all split somewhere; 7 lets borders fall inside keys and names; 1 MiB holds
  // each of these files whole. The results must be the same for all four.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, kMaxPieceSize, std::size_t{1} << 20}) {
    GameFolderReport report = Walk(c.content, chunk);
    // Fatal, because the loop below indexes report.pieces by the number of expected pieces.
    ASSERT_EQ(report.pieces.size(), c.pieces.size()) << "chunks of " << chunk;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const PieceReport& got = report.pieces[i];
      const Expected& want = c.pieces[i];
      SCOPED_TRACE("piece " + std::to_string(i + 1) + ": " + got.reason);
      EXPECT_EQ(got.line, want.line);
      EXPECT_EQ(got.part, want.part);
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.notes, want.notes);
      EXPECT_NE(got.reason.find(want.reason), std::string::npos);
    }
    EXPECT_EQ(report.size, c.content.size());
  }
}

// One full piece without an "=". With it in front, "current=game-2" starts exactly at the cut and
// part 2 is a whole setting. With one x less, 510 of them and the "c" fill part 1, and part 2 is
// "urrent=game-2", an unknown key. In the case with "ab" after it, a and b are bytes 512 and 513
// of the line and the NUL is byte 514.
const std::string kFiller(511, 'x');

// The kind follows the value before the key. "current = game-1" has the value " game-1", so it is
// kInvalidValue; "current =game-1" has a valid value but the key "current ", so it is kUnknownKey;
// "foo=bar" is wrong in both and counts as kInvalidValue, though its reason names the key first. A
// NUL ends the text as the starter sees it: "current=game-1" before it still sets current. A
// carriage return alone ends no line, so the setting after "# a" stays part of the comment.
INSTANTIATE_TEST_SUITE_P(Files, PieceReasons, testing::Values(
  WalkCase{"byte-order mark spoils the first line", "\xEF\xBB\xBF" "current=game-1\nprevious=game-2\n",
           {{1, 1, PieceKind::kUnknownKey, kByteOrderMark, "without it this line would set current"},
            {2, 1, PieceKind::kPrevious, 0, "sets previous to \"game-2\""}}},
  WalkCase{"byte-order mark before a comment", "\xEF\xBB\xBF# note\n",
           {{1, 1, PieceKind::kNoEquals, kByteOrderMark, "byte-order mark"}}},
  WalkCase{"byte-order mark and a tab", "\xEF\xBB\xBF" "current=game-1\t\n",
           {{1, 1, PieceKind::kInvalidValue, kByteOrderMark | kTrailingTab, "the mark makes the key"}}},
  WalkCase{"comment, blank, no =", "# versions\n\n   \r\njust text\n",
           {{1, 1, PieceKind::kComment, 0, "comment"}, {2, 1, PieceKind::kBlank, 0, "blank"},
            {3, 1, PieceKind::kBlank, 0, "blank"}, {4, 1, PieceKind::kNoEquals, 0, "no \"=\""}}},
  WalkCase{"trailing tab", "current=game-1.2\t\n",
           {{1, 1, PieceKind::kInvalidValue, kTrailingTab, "\"game-1.2\\t\": ends in a tab"}}},
  WalkCase{"spaces around =", "current = game-1\n",
           {{1, 1, PieceKind::kInvalidValue, kSpaceAroundEquals, "spaces around \"=\": no spaces may stand around it"}}},
  WalkCase{"space after = only", "current= game-1\n",
           {{1, 1, PieceKind::kInvalidValue, kSpaceAroundEquals, "a space after \"=\""}}},
  WalkCase{"unknown key and invalid name: the key leads", "foo=bar\n",
           {{1, 1, PieceKind::kInvalidValue, 0,
             "unknown key \"foo\": the keys are \"current\" and \"previous\"; invalid folder name \"bar\""}}},
  WalkCase{"space before = only", "current =game-1\n",
           {{1, 1, PieceKind::kUnknownKey, kSpaceAroundEquals, "a space before \"=\""}}},
  WalkCase{"key letter case", "Current=game-1\nPREVIOUS=game-2\n",
           {{1, 1, PieceKind::kUnknownKey, kKeyLetterCase, "\"Current\" is not \"current\""},
            {2, 1, PieceKind::kUnknownKey, kKeyLetterCase, "keys are lower case"}}},
  WalkCase{"unknown key", "next=game-1\n", {{1, 1, PieceKind::kUnknownKey, 0, "unknown key \"next\""}}},
  WalkCase{"nothing after =", "current=\n=game-1\n",
           {{1, 1, PieceKind::kInvalidValue, 0, "invalid folder name \"\": empty"},
            {2, 1, PieceKind::kUnknownKey, 0, "nothing before \"=\""}}},
  WalkCase{"invalid name", "current=game-1.2.3.4.5\n",
           {{1, 1, PieceKind::kInvalidValue, 0, "5 groups of digits"}}},
  WalkCase{"NUL byte", "current=game-1\0junk\n"s,
           {{1, 1, PieceKind::kCurrent, kNulByte, "a NUL byte at byte 15 of the line (counting from 1)"}}},
  WalkCase{"NUL byte in the rest of a cut line", kFiller + "ab\0\n"s,
           {{1, 1, PieceKind::kNoEquals, kCutAt511, "no \"=\""},
            {1, 2, PieceKind::kNoEquals, kContinuesCutLine | kNulByte, "a NUL byte at byte 514 of the line"}}},
  WalkCase{"carriage returns only", "# a\rcurrent=game-2\r",
           {{1, 1, PieceKind::kComment, kCarriageReturnInside, "a carriage return alone"}}},
  WalkCase{"line cut at 511 bytes", kFiller.substr(1) + "current=game-2\nprevious=game-1",
           {{1, 1, PieceKind::kNoEquals, kCutAt511, "cuts it here"},
            {1, 2, PieceKind::kUnknownKey, kContinuesCutLine, "the rest of a line cut at 511"},
            {2, 1, PieceKind::kPrevious, 0, "sets previous"}}},
  WalkCase{"piece of exactly 511 bytes", kFiller + "current=game-2\n",
           {{1, 1, PieceKind::kNoEquals, kCutAt511, "no \"=\""},
            {1, 2, PieceKind::kCurrent, kContinuesCutLine, "sets current"}}},
  WalkCase{"a line of 511 bytes with its line feed", kFiller.substr(1) + "\nx",
           {{1, 1, PieceKind::kNoEquals, 0, "no \"=\""}, {2, 1, PieceKind::kNoEquals, 0, "no \"=\""}}},
  WalkCase{"empty file", "", {}}));

TEST(PieceReasons, LaterValidLineOverridesAndInvalidOnesDoNot) {
  GameFolderReport report = Walk("current=game-1\ncurrent=game-x\nprevious=game-3\ncurrent=game-2\n");
  ASSERT_EQ(report.pieces.size(), 4u);
  EXPECT_EQ(report.pieces[0].overridden_by, 4u);
  EXPECT_EQ(report.pieces[1].overridden_by, 0u);
  EXPECT_EQ(report.pieces[2].overridden_by, 0u);
  EXPECT_EQ(report.pieces[3].overridden_by, 0u);
  EXPECT_EQ(report.choice.current, "game-2");
  EXPECT_EQ(report.choice.previous, "game-3");
  EXPECT_EQ(report.lines, 4u);
}

// A file of any size is listed up to the limit and counted past it.
TEST(PieceReasons, ListingIsBoundedButTheFileIsReadToTheEnd) {
  std::string content = "current=game-1\n";
  for (std::size_t i = 0; i < 5000; ++i) content += "# filler\n";
  content += "current=game-9\n\x01\x02\0"s;
  GameFolderReport report = Walk(content, 4096);
  ASSERT_EQ(report.pieces.size(), 101u) << "the first 100, and the line that sets current";
  EXPECT_EQ(report.unlisted_pieces, 4902u);
  EXPECT_EQ(report.pieces[0].overridden_by, 5002u) << "overridden by a line past the listing";
  EXPECT_EQ(report.pieces[100].line, 5002u);
  EXPECT_EQ(report.pieces[100].kind, PieceKind::kCurrent);
  EXPECT_EQ(report.choice.current, "game-9");
  EXPECT_EQ(report.lines, 5003u);
  EXPECT_EQ(report.nul_bytes, 1u);
  EXPECT_EQ(report.control_bytes, 2u);
}

// Past the listing nothing is explained, but every byte and line still
// counts: control bytes anywhere in a large read, lines meant for a key.
TEST(PieceReasons, PastTheListingEveryByteAndLineCounts) {
  // The 1000 fillers, three lines meant for a key, one line of control bytes and one with a NUL
  // make 1005. None of the three sets a folder (a capital letter, a leading space, spaces around
  // "="), so nothing past the first 100 pieces is kept. The tab and the carriage return do not
  // count as control bytes: 0x7F, 0x1B and the 0x01 put in below make 3.
  std::string content;
  for (std::size_t i = 0; i < 1000; ++i) content += "# filler line " + std::to_string(i) + "\n";
  content += "Current=game-1\n previous=game-2\ncurrent = game-3\n";
  content += "\x7F\x1B\t\r\n"s + "\0\n"s;
  // With chunks of 4096 bytes, offset 4095 is the last byte of the first chunk and 4097 the second
  // byte of the next, so both sides of a border are covered. The s suffix on the NUL is needed: as
  // a plain literal it would be an empty string.
  content.insert(4095, "\x01"s);
  content.insert(4097, "\0"s);
  for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{1000}}) {
    GameFolderReport report = Walk(content, chunk);
    EXPECT_EQ(report.pieces.size(), 100u) << chunk;
    EXPECT_EQ(report.ignored_folder_lines, 3u) << chunk;
    EXPECT_EQ(report.nul_bytes, 2u) << chunk;
    EXPECT_EQ(report.control_bytes, 3u) << chunk;
    EXPECT_EQ(report.lines, 1005u) << chunk;
    EXPECT_TRUE(report.choice.current.empty());
  }
}

// Past the listing, only the last line for each key is kept, in line order.
TEST(PieceReasons, PastTheListingOnlyTheWinningLinesAreKept) {
  std::string content;
  for (std::size_t i = 0; i < 150; ++i) content += "# filler\n";
  content += "previous=game-1\ncurrent=game-2\nprevious=game-3\ncurrent=game-x\n# end\n";
  GameFolderReport report = Walk(content, 4096);
  ASSERT_EQ(report.pieces.size(), 102u);
  EXPECT_EQ(report.pieces[100].line, 152u);
  EXPECT_EQ(report.pieces[100].text, "current=game-2");
  EXPECT_EQ(report.pieces[101].line, 153u);
  EXPECT_EQ(report.pieces[101].text, "previous=game-3");
  EXPECT_EQ(report.unlisted_pieces, 155u - 102u);
}

// Each byte outside a valid sequence is one U+FFFD; valid text passes as it is.
// A file in UTF-16 or UTF-32, either byte order, with or without a mark,
// told from its first bytes whatever chunks it comes in; a file in UTF-8,
// even one with a NUL byte or a line of non-ASCII text, is not.
struct EncodingCase {
  std::string what;
  std::string content;
  WideEncoding encoding;
  bool mark;
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.what; }

// Writes each UTF-16 unit into unit bytes, 2 or 4, and leaves the upper bytes of a wider unit
// zero. "c" (0x63) becomes 63 00 in UTF-16LE and 00 00 00 63 in UTF-32BE. Surrogate pairs are not
// joined, so text for a unit of 4 must keep to characters up to U+FFFF.
std::string Wide(std::u16string_view text, bool big_endian, std::size_t unit = 2) {
  std::string bytes;
  for (char16_t character : text) {
    std::string one(unit, '\0');
    one[big_endian ? unit - 1 : 0] = static_cast<char>(character & 0xFF);
    one[big_endian ? unit - 2 : 1] = static_cast<char>(character >> 8);
    bytes += one;
  }
  return bytes;
}

// Both lines would be valid settings in UTF-8, so when no folder name comes out of them, the
// encoding is the cause.
const std::u16string kBoth = u"current=game-1.3\r\nprevious=game-1.2\r\n";

class Encoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(Encoding, IsToldAndTheStarterReadsNoLine) {
  const EncodingCase& c = GetParam();
  // A mark is 2 or 4 bytes long here, so chunks of 1 and 3 bytes split it and the encoding has to
  // be worked out across chunks.
  for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{1}, std::size_t{3}}) {
    GameFolderReport report = Walk(c.content, chunk);
    EXPECT_EQ(report.encoding, c.encoding) << chunk;
    EXPECT_EQ(report.encoding_mark, c.mark) << chunk;
    std::string warning = EncodingWarning(report);
    // A file that is not wide must bring no warning. The checks after this do not apply to it: its
    // lines may well set a folder.
    if (c.encoding == WideEncoding::kNone) {
      EXPECT_EQ(warning, "");
      continue;
    }
    EXPECT_TRUE(FolderNamesOf(report.choice).empty()) << "the starter's reader takes a line of it";
    EXPECT_NE(warning.find("it reads none of its lines, and tries \"game\", then its own folder"), std::string::npos)
        << warning;
    EXPECT_NE(warning.find(std::string("saved as ") + EncodingName(c.encoding)), std::string::npos) << warning;
  }
}

// The mark FF FE of UTF-16LE is also the start of the UTF-32LE mark FF FE 00 00, so two bytes do
// not settle it. A single "#" in UTF-16LE is only 23 00, too little to tell. encoding_mark is
// about the wide encodings: a UTF-8 mark leaves it false.
INSTANTIATE_TEST_SUITE_P(Files, Encoding, testing::Values(
  EncodingCase{"UTF-16LE with a mark (Notepad)", Wide(u"\uFEFF" + kBoth, false), WideEncoding::kUtf16Le, true},
  EncodingCase{"UTF-16LE", Wide(kBoth, false), WideEncoding::kUtf16Le, false},
  EncodingCase{"UTF-16BE with a mark", Wide(u"\uFEFF" + kBoth, true), WideEncoding::kUtf16Be, true},
  EncodingCase{"UTF-16BE", Wide(kBoth, true), WideEncoding::kUtf16Be, false},
  EncodingCase{"UTF-32LE with a mark", Wide(u"\uFEFF" + kBoth, false, 4), WideEncoding::kUtf32Le, true},
  EncodingCase{"UTF-32LE", Wide(kBoth, false, 4), WideEncoding::kUtf32Le, false},
  EncodingCase{"UTF-32BE with a mark", Wide(u"\uFEFF" + kBoth, true, 4), WideEncoding::kUtf32Be, true},
  EncodingCase{"UTF-32BE", Wide(kBoth, true, 4), WideEncoding::kUtf32Be, false},
  EncodingCase{"UTF-16LE, one character", Wide(u"#", false), WideEncoding::kNone, false},
  EncodingCase{"UTF-8", "current=game-1.3\r\n", WideEncoding::kNone, false},
  EncodingCase{"UTF-8 with a mark", "\xEF\xBB\xBF# x\ncurrent=game-1.3\n", WideEncoding::kNone, false},
  EncodingCase{"UTF-8 with a NUL byte", "current=game-1.3\n\0\nprevious=game\n"s, WideEncoding::kNone, false},
  EncodingCase{"UTF-8 in Greek", "# \xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\ncurrent=game\n", WideEncoding::kNone, false}));

// Two UTF-16 characters can make up bytes that spell a line the starter
// reads (U+7563 is "cu"): the warning then says what it reads.
TEST(Encoding, ALineTheStarterStillReadsIsNamed) {
  // The text has 16 characters, so sizeof gives 17 with the NUL, and at runs from 0 to 14: eight
  // pairs, the NUL left out. The first byte of a pair goes into the low half, which Wide writes
  // first, so the original order comes back. The text needs an even length for this.
  std::u16string spelled;
  for (std::size_t at = 0; at + 1 < sizeof "current=game-1.3"; at += 2)
    spelled += static_cast<char16_t>("current=game-1.3"[at] | "current=game-1.3"[at + 1] << 8);
  // The line feed is written as 0A 00, so its first byte ends the spelled line right after
  // "game-1.3". The ASCII comment behind it supplies the zero bytes typical of UTF-16LE.
  GameFolderReport report = Walk(Wide(spelled + u"\n# a comment on what the starter starts\n", false));
  EXPECT_EQ(report.encoding, WideEncoding::kUtf16Le);
  EXPECT_EQ(report.choice.current, "game-1.3") << "the starter's own reader takes it";
  std::string warning = EncodingWarning(report);
  EXPECT_NE(warning.find("of all its lines it reads only current=game-1.3, from bytes that happen to spell it"),
            std::string::npos) << warning;
}

TEST(Utf8, EveryByteThatIsNoCharacterBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes, text;
  };
  // Replacement goes byte by byte, not once for a broken sequence: E2 82 lacks its third byte and
  // gives two marks. The literal "a\xFF" "b" is split because a hex escape would take the b as one
  // more digit.
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9 \xE6\xB8\xB8 \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xE6\xB8\xB8 \xF0\x9F\x8E\xAE"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\x80", r},                              // a continuation byte alone
      {"\xE2\x82", r + r},                       // cut short
      {"\xC0\xAF", r + r},                       // overlong
      {"\xE0\x80\xAF", r + r + r},              // overlong
      {"\xED\xA0\x80", r + r + r},              // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},       // past U+10FFFF
      {"\x01\x7F", "\x01\x7F"},                  // control characters are characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    bool exact = true;
    EXPECT_EQ(ValidUtf8(c.bytes, &exact), c.text);
    // exact must be true just when nothing was replaced, which is when the text equals the bytes.
    EXPECT_EQ(exact, c.bytes == c.text);
  }
  // EscapedText keeps valid UTF-8 and leaves a backslash single, while ShownBytes, tested below,
  // doubles it and escapes a byte such as 0xEF.
  EXPECT_EQ(EscapedText("a\x01\xFF\xC3\xA9\x7F\\"), "a\\x01\\xFF\xC3\xA9\\x7F\\");
  EXPECT_EQ(Hex("\x00\xFF" "a"s), "00ff61");
}

// Whatever bytes reach a report (a DLL name from an import table, a line),
// the JSON stays valid UTF-8.
TEST(Utf8, JsonReportIsValidUtf8WhateverItHolds) {
  Report report;
  report.box = u"box";
  report.warnings = {"a name \xFF\xC0 from somewhere"};
  PieceReport piece;
  // E9 80 is a three-byte character without its last byte, and F8 occurs nowhere in UTF-8. The
  // readable text in the JSON has to replace such bytes, so text_hex carries the original ones:
  // the expected value ends in 3d for "=", then e980.
  piece.text = "current=\xE9\x80";
  piece.reason = "\xF8";
  report.game_folder.pieces = {piece};
  bool exact = true;
  std::string json = JsonReport(report);
  ValidUtf8(json, &exact);
  EXPECT_TRUE(exact) << json;
  EXPECT_NE(json.find("\"text_hex\":\"63757272656e743de980\""), std::string::npos) << json;
}

TEST(Shown, EscapesWhatIsNotPrintableAndShortens) {
  EXPECT_EQ(ShownBytes("a\"b\\c\t\r\x01\xEF"), "a\\\"b\\\\c\\t\\r\\x01\\xEF");
  // The dots come on top of the limit: 70 bytes with a limit of 60 give 63 characters.
  EXPECT_EQ(ShownBytes(std::string(70, 'y'), 60), std::string(60, 'y') + "...");
}

}  // namespace
