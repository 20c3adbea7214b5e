// Times programs under Wine from the Windows side, so that only the process
// being measured is counted, not the Unix loader of the harness.
//
//   bench_harness.exe ROUNDS CASE_FILE
// CASE_FILE holds one case a line, in UTF-8, fields split by tabs:
//   NAME <tab> MODE <tab> APPLICATION <tab> COMMAND_LINE <tab> CURRENT_DIRECTORY
// Each round starts every case once, waits for it and prints one JSON line.
// MODE "time": {"case": NAME, "seconds": S, "exit_code": N}, the time from
// before CreateProcessW until the process has ended.
// MODE "peak": {"case": NAME, "peak_working_set": N, "exit_code": N}, read
// while the program waits for its launcher, which must be the hold launcher
// (a process's counters can only be read while it lives); not timed.
// A failed start prints {"case": NAME, "started": false, "error": N}.
// Rounds are alternated and each begins at another case, so that no case
// always follows the same one. One round before them warms the file cache
// and is not printed.
#include <windows.h>
#include <psapi.h>

#include "hold_events.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Case {
  std::string name;
  bool peak = false;
  std::wstring application;
  std::wstring command_line;
  std::wstring current_directory;
};

std::wstring Wide(const std::string& utf8) {
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = line.find(separator, start)) != std::string::npos; start = end + 1)
    fields.push_back(line.substr(start, end - start));
  fields.push_back(line.substr(start));
  return fields;
}

bool ReadCases(const wchar_t* path, std::vector<Case>& cases) {
  FILE* file = _wfopen(path, L"rb");
  if (file == nullptr) return false;
  std::string text;
  char buffer[4096];
  for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, file)) != 0;) text.append(buffer, count);
  std::fclose(file);
  for (const std::string& line : Split(text, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> fields = Split(line, '\t');
    if (fields.size() != 5 || (fields[1] != "time" && fields[1] != "peak")) return false;
    cases.push_back({fields[0], fields[1] == "peak", Wide(fields[2]), Wide(fields[3]), Wide(fields[4])});
  }
  return !cases.empty();
}

struct HoldEvents {
  HANDLE started = CreateEventW(nullptr, FALSE, FALSE, kLauncherStartedEvent);
  HANDLE release = CreateEventW(nullptr, FALSE, FALSE, kLauncherReleaseEvent);
};

// The peak working set once the launcher runs, so after everything the
// program did before its wait; 0 when it ended without starting one.
SIZE_T PeakWhileLauncherHolds(const HoldEvents& hold, HANDLE process) {
  ResetEvent(hold.started);
  HANDLE either[] = {hold.started, process};
  if (WaitForMultipleObjects(2, either, FALSE, INFINITE) != WAIT_OBJECT_0) return 0;
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(process, &memory, sizeof memory);
  SetEvent(hold.release);
  return memory.PeakWorkingSetSize;
}

void RunOnce(const Case& one, const HoldEvents& hold, bool print) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::wstring command_line = one.command_line;  // CreateProcessW may write into it
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(one.application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      one.current_directory.c_str(), &startup, &process)) {
    std::printf("{\"case\": \"%s\", \"started\": false, \"error\": %lu}\n", one.name.c_str(), GetLastError());
    return;
  }
  SIZE_T peak = one.peak ? PeakWhileLauncherHolds(hold, process.hProcess) : 0;
  WaitForSingleObject(process.hProcess, INFINITE);
  QueryPerformanceCounter(&end);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (!print) return;
  if (one.peak) {
    std::printf("{\"case\": \"%s\", \"peak_working_set\": %llu, \"exit_code\": %lu}\n", one.name.c_str(),
                static_cast<unsigned long long>(peak), exit_code);
  } else {
    double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::printf("{\"case\": \"%s\", \"seconds\": %.9f, \"exit_code\": %lu}\n", one.name.c_str(), seconds,
                exit_code);
  }
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<Case> cases;
  int rounds = argc == 3 ? std::wcstol(argv[1], nullptr, 10) : 0;
  if (rounds <= 0 || !ReadCases(argv[2], cases)) {
    std::fputs("usage: bench_harness ROUNDS CASE_FILE\n", stderr);
    return 2;
  }
  HoldEvents hold;
  for (const Case& one : cases) RunOnce(one, hold, false);
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < cases.size(); ++i) RunOnce(cases[(round + i) % cases.size()], hold, true);
  }
  return 0;
}
