// The process's answers on the command line: its usage lines and the
// version block of the version switch, on the standard error stream unless
// a usage line is asked for on another.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr const char* kProgramVersion = "1.2.5";
inline constexpr const char* kCollectVersion = "COLLECT_VERSION_2";
inline constexpr const char* kMsgDefVersion = "1.2.3";
// Begins with a line break and ends with two.
extern const char* const kChangeHistory;

// Writes "<label>: " ("Usage: " without a label), the text and a line
// break; the result of the last write.
int PrintUsage(const char* text, const char* label = nullptr, FILE* stream = stderr);
// With exactly one argument that begins with "-v", prints the version
// block (Version, ReadMe, CollectVer, MSG_DEF_VERSION) and returns 0;
// otherwise prints nothing and returns -1. The third value is not used.
int16_t PrintVersion(int argc, const char* const argv[], int32_t unused = 0);
