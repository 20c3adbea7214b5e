#include "game_folder.h"

#include "read_in_blocks.h"
#include "system.h"

bool IsGameFolderName(ByteView name) { return CheckGameFolderName(name).fault == NameFault::kNone; }

NameCheck CheckGameFolderName(ByteView name) {
  if (name == "game") return {};
  constexpr ByteView kPrefix = "game-";
  for (std::size_t i = 0; i < kPrefix.size(); ++i)
    if (i == name.size() || name[i] != kPrefix[i]) return {NameFault::kPrefix, i, 0};
  if (name.size() == kPrefix.size()) return {NameFault::kNoVersion, name.size(), 0};
  int groups = 0;
  bool seen_digit = false;
  for (std::size_t i = kPrefix.size(); i <= name.size(); ++i) {
    char byte = i < name.size() ? name[i] : '.';  // the end closes the last group
    if (byte == '.') {
      if (!seen_digit) return {NameFault::kEmptyGroup, i, groups};
      ++groups;
      seen_digit = false;
    } else if (byte >= '0' && byte <= '9') {
      seen_digit = true;
    } else {
      return {NameFault::kNotDigit, i, groups};
    }
  }
  if (groups > 4) return {NameFault::kTooManyGroups, name.size(), groups};
  return {};
}

Piece ExaminePiece(ByteView raw_piece) {
  Piece piece;
  ByteView text = raw_piece.substr(0, raw_piece.find('\0'));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  piece.text = text;
  if (text.empty()) return piece;
  if (text.front() == '#') {
    piece.kind = PieceKind::kComment;
    return piece;
  }
  std::size_t equals = text.find('=');
  if (equals == ByteView::npos) {
    piece.kind = PieceKind::kNoEquals;
    return piece;
  }
  piece.key = text.substr(0, equals);
  piece.value = text.substr(equals + 1);
  if (!IsGameFolderName(piece.value)) {
    piece.kind = PieceKind::kInvalidValue;
  } else if (piece.key == "current") {
    piece.kind = PieceKind::kCurrent;
  } else if (piece.key == "previous") {
    piece.kind = PieceKind::kPrevious;
  } else {
    piece.kind = PieceKind::kUnknownKey;
  }
  return piece;
}

void ApplyPiece(GameFolderChoice& choice, const Piece& piece) {
  if (piece.kind == PieceKind::kCurrent) choice.current.assign(piece.value);
  if (piece.kind == PieceKind::kPrevious) choice.previous.assign(piece.value);
}

List<ByteString> FolderNamesOf(const GameFolderChoice& choice) {
  List<ByteString> names;
  if (!choice.current.empty()) names.push_back(choice.current);
  if (!choice.previous.empty()) names.push_back(choice.previous);
  return names;
}

WideString GameFolderFilePath(const WideString& install_dir) {
  return install_dir + u'\\' + kGameFolderFileName;
}

List<ByteString> ReadGameFolderFile(const SystemFiles& files, const WideString& install_dir) {
  UniqueSystemFile file = OpenFileForReading(files, GameFolderFilePath(install_dir));
  if (file.get() == nullptr) return {};

  GameFolderChoice choice;
  PieceCutter cutter;
  // Only a piece that begins with one of the two keys and "=" can set a
  // folder, so the others need not be examined: on a long file that is most
  // of the work.
  auto apply = [&choice](ByteView raw_piece) {
    if (raw_piece.starts_with("current=") || raw_piece.starts_with("previous="))
      ApplyPiece(choice, ExaminePiece(raw_piece));
  };
  auto cut = [&](ByteView block) {
    CutPieces(cutter, block, apply);
    return true;
  };
  // A read error ends the file; the unfinished piece is dropped.
  if (ReadInBlocks(files, file, cut) == BlocksEnd::kEnd) FinishPieces(cutter, apply);
  return FolderNamesOf(choice);
}
