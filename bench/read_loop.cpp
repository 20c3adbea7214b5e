// The plain way to read a file: 64 KiB blocks with ReadFile until the end,
// opened as the starter opens game_folder.txt. The file's path is the whole
// command line after the program name. Exits with 0, or 1 when the file
// cannot be opened or read.
#include <windows.h>

#include "command_tail.h"

namespace {

UINT ReadWholeFile() {
  HANDLE file = CreateFileW(CommandTail(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  constexpr DWORD kBlockSize = 64 * 1024;
  void* block = HeapAlloc(GetProcessHeap(), 0, kBlockSize);
  UINT result = 1;
  for (DWORD count = 0; block != nullptr;) {
    if (!ReadFile(file, block, kBlockSize, &count, nullptr)) break;
    if (count == 0) {
      result = 0;
      break;
    }
  }
  CloseHandle(file);
  return result;
}

}  // namespace

extern "C" [[noreturn]] void ReadLoopEntry() { ExitProcess(ReadWholeFile()); }
