/*
 * Checks how the settings of BASIC are read from an ini-style file. A cConfigFiles object puts the
 * files in place first, then Init, or Read on the bare data object, loads "a.cfg". The outcome is
 * seen in three places: the getters, the defaults file, which takes a "SECTION-Key: value" line
 * for a key that was absent or refused, and the log that the fixture captures. The later tests
 * cover values that make Init fail, values that fall back to a default, and the registry size that
 * follows from ConsoleCount. The last test holds the documentation to that same figure.
 */
#include "app/basic_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "framework/task/task.h"
#include "message/schedule/schedule_msg_ids.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/config_files.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Every key of [BASE_INFO], so that only the sections after it reach the
// defaults file.
const char kCompleteBaseInfo[] =
    "OsLevel = 1\nVersion = 2\nBureauName = b\nNodeName = n\nPeerName = p\nDebug = OFF\n"
    "CommRecord = OFF\nDCommSupport = OFF\nVerbose = 1\nRemoteLog = OFF\nLogPath = ../log/\n"
    "CommFile = ../config/comm/commlc.cfg\nCommBufSize = 0\nMsgSvcName = pontar\nCommLength = 4096\n"
    "CommSvrName = commsvr\nTransferName = svr_transfer\nAlarmName = svr_alarm\nEntityName = basic\n"
    "CollectCount = 128\nCollectMsgIdCount = 64\nEntityCount = 128\nCheckTaskItvl = 60\n"
    "MMProcUdpList = OFF\n";

// Splits at each newline and leaves the newline out. Text after the last newline is dropped, so a
// defaults line that was not ended would be absent from the result and fail the comparison; empty
// text gives an empty vector.
std::vector<std::string> WholeLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end - from));
  return lines;
}

// The task's name is what the log lines of these tests start with, as "[BASIC]:". The log lives as
// long as the test, so a test with several configs sees the lines of the earlier ones too.
struct BasicConfigFixture : testing::Test {
  cCapturedLog log;
  cTaskInfo task{"BASIC", 0, 60};
};

// The file holds a full [BASE_INFO] and no other section, so what the defaults file receives comes
// from the three sections that are absent. ElementsAre fixes the order as well as the values: a
// key that is added, dropped or moved in the reader needs the same change here.
TEST_F(BasicConfigFixture, MissingSectionsGiveTheDefaultsInTheirOrder) {
  cConfigFiles files(kCompleteBaseInfo);
  cBasicConfig config("a.cfg", new cBasicConfigData);
  ASSERT_EQ(config.Init(&task), 0);

  EXPECT_THAT(WholeLines(files.Defaults()),
              ElementsAre("DATABASE-DBUserName: db2", "DATABASE-DBPwd: ", "DATABASE-DBName: ctc_db",
                          "DATABASE-DBCheckItvl: 300", "DATABASE-DBMaxTryTimes: 10", "DATABASE-DBMinTryTimes: 3",
                          "DATABASE-DBLangLength: 1024", "DATABASE-DBTryCount: 3", "DATABASE-DBCheckTaskItvl: 600",
                          "DATABASE-DBHost: 127.0.0.1", "DATABASE-DBPort: 0", "SCHD_GROUP-ConsoleCount: 8",
                          "SCHD_GROUP-RecordCount: 64", "SCHD_GROUP-EngineCount: 1", "SCHD_GROUP-TrainCount: 256",
                          "SCHD_GROUP-WholeTextCount: 1", "SCHD_GROUP-WholeRecCount: 131072",
                          "SCHD_GROUP-WholeCommentCount: 1", "SCHD_GROUP-BlockCount: 256",
                          "SCHD_GROUP-DBItemCount: 128", "BASIC_SCHD-InitLoad: ON", "BASIC_SCHD-ForceReadDBCount: 5",
                          "BASIC_SCHD-ReloadCtrlName: update_basic"));

  EXPECT_STREQ(config.GetDBUserName(), "db2");
  // An empty string setting is handed out as a null pointer, not as "". The defaults file still
  // shows the key, with nothing after the colon.
  EXPECT_EQ(config.GetDBPwd(), nullptr);
  EXPECT_STREQ(config.GetDBName(), "ctc_db");
  EXPECT_EQ(config.GetDBCheckItvl(), 300);
  EXPECT_EQ(config.GetDBMaxTryTimes(), 10);
  EXPECT_EQ(config.GetDBMinTryTimes(), 3);
  EXPECT_EQ(config.GetDBLangLength(), 1024);
  EXPECT_EQ(config.GetDBTryCount(), 3);
  EXPECT_EQ(config.GetDBCheckTaskItvl(), 600);
  EXPECT_STREQ(config.GetDBHost(), "127.0.0.1");
  EXPECT_EQ(config.GetDBPort(), 0);
  EXPECT_EQ(config.GetConsoleCount(), 8);
  EXPECT_EQ(config.GetRecordCount(), 64);
  EXPECT_EQ(config.GetEngineCount(), 1);
  EXPECT_EQ(config.GetTrainCount(), 256);
  EXPECT_EQ(config.GetWholeTextCount(), 1);
  EXPECT_EQ(config.GetWholeRecordCount(), 131072);
  EXPECT_EQ(config.GetWholeCommentCount(), 1);
  EXPECT_EQ(config.GetBlockCount(), 256);
  EXPECT_EQ(config.GetDBItemCount(), 128);
  // An ON/OFF key reads as 0 for ON and -1 for OFF, so the result must not be used as a plain
  // truth value.
  EXPECT_EQ(config.GetInitLoad(), 0);
  EXPECT_EQ(config.GetForceReadDBCount(), 5);
  EXPECT_STREQ(config.GetReloadCtrlName(), "update_basic");
  // The framework's values come through the same object.
  EXPECT_STREQ(config.GetMsgSvcName(), "pontar");
  // [BASE_INFO] gives only the name, EntityName = basic. The number belongs to the entity file,
  // where a line such as the "1003 = basic ..." in the Failures test pairs the two.
  EXPECT_EQ(config.GetLocalEntity(), 1003);
  ASSERT_NE(config.GetEquipTgList(), nullptr);
  EXPECT_EQ(config.GetEquipTgList()->GetState(), 0);
}

// Numbers may be written as products, with either sign: 2*512 gives 1024, 64x1024 gives 65536 and
// 2*3 gives 6. A string key with nothing after the equals sign counts as written, so it yields
// null instead of its default: DBName is not "ctc_db" here.
TEST_F(BasicConfigFixture, WrittenValues) {
  cConfigFiles files(std::string(kCompleteBaseInfo) +
                     "[DATABASE]\nDBCheckItvl = 20\nDBLangLength = 2*512\nDBName =\nDBPwd = s3cret\n"
                     "DBHost = db.example\nDBPort = 50000\n"
                     "[SCHD_GROUP]\nConsoleCount = 4\nWholeRecCount = 64x1024\n"
                     "[BASIC_SCHD]\nInitLoad = OFF\nForceReadDBCount = 2*3\nReloadCtrlName =\n");
  cBasicConfig config("a.cfg", new cBasicConfigData);
  ASSERT_EQ(config.Init(&task), 0);
  EXPECT_EQ(config.GetDBCheckItvl(), 20);  // the agent raises it, not the reader
  EXPECT_EQ(config.GetDBLangLength(), 1024);
  EXPECT_EQ(config.GetDBName(), nullptr);
  EXPECT_STREQ(config.GetDBPwd(), "s3cret");
  EXPECT_STREQ(config.GetDBHost(), "db.example");
  EXPECT_EQ(config.GetDBPort(), 50000);
  EXPECT_EQ(config.GetConsoleCount(), 4);
  EXPECT_EQ(config.GetWholeRecordCount(), 65536);
  EXPECT_EQ(config.GetInitLoad(), -1);
  EXPECT_EQ(config.GetForceReadDBCount(), 6);
  EXPECT_EQ(config.GetReloadCtrlName(), nullptr);

  // The password is read, never written anywhere.
  EXPECT_THAT(files.Defaults(), Not(HasSubstr("s3cret")));
  // DBPwd is written in this file, so not even its name may turn up among the defaults. In the
  // test without a [DATABASE] section the key does appear there, with an empty value.
  EXPECT_THAT(files.Defaults(), Not(HasSubstr("DBPwd")));
  // The captured log is searched line by line too, since a reader that reports values as written
  // could otherwise repeat the password.
  for (const std::string& line : log.Texts()) EXPECT_THAT(line, Not(HasSubstr("s3cret")));
}

// The same data object reads twice. DBTryCount goes from 9 back to 3 and RecordCount from 16 back
// to 64, which holds only if Read resets its fields before it parses; otherwise keys missing from
// the second file would keep the first file's values.
TEST_F(BasicConfigFixture, ASecondReadKeepsNothingOfTheFirstFile) {
  cConfigFiles files(std::string(kCompleteBaseInfo) +
                     "[DATABASE]\nDBUserName = planner\nDBTryCount = 9\n[SCHD_GROUP]\nRecordCount = 16\n"
                     "[BASIC_SCHD]\nInitLoad = OFF\nReloadCtrlName = reload\n");
  cBasicConfigData data;
  ASSERT_EQ(data.Read(&task, "a.cfg"), 0);
  ASSERT_EQ(data.GetDBTryCount(), 9);
  // Write replaces the whole file, so the section header has to be given here, while the
  // constructor above was passed the keys of [BASE_INFO] without it.
  files.Write("cfg/a.cfg", std::string("[BASE_INFO]\n") + kCompleteBaseInfo);
  ASSERT_EQ(data.Read(&task, "a.cfg"), 0);
  EXPECT_STREQ(data.GetDBUserName(), "db2");
  EXPECT_EQ(data.GetDBTryCount(), 3);
  EXPECT_EQ(data.GetRecordCount(), 64);
  EXPECT_EQ(data.GetInitLoad(), 0);
  EXPECT_STREQ(data.GetReloadCtrlName(), "update_basic");
}

TEST_F(BasicConfigFixture, Failures) {
  {
    // The entity is present, but its group list knows only OTHER. Init has to refuse this, as the
    // group EQUIP_TG is what GetEquipTgList depends on.
    SCOPED_TRACE("an entity file without the group EQUIP_TG");
    cConfigFiles files(kCompleteBaseInfo, "[GROUP]\n7 = OTHER\n[ENTITY]\n1003 = basic x 6 y 3 4\n");
    cBasicConfig config("a.cfg", new cBasicConfigData);
    EXPECT_EQ(config.Init(&task), -1);
  }
  {
    SCOPED_TRACE("[BASE_INFO] unreadable");
    cConfigFiles files(kCompleteBaseInfo);
    cBasicConfig config("missing.cfg", new cBasicConfigData);
    EXPECT_EQ(config.Init(&task), -1);
    const std::vector<std::string> lines = log.Texts();
    // Stops the test before the subtractions below: with fewer than three lines size() - 3 would
    // wrap round to a huge index. The lines are counted from the end because the log also holds
    // what the first block caused.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_THAT(lines[lines.size() - 3], HasSubstr("open file missing.cfg fatal err"));
    // One failure is reported at each level on the way out: the file that did not open, then
    // BASE_INFO, then DATABASE. The order of the three lines is part of the check.
    EXPECT_EQ(lines[lines.size() - 2], "[BASIC]:cannot init config BASE_INFO");
    EXPECT_EQ(lines.back(), "[BASIC]:cannot init config DATABASE");
    // After a failed Init the group list is null, so a caller must look at Init's result before it
    // uses the list.
    EXPECT_EQ(config.GetEquipTgList(), nullptr);
  }
}

// A count below 1, one whose double is no 32-bit size: Init fails after a
// line that names the key and the value as written.
TEST_F(BasicConfigFixture, CountsThatCannotSizeTheGroup) {
  // The limit is 1073741823 because its double, 2147483646, still fits a signed 32-bit number,
  // while 1073741824 doubled is 2147483648 and does not. 2000000000 fits by itself and is refused
  // for its double. "4 x 0" is worked out as 0, but the line quotes it as written. The case with
  // two bad keys expects two lines, so the check goes on after the first one.
  struct Case {
    const char* group;
    std::vector<std::string> lines;  // the last lines before Init's end
  };
  const Case cases[] = {
      {"RecordCount = 0\n", {"[BASIC]:config SCHD_GROUP-RecordCount: 0 is below 1"}},
      {"TrainCount = -1\nDBItemCount = 0\n",
       {"[BASIC]:config SCHD_GROUP-TrainCount: -1 is below 1", "[BASIC]:config SCHD_GROUP-DBItemCount: 0 is below 1"}},
      {"WholeRecCount = 2000000000\n", {"[BASIC]:config SCHD_GROUP-WholeRecCount: 2000000000 is above 1073741823"}},
      {"ConsoleCount = 1073741824\n", {"[BASIC]:config SCHD_GROUP-ConsoleCount: 1073741824 is above 1073741823"}},
      {"BlockCount = 4 x 0\n", {"[BASIC]:config SCHD_GROUP-BlockCount: 4 x 0 is below 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    cConfigFiles files(std::string(kCompleteBaseInfo) + "[SCHD_GROUP]\n" + c.group);
    cBasicConfig config("a.cfg", new cBasicConfigData);
    // Remembers where this case's lines start, since the log grows from case to case. The
    // comparison below takes everything after that point, so an additional line fails the case as
    // surely as a missing one.
    const size_t before = log.Texts().size();
    EXPECT_EQ(config.Init(&task), -1);
    const std::vector<std::string> texts = log.Texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + long(before), texts.end()), c.lines);
  }
  // The largest counts that fit.
  cConfigFiles files(std::string(kCompleteBaseInfo) +
                     "[SCHD_GROUP]\nWholeRecCount = 1073741823\nWholeTextCount = 1\nBlockCount = 1\n");
  cBasicConfig config("a.cfg", new cBasicConfigData);
  EXPECT_EQ(config.Init(&task), 0);
}

// A value that is not what its key takes keeps the key's default, which
// goes to the defaults file, and is named as written; the reading goes on.
TEST_F(BasicConfigFixture, AValueThatIsNotWhatItsKeyTakesKeepsTheDefault) {
  // The replaced lengths are those of the searched texts: "EntityCount = 128" has 17 characters
  // and "Debug = OFF" has 11. A change to these lines in kCompleteBaseInfo has to be followed
  // here.
  std::string baseInfo = kCompleteBaseInfo;
  baseInfo.replace(baseInfo.find("EntityCount = 128"), 17, "EntityCount = many");
  baseInfo.replace(baseInfo.find("Debug = OFF"), 11, "Debug = off");
  cConfigFiles files(baseInfo + "[DATABASE]\nDBTryCount = 2*3\nDBPort =\n[SCHD_GROUP]\nTrainCount = 25x\n");
  cBasicConfig config("a.cfg", new cBasicConfigData);
  ASSERT_EQ(config.Init(&task), 0);
  EXPECT_EQ(config.GetEntityCount(), 128);
  // "off" in small letters is not accepted as OFF. The -1 comes from the default, which happens to
  // be OFF as well, so only the log line tells the two apart.
  EXPECT_EQ(config.GetDebug(), -1);
  EXPECT_EQ(config.GetDBTryCount(), 6);
  EXPECT_EQ(config.GetDBPort(), 0);
  EXPECT_EQ(config.GetTrainCount(), 256);
  // The whole log is compared, so the valid product 2*3 must leave no line. A number key with
  // nothing after the equals sign is refused and named, unlike a string key, which takes the empty
  // value.
  EXPECT_THAT(log.Texts(),
              ElementsAre("[BASIC]:config BASE_INFO-Debug: 'off' is not ON or OFF, its default OFF is kept",
                          "[BASIC]:config BASE_INFO-EntityCount: 'many' is not a number, its default 128 is kept",
                          "[BASIC]:config DATABASE-DBPort: '' is not a number, its default 0 is kept",
                          "[BASIC]:config SCHD_GROUP-TrainCount: '25x' is not a number, its default 256 is kept"));
  const std::string defaults = files.Defaults();
  for (const char* line : {"BASE_INFO-Debug: OFF\n", "BASE_INFO-EntityCount: 128\n", "DATABASE-DBPort: 0\n",
                           "SCHD_GROUP-TrainCount: 256\n"})
    EXPECT_THAT(defaults, HasSubstr(line));
}

// Without CollectMsgIdCount the registry is sized for the consoles'
// registrations (19 for each console and for console 255, and the 6 ids of
// the all key), never below the framework's 64; the defaults file says
// what was taken. Set below that, the warning gives the size needed.
TEST_F(BasicConfigFixture, TheRegistryIsSizedForTheConsoles) {
  std::string baseInfo = kCompleteBaseInfo;
  // The 23 characters are the key's whole line with its newline, so the key is truly absent and
  // not just empty.
  baseInfo.erase(baseInfo.find("CollectMsgIdCount = 64\n"), 23);
  struct Case {
    const char* group;
    int32_t size;
  };
  // With the default of 8 consoles: (8 + 1) x 19 + 6 = 177. With 1 console the sum is 2 x 19 + 6 =
  // 44, and the floor of 64 wins. With 2*10 consoles it is 21 x 19 + 6 = 405.
  for (const Case& c : {Case{"", 177}, Case{"ConsoleCount = 1\n", 64}, Case{"ConsoleCount = 2*10\n", 405}}) {
    SCOPED_TRACE(c.group);
    cConfigFiles files(baseInfo + "[SCHD_GROUP]\n" + c.group);
    cBasicConfig config("a.cfg", new cBasicConfigData);
    ASSERT_EQ(config.Init(&task), 0);
    EXPECT_EQ(config.GetCollectMsgIdCount(), c.size);
    EXPECT_THAT(files.Defaults(), HasSubstr("BASE_INFO-CollectMsgIdCount: " + std::to_string(c.size) + "\n"));
    EXPECT_EQ(config.WarnCollectMsgIdCount(&task), 0);
  }

  cConfigFiles files(kCompleteBaseInfo);  // 64, with ConsoleCount's default 8
  cBasicConfig config("a.cfg", new cBasicConfigData);
  ASSERT_EQ(config.Init(&task), 0);
  EXPECT_EQ(config.GetCollectMsgIdCount(), 64);
  // A written size is kept even when it is too small: Init succeeds with 64, and only this
  // separate call reports the shortfall, with -1 and a line.
  EXPECT_EQ(config.WarnCollectMsgIdCount(&task), -1);
  EXPECT_EQ(log.Texts().back(),
            "[BASIC]:config BASE_INFO-CollectMsgIdCount: 64 is below 177, the registrations that ConsoleCount 8 needs");
}

// The figure docs/configuration.md and the example's pontar.cfg give for
// the example's registrations is the one pontar takes, derived as the
// page derives it.
TEST(ConfigurationPage, TheRegistrationsOfTheExampleAreWhatPontarNeeds) {
  // The per-console figure is built from the message id lists, so a new train or block id changes
  // it and this test then asks for new text in both files. It stands at 19 now, in line with the
  // 177 for 8 consoles.
  constexpr int64_t kPerConsole = 2 * (ScheduleMsgIdList::kTrainCount + ScheduleMsgIdList::kBlockCount) + 1;
  const int64_t needed = cBasicConfigData::CollectIdsNeeded(8);
  EXPECT_EQ(needed, (8 + 1) * kPerConsole + 6);
  // A file that cannot be opened reads as an empty string, so a wrong path shows up as a failed
  // HasSubstr below.
  auto read = [](const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string derived = "(8 + 1) x " + std::to_string(kPerConsole) + " + 6 = " + std::to_string(needed);
  EXPECT_THAT(read(PONTAR_SOURCE_DIR "/docs/configuration.md"), HasSubstr(derived));
  // The full stop belongs to the searched text: without it "least 177" would also be found in a
  // longer number such as 1770.
  EXPECT_THAT(read(PONTAR_EXAMPLE_DIR "/config/pontar.cfg"), HasSubstr("least " + std::to_string(needed) + "."));
}

}  // namespace
