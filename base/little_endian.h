// Reading little-endian numbers from bytes, as PE headers hold them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The number held in `size` bytes (at most 8; those of `Number` unless
// told) from `at`, as a `Number`; bytes past the end read as zero.
template <class Number = std::uint32_t>
constexpr Number LittleEndian(std::string_view bytes, std::size_t at, std::size_t size = sizeof(Number)) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) {
    unsigned char byte = at + i < bytes.size() ? static_cast<unsigned char>(bytes[at + i]) : 0;
    value = value << 8 | byte;
  }
  return static_cast<Number>(value);
}
