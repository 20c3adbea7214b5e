// The one JSON writer of zarn_check and zarn_switch: objects written field
// by field, arrays of anything. Every string comes out valid UTF-8 whatever
// its bytes; a field that must keep them exactly adds them in hex beside it
// (its name plus "_hex").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text.h"

// Whatever the bytes, a valid JSON string, quotes included: what is no
// UTF-8 becomes U+FFFD, control characters are escaped.
std::string JsonString(ByteView bytes);

// Text for a JSON string, and its exact bytes in hex when valid UTF-8
// cannot hold them (else empty): a path or name as the system gives it.
struct ExactText {
  std::string utf8;
  std::string hex;
};

struct JsonObject {
  std::string json = "{";
  bool first = true;
  bool line_break = false;

  // A value already written as JSON.
  JsonObject& Raw(std::string_view key, std::string_view value);
  JsonObject& String(std::string_view key, ByteView text);
  // A string, or null when it is empty.
  JsonObject& StringOrNull(std::string_view key, ByteView text);
  // A string of bytes from a file, and key_hex with them when they are no UTF-8.
  JsonObject& Bytes(std::string_view key, ByteView bytes);
  // A string, and key_hex with `hex` when that is not empty.
  JsonObject& Exact(std::string_view key, std::string_view utf8, std::string_view hex);
  JsonObject& Exact(std::string_view key, const ExactText& text) { return Exact(key, text.utf8, text.hex); }
  JsonObject& Number(std::string_view key, std::uint64_t value);
  JsonObject& Bool(std::string_view key, bool value);
  JsonObject& Null(std::string_view key);
  // The next field on a line of its own, for people reading the document.
  JsonObject& LineBreak();

  std::string Close() const { return json + "}"; }
};

template <class Items, class Each>
std::string JsonArray(const Items& items, Each&& each) {
  std::string json = "[";
  for (const auto& item : items) json += (json.size() > 1 ? "," : "") + each(item);
  return json + "]";
}

std::string JsonStrings(const std::vector<std::string>& items);

// What a tool's --json prints when it could do nothing: its error and exit
// code, one line.
std::string JsonError(std::string_view message, int exit_code);
