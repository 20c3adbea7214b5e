// Fuzzes the game-folder reader against a deliberately simple model.
//
// The input is a small header and then the file:
//   byte 0:        bits 0-3 the number K of read sizes that follow,
//                  bit 4 ends the file with a read error instead of its end
//   bytes 1..K:    the sizes the stand-in file hands out, in turn
//   the rest:      the bytes of game_folder.txt
// The real ReadGameFolderFile reads it through a stand-in of the system
// layer, so the file arrives in reads of those sizes; CutPieces is also fed
// the same chunks directly. Both must agree with the model, which holds the
// whole file in memory and follows the rules as written, one byte at a time.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game_folder.h"
#include "read_in_blocks.h"
#include "system.h"

namespace {

// ---- The model -------------------------------------------------------------

constexpr std::size_t kPieceLimit = 511;

std::vector<std::string> ModelPieces(const std::string& file, bool read_error) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char byte : file) {
    piece += byte;
    if (byte == '\n' || piece.size() == kPieceLimit) {
      pieces.push_back(piece);
      piece.clear();
    }
  }
  // A read error loses the piece that was still being read.
  if (!piece.empty() && !read_error) pieces.push_back(piece);
  return pieces;
}

bool ModelIsName(const std::string& name) {
  if (name == "game") return true;
  if (name.compare(0, 5, "game-") != 0) return false;
  std::string rest = name.substr(5);
  int groups = 0;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = rest.find('.', start);
    std::string group = rest.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (group.empty() || group.find_first_not_of("0123456789") != std::string::npos) return false;
    ++groups;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return groups <= 4;
}

PieceKind ModelKind(const std::string& piece) {
  std::string line = piece.substr(0, piece.find('\0'));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  if (line.empty()) return PieceKind::kBlank;
  if (line[0] == '#') return PieceKind::kComment;
  std::size_t equals = line.find('=');
  if (equals == std::string::npos) return PieceKind::kNoEquals;
  std::string key = line.substr(0, equals);
  if (!ModelIsName(line.substr(equals + 1))) return PieceKind::kInvalidValue;
  if (key == "current") return PieceKind::kCurrent;
  if (key == "previous") return PieceKind::kPrevious;
  return PieceKind::kUnknownKey;
}

std::string ModelValue(const std::string& piece) {
  std::string line = piece.substr(0, piece.find('\0'));
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line.substr(line.find('=') + 1);
}

std::vector<std::string> ModelNames(const std::vector<std::string>& pieces) {
  std::string current, previous;
  for (const std::string& piece : pieces) {
    PieceKind kind = ModelKind(piece);
    if (kind == PieceKind::kCurrent) current = ModelValue(piece);
    if (kind == PieceKind::kPrevious) previous = ModelValue(piece);
  }
  std::vector<std::string> names;
  if (!current.empty()) names.push_back(current);
  if (!previous.empty()) names.push_back(previous);
  return names;
}

// ---- The stand-in file -----------------------------------------------------

struct StandInFile {
  const char* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
  std::vector<std::size_t> read_sizes;  // empty: every read fills what it is asked for
  std::size_t next_read = 0;
  bool read_error = false;
  int opened = 0;
  int closed = 0;
};

std::size_t ReadSize(std::uint8_t code) {
  // Mostly short reads, so pieces straddle reads at every offset; some long.
  return code < 128 ? code + 1u : 128u + (code - 128u) * 512u;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "game-folder fuzz: %s\n", what);
  std::abort();
}

}  // namespace

// The stand-in's open file is its StandInFile: there is only ever one file.
struct SystemFile {};

namespace {

StandInFile& Of(void* context) { return *static_cast<StandInFile*>(context); }

// The file table the reader gets: game_folder.txt is the stand-in file, and
// nothing else is asked for.
SystemFiles StandInFiles(StandInFile& file) {
  static constexpr SystemFiles kStandIn = {
      .context = nullptr,
      .path_kind = [](void*, const WideString&) -> PathKind { Fail("the reader asked what a path names"); },
      .path_units = [](void*, const WideString&) -> std::size_t { Fail("the reader asked how long a path is"); },
      .identity_of_file = [](void*, const WideString&) -> FileIdentity { Fail("the reader asked for a file's identity"); },
      .open_file_for_reading = [](void* context, const WideString& path) {
        static const WideString kSuffix = u"\\game_folder.txt";
        if (path.size() < kSuffix.size() || path.compare(path.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
          Fail("the reader opened another file than game_folder.txt");
        ++Of(context).opened;
        return reinterpret_cast<SystemFile*>(context);
      },
      .read_file_bytes = [](void* context, SystemFile* open, char* buffer, std::size_t capacity) {
        if (open != reinterpret_cast<SystemFile*>(context)) Fail("read from a handle that was not opened");
        StandInFile& f = Of(context);
        std::size_t left = f.size - f.offset;
        if (left == 0) return f.read_error ? std::ptrdiff_t{-1} : std::ptrdiff_t{0};
        std::size_t count = capacity;
        if (!f.read_sizes.empty()) count = f.read_sizes[f.next_read++ % f.read_sizes.size()];
        if (count > capacity) count = capacity;
        if (count > left) count = left;
        std::memcpy(buffer, f.data + f.offset, count);
        f.offset += count;
        return static_cast<std::ptrdiff_t>(count);
      },
      .close_file = [](void* context, SystemFile*) { ++Of(context).closed; },
  };
  static_assert(IsWhole(kStandIn));
  SystemFiles files = kStandIn;
  files.context = &file;
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t size_count = data[0] & 0x0F;
  bool read_error = (data[0] & 0x10) != 0;
  if (size < 1 + size_count) return 0;
  StandInFile file;
  for (std::size_t i = 0; i < size_count; ++i) file.read_sizes.push_back(ReadSize(data[1 + i]));
  file.data = reinterpret_cast<const char*>(data + 1 + size_count);
  file.size = size - 1 - size_count;
  file.read_error = read_error;
  const std::string contents(file.data, file.size);

  const std::vector<std::string> model_pieces = ModelPieces(contents, read_error);
  const std::vector<std::string> model_names = ModelNames(model_pieces);

  // The starter's own reader, end to end through the system layer.
  List<ByteString> names = ReadGameFolderFile(StandInFiles(file), u"C:\\Games\\Demo");
  if (file.opened != 1 || file.closed != 1) Fail("the file was not opened and closed exactly once");
  if (names.size() != model_names.size()) Fail("the reader gave another number of names than the model");
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (ByteView(names[i]) != model_names[i]) Fail("the reader gave another name than the model");
    // A name is joined to the install folder with a backslash; it must stay
    // one plain child of it: no separator, drive, stream or dot-dot.
    const ByteString& name = names[i];
    if (name.find_first_not_of("game-0123456789.") != ByteString::npos || name.compare(0, 4, "game") != 0 ||
        name.find("..") != ByteString::npos)
      Fail("a name could leave the install folder");
  }

  // The cutter alone, fed the same chunks, must give the model's pieces.
  PieceCutter cutter;
  std::size_t piece_index = 0;
  auto check = [&](ByteView piece) {
    if (piece_index >= model_pieces.size() || piece != model_pieces[piece_index])
      Fail("the cutter gave another piece than the model");
    if (ExaminePiece(piece).kind != ModelKind(model_pieces[piece_index]))
      Fail("a piece was judged otherwise than by the model");
    ++piece_index;
  };
  std::size_t offset = 0;
  for (std::size_t read = 0; offset < file.size; ++read) {
    std::size_t count = file.read_sizes.empty() ? kReadBlockSize : file.read_sizes[read % file.read_sizes.size()];
    if (count > file.size - offset) count = file.size - offset;
    CutPieces(cutter, ByteView(file.data + offset, count), check);
    offset += count;
  }
  if (!read_error) FinishPieces(cutter, check);
  if (piece_index != model_pieces.size()) Fail("the cutter gave fewer pieces than the model");
  return 0;
}
