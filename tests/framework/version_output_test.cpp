/*
 * Checks the text a program prints about its usage and version, and the shape of the change
 * history built into it. The printing functions write to stderr, so the tests capture that stream
 * around the calls and compare the whole text together with the return value. The history is
 * examined as a plain string for its line count, the order of its releases and its encoding.
 */
#include "framework/task/version_output.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Printed {
  int16_t result;
  std::string err;
};

Printed Version(std::vector<const char*> args) {
  testing::internal::CaptureStderr();
  // The vector stands in for argc and argv, with the program name as its first element.
  int16_t result = PrintVersion(int(args.size()), args.data());
  return {result, testing::internal::GetCapturedStderr()};
}

TEST(VersionOutput, UsageLines) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(PrintUsage("pontar config_file_name"), 1);
  EXPECT_EQ(PrintUsage("pontar -v"), 1);
  // The second argument replaces the default label "Usage".
  EXPECT_EQ(PrintUsage("1.2.5", "Version"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Usage: pontar config_file_name\nUsage: pontar -v\nVersion: 1.2.5\n");
}

TEST(VersionOutput, VersionSwitch) {
  const std::string block = std::string("Version: 1.2.5\nReadMe: ") + kChangeHistory +
                            "\nCollectVer: COLLECT_VERSION_2\nMSG_DEF_VERSION: 1.2.3\n";
  struct Case {
    std::vector<const char*> args;
    bool printed;
  };
  // The switch counts only when it is the sole argument after the program name; otherwise the
  // result is -1 and nothing is printed.
  const Case cases[] = {
      {{"pontar", "-v"}, true},         {{"pontar", "-version"}, true},
      {{"pontar", "-v", "x"}, false},  // runs with "-v" as its configuration
      {{"pontar", "v"}, false},         {{"pontar", "-"}, false},
      {{"pontar", "basic.cfg"}, false}, {{"pontar"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Printed printed = Version(c.args);
    EXPECT_EQ(printed.result, c.printed ? 0 : -1);
    EXPECT_EQ(printed.err, c.printed ? block : "");
  }
}

TEST(VersionOutput, ChangeHistoryShape) {
  std::string history = kChangeHistory;
  EXPECT_EQ(history.front(), '\n');
  EXPECT_EQ(history.substr(history.size() - 2), "\n\n");
  // This count has to be adjusted whenever lines are added to the history.
  EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 124);
  // Entries in the order the releases were made, the current one last.
  std::vector<std::string> versions;
  for (int minor = 1; minor <= 9; ++minor) versions.push_back("1.0." + std::to_string(minor));
  for (int patch = 0; patch <= 2; ++patch) versions.push_back("1.1." + std::to_string(patch));
  for (int patch = 0; patch <= 11; ++patch) versions.push_back("2.0." + std::to_string(patch));
  for (int patch = 1; patch <= 5; ++patch) versions.push_back("1.2." + std::to_string(patch));
  size_t at = 0;
  for (const std::string& version : versions) {
    // The newline ties the match to the start of a line, and the space after the version keeps
    // "2.0.1" from matching "2.0.10".
    size_t found = history.find("\n" + version + " ", at);
    ASSERT_NE(found, std::string::npos) << version;
    // Searching on from just behind the newline found enforces the order, and lets the checks
    // after the loop see only what follows the last entry.
    at = found + 1;
  }
  EXPECT_EQ(history.find("\n1.", at), std::string::npos);
  EXPECT_EQ(history.find("\n2.", at), std::string::npos);
  // The changes are UTF-8 text, as a terminal of today shows it: every
  // byte above 127 belongs to a well-formed sequence of two to four bytes.
  int characters = 0;
  for (size_t i = 0; i < history.size(); ++i) {
    // Plain char may be signed; without the cast, bytes above 127 could be negative and pass as
    // ASCII.
    const unsigned char lead = static_cast<unsigned char>(history[i]);
    if (lead < 0x80) continue;
    int more = -1;
    // 0xC0 and 0xC1 could only begin overlong forms, so the range starts at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) more = 1;
    if (lead >= 0xE0 && lead <= 0xEF) more = 2;
    if (lead >= 0xF0 && lead <= 0xF4) more = 3;
    ASSERT_GT(more, 0) << "byte " << i << " cannot begin a character";
    ASSERT_LE(i + more, history.size() - 1) << "byte " << i;
    for (int k = 1; k <= more; ++k)
      ASSERT_EQ(static_cast<unsigned char>(history[i + k]) & 0xC0, 0x80) << "byte " << i + k;
    // Skips the bytes just checked. After a lead of 0xE4, i moves by 2 here and by 1 in the loop
    // header.
    i += size_t(more);
    ++characters;
  }
  // Without this, a history of pure ASCII would pass the loop with nothing checked.
  EXPECT_GT(characters, 0);
}

}  // namespace
