#include "game_folder_report.h"

#include <cstdio>

#include "files.h"

namespace {

constexpr ByteView kMark = "\xEF\xBB\xBF";

bool IsKey(ByteView key) { return key == "current" || key == "previous"; }

std::string Quoted(ByteView bytes) { return "\"" + Shown(bytes) + "\""; }

std::string Lower(ByteView bytes) {
  std::string lower(bytes);
  for (char& byte : lower)
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
  return lower;
}

std::string ByteName(char byte) {
  unsigned char value = static_cast<unsigned char>(byte);
  if (byte == ' ') return "a space";
  if (byte == '\t') return "a tab";
  if (value > 0x20 && value < 0x7F) return Quoted(ByteView(&byte, 1));
  char text[32];
  std::snprintf(text, sizeof text, value >= 0x80 ? "byte 0x%02X (not ASCII)" : "control byte 0x%02X",
                value);
  return text;
}

// Empty when the key is one of the two.
std::string KeyFault(ByteView key, unsigned& notes) {
  if (IsKey(key)) return {};
  if (key.empty()) return "nothing before \"=\"";
  if (key.substr(0, kMark.size()) == kMark && IsKey(key.substr(kMark.size())))
    return "the mark makes the key " + Quoted(key) + ", not " + Quoted(key.substr(kMark.size()));
  ByteView trimmed = key;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (IsKey(trimmed)) {
    notes |= kSpaceAroundEquals;
    return "a space before \"=\": no spaces may stand around it";
  }
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
  if (IsKey(trimmed)) return "spaces at the start of the line";
  if (IsKey(Lower(key))) {
    notes |= kKeyLetterCase;
    return "key " + Quoted(key) + " is not " + Quoted(Lower(key)) + ": keys are lower case";
  }
  return "unknown key " + Quoted(key) + ": the keys are \"current\" and \"previous\"";
}

// A key meant as current or previous: in any letter case, after a mark or
// among spaces.
bool MeantAsKey(ByteView key) {
  if (key.substr(0, kMark.size()) == kMark) key.remove_prefix(kMark.size());
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
  return IsKey(Lower(key));
}

std::string Join(const std::vector<std::string>& clauses) {
  std::string text;
  for (const std::string& clause : clauses) {
    if (clause.empty()) continue;
    if (!text.empty()) text += "; ";
    text += clause;
  }
  return text;
}

// The main reason, from the kind the starter's ExaminePiece gave.
std::vector<std::string> KindClauses(const Piece& piece, ByteView raw, bool mark, unsigned& notes) {
  if (mark) {
    // What the starter would make of the line without the mark tells whether it matters.
    PieceKind unmarked = ExaminePiece(raw.substr(kMark.size())).kind;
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
      if (!piece.value.empty() && piece.value.front() == ' ') notes |= kSpaceAroundEquals;
      if (!piece.value.empty() && piece.value.back() == '\t') notes |= kTrailingTab;
      clauses.push_back("invalid folder name " + Quoted(piece.value) + ": " +
                        DescribeNameFault(piece.value));
      clauses.push_back(KeyFault(piece.key, notes));
      break;
    case PieceKind::kCurrent: clauses.push_back("sets current to " + Quoted(piece.value)); break;
    case PieceKind::kPrevious: clauses.push_back("sets previous to " + Quoted(piece.value)); break;
  }
  return clauses;
}

void OnPiece(PieceWalk& walk, ByteView raw) {
  GameFolderReport& report = walk.report;
  PieceReport entry;
  entry.offset = walk.offset;
  entry.line = walk.line;
  entry.part = walk.line_open ? walk.part + 1 : 1;
  std::size_t entry_part = entry.part;
  if (walk.line_open && walk.last_listed) {
    report.pieces.back().notes |= kCutAt511;
    report.pieces.back().reason +=
        "; the line is longer than 511 bytes: the reader cuts it here and reads the rest as a "
        "piece of its own";
  }

  Piece piece = ExaminePiece(raw);
  entry.kind = piece.kind;
  bool mark = walk.offset == 0 && raw.substr(0, kMark.size()) == kMark;
  std::vector<std::string> clauses;
  if (walk.line_open) {
    entry.notes |= kContinuesCutLine;
    clauses.push_back("the rest of a line cut at 511 bytes, read as a line of its own");
  }
  if (mark) entry.notes |= kByteOrderMark;
  for (std::string& clause : KindClauses(piece, raw, mark, entry.notes)) clauses.push_back(clause);
  if (std::size_t zero = raw.find('\0'); zero != ByteView::npos) {
    entry.notes |= kNulByte;
    clauses.push_back("a NUL byte at byte " + std::to_string(zero + 1) +
                      " ends the line for the reader");
  }
  if (piece.text.find('\r') != ByteView::npos) {
    entry.notes |= kCarriageReturnInside;
    clauses.push_back("a carriage return alone does not end a line");
  }
  if (!piece.text.empty() && piece.text.back() == '\t') entry.notes |= kTrailingTab;
  entry.reason = Join(clauses);
  ByteView visible = raw;
  if (!visible.empty() && visible.back() == '\n') visible.remove_suffix(1);
  entry.shown = Shown(visible);

  if (piece.kind != PieceKind::kCurrent && piece.kind != PieceKind::kPrevious && MeantAsKey(piece.key))
    ++report.ignored_folder_lines;
  // The starter's own rule says which line a key ends with.
  ApplyPiece(report.choice, piece);
  int key = piece.kind == PieceKind::kCurrent ? 0 : piece.kind == PieceKind::kPrevious ? 1 : -1;
  if (key >= 0 && walk.setter[key] >= 0)
    report.pieces[static_cast<std::size_t>(walk.setter[key])].overridden_by = entry.line;

  walk.last_listed = report.pieces.size() < kMaxListedPieces;
  if (walk.last_listed) {
    if (key >= 0) walk.setter[key] = static_cast<long>(report.pieces.size());
    report.pieces.push_back(std::move(entry));
  } else {
    if (key >= 0) walk.setter[key] = -1;
    ++report.unlisted_pieces;
  }

  report.lines = walk.line;
  walk.part = entry_part;
  walk.line_open = raw.back() != '\n';
  if (!walk.line_open) ++walk.line;
  walk.offset += raw.size();
}

}  // namespace

void WalkChunk(PieceWalk& walk, ByteView chunk) {
  walk.report.size += chunk.size();
  for (char byte : chunk) {
    unsigned char value = static_cast<unsigned char>(byte);
    if (value == 0) {
      ++walk.report.nul_bytes;
    } else if ((value < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || value == 0x7F) {
      ++walk.report.control_bytes;
    }
  }
  CutPieces(walk.cutter, chunk, [&walk](ByteView raw) { OnPiece(walk, raw); });
}

void FinishWalk(PieceWalk& walk) {
  FinishPieces(walk.cutter, [&walk](ByteView raw) { OnPiece(walk, raw); });
}

GameFolderReport ReadGameFolderReport(const WideString& install_dir) {
  PieceWalk walk;
  GameFolderReport& report = walk.report;
  report.path = install_dir + u"\\game_folder.txt";
  switch (KindOf(report.path)) {
    case PathKind::kMissing: report.state = FileState::kMissing; return report;
    case PathKind::kDirectory: report.state = FileState::kDirectory; return report;
    case PathKind::kNoAccess: report.state = FileState::kNoAccess; return report;
    case PathKind::kFile: break;
  }
  UniqueSystemFile file = OpenFileForReading(report.path);
  if (file.get() == nullptr) {
    report.state = FileState::kUnreadable;
    return report;
  }
  report.state = FileState::kRead;
  List<char> block(kReadBlockSize);
  for (;;) {
    std::ptrdiff_t count = ReadFileBytes(file, block.data(), block.size());
    if (count < 0) {
      report.state = FileState::kReadError;
      break;
    }
    if (count == 0) {
      FinishWalk(walk);
      break;
    }
    WalkChunk(walk, ByteView(block.data(), static_cast<std::size_t>(count)));
  }
  return report;
}

std::string DescribeNameFault(ByteView name) {
  if (name.empty()) return "empty";
  if (name.front() == ' ') return "starts with a space: no spaces may stand around \"=\"";
  if (name.back() == '\t') return "ends in a tab, which is not removed at a line's end";
  std::string lower = Lower(name);
  if (lower != name && IsGameFolderName(lower))
    return "folder names are lower case, as in " + Quoted(lower);
  if (name.substr(0, 4) != "game") return "does not start with \"game\"";
  if (name[4] != '-') return ByteName(name[4]) + " after \"game\": only \"-\" and a version may follow";
  if (name.size() == 5) return "no version after \"game-\"";
  int groups = 0;
  bool seen_digit = false;
  for (std::size_t i = 5; i <= name.size(); ++i) {
    char byte = i < name.size() ? name[i] : '.';
    if (byte == '.') {
      if (!seen_digit) {
        if (i == 5) return "a dot right after \"game-\"";
        if (i == name.size()) return "ends in a dot";
        return "two dots in a row at byte " + std::to_string(i + 1);
      }
      ++groups;
      seen_digit = false;
    } else if (byte >= '0' && byte <= '9') {
      seen_digit = true;
    } else {
      return ByteName(byte) + " at byte " + std::to_string(i + 1) +
             ": a version is digits and dots only";
    }
  }
  if (groups > 4) return std::to_string(groups) + " groups of digits: at most four, as in game-1.2.3.4";
  return "not a game folder name";
}

std::string Shown(ByteView bytes, std::size_t limit) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    unsigned char value = static_cast<unsigned char>(bytes[i]);
    if (value == '"' || value == '\\') {
      shown += '\\';
      shown += static_cast<char>(value);
    } else if (value >= 0x20 && value < 0x7F) {
      shown += static_cast<char>(value);
    } else if (value == '\t') {
      shown += "\\t";
    } else if (value == '\r') {
      shown += "\\r";
    } else if (value == '\n') {
      shown += "\\n";
    } else {
      shown += "\\x";
      shown += kHex[value >> 4];
      shown += kHex[value & 15];
    }
  }
  if (bytes.size() > limit) shown += "...";
  return shown;
}
