// The game-folder file: which version folders to try first.
//
// game_folder.txt beside the starter holds lines such as current=game-1.3
// and previous=game-1.2. The starter only reads it; every problem with it
// just leaves fewer names.
#pragma once

#include <cstddef>
#include <cstring>

#include "system.h"
#include "text.h"

inline constexpr char16_t kGameFolderFileName[] = u"game_folder.txt";

// A file saved with a UTF-8 byte-order mark starts with these bytes; the
// reader takes them as part of the first line's key.
inline constexpr ByteView kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// "game", or "game-" and one to four dot-separated groups of ASCII digits.
bool IsGameFolderName(ByteView name);

// Where the folder-name rule rejects a name, so that an explanation can
// follow the rule itself rather than a copy of it.
enum class NameFault {
  kNone,
  kPrefix,         // byte `at` differs from "game-", or the name ends there
  kNoVersion,      // "game-" and nothing after it
  kEmptyGroup,     // a dot (or the end) at `at` closes a group without digits
  kNotDigit,       // byte `at` is neither a digit nor a dot
  kTooManyGroups,  // `groups` groups, more than four
};

struct NameCheck {
  NameFault fault = NameFault::kNone;
  std::size_t at = 0;  // from 0
  int groups = 0;      // groups closed before the fault
};

NameCheck CheckGameFolderName(ByteView name);

// The file is read as a C line reader with a 512-byte buffer reads it: in
// pieces of at most 511 bytes, each ending after a line feed or where the
// 511 bytes run out. Every piece is judged on its own.
inline constexpr std::size_t kMaxPieceSize = 511;

enum class PieceKind {
  kBlank,         // nothing left after the trailing line feeds, carriage returns, spaces
  kComment,       // starts with '#'
  kNoEquals,      // no '=' at all
  kInvalidValue,  // the value after the first '=' is no game folder name
  kUnknownKey,    // a valid value under a key other than the two
  kCurrent,
  kPrevious,
};

struct Piece {
  PieceKind kind = PieceKind::kBlank;
  ByteView text;   // the piece up to its first zero byte, trailing blanks removed
  ByteView key;    // before the first '='; empty without one
  ByteView value;  // after the first '='
};

Piece ExaminePiece(ByteView raw_piece);

// Cuts a stream that arrives in chunks of any size into the same pieces as
// reading the whole file would. A piece that lies inside one chunk is passed
// on in place; only one that straddles chunks is gathered in `carry`.
struct PieceCutter {
  char carry[kMaxPieceSize];
  std::size_t carried = 0;
};

template <class OnPiece>
void CutPieces(PieceCutter& cutter, ByteView chunk, OnPiece&& on_piece) {
  while (!chunk.empty()) {
    std::size_t room = kMaxPieceSize - cutter.carried;
    ByteView window = chunk.substr(0, room);
    std::size_t line_feed = window.find('\n');
    bool piece_ends = line_feed != ByteView::npos || window.size() == room;
    std::size_t take = line_feed != ByteView::npos ? line_feed + 1 : window.size();
    if (cutter.carried == 0 && piece_ends) {
      on_piece(chunk.substr(0, take));
    } else {
      std::memcpy(cutter.carry + cutter.carried, chunk.data(), take);
      cutter.carried += take;
      if (piece_ends) {
        on_piece(ByteView(cutter.carry, cutter.carried));
        cutter.carried = 0;
      }
    }
    chunk.remove_prefix(take);
  }
}

// At the end of the file: the last line needs no line feed.
template <class OnPiece>
void FinishPieces(PieceCutter& cutter, OnPiece&& on_piece) {
  if (cutter.carried == 0) return;
  on_piece(ByteView(cutter.carry, cutter.carried));
  cutter.carried = 0;
}

// The later valid line for a key wins; ignored lines change nothing.
struct GameFolderChoice {
  ByteString current;
  ByteString previous;
};

void ApplyPiece(GameFolderChoice& choice, const Piece& piece);

// current (if set), then previous (if set); equal names are both kept.
List<ByteString> FolderNamesOf(const GameFolderChoice& choice);

WideString GameFolderFilePath(const WideString& install_dir);

List<ByteString> ReadGameFolderFile(const SystemFiles& files, const WideString& install_dir);
