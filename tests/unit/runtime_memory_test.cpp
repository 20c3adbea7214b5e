// The starter's memory functions (starter/runtime_memory.cpp) against plain
// byte loops: every alignment of source and destination, sizes around the
// 16-byte blocks of memchr, overlaps in both directions. Buffers are heap
// blocks of exactly the size under test, so AddressSanitizer sees any byte
// read or written outside them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
void* runtime_memcpy(void* destination, const void* source, std::size_t size);
void* runtime_memmove(void* destination, const void* source, std::size_t size);
void* runtime_memset(void* destination, int value, std::size_t size);
int runtime_memcmp(const void* left, const void* right, std::size_t size);
void* runtime_memchr(const void* memory, int value, std::size_t size);
std::size_t runtime_strlen(const char* text);
}

namespace {

// Sizes 0 to 70 cover zero, one and several 16-byte blocks with every tail;
// the larger ones cross many.
std::vector<std::size_t> Sizes() {
  std::vector<std::size_t> sizes;
  for (std::size_t size = 0; size <= 70; ++size) sizes.push_back(size);
  for (std::size_t size : {127, 128, 129, 255, 256, 257, 1000, 4096, 4097}) sizes.push_back(size);
  return sizes;
}

constexpr std::size_t kAlignments = 16;

// A heap block of `size` bytes placed `offset` bytes after a 16-byte boundary:
// the block itself is offset + size long and the test uses its tail only.
struct Block {
  Block(std::size_t offset, std::size_t size) : storage(new unsigned char[offset + size]), offset(offset) {}
  unsigned char* data() { return storage.get() + offset; }
  std::unique_ptr<unsigned char[]> storage;
  std::size_t offset;
};

unsigned char Pattern(std::size_t i, unsigned seed) { return static_cast<unsigned char>(i * 131 + seed * 7 + 1); }

TEST(RuntimeMemory, CopyAtEveryAlignment) {
  for (std::size_t size : Sizes()) {
    for (std::size_t from = 0; from < kAlignments; ++from) {
      for (std::size_t to = 0; to < kAlignments; ++to) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", source +" << from << ", destination +" << to);
        Block source(from, size), destination(to, size);
        for (std::size_t i = 0; i < size; ++i) {
          source.data()[i] = Pattern(i, 1);
          destination.data()[i] = Pattern(i, 2);
        }
        ASSERT_EQ(runtime_memcpy(destination.data(), source.data(), size), destination.data());
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(destination.data()[i], Pattern(i, 1)) << "byte " << i;
      }
    }
  }
}

TEST(RuntimeMemory, MoveOverlappingEitherWay) {
  // One buffer; the destination lies `shift` bytes after (or before) the source.
  for (std::size_t size : Sizes()) {
    for (long shift = -20; shift <= 20; ++shift) {
      // Every start for the small sizes; the large ones only repeat them.
      for (std::size_t start = 0; start < (size <= 70 ? kAlignments : 2); ++start) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", shift " << shift << ", at +" << start);
        std::size_t span = size + 33 * 2 + kAlignments;
        Block buffer(0, span);
        std::vector<unsigned char> expected(span);
        for (std::size_t i = 0; i < span; ++i) buffer.data()[i] = expected[i] = Pattern(i, 3);
        std::size_t from = 33 + start;
        std::size_t to = static_cast<std::size_t>(static_cast<long>(from) + shift);
        std::vector<unsigned char> moved(expected.begin() + static_cast<long>(from),
                                         expected.begin() + static_cast<long>(from + size));
        std::copy(moved.begin(), moved.end(), expected.begin() + static_cast<long>(to));
        ASSERT_EQ(runtime_memmove(buffer.data() + to, buffer.data() + from, size), buffer.data() + to);
        for (std::size_t i = 0; i < span; ++i) ASSERT_EQ(buffer.data()[i], expected[i]) << "byte " << i;
      }
    }
  }
}

TEST(RuntimeMemory, SetUsesTheLowByteOnly) {
  for (std::size_t size : Sizes()) {
    for (std::size_t at = 0; at < kAlignments; ++at) {
      for (int value : {0, 0x41, 0xFF, 0x1FF, -1, 0x12345680}) {
        SCOPED_TRACE(testing::Message() << "size " << size << ", at +" << at << ", value " << value);
        Block block(at, size);
        ASSERT_EQ(runtime_memset(block.data(), value, size), block.data());
        for (std::size_t i = 0; i < size; ++i)
          ASSERT_EQ(block.data()[i], static_cast<unsigned char>(value)) << "byte " << i;
      }
    }
  }
}

TEST(RuntimeMemory, CompareGivesTheSignOfTheFirstDifferenceAsUnsignedBytes) {
  for (std::size_t size : Sizes()) {
    if (size > 129) continue;  // every position is tried: keep it quick
    for (std::size_t at = 0; at < 4; ++at) {
      Block left(at, size), right(3 - at, size);
      for (std::size_t i = 0; i < size; ++i) left.data()[i] = right.data()[i] = Pattern(i, 4);
      SCOPED_TRACE(testing::Message() << "size " << size << ", alignment " << at);
      ASSERT_EQ(runtime_memcmp(left.data(), right.data(), size), 0);
      for (std::size_t differ = 0; differ < size; ++differ) {
        SCOPED_TRACE(testing::Message() << "differing at " << differ);
        unsigned char kept = right.data()[differ];
        // 0x80 against 0x7F: a signed comparison would get it backwards.
        left.data()[differ] = 0x80;
        right.data()[differ] = 0x7F;
        if (differ + 1 < size) right.data()[differ + 1] ^= 0xFF;  // a later difference must not count
        ASSERT_EQ(runtime_memcmp(left.data(), right.data(), size), 1);
        ASSERT_EQ(runtime_memcmp(right.data(), left.data(), size), -1);
        ASSERT_EQ(runtime_memcmp(left.data(), right.data(), differ), 0);  // up to the difference
        if (differ + 1 < size) right.data()[differ + 1] ^= 0xFF;
        left.data()[differ] = right.data()[differ] = kept;
      }
    }
  }
}

TEST(RuntimeMemory, SearchFindsTheFirstMatchAndReadsNothingBeyond) {
  for (std::size_t size : Sizes()) {
    for (std::size_t at = 0; at < kAlignments; ++at) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", at +" << at);
      Block block(at, size);
      unsigned char* bytes = block.data();
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>('a' + i % 20);
      ASSERT_EQ(runtime_memchr(bytes, '\n', size), nullptr);
      ASSERT_EQ(runtime_memchr(bytes, 'a', 0), nullptr);
      for (std::size_t found = 0; found < size; ++found) {
        bytes[found] = '\n';
        if (found + 3 < size) bytes[found + 3] = '\n';  // a later match must not be taken
        ASSERT_EQ(runtime_memchr(bytes, '\n', size), bytes + found) << "at " << found;
        // Only the low byte of the value counts, and 0x80 and up match too.
        ASSERT_EQ(runtime_memchr(bytes, '\n' + 0x100, size), bytes + found) << "at " << found;
        ASSERT_EQ(runtime_memchr(bytes, '\n', found), nullptr) << "before " << found;
        bytes[found] = 0xE9;
        ASSERT_EQ(runtime_memchr(bytes, 0xE9, size), bytes + found) << "at " << found;
        ASSERT_EQ(runtime_memchr(bytes, -0x17, size), bytes + found) << "at " << found;
        bytes[found] = static_cast<unsigned char>('a' + found % 20);
        if (found + 3 < size) bytes[found + 3] = static_cast<unsigned char>('a' + (found + 3) % 20);
      }
    }
  }
}

TEST(RuntimeMemory, LengthStopsAtTheFirstZero) {
  for (std::size_t length : {0, 1, 15, 16, 17, 300}) {
    for (std::size_t at = 0; at < kAlignments; ++at) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", at +" << at);
      Block text(at, length + 1);
      for (std::size_t i = 0; i < length; ++i) text.data()[i] = static_cast<unsigned char>(0x80 + i % 100);
      text.data()[length] = 0;
      ASSERT_EQ(runtime_strlen(reinterpret_cast<const char*>(text.data())), length);
    }
  }
}

}  // namespace
