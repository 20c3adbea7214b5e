// Why the starter's reader takes or ignores each piece of game_folder.txt.
// The pieces and their kinds come from the starter's own CutPieces,
// FinishPieces, ExaminePiece and ApplyPiece; only the explanation is added
// here, with line numbers.
#pragma once

#include <string>

#include "game_folder.h"
#include "report.h"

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
};

// Feed the file in chunks of any size, then finish at its end (not after a
// read error: the starter drops the unfinished piece then).
void WalkChunk(PieceWalk& walk, ByteView chunk);
void FinishWalk(PieceWalk& walk);

// The real install_dir\game_folder.txt, read in blocks as the starter does.
GameFolderReport ReadGameFolderReport(const WideString& install_dir);

// What is wrong with a name IsGameFolderName rejects, from where the rule
// rejects it; empty for a name it accepts.
std::string DescribeNameFault(ByteView name);
