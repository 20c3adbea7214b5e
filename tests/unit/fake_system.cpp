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

FakeSystem& Of(void* context) { return *static_cast<FakeSystem*>(context); }

}  // namespace

FileIdentity IdentityOf(std::uint64_t volume, std::uint64_t index, bool read) {
  FileIdentity identity;
  identity.read = read;
  identity.volume = volume;
  for (int i = 0; i < 8; ++i) identity.id[i] = static_cast<unsigned char>(index >> (8 * i));
  return identity;
}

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

System FakeSystem::Layer() {
  static constexpr SystemFiles kFiles = {
      .context = nullptr,
      .path_kind = [](void* context, const WideString& path) {
        std::u16string key = ToU16(path);
        Of(context).looked_at.push_back(key);
        if (Of(context).directories.count(key) != 0) return PathKind::kDirectory;
        return Of(context).files.count(key) != 0 ? PathKind::kFile : PathKind::kMissing;
      },
      .path_units = [](void* context, const WideString& path) {
        FakeSystem& fake = Of(context);
        return fake.path_units != nullptr ? fake.path_units(ToU16(path)) : path.size();
      },
      .identity_of_file = [](void* context, const WideString& path) {
        FakeSystem& fake = Of(context);
        std::u16string key = ToU16(path);
        auto alias = fake.same_file_as.find(key);
        if (alias != fake.same_file_as.end()) key = alias->second;
        auto given = fake.identities.find(key);
        if (given != fake.identities.end()) return given->second;
        if (fake.files.count(key) == 0) return FileIdentity{};
        return IdentityOf(7, std::hash<std::u16string>()(key) | 1);
      },
      .open_file_for_reading = [](void* context, const WideString& path) -> SystemFile* {
        FakeSystem& fake = Of(context);
        std::u16string key = ToU16(path);
        auto file = fake.files.find(key);
        if (file == fake.files.end() || fake.directories.count(key) != 0 || fake.unreadable.count(key) != 0)
          return nullptr;
        ++fake.open_files;
        return new SystemFile{file->second};
      },
      .read_file_bytes = [](void* context, SystemFile* open, char* buffer, std::size_t capacity) {
        FakeSystem& fake = Of(context);
        std::size_t count = std::min({capacity, fake.read_limit, open->bytes.size() - open->position});
        if (fake.read_error_at && open->position + count > *fake.read_error_at) return std::ptrdiff_t{-1};
        std::memcpy(buffer, open->bytes.data() + open->position, count);
        open->position += count;
        return static_cast<std::ptrdiff_t>(count);
      },
      .close_file = [](void* context, SystemFile* file) {
        delete file;
        --Of(context).open_files;
      },
  };
  static constexpr SystemProcess kProcess = {
      .context = nullptr,
      .module_file_name = [](void* context) {
        const std::u16string& path = Of(context).module_path;
        return WideString(path.begin(), path.end());
      },
      .raw_command_line = [](void* context) { return Of(context).command_line.c_str(); },
      .environment_flag_is_one = [](void* context, const char16_t* name) {
        const std::optional<std::u16string>& value = Of(context).wait_value;
        if (std::u16string_view(name) != u"ZARN_STARTER_WAIT") return false;
        return value && !value->empty() && (*value)[0] == u'1';
      },
      .start_launcher = [](void* context, const LaunchRequest& request) -> LaunchOutcome {
        FakeSystem& fake = Of(context);
        fake.starts.push_back(request);
        auto error = fake.start_errors.find(ToU16(request.application));
        LaunchOutcome outcome;
        outcome.started = error == fake.start_errors.end();
        if (!outcome.started) {
          outcome.windows_error = error->second;
        } else if (request.wait && fake.wait_error != 0) {
          outcome.windows_error = fake.wait_error;
        } else {
          outcome.exit_code = request.wait ? fake.launcher_exit_code : 0;
        }
        return outcome;
      },
      .show_error_box = [](void* context, const WideString& text) {
        Of(context).boxes.push_back(ToU16(text));
      },
  };
  static_assert(IsWhole(kFiles) && IsWhole(kProcess));
  System system = {.files = kFiles, .process = kProcess};
  system.files.context = this;
  system.process.context = this;
  return system;
}
