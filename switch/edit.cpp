#include "edit.h"

#include "ascii.h"

namespace {

constexpr ByteView kMark = kUtf8ByteOrderMark;

struct Line {
  ByteView content;  // without the line feed and a carriage return just before it
  ByteView ending;   // "\r\n", "\n", or nothing on a last line without one
};

std::vector<Line> SplitLines(ByteView text) {
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t line_feed = text.find('\n', at);
    if (line_feed == ByteView::npos) {
      lines.push_back({text.substr(at), {}});
      break;
    }
    std::size_t end = line_feed;
    if (end > at && text[end - 1] == '\r') --end;
    lines.push_back({text.substr(at, end - at), text.substr(end, line_feed + 1 - end)});
    at = line_feed + 1;
  }
  return lines;
}

ByteView WithoutMark(ByteView line, bool first_line) {
  if (first_line && line.starts_with(kMark)) line.remove_prefix(kMark.size());
  return line;
}

// A carriage return that does not end the line: the starter reads on past
// it, so what looks like two lines is one, and rewriting it would lose one.
bool HasInnerCarriageReturn(ByteView content) {
  ByteView seen = content.substr(0, content.find('\0'));
  while (!seen.empty() && (seen.back() == '\r' || seen.back() == ' ')) seen.remove_suffix(1);
  return seen.find('\r') != ByteView::npos;
}

const char* KeyName(LineKey key) { return key == LineKey::kCurrent ? "current" : "previous"; }

const ByteString& TargetOf(const FolderTargets& targets, LineKey key) {
  return key == LineKey::kCurrent ? targets.current : targets.previous;
}

// The first line whose pieces the starter would still read as setting a key
// to another name, or as an ignored key line; 0 when there is none.
std::size_t FirstStuckLine(ByteView text, const FolderTargets& targets) {
  std::size_t line = 1;
  std::size_t stuck = 0;
  std::size_t offset = 0;
  PieceCutter cutter;
  auto examine = [&](ByteView raw) {
    Piece piece = ExaminePiece(raw);
    bool sets = piece.kind == PieceKind::kCurrent || piece.kind == PieceKind::kPrevious;
    LineKey key = piece.kind == PieceKind::kCurrent ? LineKey::kCurrent : LineKey::kPrevious;
    bool wrong = sets ? piece.value != ByteView(TargetOf(targets, key))
                      : MeantKey(raw.substr(0, raw.find('\n')), offset == 0) != LineKey::kNone;
    if (wrong && stuck == 0) stuck = line;
    if (raw.back() == '\n') ++line;
    offset += raw.size();
  };
  CutPieces(cutter, text, examine);
  FinishPieces(cutter, examine);
  return stuck;
}

}  // namespace

GameFolderChoice ChoiceOf(ByteView text) {
  GameFolderChoice choice;
  PieceCutter cutter;
  auto apply = [&choice](ByteView raw) { ApplyPiece(choice, ExaminePiece(raw)); };
  CutPieces(cutter, text, apply);
  FinishPieces(cutter, apply);
  return choice;
}

EditResult EditGameFolderText(ByteView text, const FolderTargets& targets, ByteView new_file_ending) {
  EditResult result;
  std::vector<Line> lines = SplitLines(text);
  ByteView ending = new_file_ending;
  for (const Line& line : lines) {
    if (!line.ending.empty()) {
      ending = line.ending;
      break;
    }
  }

  bool has_line[2] = {false, false};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    LineKey key = MeantKey(line.content, i == 0);
    if (key == LineKey::kNone || HasInnerCarriageReturn(line.content)) {
      result.text.append(line.content).append(line.ending);
      continue;
    }
    const ByteString& target = TargetOf(targets, key);
    ByteString after;
    if (target.empty()) {
      after.append("# ").append(WithoutMark(line.content, i == 0));
    } else {
      after.append(KeyName(key)).append("=").append(target);
      has_line[key == LineKey::kCurrent ? 0 : 1] = true;
    }
    if (after != line.content) {
      // A line always starts a piece, so its first piece is what the starter took.
      ByteString raw = ByteString(line.content).append(line.ending);
      PieceKind kind = ExaminePiece(ByteView(raw).substr(0, kMaxPieceSize)).kind;
      bool taken = kind == (key == LineKey::kCurrent ? PieceKind::kCurrent : PieceKind::kPrevious);
      result.changes.push_back({i + 1, ByteString(line.content), after, !taken});
    }
    result.text.append(after).append(line.ending);
  }

  bool add_current = !has_line[0] && !targets.current.empty();
  bool add_previous = !has_line[1] && !targets.previous.empty();
  if (add_current || add_previous) {
    std::size_t count = lines.size();
    if (!result.text.empty() && result.text.back() != '\n') result.text.append(ending);
    if (result.text.empty()) {
      result.text.append(kNewFileComment).append(ending);
      ++count;
    }
    if (add_current) {
      result.text.append("current=").append(targets.current).append(ending);
      result.added.push_back(++count);
    }
    if (add_previous) {
      result.text.append("previous=").append(targets.previous).append(ending);
      result.added.push_back(++count);
    }
  }

  result.stuck_line = FirstStuckLine(result.text, targets);
  if (result.stuck_line != 0 && result.stuck_line <= lines.size())
    result.stuck_text = ByteString(lines[result.stuck_line - 1].content);
  GameFolderChoice choice = ChoiceOf(result.text);
  result.ok = result.stuck_line == 0 && choice.current == targets.current &&
              choice.previous == targets.previous;
  return result;
}
