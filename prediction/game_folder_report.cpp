/*
 * Walks the bytes of game_folder.txt as the starter's reader cuts them and records for each piece
 * what it sets or why it is ignored. WalkChunk takes the bytes in chunks, counts odd bytes,
 * guesses the encoding and passes the chunk to the cutter, which calls OnPiece for each piece;
 * FinishWalk must follow the last chunk. PieceWalk carries the state from piece to piece.
 * ExaminePiece and ApplyPiece decide what a piece means, and the code here only words and lists
 * the result. ReadGameFolderReport drives the walk from disk, and the dry run drives it from the
 * starter's own reads.
 */
#include "game_folder_report.h"

#include <cstdio>

#include "ascii.h"
#include "files.h"
#include "read_in_blocks.h"

namespace {

constexpr ByteView kMark = kUtf8ByteOrderMark;

// Exact and case-sensitive: KeyFault relies on this to tell a near miss from a key.
bool IsKey(ByteView key) { return key == "current" || key == "previous"; }

std::string Lower(ByteView bytes) { return AsciiLowered<std::string>(bytes); }

std::string ByteName(char byte) {
  unsigned char value = static_cast<unsigned char>(byte);
  if (byte == ' ') return "a space";
  if (byte == '\t') return "a tab";
  // Only 0x21 to 0x7E is shown as a character. A carriage return becomes "control byte 0x0D", and
  // 0xC3 becomes "byte 0xC3 (not ASCII)".
  if (value > 0x20 && value < 0x7F) return Quoted(ByteView(&byte, 1));
  char text[32];
  std::snprintf(text, sizeof text, value >= 0x80 ? "byte 0x%02X (not ASCII)" : "control byte 0x%02X",
                value);
  return text;
}

// `at` counts from 0; people count from 1.
std::string Position(std::size_t at, const char* of) {
  return "byte " + std::to_string(at + 1) + " of the " + of + " (counting from 1)";
}

ByteView WithoutLeadingSpaces(ByteView bytes) {
  while (!bytes.empty() && bytes.front() == ' ') bytes.remove_prefix(1);
  return bytes;
}

// Empty when the key is one of the two.
std::string KeyFault(ByteView key, unsigned& notes) {
  if (IsKey(key)) return {};
  if (key.empty()) return "nothing before \"=\"";
  // KindClauses deals with a mark on a line that would otherwise be good. A marked line with a bad
  // value as well, such as current=Game, still gets here.
  if (key.substr(0, kMark.size()) == kMark && IsKey(key.substr(kMark.size())))
    return "the mark makes the key " + Quoted(key) + ", not " + Quoted(key.substr(kMark.size()));
  // Each test below undoes one more slip. "current " matches once the spaces at its end are gone,
  // " current" once those in front are gone too, and "Current" only in lower case.
  ByteView trimmed = key;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (IsKey(trimmed)) {
    notes |= kSpaceAroundEquals;
    return "a space before \"=\": no spaces may stand around it";
  }
  if (IsKey(WithoutLeadingSpaces(trimmed))) return "spaces at the start of the line";
  if (IsKey(Lower(key))) {
    notes |= kKeyLetterCase;
    return "key " + Quoted(key) + " is not " + Quoted(Lower(key)) + ": keys are lower case";
  }
  return "unknown key " + Quoted(key) + ": the keys are \"current\" and \"previous\"";
}

// A value that fails the rule: the key's fault leads, since a line under
// another key is not meant for the starter whatever its value; a space
// after "=" in front of a good name is said once, as what it is.
std::vector<std::string> ValueClauses(const Piece& piece, unsigned& notes) {
  // Kept apart from notes so that the test further down sees only what this key's fault set.
  unsigned key_notes = 0;
  std::string key_fault = KeyFault(piece.key, key_notes);
  notes |= key_notes;
  ByteView after_spaces = WithoutLeadingSpaces(piece.value);
  // True only if the spaces are the value's sole fault. "current= game-1" gets the first clause
  // and "current = game-1" the second, while "foo= game-1" falls through and names both the key
  // and the value.
  if (after_spaces.size() < piece.value.size() && IsGameFolderName(after_spaces)) {
    notes |= kSpaceAroundEquals;
    if (key_fault.empty()) return {"a space after \"=\": no spaces may stand around it"};
    if ((key_notes & kSpaceAroundEquals) != 0)
      return {"spaces around \"=\": no spaces may stand around it"};
  }
  std::string name_fault =
      "invalid folder name " + Quoted(piece.value) + ": " + DescribeNameFault(piece.value);
  if (key_fault.empty()) return {name_fault};
  return {key_fault, name_fault};
}

// The main reason, from the kind the starter's ExaminePiece gave.
std::vector<std::string> KindClauses(const Piece& piece, ByteView raw, bool mark, unsigned& notes) {
  if (mark) {
    // What the starter would make of the line without the mark tells whether it matters.
    PieceKind unmarked = ExaminePiece(raw.substr(kMark.size())).kind;
    // For a mark in front of current=game-1 this is the whole explanation, and the kind the
    // starter gave is not worded as well. Any other line goes on to the switch, with the mark only
    // mentioned.
    if (unmarked == PieceKind::kCurrent || unmarked == PieceKind::kPrevious) {
      return {std::string("a byte-order mark (EF BB BF) starts the file and is read as part of the ") +
              "key: without it this line would set " +
              (unmarked == PieceKind::kCurrent ? "current" : "previous") + "; save the file without one"};
    }
  }
  std::vector<std::string> clauses;
  if (mark)
    clauses.push_back("a byte-order mark (EF BB BF) starts the file and is read as part of this line");
  switch (piece.kind) {
    case PieceKind::kBlank: clauses.push_back("blank"); break;
    case PieceKind::kComment: clauses.push_back("comment"); break;
    case PieceKind::kNoEquals: clauses.push_back("no \"=\""); break;
    case PieceKind::kUnknownKey: clauses.push_back(KeyFault(piece.key, notes)); break;
    case PieceKind::kInvalidValue:
      for (std::string& clause : ValueClauses(piece, notes)) clauses.push_back(std::move(clause));
      break;
    case PieceKind::kCurrent: clauses.push_back("sets current to " + Quoted(piece.value)); break;
    case PieceKind::kPrevious: clauses.push_back("sets previous to " + Quoted(piece.value)); break;
  }
  return clauses;
}

std::string Join(const std::vector<std::string>& clauses) {
  std::string text;
  for (const std::string& clause : clauses) {
    // An empty clause is skipped so that no separator is left with nothing beside it.
    if (clause.empty()) continue;
    if (!text.empty()) text += "; ";
    text += clause;
  }
  return text;
}

// Why the reader ignores the piece, or what it sets; with its notes.
void Explain(const PieceWalk& walk, ByteView raw, const Piece& piece, PieceReport& entry) {
  std::vector<std::string> clauses;
  // line_open still describes the piece before this one, so OnPiece must call Explain before it
  // updates the walk.
  if (walk.line_open) {
    entry.notes |= kContinuesCutLine;
    clauses.push_back("the rest of a line cut at 511 bytes, read as a line of its own");
  }
  bool mark = walk.offset == 0 && raw.substr(0, kMark.size()) == kMark;
  if (mark) entry.notes |= kByteOrderMark;
  for (std::string& clause : KindClauses(piece, raw, mark, entry.notes)) clauses.push_back(clause);
  if (std::size_t zero = raw.find('\0'); zero != ByteView::npos) {
    // A NUL at index 3 of part 2 is at (2 - 1) * 511 + 3 = 514 from the start of the line, shown
    // as byte 515.
    entry.notes |= kNulByte;
    // Every piece before this one of the same line is a whole 511 bytes.
    clauses.push_back("a NUL byte at " + Position((entry.part - 1) * kMaxPieceSize + zero, "line") +
                      " ends the line for the reader");
  }
  if (piece.text.find('\r') != ByteView::npos) {
    entry.notes |= kCarriageReturnInside;
    clauses.push_back("a carriage return alone does not end a line");
  }
  // This sets a note only; no clause is added to the reason.
  if (!piece.text.empty() && piece.text.back() == '\t') entry.notes |= kTrailingTab;
  entry.reason = Join(clauses);
}

// The line before went on in this piece: say so where it was cut.
void NoteCut(PieceWalk& walk) {
  // A cut is known only when another piece follows, so a last line of exactly 511 bytes is not
  // called cut. last_recorded makes sure that pieces.back() is the piece just before; otherwise
  // the note would land on an unrelated one.
  if (!walk.line_open || !walk.last_recorded) return;
  PieceReport& cut = walk.report.pieces.back();
  cut.notes |= kCutAt511;
  cut.reason +=
      "; the line is longer than 511 bytes: the reader cuts it here and reads the rest as a "
      "piece of its own";
}

// The first kMaxListedPieces pieces are listed; past them only the last
// piece that set each key, so a distributor still sees which line wins.
void Record(PieceWalk& walk, PieceReport&& entry, int key) {
  // key is 0 for current, 1 for previous and -1 for neither. setter holds the index in pieces of
  // the last piece that set each key, negative while there is none.
  std::vector<PieceReport>& pieces = walk.report.pieces;
  if (key >= 0 && walk.setter[key] >= 0) {
    std::size_t earlier = static_cast<std::size_t>(walk.setter[key]);
    // An overridden piece inside the listing stays and names the line that replaced it; one past
    // the listing is removed. So pieces holds at most kMaxListedPieces + 2 entries, however large
    // the file is.
    if (earlier < kMaxListedPieces) {
      pieces[earlier].overridden_by = entry.line;
    } else {
      pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(earlier));
      // Erasing moves later entries down by one, so the other key's index must follow. If current
      // is at N and previous at N + 1, a new current leaves previous at N and goes in at N + 1
      // itself.
      long& other = walk.setter[1 - key];
      if (other > static_cast<long>(earlier)) --other;
    }
  }
  walk.last_recorded = walk.seen < kMaxListedPieces || key >= 0;
  if (walk.last_recorded) {
    if (key >= 0) walk.setter[key] = static_cast<long>(pieces.size());
    pieces.push_back(std::move(entry));
  }
  ++walk.seen;
  // Counted from all pieces seen, so those erased above are among the unlisted ones.
  walk.report.unlisted_pieces = walk.seen - pieces.size();
}

// raw must not be empty, since its last byte is read. The order matters: NoteCut needs the
// previous piece still at the back of the list, and Explain needs the offset and line_open from
// before this piece, so the walk moves on only at the end.
void OnPiece(PieceWalk& walk, ByteView raw) {
  NoteCut(walk);
  Piece piece = ExaminePiece(raw);
  int key = piece.kind == PieceKind::kCurrent ? 0 : piece.kind == PieceKind::kPrevious ? 1 : -1;
  PieceReport entry;
  entry.offset = walk.offset;
  entry.line = walk.line;
  // A line of 1200 bytes, its line feed included, comes as 511, 511 and 178 bytes: parts 1, 2 and
  // 3, all with the same line number.
  entry.part = walk.line_open ? walk.part + 1 : 1;
  entry.kind = piece.kind;
  // Only a piece that is listed is explained: past the listing, a file of
  // any size costs little more per line than the starter's own reading.
  if (walk.seen < kMaxListedPieces || key >= 0) {
    ByteView visible = raw;
    // Only the line feed is dropped; a carriage return before it stays in the recorded text.
    if (visible.back() == '\n') visible.remove_suffix(1);
    entry.text.assign(visible);
    entry.shown = ShownBytes(visible);
    Explain(walk, raw, piece, entry);
  }

  // Counted for unlisted pieces too, so that AddIgnoredLines can give a total for the whole file.
  if (key < 0 && MeantKey(raw.substr(0, raw.find('\n')), walk.offset == 0) != LineKey::kNone)
    ++walk.report.ignored_folder_lines;
  // The starter's own rule says which line a key ends with.
  ApplyPiece(walk.report.choice, piece);
  walk.part = entry.part;
  Record(walk, std::move(entry), key);

  // Taken before the line number goes up, so a line feed at the very end of the file does not
  // count as one more line.
  walk.report.lines = walk.line;
  walk.line_open = raw.back() != '\n';
  if (!walk.line_open) ++walk.line;
  walk.offset += raw.size();
}

bool IsBlank(char byte) { return byte == ' ' || byte == '\t'; }

ByteView Trimmed(ByteView bytes) {
  while (!bytes.empty() && IsBlank(bytes.front())) bytes.remove_prefix(1);
  while (!bytes.empty() && IsBlank(bytes.back())) bytes.remove_suffix(1);
  return bytes;
}

}  // namespace

// Tells what the writer of the line meant, more loosely than the starter reads it: blanks around
// the key and letter case do not matter. "\tCurrent = x" gives kCurrent, while "currents=x" and
// "#current=x" give kNone. It does not say whether the starter accepts the line; callers look at
// the piece's kind for that.
LineKey MeantKey(ByteView line, bool first_line) {
  ByteView seen = first_line && line.starts_with(kMark) ? line.substr(kMark.size()) : line;
  // The line ends at a NUL here too. UTF-16LE text "current=" is cut to "c", has no "=" and so
  // counts for no key.
  seen = Trimmed(seen.substr(0, seen.find('\0')));
  if (seen.empty() || seen.front() == '#') return LineKey::kNone;
  std::size_t equals = seen.find('=');
  if (equals == ByteView::npos) return LineKey::kNone;
  ByteView key = Trimmed(seen.substr(0, equals));
  if (EqualIgnoringAsciiCase(key, ByteView("current"))) return LineKey::kCurrent;
  if (EqualIgnoringAsciiCase(key, ByteView("previous"))) return LineKey::kPrevious;
  return LineKey::kNone;
}

// A mark decides at once. Without one, the place of the zero bytes decides, and plain ASCII or
// UTF-8 text, which holds no zero bytes, fits no shape. Both results are set on every path.
void TellEncoding(ByteView head, WideEncoding& encoding, bool& mark) {
  struct Shape {
    WideEncoding encoding;
    ByteView mark;
    std::size_t unit;
    std::size_t ascii_at;  // the byte that holds an ASCII character; the others are zero
  };
  // UTF-32LE's mark starts with UTF-16LE's, so the longer marks come first.
  static constexpr Shape kShapes[] = {
      {WideEncoding::kUtf32Le, ByteView("\xFF\xFE\0\0", 4), 4, 0},
      {WideEncoding::kUtf32Be, ByteView("\0\0\xFE\xFF", 4), 4, 3},
      {WideEncoding::kUtf16Le, ByteView("\xFF\xFE", 2), 2, 0},
      {WideEncoding::kUtf16Be, ByteView("\xFE\xFF", 2), 2, 1},
  };
  encoding = WideEncoding::kNone;
  mark = false;
  for (const Shape& shape : kShapes) {
    if (head.starts_with(shape.mark)) {
      encoding = shape.encoding;
      mark = true;
      return;
    }
  }
  for (const Shape& shape : kShapes) {
    std::size_t units = head.size() / shape.unit, ascii = 0;
    for (std::size_t at = 0; at + shape.unit <= head.size(); at += shape.unit) {
      bool shaped = true;
      for (std::size_t i = 0; i < shape.unit; ++i)
        shaped = shaped && ((head[at + i] == '\0') != (i == shape.ascii_at));
      ascii += shaped;
    }
    // Three quarters of the units must fit, which leaves room for some characters outside ASCII,
    // and one unit alone proves nothing. "current" in UTF-16LE is 14 bytes, 7 units that all fit:
    // 28 >= 21.
    if (units >= 2 && ascii * 4 >= units * 3) {
      encoding = shape.encoding;
      return;
    }
  }
}

const char* EncodingName(WideEncoding encoding) {
  switch (encoding) {
    case WideEncoding::kNone: return "";
    case WideEncoding::kUtf16Le: return "UTF-16LE";
    case WideEncoding::kUtf16Be: return "UTF-16BE";
    case WideEncoding::kUtf32Le: return "UTF-32LE";
    case WideEncoding::kUtf32Be: return "UTF-32BE";
  }
  return "";
}

// Call it once the walk has finished: the choice it quotes can change with every piece, and the
// encoding while the head still grows.
std::string EncodingWarning(const GameFolderReport& report) {
  if (report.encoding == WideEncoding::kNone) return {};
  std::string text = "game_folder.txt is saved as " + std::string(EncodingName(report.encoding)) +
                     (report.encoding_mark ? " with a byte-order mark" : ", without a byte-order mark") +
                     (report.encoding == WideEncoding::kUtf16Le ? " (Notepad's \"Unicode\")" : "") +
                     ": the starter reads its bytes as they are, so NUL bytes stand in every line and end it for "
                     "the reader; ";
  // What the starter's own reader made of those bytes: in UTF-16 two
  // characters can make up bytes that read as a line of their own.
  List<ByteString> names = FolderNamesOf(report.choice);
  if (names.empty()) {
    text += "it reads none of its lines, and tries \"game\", then its own folder";
  } else {
    text += "of all its lines it reads only";
    if (!report.choice.current.empty()) text += " current=" + ShownBytes(report.choice.current);
    if (!report.choice.current.empty() && !report.choice.previous.empty()) text += " and";
    if (!report.choice.previous.empty()) text += " previous=" + ShownBytes(report.choice.previous);
    text += ", from bytes that happen to spell it";
  }
  return text + "; save it as UTF-8 without a byte-order mark (or ANSI)";
}

void WalkChunk(PieceWalk& walk, ByteView chunk) {
  GameFolderReport& report = walk.report;
  // The head may arrive over several chunks, and each addition is judged afresh. FF FE alone reads
  // as UTF-16LE, but turns into UTF-32LE if two zero bytes follow.
  if (walk.head.size() < kEncodingHeadBytes && !chunk.empty()) {
    walk.head.append(chunk.substr(0, kEncodingHeadBytes - walk.head.size()));
    TellEncoding(walk.head, report.encoding, report.encoding_mark);
  }
  walk.report.size += chunk.size();
  // Without branches and in blocks with small counters, so that the
  // compiler counts many bytes at a time.
  for (std::size_t at = 0; at < chunk.size(); at += 4096) {
    ByteView block = chunk.substr(at, 4096);
    std::uint32_t nul_bytes = 0, control_bytes = 0;
    for (char byte : block) {
      unsigned char value = static_cast<unsigned char>(byte);
      nul_bytes += value == 0;
      // Tab, line feed and carriage return are normal in text and NUL has its own counter, so none
      // of them counts as a control byte. A single & evaluates every test and so needs no branch.
      control_bytes += (value < 0x20) & (value != 0) & (value != '\t') & (value != '\n') & (value != '\r');
      control_bytes += value == 0x7F;
    }
    walk.report.nul_bytes += nul_bytes;
    walk.report.control_bytes += control_bytes;
  }
  // A line may span chunks, so walk.cutter has to be the same one for the whole file.
  CutPieces(walk.cutter, chunk, [&walk](ByteView raw) { OnPiece(walk, raw); });
}

// Hands over what the cutter still holds, such as a last line without a line feed. Call it once,
// at the end of the file; the dry run guards this with file_finished.
void FinishWalk(PieceWalk& walk) {
  FinishPieces(walk.cutter, [&walk](ByteView raw) { OnPiece(walk, raw); });
}

GameFolderReport ReadGameFolderReport(const WideString& install_dir) {
  PieceWalk walk;
  GameFolderReport& report = walk.report;
  report.path = GameFolderFilePath(install_dir);
  // The kind is looked up before anything is opened, and each state other than a plain file
  // returns with no pieces.
  switch (KindOf(report.path)) {
    case PathKind::kMissing: report.state = FileState::kMissing; return report;
    case PathKind::kDirectory: report.state = FileState::kDirectory; return report;
    case PathKind::kNoAccess: report.state = FileState::kNoAccess; return report;
    // The starter does not read one (it is no disk file), and neither does the check.
    case PathKind::kSpecial: report.state = FileState::kSpecial; return report;
    case PathKind::kFile: break;
  }
  UniqueSystemFile file = OpenFileForReading(Files(), report.path);
  // A plain file may still refuse to open, or be gone since KindOf looked; that is kUnreadable,
  // not kMissing.
  if (file.get() == nullptr) {
    report.state = FileState::kUnreadable;
    return report;
  }
  report.state = FileState::kRead;
  auto walk_block = [&walk](ByteView block) {
    WalkChunk(walk, block);
    return true;
  };
  switch (ReadInBlocks(Files(), file, walk_block)) {
    case BlocksEnd::kEnd: FinishWalk(walk); break;
    // The pieces walked so far stay in the report, but FinishWalk is not called: the bytes left
    // over are no proven end of a line.
    case BlocksEnd::kReadError: report.state = FileState::kReadError; break;
    case BlocksEnd::kStopped: break;
  }
  return report;
}

// check.at is the index at which the name rule stopped. It can equal name.size(), so the cases
// that read name[check.at] must have ruled that out.
std::string DescribeNameFault(ByteView name) {
  NameCheck check = CheckGameFolderName(name);
  if (check.fault == NameFault::kNone) return {};
  if (name.empty()) return "empty";
  // Likely slips first, each told by where the rule stops.
  std::string lower = Lower(name);
  // Offered only if lower case alone mends the name: "Game-1" is told "game-1", while "Game 1"
  // gets the fault found by the rule.
  if (lower != name && IsGameFolderName(lower))
    return "folder names are lower case, as in " + Quoted(lower);
  // For "game-1\t" the rule stops at 6, the last of 7 bytes, and the 6 bytes before it are a good
  // name.
  if (check.at + 1 == name.size() && name.back() == '\t' &&
      IsGameFolderName(name.substr(0, check.at)))
    return "ends in a tab, which is not removed at a line's end";
  switch (check.fault) {
    case NameFault::kNone: break;
    case NameFault::kPrefix:
      if (check.at == 0 && name.front() == ' ') return "starts with a space";
      // Below 4 the word "game" itself is wrong. From 4 on it is complete, as in "game_1", where
      // the byte at 4 is named instead.
      if (check.at < 4 || check.at == name.size()) return "does not start with \"game\"";
      return ByteName(name[check.at]) + " after \"game\": only \"-\" and a version may follow";
    case NameFault::kNoVersion: return "no version after \"game-\"";
    case NameFault::kEmptyGroup:
      // Index 5 is the first byte after "game-", so a dot there has no digits before it. "game-1."
      // stops at its size, 7, and in "game-1..2" the second dot, at index 7, is shown as byte 8.
      if (check.at == 5) return "a dot right after \"game-\"";
      if (check.at == name.size()) return "ends in a dot";
      return "two dots in a row at " + Position(check.at, "name");
    case NameFault::kNotDigit:
      return ByteName(name[check.at]) + " at " + Position(check.at, "name") +
             ": a version is digits and dots only";
    case NameFault::kTooManyGroups:
      return std::to_string(check.groups) + " groups of digits: at most four, as in game-1.2.3.4";
  }
  return {};
}
