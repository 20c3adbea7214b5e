#include "json.h"

#include "utf8.h"

std::string JsonString(ByteView bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string json = "\"";
  for (char byte : ValidUtf8(bytes)) {
    auto value = static_cast<unsigned char>(byte);
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += byte;
    } else if (value < 0x20 || value == 0x7F) {
      json += "\\u00";
      json += kDigits[value >> 4];
      json += kDigits[value & 0xF];
    } else {
      json += byte;  // UTF-8 passes through
    }
  }
  return json + "\"";
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view value) {
  if (!first) json += ',';
  if (line_break) json += '\n';
  first = false;
  line_break = false;
  json += JsonString(key);
  json += ':';
  json += value;
  return *this;
}

JsonObject& JsonObject::LineBreak() {
  line_break = true;
  return *this;
}

JsonObject& JsonObject::String(std::string_view key, ByteView text) { return Raw(key, JsonString(text)); }

JsonObject& JsonObject::StringOrNull(std::string_view key, ByteView text) {
  return text.empty() ? Null(key) : String(key, text);
}

JsonObject& JsonObject::Bytes(std::string_view key, ByteView bytes) {
  bool exact = true;
  std::string text = ValidUtf8(bytes, &exact);
  return Exact(key, text, exact ? std::string() : Hex(bytes));
}

JsonObject& JsonObject::Exact(std::string_view key, std::string_view utf8, std::string_view hex) {
  String(key, utf8);
  if (!hex.empty()) String(std::string(key) + "_hex", hex);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view key, std::uint64_t value) { return Raw(key, std::to_string(value)); }

JsonObject& JsonObject::Bool(std::string_view key, bool value) { return Raw(key, value ? "true" : "false"); }

JsonObject& JsonObject::Null(std::string_view key) { return Raw(key, "null"); }

std::string JsonStrings(const std::vector<std::string>& items) {
  return JsonArray(items, [](const std::string& item) { return JsonString(item); });
}

std::string JsonError(std::string_view message, int exit_code) {
  return JsonObject().String("error", message).Number("exit_code", static_cast<std::uint64_t>(exit_code)).Close() +
         "\n";
}
