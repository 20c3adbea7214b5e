#include "whole_file.h"

#include "files.h"
#include "read_in_blocks.h"

FileBytes ReadWholeFile(const WideString& path, std::size_t limit) {
  FileBytes file;
  switch (KindOf(path)) {
    case PathKind::kMissing: return file;
    case PathKind::kDirectory: file.state = WholeFile::kDirectory; return file;
    case PathKind::kNoAccess: file.state = WholeFile::kNoAccess; return file;
    case PathKind::kSpecial: file.state = WholeFile::kNotAFile; return file;
    case PathKind::kFile: break;
  }
  UniqueSystemFile handle = OpenFileForReading(Files(), path);
  if (handle.get() == nullptr) {
    file.state = KindOf(path) == PathKind::kMissing ? WholeFile::kMissing : WholeFile::kNoAccess;
    return file;
  }
  file.state = WholeFile::kRead;
  auto append = [&](ByteView block) {
    file.bytes.append(block);
    return file.bytes.size() <= limit;
  };
  switch (ReadInBlocks(Files(), handle, append)) {
    case BlocksEnd::kEnd: break;
    case BlocksEnd::kReadError: file.state = WholeFile::kReadError; break;
    case BlocksEnd::kStopped: file.state = WholeFile::kTooLarge; break;
  }
  return file;
}
