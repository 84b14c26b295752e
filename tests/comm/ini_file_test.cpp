/*
 * Checks the reading of configuration files from raw lines up to section and key lookups, along
 * with the path and word helpers beside them. The fixture writes real files into a temporary
 * folder, and CTxtFile hands out their lines with includes already followed. CIniFile finds
 * sections and entries in that stream, and CIniKeyCheck reports what no reader asks for. Reading
 * keeps a position: FindSection sets it, GetNextEntry moves on from it, and Rewind takes it back
 * to the top.
 */
#include "comm/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/ini_key_check.h"
#include "comm/txt_file.h"
#include "tests/common/temp_folder.h"

namespace COMM_IMPL {
namespace {

// A folder of configuration files of its own, removed afterwards.
class ConfigFolder : public ::testing::Test {
 protected:
  std::string Write(const std::string& relative, const std::string& content) {
    return folder.Write(relative, content);
  }

  // Each line is copied into a string before the next GetLine call, so the result doesn't depend
  // on how long the reader keeps its buffer.
  std::vector<std::string> Lines(CTxtFile& file) {
    std::vector<std::string> lines;
    while (const char* line = file.GetLine()) lines.push_back(line);
    return lines;
  }

  cTempFolder folder;
  // This refers to the path inside folder, so folder must be declared before it.
  const std::string& root = folder.Path();
};

// Three headers here differ only in case or in blanks. "[COMMCFG]" names the same section as
// "[commcfg]", so its "second section" value must not turn up in a lookup, while "[ COMMCFG ]" is
// a section of its own.
const char kMain[] =
    "; the communication configuration\n"
    "[commcfg]\n"
    "Key  =   some value   \n"
    "a=b=c\n"
    "=x\n"
    "TabKey\t= tab\tinside\n"
    "SERVICE = first\n"
    "SERVICE = second\n"
    "a line without equals\n"
    "[ COMMCFG ]\n"
    "Key = spaced\n"
    "[COMMCFG]\n"
    "Key = second section\n"
    "[NUMBERS]   anything after the bracket\n"
    "big=123456789\n"
    "word=abc\n"
    "neg=-5\n"
    "crlf=value\r\n";

TEST_F(ConfigFolder, Lookups) {
  CIniFile ini;
  ASSERT_EQ(ini.Open(Write("commlc.cfg", kMain).c_str()), 0);
  struct Case {
    const char* section;
    const char* key;
    const char* value;  // null: not found
  } cases[] = {
      {"COMMCFG", "key", "some value"},  // names and keys in any case
      {"commcfg", "A", "b=c"},
      {"COMMCFG", "", "x"},
      {"COMMCFG", "TabKey", "tab inside"},
      {"COMMCFG", "service", "first"},  // the first entry of a key wins
      {" COMMCFG ", "Key", "spaced"},   // blanks in brackets are the name's
      {"NUMBERS", "crlf", "value"},
      {"COMMCFG", "big", nullptr},  // entries of another section
      {"COMMCFG", "a line without equals", nullptr},
      {"NOSUCH", "Key", nullptr},
  };
  for (const Case& c : cases) {
    char value[64] = "untouched";
    const char* got = ini.GetString(c.section, c.key, value, sizeof value);
    if (c.value == nullptr) {
      EXPECT_EQ(got, nullptr) << c.section << "/" << c.key;
    } else {
      ASSERT_NE(got, nullptr) << c.section << "/" << c.key;
      EXPECT_STREQ(got, c.value);
    }
  }
  // Text that is no number gives 0, while a missing key gives -1.
  EXPECT_EQ(ini.GetInt("NUMBERS", "big"), 12345678);  // its first 8 characters
  EXPECT_EQ(ini.GetInt("NUMBERS", "word"), 0);
  EXPECT_EQ(ini.GetInt("NUMBERS", "neg"), -5);
  EXPECT_EQ(ini.GetInt("NUMBERS", "none"), -1);

  // Five bytes hold four characters and the terminator, so "some value" is cut to "some" and still
  // counts as found.
  char cut[5];
  EXPECT_STREQ(ini.GetString("COMMCFG", "Key", cut, sizeof cut), "some");
  // Blanks inside the brackets belong to the name.
  CIniFile spaced;
  ASSERT_EQ(spaced.Open(Write("spaced.cfg", "[ COMMCFG ]\nKey = spaced\n").c_str()), 0);
  EXPECT_EQ(spaced.FindSection("COMMCFG"), 0);
  EXPECT_EQ(spaced.FindSection(" commcfg "), 1);
  char key[40];
  // This lookup runs the other way: it takes a value, here in another case, and returns the key
  // that holds it.
  EXPECT_STREQ(ini.GetKeyInSection("COMMCFG", "FIRST", key, sizeof key), "SERVICE");
  EXPECT_EQ(ini.GetKeyInSection("COMMCFG", "nothing", key, sizeof key), nullptr);

  // FindSection leaves the position behind the header, and the loop below runs to the next header,
  // "[ COMMCFG ]". It skips the line without an equals sign, but returns the empty key of "=x" and
  // both SERVICE entries, which GetString would reduce to the first.
  ASSERT_EQ(ini.FindSection("COMMCFG"), 1);
  char value[64];
  std::vector<std::string> keys;
  while (ini.GetNextEntry(key, value, sizeof value)) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"Key", "a", "", "TabKey", "SERVICE", "SERVICE"}));
}

TEST_F(ConfigFolder, LongLinesAndKeys) {
  const std::string longKey(50, 'k');
  // A line is read in pieces of at most 254 characters, so 300 x come back as 254 and 46. The 254
  // y fill a piece exactly and leave their line end for the next read; that blank rest is skipped,
  // which is why six lines are counted and "z" follows at once.
  const std::string path = Write(
      "long.cfg", std::string(300, 'x') + "\n[S]\n" + longKey + "=v\n" + std::string(254, 'y') + "\nz\n");
  CTxtFile text(path.c_str());
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], std::string(254, 'x'));
  EXPECT_EQ(lines[1], std::string(46, 'x'));
  EXPECT_EQ(lines[4], std::string(254, 'y'));  // its line end comes alone, as a blank line
  EXPECT_EQ(lines[5], "z");

  CIniFile ini;
  ASSERT_EQ(ini.Open(path.c_str()), 0);
  ASSERT_EQ(ini.FindSection("S"), 1);
  char key[CIniFile::kKeySize], value[8];
  ASSERT_NE(ini.GetNextEntry(key, value, sizeof value), nullptr);
  EXPECT_EQ(std::string(key), std::string(39, 'k'));  // cut to the buffer
  char value2[8];
  // The 50-character key is compared before it is cut, so the lookup succeeds although
  // GetNextEntry hands out just 39 of its characters.
  EXPECT_STREQ(ini.GetString("S", longKey.c_str(), value2, sizeof value2), "v");  // matched whole
}

TEST_F(ConfigFolder, Includes) {
  // A directive counts only from the first column, so the indented one is a plain comment. The
  // name begins one character after the word INCLUDE, whatever that character is: "INCLUDEx.cfg"
  // therefore opens ".cfg". Names are taken relative to the folder of the including file, and a
  // missing file is passed over without ending the read.
  const std::string main = Write("conf/main.cfg",
                                 "[SEC]\n"
                                 "before=1\n"
                                 ";!include sub.cfg   \n"
                                 "after=3\n"
                                 "   ;!INCLUDE ignored.cfg\n"
                                 ";!INCLUDEx.cfg\n"
                                 ";!INCLUDE ..\\Other\\DEEP.CFG\n"
                                 ";!INCLUDE missing.cfg\n"
                                 "last=6\n");
  Write("conf/sub.cfg", "inside=2\n");
  Write("conf/ignored.cfg", "ignored=1\n");
  Write("conf/.cfg", "dotcfg=4\n");
  Write("Other/deep.cfg", "deep=5\n");  // found by its lower-case name, folder as written
  CIniFile ini;
  ASSERT_EQ(ini.Open(main.c_str()), 0);
  ASSERT_EQ(ini.FindSection("SEC"), 1);
  char key[40], value[16];
  // An included file is read as if its lines stood in place of the directive, so its entries
  // belong to the section that is open there, and "after" still follows in SEC.
  std::vector<std::string> entries;
  while (ini.GetNextEntry(key, value, sizeof value)) entries.push_back(std::string(key) + "=" + value);
  EXPECT_EQ(entries,
            (std::vector<std::string>{"before=1", "inside=2", "after=3", "dotcfg=4", "deep=5", "last=6"}));
  char found[16];
  EXPECT_STREQ(ini.GetString("SEC", "last", found, sizeof found), "6");  // again from the top
}

TEST_F(ConfigFolder, SelfIncludeEndsAtTheDepthLimit) {
  const std::string path = Write("self.cfg", "v=1\n;!INCLUDE self.cfg\nw=2\n");
  CTxtFile text(path.c_str());
  const std::vector<std::string> lines = Lines(text);
  // The file itself and ten nested includes make eleven openings. Each gives "v=1" on the way
  // down; the innermost doesn't follow its include, and each then goes on to its "w=2" on the way
  // back up.
  std::vector<std::string> expected(11, "v=1");
  expected.insert(expected.end(), 11, "w=2");
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(text.GetLine(), nullptr);
  text.Rewind();
  EXPECT_STREQ(text.GetLine(), "v=1");
  EXPECT_EQ(text.GetIncludeDepth(), 0);
}

TEST_F(ConfigFolder, BytesThatAreNotText) {
  // The length 9 is given because a string made from the literal alone would end at the zero byte.
  // That byte ends the value, so "a" is "1" without "junk", but the rest of the file is still
  // read: the 0x1A does not end it and "b" is found behind it.
  const std::string content = std::string("a=1\0junk\n", 9) + "\x1A\n" + "b=2\n";
  const std::string path = Write("binary.cfg", content);
  CIniFile ini;
  ASSERT_EQ(ini.Open(path.c_str()), 0);
  EXPECT_EQ(ini.GetFileSize(), long(content.size()));
  char value[8];
  EXPECT_STREQ(GetIniString(path.c_str(), nullptr, "a", value, sizeof value), nullptr);
  // With no such section in the file, Rewind is called to return to the top, where GetValue reads
  // the entries that stand outside any section.
  ASSERT_EQ(ini.FindSection("none"), 0);
  ini.Rewind();
  EXPECT_STREQ(ini.GetValue("a", value, sizeof value), "1");
  EXPECT_STREQ(ini.GetValue("b", value, sizeof value), "2");
}

TEST_F(ConfigFolder, MissingFile) {
  // After a failed Open the object can still be asked: each lookup answers as for a missing entry.
  CIniFile ini;
  EXPECT_EQ(ini.Open((root + "/nothing.cfg").c_str()), -1);
  EXPECT_FALSE(ini.IsOpen());
  char value[8];
  EXPECT_EQ(ini.GetString("S", "k", value, sizeof value), nullptr);
  EXPECT_EQ(ini.GetInt("S", "k"), -1);
  EXPECT_EQ(ini.GetLine(), nullptr);
  EXPECT_EQ(GetIniString((root + "/nothing.cfg").c_str(), "S", "k", value, sizeof value), nullptr);
}

TEST_F(ConfigFolder, RawLineReaders) {
  // ReadItem returns 2 for a name and value behind a semicolon, 1 for a plain line and 0 at the
  // end. It keeps the blank in " note" but drops the tab before "x", and passes over blank lines
  // and a comment without an equals sign. CountLines counts the blank lines and leaves out both
  // lines that begin with a semicolon.
  const std::string path = Write("items.cfg", "; note=kept\nvalue line\n\n   \n;plain comment\n\tx\n");
  CTxtFile text(path.c_str());
  EXPECT_EQ(text.CountLines(), 4);  // "value line", the two blank lines, "\tx"
  text.Rewind();
  char value[kLineSize], name[kLineSize];
  EXPECT_EQ(text.ReadItem(value, name), 2);
  EXPECT_STREQ(name, " note");
  EXPECT_STREQ(value, "kept");
  EXPECT_EQ(text.ReadItem(value, name), 1);
  EXPECT_STREQ(value, "value line");
  EXPECT_EQ(text.ReadItem(value, name), 1);
  EXPECT_STREQ(value, "x");
  EXPECT_EQ(text.ReadItem(value, name), 0);
  text.Rewind();
  EXPECT_EQ(text.GetChar(), ';');
}

// What a file holds beyond what its reader takes: one line each, in file
// order, names and keys without regard to case, includes followed.
TEST_F(ConfigFolder, KeysThatNothingReads) {
  // The include stands inside [names], so its [Names] is a repeat and its [OTHER] is unknown. Both
  // are reported under the name given to Check, a.cfg, not under more.cfg.
  Write("more.cfg", "[Names]\nanything = 1\n[OTHER]\nx = 1\n");
  const std::string path = Write("a.cfg",
                                 "early = 1\n"
                                 "[MAIN]\nSize = 4\nsiez = 5\nlog_client3 = x\nSIZE = 6\n"
                                 "[names]\nwhatever = 2\n"
                                 ";!INCLUDE more.cfg\n"
                                 "[main]\nSize = 7\n");
  CIniKeyCheck check;
  // The star accepts any ending, so log_client3 passes, and an open section takes whatever key it
  // holds. For a repeated or unknown section there is one message for the header and none for the
  // keys below it, such as the "Size = 7" at the end.
  check.AddKey("MAIN", "size");
  check.AddKey("MAIN", "LOG_CLIENT*");
  check.AddOpenSection("NAMES");
  const std::vector<std::string> expected = {
      "key early before the first section of a.cfg is not read",
      "unknown key siez in [MAIN] of a.cfg",
      "key SIZE in [MAIN] of a.cfg stands again: only its first is read",
      "section [Names] of a.cfg stands again: only its first is read",
      "unknown section [OTHER] of a.cfg",
      "section [main] of a.cfg stands again: only its first is read",
  };
  EXPECT_EQ(check.Check(path.c_str(), "a.cfg"), expected);
  EXPECT_TRUE(check.Check((root + "/missing.cfg").c_str(), "missing.cfg").empty());
}

// The name replaces the last part of the base path unless it is absolute or has a drive, and
// backslashes become slashes. "../config/comm/sub.cfg" has 22 characters, so a size of 22 fails
// for want of the terminator and 23 is enough.
TEST(ConfigPaths, JoinRelativePath) {
  struct Case {
    const char* name;
    const char* base;
    int size;
    int result;
    const char* out;
  } cases[] = {
      {"sub.cfg", "../config/comm/commlc.cfg", 128, 0, "../config/comm/sub.cfg"},
      {"  sub.cfg", "../config/comm/commlc.cfg", 128, 0, "../config/comm/sub.cfg"},
      {"sub\\x.cfg", "..\\config\\commlc.cfg", 128, 0, "../config/sub/x.cfg"},
      {"c:\\cfg\\a.cfg", "../config/comm/commlc.cfg", 128, 0, "c:/cfg/a.cfg"},
      {"/etc/a.cfg", "../config/comm/commlc.cfg", 128, 0, "/etc/a.cfg"},
      {"sub.cfg", "commlc.cfg", 128, 0, "sub.cfg"},
      {"sub.cfg", "../config/comm/commlc.cfg", 22, -1, ""},
      {"sub.cfg", "../config/comm/commlc.cfg", 23, 0, "../config/comm/sub.cfg"},
  };
  for (const Case& c : cases) {
    // The old text shows that a failed join empties the buffer.
    char out[128] = "stale";
    EXPECT_EQ(JoinRelativePath(out, c.size, c.name, c.base), c.result) << c.name;
    EXPECT_STREQ(out, c.out) << c.name;
  }
  EXPECT_EQ(LowerCaseFileName("../Config/COMM.CFG"), "../Config/comm.cfg");
  EXPECT_EQ(LowerCaseFileName("..\\Config\\COMM.CFG"), "..\\Config\\comm.cfg");
}

// A separator of -1 splits at blanks, commas, tabs and line ends, and a run of them counts once;
// with a given separator the blanks stay in the word. A slot of 40 bytes takes 39 characters, and
// the rest of a longer word goes into the next slot: 43 characters become 39 and "9abc".
TEST(ConfigPaths, SplitWords) {
  struct Case {
    const char* text;
    int separator;
    std::vector<std::string> words;
  } cases[] = {
      {"a, b c", -1, {"a", "b", "c"}},
      {"a, b c", ',', {"a", " b c"}},
      {"", -1, {}},
      {"x\ty\r\nz", -1, {"x", "y", "z"}},
      {"0123456789012345678901234567890123456789abc",
       -1,
       {"012345678901234567890123456789012345678", "9abc"}},
  };
  for (const Case& c : cases) {
    char slots[4][40];
    const int n = SplitWords(c.text, slots, 4, c.separator);
    std::vector<std::string> words(slots, slots + n);
    EXPECT_EQ(words, c.words) << c.text;
  }
  char slots[2][40];
  // The third word has no slot; the result counts the slots filled, not the words in the text.
  EXPECT_EQ(SplitWords("a b c", slots, 2, -1), 2);
  char word[8];
  EXPECT_EQ(GetNextWord(nullptr, word, 7, -1), nullptr);
}

}  // namespace
}  // namespace COMM_IMPL
