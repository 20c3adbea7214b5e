// What the C and C++ runtimes would otherwise provide, on kernel32 alone.
//
// mingw's usual start-up imports msvcrt.dll and adds TLS callbacks; the
// starter needs none of that. This file gives it an entry point, heap memory
// for its strings and lists, the memory functions the compiler calls, and the
// hooks the standard headers call on impossible lengths. Nothing else in the
// starter knows it exists. It is built with -fno-builtin and without loop
// pattern distribution, so that gcc does not turn these loops back into
// calls to themselves.
#include <windows.h>
#include <emmintrin.h>

#include <cstddef>
#include <new>

extern "C" IMAGE_DOS_HEADER __ImageBase;

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int);

extern "C" [[noreturn]] void StarterEntry() {
  ExitProcess(static_cast<UINT>(
      wWinMain(reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr, GetCommandLineW(), SW_SHOWDEFAULT)));
}

// The starter allocates a few kilobytes; running out of them leaves nothing
// sensible to do but stop at once, as a failed allocation would in any program
// built without exceptions.
void* operator new(std::size_t size) {
  void* memory = HeapAlloc(GetProcessHeap(), 0, size == 0 ? 1 : size);
  if (memory == nullptr) __builtin_trap();
  return memory;
}
void operator delete(void* memory) noexcept {
  if (memory != nullptr) HeapFree(GetProcessHeap(), 0, memory);
}
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }

namespace std {
[[noreturn]] void __throw_length_error(const char*) { __builtin_trap(); }
[[noreturn]] void __throw_logic_error(const char*) { __builtin_trap(); }
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { __builtin_trap(); }
[[noreturn]] void __throw_bad_alloc() { __builtin_trap(); }
[[noreturn]] void __throw_bad_array_new_length() { __builtin_trap(); }
}  // namespace std

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t size) {
  void* result = destination;
  asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(size) : : "memory");
  return result;
}

void* memmove(void* destination, const void* source, std::size_t size) {
  auto* to = static_cast<unsigned char*>(destination);
  auto* from = static_cast<const unsigned char*>(source);
  if (to <= from || to >= from + size) return memcpy(destination, source, size);
  // Overlapping with the destination after the source: copy from the end.
  while (size != 0) {
    --size;
    to[size] = from[size];
  }
  return destination;
}

void* memset(void* destination, int value, std::size_t size) {
  void* result = destination;
  asm volatile("rep stosb" : "+D"(destination), "+c"(size) : "a"(value) : "memory");
  return result;
}

int memcmp(const void* left, const void* right, std::size_t size) {
  auto* a = static_cast<const unsigned char*>(left);
  auto* b = static_cast<const unsigned char*>(right);
  for (std::size_t i = 0; i < size; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

// The game-folder reader looks for line feeds with this, so it scans sixteen
// bytes at a time.
void* memchr(const void* memory, int value, std::size_t size) {
  auto* bytes = static_cast<const unsigned char*>(memory);
  auto wanted = static_cast<unsigned char>(value);
  std::size_t i = 0;
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(wanted));
  for (; i + 16 <= size; i += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(block, pattern));
    if (mask != 0) return const_cast<unsigned char*>(bytes + i + __builtin_ctz(mask));
  }
  for (; i < size; ++i) {
    if (bytes[i] == wanted) return const_cast<unsigned char*>(bytes + i);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

}  // extern "C"
