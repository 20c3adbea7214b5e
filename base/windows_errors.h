// The Windows error codes that the starter and the tools report or predict,
// by the values Windows gives them (winerror.h), for code that builds
// without windows.h.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kFileNotFound = 2;               // ERROR_FILE_NOT_FOUND
inline constexpr std::uint32_t kAccessDenied = 5;               // ERROR_ACCESS_DENIED
inline constexpr std::uint32_t kBadExeFormat = 193;             // ERROR_BAD_EXE_FORMAT
inline constexpr std::uint32_t kErrorFilenameExcedRange = 206;  // ERROR_FILENAME_EXCED_RANGE
inline constexpr std::uint32_t kErrorDirectory = 267;           // ERROR_DIRECTORY
// ERROR_IMAGE_NOT_AT_BASE, Wine's code for an image it cannot place.
inline constexpr std::uint32_t kImageNotAtBase = 700;
