// The two events by which the harness holds a launcher (hold_launcher.cpp).
#pragma once

inline constexpr wchar_t kLauncherStartedEvent[] = L"zarn-bench-launcher-started";
inline constexpr wchar_t kLauncherReleaseEvent[] = L"zarn-bench-launcher-release";
