// The portable code's UTF-16 (char16_t) as the wchar_t that Windows' calls
// take, and back: the same 16-bit units on Windows. For the Windows layers
// only.
#pragma once

inline const wchar_t* AsWide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* AsWide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
inline const char16_t* AsUtf16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }
