// A stand-in for Windows in the host unit tests: a test sets up what the
// system holds and reads back what the starter asked of it. Each test owns
// its own; Layer() is the system layer the starter's code is handed.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "system.h"

struct FakeSystem {
  std::u16string module_path;
  std::u16string command_line = u"start.exe";
  std::map<std::u16string, std::string> files;  // readable files and their bytes
  std::set<std::u16string> directories;
  std::set<std::u16string> unreadable;          // files that exist but cannot be opened
  // Other names of a file in `files` (hard links, other letter case): the
  // same identity as the file named.
  std::map<std::u16string, std::u16string> same_file_as;
  // Identities other than the fake's own (volume 7, an id from the name).
  std::map<std::u16string, FileIdentity> identities;
  std::optional<std::u16string> wait_value;     // ZARN_STARTER_WAIT, if set
  std::map<std::u16string, std::uint32_t> start_errors;  // launchers that fail to start
  std::uint32_t launcher_exit_code = 0;
  std::uint32_t wait_error = 0;                 // in wait mode: the wait or exit-code read fails
  std::size_t read_limit = 1 << 20;             // most bytes one read returns
  std::optional<std::size_t> read_error_at;     // a read fails once this many bytes were read
  // How the layer counts a path in UTF-16 units; its own length when null.
  std::size_t (*path_units)(const std::u16string& path) = nullptr;

  std::vector<std::u16string> looked_at;        // every path_kind call, in order
  std::vector<LaunchRequest> starts;            // every start_launcher call
  std::vector<std::u16string> boxes;
  int open_files = 0;

  System Layer();
};

// An identity as a layer gives it: the volume and the first eight bytes of
// the id from `index`, little-endian.
FileIdentity IdentityOf(std::uint64_t volume, std::uint64_t index, bool read = true);

std::u16string ToU16(const WideString& text);

// Readable names in test names and assertion messages.
std::string Printable(std::u16string_view text);
void PrintTo(const WideString& text, std::ostream* out);
