// Telling the starter's own program from a launcher, so that a starter never
// starts itself: renamed to zarn_launcher.exe, copied into a game folder,
// hard-linked, or reached through another spelling of its path.
#pragma once

#include "system.h"
#include "text.h"

// Every build of the starter carries a section of this name (win32.cpp puts
// it there); no launcher has a reason to.
inline constexpr char kStarterSectionName[] = ".zarnst";

// The first bytes of a file hold a PE image whose section table lists the
// starter's section. Bytes cut short, or anything else, say no.
bool CarriesStarterSection(ByteView headers);

// How much of a file CarriesStarterSection is given: the starter's own
// headers take 1 KiB.
inline constexpr std::size_t kHeaderBytes = 4096;

// Two identities name the same file. One that could not be read, or whose
// id or volume serial number is zero (some network redirectors give no
// index; Wine gives no serial for a volume it cannot name), is unknown, and
// an unknown identity is never the same file as any other.
bool SameFile(const FileIdentity& a, const FileIdentity& b);

// The launcher file at `path` is a starter: the starter's own file (`own`),
// or a file that carries the starter's section, such as a copy of it or
// another build.
bool IsStarterFile(const SystemFiles& files, const WideString& path, const FileIdentity& own);
