/*
 * Exercises configuration reading from the bottom up: integer expressions, single keys, the
 * [BASE_INFO] settings with their defaults, then entity ids, entity groups and number lists. Tests
 * that need files write small ones through cConfigFiles, let a reader or cConfigData open them,
 * and check the getters. Entity lookups and named groups work on the entity file that
 * cConfigData::Read() found, so Read() comes before them. Flags are held as 0 for ON and -1 for
 * OFF, the same way many calls report success and failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/collection/entity_group_list.h"
#include "framework/task/config_data.h"
#include "framework/task/int_list.h"
#include "framework/task/my_ini_file.h"
#include "framework/task/task.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/config_files.h"

namespace {

using testing::HasSubstr;
using testing::Not;

TEST(ConfigValues, IntegerExpressions) {
  struct Case {
    const char* text;
    bool read;
    int32_t value;
  };
  // Both x and * multiply, so 4x1024 is 4096, hexadecimal notation does not exist, and 25x lacks
  // its right operand. Results have to be held against the int range as well as operands:
  // 65536*65536 is 2^32, which 32 bits would wrap to a plausible 0.
  const Case cases[] = {
      {"4x1024", true, 4096},
      {"2+3*4", true, 20},  // left to right, no precedence
      {"2*-3", true, -6},   // a sign right after an operator
      {"0x100", true, 0},   // 0 times 100
      {"4 x 1024", true, 4096},
      {" +7 ", true, 7},
      {"-1", true, -1},
      {"-7/2", true, -3},  // truncating toward 0
      // Not numbers joined by operators: refused, never read as another.
      {"4*", false, 0},
      {"4+", false, 0},
      {"*4", false, 0},
      {"123abc", false, 0},
      {"25x", false, 0},
      {"five", false, 0},
      {"4 4", false, 0},
      {"--4", false, 0},
      {"", false, 0},
      {"10/0", false, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},  // beyond int: refused, never wrapped
      {"99999999999999999999", false, 0},
      {"65536*65536", false, 0},
      {"2147483647+1", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 77 is no expected value of the table, so a refused text that still wrote to its output would
    // show.
    int32_t value = 77;
    EXPECT_EQ(EvaluateIntExpression(c.text, &value), c.read);
    EXPECT_EQ(value, c.read ? c.value : 77);
  }
}

// ReadIniFlag() takes ON and OFF in capitals only, or a number cut to 16 bits: 70000 becomes 70000
// - 65536 = 4464. Section and key names, in contrast, are found whatever their case.
TEST(ConfigValues, FlagsStringsAndMissingKeys) {
  cConfigFiles files("");
  files.Write("cfg/v.cfg",
              "[V]\n"
              "on = ON\noff = OFF\none = 1\nlower_off = off\nlower_on = on\nbig = 70000\nminus = -1\n"
              "word = yes\nnone =\ntext =   a long  value \n");
  cMyIniFile reader;
  cIniFileOpen open(reader, "v.cfg");
  ASSERT_TRUE(reader.IsOpen());
  struct Case {
    const char* key;
    int16_t value;
  };
  // A value that is no flag is refused as a missing one is: the flag keeps
  // what it held (5).
  const Case cases[] = {
      {"on", 0},         {"off", -1},      {"one", 1}, {"big", int16_t(70000)}, {"minus", -1},
      {"lower_off", 5},  {"lower_on", 5},  {"word", 5}, {"none", 5},           {"missing", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    int16_t flag = 5;
    // The expected return is derived from the value column, where 5 marks a refused entry, so no
    // accepted entry may expect 5.
    EXPECT_EQ(ReadIniFlag(reader, "V", c.key, flag), c.value == 5 ? -1 : 0);
    EXPECT_EQ(flag, c.value);
  }

  cString text("kept");
  EXPECT_EQ(ReadIniString(reader, "V", "missing", text), -1);
  EXPECT_STREQ(text.GetStr(), "kept");
  EXPECT_EQ(ReadIniString(reader, "v", "TEXT", text), 0);
  EXPECT_STREQ(text.GetStr(), "a long  value");
  // FindSection() makes [V] the current section; the ReadIniValue() below names no section because
  // it reads from the current one.
  ASSERT_EQ(reader.FindSection("V"), 1);
  EXPECT_EQ(ReadIniValue(reader, "one", text), 0);
  EXPECT_STREQ(text.GetStr(), "1");
}

// FindSection() counts sections of the same name from 0, ignoring case, and returns 1 for found
// and 0 for not found. Index 1 is therefore the third section of this file, index 2 does not
// exist, and a negative index means the first. GetValue() then reads from the section found last.
TEST(ConfigValues, NthSection) {
  cConfigFiles files("");
  files.Write("cfg/s.cfg", "[sub]\nk = first\n[other]\n[SUB]\nk = second\n");
  cMyIniFile reader;
  cIniFileOpen open(reader, "s.cfg");
  char value[16];
  ASSERT_EQ(reader.FindSection("SUB", 1), 1);
  EXPECT_STREQ(reader.GetValue("k", value, sizeof value), "second");
  EXPECT_EQ(reader.FindSection("SUB", 2), 0);
  ASSERT_EQ(reader.FindSection("SUB", -1), 1);
  EXPECT_STREQ(reader.GetValue("k", value, sizeof value), "first");
  ASSERT_EQ(reader.FindSection("sub", 0), 1);
  EXPECT_STREQ(reader.GetValue("k", value, sizeof value), "first");
}

// The token is cut to the buffer, here three characters and the terminator, but the returned
// pointer lies behind the whole token: abcdef gives abc, and reading goes on at " next", not at
// def.
TEST(ConfigValues, FirstToken) {
  char out[4];
  const char* text = " \tabcdef next";
  const char* rest = GetFirstToken(text, out, sizeof out);
  EXPECT_STREQ(out, "abc");
  EXPECT_STREQ(rest, " next");
  EXPECT_EQ(GetFirstToken(" \r\n", out, sizeof out), nullptr);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(GetFirstToken(nullptr, out, sizeof out), nullptr);
}

// The lines a configuration without [BASE_INFO] appends, in reading order.
const char kAllDefaults[] =
    "BASE_INFO-OsLevel: \n"
    "BASE_INFO-Version: \n"
    "BASE_INFO-BureauName: \n"
    "BASE_INFO-NodeName: \n"
    "BASE_INFO-PeerName: \n"
    "BASE_INFO-Debug: OFF\n"
    "BASE_INFO-CommRecord: OFF\n"
    "BASE_INFO-DCommSupport: OFF\n"
    "BASE_INFO-Verbose: 1\n"
    "BASE_INFO-RemoteLog: OFF\n"
    "BASE_INFO-LogPath: ../log/\n"
    "BASE_INFO-CommFile: ../config/comm/commlc.cfg\n"
    "BASE_INFO-CommBufSize: 0\n"
    "BASE_INFO-MsgSvcName: \n"
    "BASE_INFO-CommLength: 4096\n"
    "BASE_INFO-CommSvrName: commsvr\n"
    "BASE_INFO-TransferName: svr_transfer\n"
    "BASE_INFO-AlarmName: svr_alarm\n"
    "BASE_INFO-EntityName: null\n"
    "BASE_INFO-CollectCount: 128\n"
    "BASE_INFO-CollectMsgIdCount: 64\n"
    "BASE_INFO-EntityCount: 128\n"
    "BASE_INFO-CheckTaskItvl: 60\n"
    "BASE_INFO-MMProcUdpList: ../config/mmproc_udp_list.cfg\n";

// Each key absent from [BASE_INFO] is reported as a line with the default in use. The whole text
// is compared, so a new key, another default or a changed reading order has to be entered in
// kAllDefaults too. Debug = ON stands in another section and must not count.
TEST(ConfigData, WithoutBaseInfoEveryDefaultIsAppended) {
  cConfigFiles files("");
  files.Write("cfg/a.cfg", "[OTHER]\nDebug = ON\n");
  cConfigData data("basic_config", -1);
  // Built with every default, before any reading.
  EXPECT_EQ(data.GetCommLength(), 4096);
  EXPECT_EQ(data.GetRemoteLog(), -1);
  EXPECT_STREQ(data.GetLogPath(), "../log/");
  // No entity file is known yet; Read() replaces this text by entity.cfg in the folder of
  // CommFile.
  EXPECT_STREQ(data.GetEntityFile(), "null");
  ASSERT_EQ(data.Read(nullptr, "a.cfg"), 0);
  EXPECT_EQ(files.Defaults(), kAllDefaults);
  EXPECT_EQ(data.GetDebug(), -1);
  EXPECT_EQ(data.GetVerbose(), 1);
  EXPECT_EQ(data.GetCommLength(), 4096);
  EXPECT_EQ(data.GetCheckTaskItvl(), 60);
  EXPECT_EQ(data.GetOsLevel(), nullptr);  // empty texts read as none
  EXPECT_EQ(data.GetMsgSvcName(), nullptr);
  // A configuration named without a folder lives in "./".
  EXPECT_STREQ(data.GetLogPath(), "./../log/");
  EXPECT_STREQ(data.GetCommFile(), "./../config/comm/commlc.cfg");
  EXPECT_STREQ(data.GetMMProcUdpList(), "./../config/mmproc_udp_list.cfg");
  EXPECT_STREQ(data.GetEntityFile(), "./../config/comm/entity.cfg");

  // Every run appends again.
  ASSERT_EQ(data.Read(nullptr, "a.cfg"), 0);
  EXPECT_EQ(files.Defaults(), std::string(kAllDefaults) + kAllDefaults);
}

TEST(ConfigData, ValuesAndTheirDefaults) {
  cConfigFiles files(
      "OsLevel = 3\n"
      "Debug = ON\n"
      "Verbose = 2\n"
      "CommLength = 10/0\n"
      "CommBufSize = 99999999999\n"
      "CollectCount = 2*64\n"
      "MsgSvcName = svc\n"
      "EntityName = basic\n");
  cConfigData data("basic_config", -1);
  ASSERT_EQ(data.Read(nullptr, (files.Root() + "/cfg/a.cfg").c_str()), 0);
  EXPECT_STREQ(data.GetOsLevel(), "3");
  EXPECT_EQ(data.GetDebug(), 0);
  EXPECT_EQ(data.GetVerbose(), 2);
  EXPECT_EQ(data.GetCommLength(), 4096);  // division by 0: the default stays
  EXPECT_EQ(data.GetCommBufSize(), 0);    // beyond int: the default stays
  // 2*64 equals the default, so this check alone cannot tell a value read from a default kept; the
  // absence of a CollectCount line, checked last, does.
  EXPECT_EQ(data.GetCollectCount(), 128);
  EXPECT_STREQ(data.GetMsgSvcName(), "svc");
  const std::string defaults = files.Defaults();
  EXPECT_THAT(defaults, HasSubstr("BASE_INFO-CommLength: 4096\n"));
  EXPECT_THAT(defaults, HasSubstr("BASE_INFO-CommBufSize: 0\n"));
  EXPECT_THAT(defaults, Not(HasSubstr("BASE_INFO-Debug")));
  EXPECT_THAT(defaults, Not(HasSubstr("BASE_INFO-CollectCount")));
}

// A relative path is read from the configuration folder, an absolute one
// as written: the absolute CommFile still finds its entity file beside it.
TEST(ConfigData, RelativePathsGetTheConfigurationFolder) {
  cConfigFiles files("");
  const std::string root = files.Root();
  struct Case {
    std::string lines;
    std::string logPath, commFile, udpList;  // "" for the default behind <root>/cfg/
  };
  // The case with a backslash before root.substr(1) shows that a leading backslash makes a path
  // absolute too; it relies on the root starting with '/'. A bare udp.cfg gets the folder in
  // front, whereas LogPath's OFF and ONE/ come back unchanged.
  const Case cases[] = {
      {"LogPath = ../log/", root + "/cfg/../log/", "", ""},
      {"LogPath = ..\\log\\", root + "/cfg/../log/", "", ""},  // '\' reads as a separator
      {"LogPath = OFF", "OFF", "", ""},                           // kept as it is
      {"LogPath = ONE/", "ONE/", "", ""},
      {"LogPath = " + root + "/log/", root + "/log/", "", ""},
      {"LogPath = \\" + root.substr(1) + "\\log\\", root + "/log/", "", ""},
      {"CommFile = " + root + "/config/comm/commlc.cfg", "", root + "/config/comm/commlc.cfg", ""},
      {"MMProcUdpList = " + root + "/udp.cfg", "", "", root + "/udp.cfg"},
      {"MMProcUdpList = udp.cfg", "", "", root + "/cfg/udp.cfg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    files.Write("cfg/a.cfg", "[BASE_INFO]\n" + c.lines + "\n");
    cConfigData data("basic_config", -1);
    ASSERT_EQ(data.Read(nullptr, (root + "/cfg/a.cfg").c_str()), 0);
    // The comm file in effect is worked out first because the entity file is expected beside it:
    // /r/comm/commlc.cfg leads to /r/comm/entity.cfg.
    const std::string commFile = c.commFile.empty() ? root + "/cfg/../config/comm/commlc.cfg" : c.commFile;
    EXPECT_EQ(data.GetLogPath(), c.logPath.empty() ? root + "/cfg/../log/" : c.logPath);
    EXPECT_EQ(data.GetCommFile(), commFile);
    EXPECT_EQ(data.GetMMProcUdpList(),
              c.udpList.empty() ? root + "/cfg/../config/mmproc_udp_list.cfg" : c.udpList);
    EXPECT_EQ(data.GetEntityFile(), commFile.substr(0, commFile.rfind('/')) + "/entity.cfg");
  }
}

// LookupEntity() looks for a line whose name begins with the given one and whose index and
// selector agree, and returns its id, or 0 for none. An index or selector of -1 is open and is
// filled in from the line; a null pointer leaves it out of the comparison.
TEST(ConfigData, EntityIdsFromTheEntityFile) {
  cConfigFiles files("EntityName = basic\n");
  cConfigData data("basic_config", -1);
  ASSERT_EQ(data.Read(nullptr, "a.cfg"), 0);
  EXPECT_EQ(data.GetCommSvrEntity(), 1001);  // "commsvr" matches the line of commsvr2
  // The comm server's line fixed index 1 and selector 0; the transfer
  // server's only line has index 2.
  EXPECT_EQ(data.GetTransferEntity(), 0);
  EXPECT_EQ(data.GetAlarmEntity(), 1004);
  EXPECT_EQ(data.GetLocalEntity(), 1003);
  EXPECT_EQ(data.GetProcessIndex(), 3);
  EXPECT_EQ(data.GetEntitySelector(), 4);

  struct Case {
    const char* name;
    int32_t index, selector;  // in; -2 passes none
    int32_t id;
    int32_t indexOut, selectorOut;
  };
  // With an open index svr_transfer is found, though the getter above reports 0 for it. For basic
  // with 3 and 5 the index agrees but the line's selector is 4, hence 0. BASIC fails because case
  // counts, basics because it is longer than the name in the line.
  const Case cases[] = {
      {"commsvr", -2, -2, 1001, -2, -2}, {"svr_transfer", -1, -1, 1002, 2, 0},
      {"basic", 3, 4, 1003, 3, 4},       {"basic", 3, 5, 0, 3, 5},
      {"basic", -1, 9, 0, 3, 9},  // the index is taken from a line passed over
      {"BASIC", -1, -1, 0, -1, -1},      {"late", -2, -2, 0, -2, -2},  // behind a line without tokens
      {"basics", -2, -2, 0, -2, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index) + " " + std::to_string(c.selector));
    int32_t index = c.index;
    int32_t selector = c.selector;
    EXPECT_EQ(
        data.LookupEntity(c.name, c.index == -2 ? nullptr : &index, c.selector == -2 ? nullptr : &selector),
        c.id);
    EXPECT_EQ(index, c.indexOut);
    EXPECT_EQ(selector, c.selectorOut);
  }
  EXPECT_EQ(data.LookupEntity(nullptr, nullptr, nullptr), 0);
}

// The own line of basic has index 3, so with 2 given no line fits. The given index is kept and
// Read() still succeeds: a local entity of 0 is the only sign.
TEST(ConfigData, AGivenProcessIndexMustMatchTheOwnLine) {
  cConfigFiles files("EntityName = basic\n");
  cConfigData other("basic_config", 2);
  ASSERT_EQ(other.Read(nullptr, "a.cfg"), 0);
  EXPECT_EQ(other.GetLocalEntity(), 0);
  EXPECT_EQ(other.GetProcessIndex(), 2);
}

TEST(ConfigData, UnreadableFilesFailTheRead) {
  cCapturedLog log;
  cTaskInfo task("BASIC", 0, 60);
  struct Case {
    const char* commlc;  // null: no such file
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"[COMMCFG]\nSERVICE = x\n",
       {"[BASIC]:get entity of cmmcfg fatal err",
        "[BASIC]:cannot find commlc.cfg, or cannot find entity.cfg in commlc.cfg"}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    cConfigFiles files("");
    if (c.commlc)
      files.Write("config/comm/commlc.cfg", c.commlc);
    else
      std::filesystem::remove(files.Root() + "/config/comm/commlc.cfg");
    // One captured log serves all cases, so the lines already there are counted here and cut off
    // below; otherwise the second case would see those of the first.
    const size_t before = log.Texts().size();
    cConfigData data("basic_config", -1);
    EXPECT_EQ(data.Read(&task, "a.cfg"), -1);
    std::vector<std::string> texts = log.Texts();
    texts.erase(texts.begin(), texts.begin() + long(before));
    if (c.commlc) {
      EXPECT_EQ(texts, c.lines);
    } else {
      ASSERT_EQ(texts.size(), 2u);
      EXPECT_EQ(texts[0],
                "[BASIC]:open file ./../config/comm/commlc.cfg fatal err No such file or directory");
    }
  }
  cConfigFiles files("");
  cConfigData data("basic_config", -1);
  EXPECT_EQ(data.Read(&task, "missing.cfg"), -1);
  EXPECT_EQ(log.Texts().back(), "[BASIC]:open file missing.cfg fatal err No such file or directory");
}

// Ids come from the keys, not from the position in the table: lonely has a single token and is
// left out, yet beta still answers to 3. Unlike LookupEntity(), GetEntityId() does not accept the
// beginning of a name.
TEST(ConfigData, EntityTable) {
  cConfigFiles files("", "[ENTITY]\n1 = alpha x\n2 = lonely\n3 = beta y\n");
  cConfigData data("basic_config", -1);
  ASSERT_EQ(data.Read(nullptr, "a.cfg"), 0);
  ASSERT_EQ(data.LoadEntityTable(), 0);
  EXPECT_EQ(data.GetEntityId("alpha"), 1);
  EXPECT_EQ(data.GetEntityId("beta"), 3);  // took the slot of "lonely"
  EXPECT_EQ(data.GetEntityId("lonely"), 0);
  EXPECT_EQ(data.GetEntityId("alp"), 0);  // exact names only
  EXPECT_STREQ(data.GetEntityNameById(3), "beta");
  EXPECT_EQ(data.GetEntityNameById(2), nullptr);
  EXPECT_EQ(data.LoadEntityTable(), -1);  // loaded once
}

// An entity file whose group EQUIP_TG (id 8) lists n members with selector 0.
std::string GroupFile(int members) {
  // An entity line holds the name first, the group id third, the index fifth and the selector
  // sixth. The own line, basic, gives selector 0, which members have to share; its group 9 does
  // not matter.
  std::string text = "[GROUP]\n8 = EQUIP_TG\n[ENTITY]\n1 = basic x 9 y 0 0\n";
  text += "2 = short x 8 y 1\n";       // five tokens
  text += "3 = other x 8 y 1 5\n";     // another selector
  text += "4 = stranger x 9 y 1 0\n";  // another group
  // Member i gets id 100 + i and index 250 + i, so from i = 6 on the index no longer fits in 8
  // bits.
  for (int i = 0; i < members; ++i)
    text +=
        std::to_string(100 + i) + " = tg" + std::to_string(i) + " x 8 y " + std::to_string(i + 250) + " 0\n";
  return text;
}

// 64 members still fit; the next test shows that a 65th does not. IsReady() is -1 for a list that
// was read and 0 otherwise, the reverse of Contains(), where 0 means yes.
TEST(EntityGroup, MembersOfTheGroupAndSelector) {
  cConfigFiles files("EntityName = basic\n", GroupFile(64));
  cConfigData data("basic_config", -1);
  ASSERT_EQ(data.Read(nullptr, "a.cfg"), 0);
  cEntityGroupList group(data, "EQUIP_TG");
  ASSERT_EQ(group.GetState(), 0);
  EXPECT_EQ(group.IsReady(), -1);
  EXPECT_EQ(group.GetCount(), 64);
  EXPECT_EQ(group.Contains(100), 0);
  EXPECT_EQ(group.Contains(163), 0);
  EXPECT_EQ(group.Contains(3), -1);
  EXPECT_EQ(group.GetEntityByIndex(250 & 0xFF), 100);  // indexes are cut to 8 bits
  EXPECT_EQ(group.GetEntityByIndex(6), 112);           // 262 cut to 8 bits

  int32_t ids[64] = {};
  uint8_t indexes[64] = {};
  // capacity tells GetList() the room in the arrays. With 63 places for 64 members it fails before
  // copying anything, which ids[0] staying 0 shows.
  int32_t capacity = 63;
  EXPECT_EQ(group.GetList(capacity, ids, indexes), -1);
  EXPECT_EQ(ids[0], 0);
  capacity = 64;
  ASSERT_EQ(group.GetList(capacity, ids, nullptr), 0);
  EXPECT_EQ(capacity, 64);
  EXPECT_EQ(ids[63], 163);
}

// A failed read leaves its partial list behind, so the count means nothing without the state. The
// state is not enough either: an object built without a configuration has state 0 and still is not
// ready.
TEST(EntityGroup, ReadsThatFail) {
  {
    cConfigFiles files("EntityName = basic\n", GroupFile(65));
    cConfigData data("basic_config", -1);
    ASSERT_EQ(data.Read(nullptr, "a.cfg"), 0);
    cEntityGroupList group(data, "EQUIP_TG");
    EXPECT_EQ(group.GetState(), -1);
    EXPECT_EQ(group.IsReady(), 0);
    EXPECT_EQ(group.GetCount(), 64);  // what was read up to the failure
    EXPECT_EQ(cEntityGroupList(data, "NO_GROUP").GetState(), -1);
  }
  cConfigFiles files("", "[ENTITY]\n1 = x y 8 z 1 0\n");
  cConfigData data("basic_config", -1);
  ASSERT_EQ(data.Read(nullptr, "a.cfg"), 0);
  EXPECT_EQ(cEntityGroupList(data, "EQUIP_TG").GetState(), -1);  // no [GROUP]
  EXPECT_EQ(cEntityGroupList().GetState(), 0);
  EXPECT_EQ(cEntityGroupList().IsReady(), 0);
}

// The first [GROUP] line beginning with the asked name wins, so EQUIP_TG finds EQUIP_TG2 and with
// it group 7, not 8. Entity 21 is therefore no member, and 22 is not reached. To be found, the
// shorter name has to stand first in the file.
TEST(EntityGroup, GroupNamesMatchByPrefix) {
  cConfigFiles files("EntityName = basic\n",
                     "[GROUP]\n7 = EQUIP_TG2\n8 = EQUIP_TG\n[ENTITY]\n1 = basic x 9 y 0 0\n"
                     "20 = a x 7 y 1 0\n21 = b x 8 y 2 0\n1005 =\n22 = c x 7 y 3 0\n");
  cConfigData data("basic_config", -1);
  ASSERT_EQ(data.Read(nullptr, "a.cfg"), 0);
  cEntityGroupList group(data, "EQUIP_TG");
  ASSERT_EQ(group.GetState(), 0);
  ASSERT_EQ(group.GetCount(), 1);  // group 7; the line without tokens ends the list
  EXPECT_EQ(group.Contains(20), 0);
}

// Parsing returns how far the text was read, in characters: 3 5 8-11 gives 8. A minus between two
// numbers makes a range, upward or downward; in front of a number it is a sign. With counted set,
// the first number says how many values follow, and -1 there takes them up to the end of the text.
TEST(NumberLists, CountAndParse) {
  struct Case {
    const char* text;
    bool counted;
    int32_t capacity;
    int32_t countedValues;  // CountListValues
    std::vector<int32_t> values;
    int32_t result;
  };
  // In the fourth case the range fills the last two places and reading stops in front of 12, at
  // offset 9, so the caller can tell that something is left.
  const Case cases[] = {
      {"3 5 8-11", false, 10, 6, {3, 5, 8, 9, 10, 11}, 8},
      {"3,5/11-8", false, 10, 6, {3, 5, 11, 10, 9, 8}, 8},
      {"3 5 8-11", false, 4, 6, {3, 5, 8, 9}, 8},     // a range is cut, reading goes on
      {"3 5 8-11 12", false, 4, 7, {3, 5, 8, 9}, 9},  // a single number that no longer fits ends it
      {"-4 7", false, 4, 2, {-4, 7}, 4},
      {"2 4 5", true, 4, 2, {4, 5}, 5},
      {"-1 4 6-7", true, 4, 3, {4, 6, 7}, 8},
      {"0 4 5", true, 4, 0, {}, 0},
      {"", false, 4, 0, {}, 0},
      {"", true, 4, -1, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CountListValues(c.text, c.counted), c.countedValues);
    std::vector<int32_t> values(size_t(c.capacity));
    // count carries the capacity in and the number of values stored out.
    int32_t count = c.capacity;
    EXPECT_EQ(ParseIntList(c.text, count, values.data(), c.counted), c.result);
    values.resize(size_t(count));
    EXPECT_EQ(values, c.values);
  }
  int16_t count = 3;
  int16_t shorts[3];
  // The narrower lists keep a number's low bits: 70000 becomes 4464 as a short and 257 becomes 1
  // as a byte. The result does not tell, being the length read as before.
  EXPECT_EQ(ParseShortList("70000 1-2", count, shorts, false), 9);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(shorts[0], int16_t(70000));
  uint8_t bytes[2];
  count = 2;
  EXPECT_EQ(ParseByteList("257 3", count, bytes, false), 5);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 3);
}

}  // namespace
