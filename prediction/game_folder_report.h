// Why the starter's reader takes or ignores each piece of game_folder.txt.
// The pieces and their kinds come from the starter's own CutPieces,
// FinishPieces, ExaminePiece and ApplyPiece; only the explanation is added
// here, with line numbers.
#pragma once

#include <string>

#include "game_folder.h"
#include "report.h"

inline constexpr std::size_t kEncodingHeadBytes = 512;

struct PieceWalk {
  GameFolderReport report;
  PieceCutter cutter;
  std::uint64_t offset = 0;     // of the next piece
  std::size_t line = 1;         // of the next piece
  std::size_t part = 1;
  bool line_open = false;       // the last piece was cut at 511 bytes
  bool last_recorded = false;   // the last piece is report.pieces.back()
  std::uint64_t seen = 0;       // pieces so far
  long setter[2] = {-1, -1};    // recorded piece that set current, previous; -1 if none
  ByteString head;              // the first kEncodingHeadBytes, for the encoding
};

enum class LineKey { kNone, kCurrent, kPrevious };

// The key a line is meant to set, as a person reads it: after a byte-order
// mark on the first line, with spaces and tabs around the key and any letter
// case. "Current = game-1.3" is meant to set current although the starter
// ignores it. The one rule for the report's count of ignored key lines
// (--strict), and for the lines the switch puts right.
LineKey MeantKey(ByteView line, bool first_line);

// Feed the file in chunks of any size, then finish at its end (not after a
// read error: the starter drops the unfinished piece then).
void WalkChunk(PieceWalk& walk, ByteView chunk);
void FinishWalk(PieceWalk& walk);

// The real install_dir\game_folder.txt, read in blocks as the starter does.
GameFolderReport ReadGameFolderReport(const WideString& install_dir);

// The encoding the first bytes of a file are in, when it is UTF-16 or
// UTF-32: a byte-order mark, or characters of which at least three in four
// are ASCII with their zero bytes where that encoding puts them.
void TellEncoding(ByteView head, WideEncoding& encoding, bool& mark);

// Its name for people and JSON: "UTF-16LE" and the like; empty for kNone.
const char* EncodingName(WideEncoding encoding);

// A warning for a file in UTF-16 or UTF-32, saying what the starter reads of
// it; empty for any other file.
std::string EncodingWarning(const GameFolderReport& report);

// What is wrong with a name IsGameFolderName rejects, from where the rule
// rejects it; empty for a name it accepts.
std::string DescribeNameFault(ByteView name);
