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

enum class Holds { kLauncher, kNothing, kDirectory, kNoAccess, kSpecial };

// One candidate of the starter's plan, with the reasons added.
struct CandidateReport {
  WideString folder;
  WideString launcher;
  Holds holds = Holds::kNothing;  // what the launcher path holds
  Verdict verdict = Verdict::kMissing;  // the starter's own
  bool folder_exists = false;
  std::string problem;   // a launcher file that will not be started or will fail to start: why
  std::string note;      // one that starts: worth a word (a 32-bit program)
  bool reached = false;  // the starter looks here: no earlier launcher started
};

struct Attempt {
  WideString launcher;
  bool starts = false;
  std::uint32_t error = 0;  // of a start that fails
};

struct Report {
  LaunchPlan plan;         // the starter's own, carried out with nothing started
  WideString install_dir;
  GameFolderReport game_folder;
  List<ByteString> names;  // what the starter's reader yields
  std::vector<CandidateReport> candidates;
  std::vector<Attempt> attempts;  // the starts the starter would make, in order
  WideString box;                 // the text of the box it would show; empty if none
  std::uint32_t exit_code = 0;    // what the starter would return
  std::vector<std::string> warnings;
  // Whether the launcher that starts loads its DLLs; none when none starts.
  std::optional<LoadVerdict> load;
};
