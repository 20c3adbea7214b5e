// The value types every part of the starter passes around.
//
// Strings and lists use the standard templates over an allocator of our own.
// libstdc++ compiles std::string and std::wstring with the standard allocator
// into its library, which would drag the C runtime DLL into the starter; with
// any other allocator the templates stay header-only, and all they need is
// operator new/delete, which runtime.cpp supplies on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

template <class T>
struct HeapAllocator {
  using value_type = T;
  HeapAllocator() = default;
  template <class U>
  HeapAllocator(const HeapAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T))); }
  void deallocate(T* p, std::size_t) { ::operator delete(p); }
  template <class U>
  bool operator==(const HeapAllocator<U>&) const { return true; }
};

// UTF-16, as Windows uses for paths and command lines. char16_t rather than
// wchar_t so that the host build, where wchar_t is 32 bits, sees the same units.
using WideString = std::basic_string<char16_t, std::char_traits<char16_t>, HeapAllocator<char16_t>>;
using WideView = std::u16string_view;

// Bytes from the game-folder file.
using ByteString = std::basic_string<char, std::char_traits<char>, HeapAllocator<char>>;
using ByteView = std::string_view;

template <class T>
using List = std::vector<T, HeapAllocator<T>>;

// Each byte becomes one UTF-16 unit of the same value: for ASCII names (a
// folder name that passed IsGameFolderName, a DLL's name), and for Linux
// paths, whose units each carry one byte of the native name.
inline WideString Widen(ByteView bytes) {
  WideString wide;
  wide.reserve(bytes.size());
  for (char byte : bytes) wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
  return wide;
}

// Unsigned decimal without leading zeros.
inline WideString Decimal(std::uint32_t value) {
  char16_t digits[10];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  WideString text;
  while (count != 0) text.push_back(digits[--count]);
  return text;
}
