#include "fake_system.h"

#include <algorithm>
#include <cstring>
#include <functional>

// The fake's open file: a copy of the bytes and how far they were read.
struct SystemFile {
  std::string bytes;
  std::size_t position = 0;
};

namespace {

FakeSystem fake;

}  // namespace

FakeSystem& Fake() { return fake; }
void ResetFake() { fake = FakeSystem(); }

std::u16string ToU16(const WideString& text) { return std::u16string(text.begin(), text.end()); }

std::string Printable(std::u16string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string printable = "\"";
  for (char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7f) {
      printable += static_cast<char>(unit);
    } else {
      printable += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) printable += kHex[(unit >> shift) & 0xf];
    }
  }
  return printable + "\"";
}

void PrintTo(const WideString& text, std::ostream* out) { *out << Printable(text); }

WideString ModuleFileName() { return WideString(fake.module_path.begin(), fake.module_path.end()); }

const char16_t* RawCommandLine() { return fake.command_line.c_str(); }

bool IsRegularFile(const WideString& path) {
  std::u16string key = ToU16(path);
  return fake.files.count(key) != 0 && fake.directories.count(key) == 0;
}

FileIdentity IdentityOfFile(const WideString& path) {
  std::u16string key = ToU16(path);
  auto alias = fake.same_file_as.find(key);
  if (alias != fake.same_file_as.end()) key = alias->second;
  if (fake.files.count(key) == 0) return {};
  return {.known = true, .volume = 7, .index = std::hash<std::u16string>()(key)};
}

bool EnvironmentFlagIsOne(const char16_t* name) {
  if (std::u16string_view(name) != u"ZARN_STARTER_WAIT") return false;
  return fake.wait_value && !fake.wait_value->empty() && (*fake.wait_value)[0] == u'1';
}

void CloseSystemFile(SystemFile* file) {
  delete file;
  --fake.open_files;
}

UniqueSystemFile OpenFileForReading(const WideString& path) {
  std::u16string key = ToU16(path);
  auto file = fake.files.find(key);
  if (file == fake.files.end() || fake.directories.count(key) != 0 || fake.unreadable.count(key) != 0)
    return UniqueSystemFile();
  ++fake.open_files;
  return UniqueSystemFile(new SystemFile{file->second});
}

std::ptrdiff_t ReadFileBytes(const UniqueSystemFile& file, char* buffer, std::size_t capacity) {
  SystemFile* open = file.get();
  std::size_t count = std::min({capacity, fake.read_limit, open->bytes.size() - open->position});
  if (fake.read_error_at && open->position + count > *fake.read_error_at) return -1;
  std::memcpy(buffer, open->bytes.data() + open->position, count);
  open->position += count;
  return static_cast<std::ptrdiff_t>(count);
}

LaunchOutcome StartLauncher(const LaunchRequest& request) {
  fake.starts.push_back(request);
  auto error = fake.start_errors.find(ToU16(request.application));
  if (error != fake.start_errors.end()) return {.started = false, .windows_error = error->second};
  if (request.wait && fake.wait_error != 0) return {.started = true, .windows_error = fake.wait_error};
  return {.started = true, .exit_code = request.wait ? fake.launcher_exit_code : 0};
}

void ShowErrorBox(const WideString& text) { fake.boxes.push_back(ToU16(text)); }
