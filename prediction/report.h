// What the checker found in a distribution folder, as plain values: the
// decisions of the starter's own code, and the reasons the checker adds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game_folder.h"
#include "launch.h"
#include "load_check.h"
#include "text.h"

// Things worth a word about one piece of game_folder.txt, besides its kind.
enum PieceNote : unsigned {
  kByteOrderMark = 1u << 0,         // the file starts with EF BB BF
  kNulByte = 1u << 1,               // the reader stops at it
  kCutAt511 = 1u << 2,              // the line goes on in the next piece
  kContinuesCutLine = 1u << 3,      // the rest of a line cut at 511 bytes
  kTrailingTab = 1u << 4,           // a tab is not removed at the line's end
  kKeyLetterCase = 1u << 5,         // "Current" and the like
  kSpaceAroundEquals = 1u << 6,
  kCarriageReturnInside = 1u << 7,  // a lone carriage return does not end a line
};

struct PieceReport {
  std::size_t line = 0;          // from 1
  std::size_t part = 1;          // 2, 3, ... for the rest of a line cut at 511 bytes
  std::uint64_t offset = 0;      // of the piece's first byte in the file
  PieceKind kind = PieceKind::kBlank;
  unsigned notes = 0;            // PieceNote bits
  ByteString text;               // the piece as read, without the line feed that ends it
  std::string shown;             // the same, escaped and shortened for people
  std::string reason;            // why it is ignored, or what it sets
  std::size_t overridden_by = 0; // line of a later valid line for the same key
};

// kSpecial: a FIFO or device in place of the file (Linux, or Wine's view of
// one), which the starter does not read: as unreadable as a missing file.
enum class FileState { kMissing, kDirectory, kNoAccess, kUnreadable, kRead, kReadError, kSpecial };

// A file saved in UTF-16 or UTF-32 (Notepad's "Unicode" is UTF-16LE with a
// mark): the starter reads bytes, so every ASCII character of it comes with
// NUL bytes, and the reader stops at the first of each line.
enum class WideEncoding { kNone, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

struct GameFolderReport {
  WideString path;
  FileState state = FileState::kMissing;
  std::uint64_t size = 0;           // bytes read
  std::size_t lines = 0;
  std::uint64_t nul_bytes = 0;
  std::uint64_t control_bytes = 0;  // below 0x20 but tab, line feed, carriage return; and 0x7F
  // The first kMaxListedPieces pieces, then the last piece past them that
  // set current and the one that set previous, if any.
  std::vector<PieceReport> pieces;
  std::uint64_t unlisted_pieces = 0;
  GameFolderChoice choice;          // what the pieces add up to, by the starter's ApplyPiece
  std::uint64_t ignored_folder_lines = 0;  // meant for current or previous (any letter case), ignored
  WideEncoding encoding = WideEncoding::kNone;  // from the file's first bytes
  bool encoding_mark = false;                   // it starts with that encoding's byte-order mark
};

inline constexpr std::size_t kMaxListedPieces = 100;

// What the prediction adds to one candidate of the starter's plan.
struct CandidateFindings {
  bool folder_exists = false;
  bool reached = false;  // the starter looks here: no earlier launcher started
  // A file to try: whether its start would succeed (the starter's own when
  // reached, else as it would go); false for one too long.
  bool would_start = false;
  // A launcher file that will not be started or will fail to start: why,
  // from the plan (a starter, too long) or from the start's own outcome.
  std::string problem;
  std::string note;      // one that starts: worth a word (a 32-bit program)
};

// The whole prediction for a folder, as one value: the starter's own plan
// carried out over the dry run, what each candidate comes to and why, the
// report of game_folder.txt from the very bytes the starter's reader read,
// and whether the launcher that starts loads.
struct Report {
  LaunchPlan plan;         // the starter's own, carried out with nothing started
  std::uint32_t exit_code = 0;  // what the starter would return
  // One for each candidate of the plan, at the same index.
  CandidateFindings findings[kMaxCandidates];
  GameFolderReport game_folder;
  WideString box;                 // the text of the box it would show; empty if none
  std::vector<std::string> warnings;
  // Whether the launcher that starts loads its DLLs; none when none starts.
  std::optional<LoadVerdict> load;
};

inline const CandidateFindings& FindingsOf(const Report& report, const PlannedCandidate& candidate) {
  return report.findings[&candidate - report.plan.candidates];
}

// The starts the starter would make, in order: the candidates it tried.
inline List<const PlannedCandidate*> AttemptsOf(const LaunchPlan& plan) {
  List<const PlannedCandidate*> tried;
  for (const PlannedCandidate& candidate : plan)
    if (candidate.tried) tried.push_back(&candidate);
  return tried;
}
