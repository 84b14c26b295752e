/*
 * Drives the process watcher against a fake agent, a manual clock, a captured log and a fake comm
 * task, so that its timer ticks, starts and checks can be compared with exact log lines, agent
 * calls and posts. Tests register objects with known figures, usually start the watcher on a list
 * file written for them, and then call OnTimer, PollAgent or GetAttribute by hand. WatcherFixture
 * runs without a comm task; cWatcherOnLink adds one for alarms and text queries. Both publish
 * their fakes through globals, which their destructors clear before the members go.
 */
#include "framework/process/watcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "comm/ms_agent.h"
#include "framework/link/back_proc.h"
#include "framework/link/back_task.h"
#include "framework/link/connect_inf.h"
#include "framework/link/link_status.h"
#include "framework/link/watch_item.h"
#include "framework/os/clock.h"
#include "framework/task/msg_task.h"
#include "framework/task/queue.h"
#include "framework/task/time_utils.h"
#include "message/msg_alarm.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/clock_times.h"
#include "tests/framework/config_files.h"
#include "tests/framework/link_fixture.h"

namespace {

using COMM_IMPL::CHostList;
using COMM_IMPL::IMSAgent;
using COMM_IMPL::MS_ATTR_CALLBACK;
using COMM_IMPL::MS_GEN_STATUS;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

// GBK texts of the status list and the fixed attributes.
const std::string kMasterStandby = "\xD6\xF7\xB1\xB8\xBB\xFA";  // 主备机
const std::string kMaster = "\xD6\xF7\xBB\xFA";                 // 主机

// ---------------------------------------------------------------- objects

// A space or speed object with figures set by the test; it counts its
// deletion.
class cFixedSpace : public cDataSpaceWatcher {
 public:
  // deleted may be null, and the destructor then counts nothing. With a counter, a test can see
  // when the watcher, which owns the object once it is passed to Register, deletes it.
  cFixedSpace(const char* name, int32_t all, int32_t used, int* deleted = nullptr)
      : cDataSpaceWatcher(name), m_all(all), m_used(used), m_pDeleted(deleted) {}
  ~cFixedSpace() override {
    if (m_pDeleted) ++*m_pDeleted;
  }
  void GetSpace(int32_t& all, int32_t& used) override {
    all = m_all;
    used = m_used;
  }
  std::atomic<int32_t> m_all, m_used;

 private:
  int* m_pDeleted;
};

// The figures are plain integers, unlike those of cFixedSpace, so they have to be set before
// another thread can read them.
class cFixedSpeed : public cProcessSpeedWatcher {
 public:
  cFixedSpeed(const char* name, int32_t all, int32_t wait) : cProcessSpeedWatcher(name), m_all(all), m_wait(wait) {}
  void GetSpeed(int32_t& all, int32_t& wait) override {
    all = m_all;
    wait = m_wait;
  }
  int32_t m_all, m_wait;
};

// ---------------------------------------------------------------- agent

// A maintenance agent that records what the watcher asks of it.
class cFakeAgent : public IMSAgent {
 public:
  struct Attribute {
    uint16_t type;
    uint16_t id;
    std::string name;
    int32_t value;
    std::string bytes;
    uint16_t changed;
    bool operator==(const Attribute&) const = default;
  };

  int Start() override {
    calls.push_back("Start");
    return startResult;
  }
  int Stop() override { return 1; }
  // Counts its calls because the result of PollAgent does not show them: it is -1 with this agent
  // polled and also with no agent at all.
  bool Poll() override {
    ++polls;
    return false;
  }
  void SetLockFunction(COMM_IMPL::MS_LOCK_CALLBACK) override {}
  void SetUnlockFunction(COMM_IMPL::MS_LOCK_CALLBACK) override {}
  int AddAlarm(uint16_t, uint16_t, const char*) override { return 1; }
  int ReservedOperation(int) override { return 0; }
  void SetAttributeCallback(MS_ATTR_CALLBACK callback) override { m_callback = callback; }
  void Init(int32_t entityId, uint16_t agentKind, uint16_t port) override {
    calls.push_back("Init " + std::to_string(entityId) + " " + std::to_string(agentKind) + " " +
                    std::to_string(port));
  }
  // Records the call and frees nothing, since the agent is a member of the fixture and its records
  // are read after the watcher has let it go.
  void Release() override { calls.push_back("Release"); }
  bool UpdateAttributeValue(uint16_t, uint16_t, const char*, int32_t, const void*, int, uint16_t) override {
    return false;
  }
  bool SetAttributeFromStatus(const MS_GEN_STATUS&, uint16_t) override { return false; }
  // The bytes are copied by length, not up to a zero, and a null name or null bytes becomes an
  // empty string. The other attribute methods record nothing, so a push through one of them would
  // be missing from attributes.
  bool SetAttribute(uint16_t type, uint16_t id, const char* name, int32_t value, const void* bytes, int length,
                    uint16_t changed) override {
    attributes.push_back({type, id, name ? name : "", value,
                          bytes ? std::string(static_cast<const char*>(bytes), size_t(length)) : "", changed});
    return true;
  }
  bool NotifyStatus(const MS_GEN_STATUS&) override { return false; }
  bool NotifyValue(uint16_t, uint16_t, const char*, int32_t, const void*, int) override { return false; }
  int SetAttrTypeRange(uint16_t type, int32_t firstId, int32_t lastId) override {
    calls.push_back("Range " + std::to_string(type) + " " + std::to_string(firstId) + " " + std::to_string(lastId));
    return 1;
  }
  void SetManagerList(const CHostList* list) override {
    // A null list is recorded as -1, which keeps it apart from an empty one, recorded as 0. With
    // hosts, the first address of the first host is added.
    calls.push_back("Managers " + std::to_string(list ? list->GetHostCount() : -1) +
                    (list && list->GetHostCount() ? std::string(" ") + list->GetHost(0)->addresses[0] : ""));
  }

  MS_ATTR_CALLBACK Callback() const { return m_callback; }

  std::vector<std::string> calls;
  std::vector<Attribute> attributes;
  int startResult = 1;
  int polls = 0;

 private:
  MS_ATTR_CALLBACK m_callback = nullptr;
};

// The factory takes no argument, so it finds the fixture's agent through this global. While it is
// null the factory returns null, which stands for an agent that cannot be made.
cFakeAgent* g_pFakeAgent = nullptr;
IMSAgent* MakeFakeAgent() { return g_pFakeAgent; }

// ---------------------------------------------------------------- fixture

// A process "basic" (entity 1003) whose maintenance list file is cfg/mm.cfg.
constexpr const char* kBaseInfo =
    "EntityName = basic\n"
    "MMProcUdpList = mm.cfg\n"
    "CheckTaskItvl = 60\n";

// Under the process's own section a line maps an object name to a type and an index, parted by a
// blank or a comma. CommDelay00 and Nothing are both well formed and both lack a registered
// object, but Start reports Nothing alone as an error.
constexpr const char* kPortAndMap =
    "[UDP_PORT]\n"
    "1002 = 5600\n"
    "1003 = 5601\n"
    "[BASIC]\n"
    "\xD6\xF7\xB1\xB8\xBB\xFA = 1 0\n"  // 主备机: passed over
    "VERSION = 7 0\n"
    "CommDelay00 = 3 9\n"
    "Entity = 2\n"  // no index
    "DBItem = 3,2\n"
    "BASIC_DB_Task = 3 5\n"
    "CommBroken00 = 2 4\n"
    "TrainText = 6 2\n"
    "dbitem = 2 2\n"  // names compare exactly
    "Nothing = 3 1\n";

struct WatcherFixture : testing::Test {
  // The list is written after the watcher member has been built, which works because the file is
  // read in Start. A test can therefore write another list before it calls Start.
  explicit WatcherFixture(const std::string& list = kPortAndMap) {
    files.Write("cfg/mm.cfg", list);
    g_pFakeAgent = &agent;
    cWatcher::SetAgentFactory(MakeFakeAgent);
  }
  // This body runs before the members are destroyed, so the factory and the global are reset while
  // agent still exists.
  ~WatcherFixture() override {
    cWatcher::SetAgentFactory(nullptr);
    g_pFakeAgent = nullptr;
  }

  // Entity (space), TrainText (space), TrainInfo (space, unmapped), DBItem
  // (speed), BASIC_SCHD_Queue (speed, unmapped), BASIC_DB_Task and
  // BASIC_SCHD_Task (task, the second unmapped), CommBroken00 and
  // CommSkip00 (events, the second unmapped) and Comm_Status00 (link,
  // unmapped).
  void RegisterObjects() {
    ASSERT_EQ(watcher.Register(new cFixedSpace("Entity", 128, 4)), 0);
    ASSERT_EQ(watcher.Register(new cFixedSpace("TrainText", 3, 2)), 0);
    ASSERT_EQ(watcher.Register(new cFixedSpace("TrainInfo", 0, 0)), 0);
    ASSERT_EQ(watcher.Register(new cFixedSpeed("DBItem", 1024, 7)), 0);
    ASSERT_EQ(watcher.Register(new cFixedSpeed("BASIC_SCHD_Queue", 10, 9)), 0);
    ASSERT_EQ(watcher.Register(new cTaskStatusWatcher(&db, "BASIC_DB", 60)), 0);
    ASSERT_EQ(watcher.Register(new cTaskStatusWatcher(&schd, "BASIC_SCHD", 60)), 0);
    ASSERT_EQ(watcher.Register(new cEventStatusWatcher(&broken)), 0);
    ASSERT_EQ(watcher.Register(new cEventStatusWatcher(&skip)), 0);
    ASSERT_EQ(watcher.Register(new cCommStatusWatcher(&linkStatus)), 0);
  }
  std::vector<std::string> Lines() { return log.Texts(); }
  std::string StatusList() const { return files.Read("log/basic.ms.status"); }

  // The order of the members matters. They are destroyed in reverse, so watcher goes first and
  // deletes its objects while the tasks, counters and link status those point to still exist. The
  // log is built first and goes last.
  cCapturedLog log;
  cManualClock clock{kMarch10};
  cScopedClock useClock{clock};
  cConfigFiles files{kBaseInfo};
  cPublishedConfig config;
  cFakeAgent agent;
  cTaskInfo db{"BASIC_DB", 0, 60};
  cTaskInfo schd{"BASIC_SCHD", 0, 60};
  cEventCounter broken{"CommBroken00"};
  cEventCounter skip{"CommSkip00"};
  cLinkStatus linkStatus{"Comm_Status00"};
  cMsgTask task{"Watcher", nullptr, nullptr};
  cWatcher watcher{&task, nullptr, "SVR_BASIC", "basic"};
};

// ---------------------------------------------------------------- tables

TEST_F(WatcherFixture, TablesTakeTheirCountThenDeleteAndRefuse) {
  int deleted = 0;
  // The cast picks the overload for space objects. The null is accepted and fills a slot, so the
  // loop starts at 1 and the object after it is one too many.
  EXPECT_EQ(watcher.Register(static_cast<cDataSpaceWatcher*>(nullptr)), 0);  // takes a slot
  for (int i = 1; i < cWatcherIntern::kMaxSpaceObjects; ++i)
    ASSERT_EQ(watcher.Register(new cFixedSpace("TrainInfo", 10, 1, &deleted)), 0);
  EXPECT_EQ(watcher.Register(new cFixedSpace("TrainRecord", 10, 1, &deleted)), -1);
  EXPECT_EQ(deleted, 1);  // the refused one, at once

  // Task objects have 32 slots of their own.
  for (int i = 0; i < cWatcherIntern::kMaxTaskObjects; ++i)
    ASSERT_EQ(watcher.Register(new cTaskStatusWatcher(&db, "BASIC_DB", 60)), 0) << i;
  EXPECT_EQ(watcher.Register(new cTaskStatusWatcher(&db, "BASIC_DB", 60)), -1);
  for (int i = 0; i < cWatcherIntern::kMaxSpeedObjects; ++i)
    ASSERT_EQ(watcher.Register(new cFixedSpeed("DBItem", 1, 0)), 0);
  EXPECT_EQ(watcher.Register(new cFixedSpeed("DBItem", 1, 0)), -1);
}

TEST(Watcher, DeletesEveryObjectWithItself) {
  int deleted = 0;
  {
    // Null for both arguments is enough to register and delete objects. The inner block ends the
    // watcher's life while deleted can still be read.
    cWatcherIntern watcher(nullptr, nullptr);
    watcher.Register(new cFixedSpace("TrainInfo", 1, 0, &deleted));
    watcher.Register(new cFixedSpace("TrainText", 1, 0, &deleted));
  }
  EXPECT_EQ(deleted, 2);
}

// ---------------------------------------------------------------- checks

TEST_F(WatcherFixture, CheckLogsWhatIsNearFullTooSlowOrOverdue) {
  ASSERT_EQ(watcher.Register(new cFixedSpace("TrainInfo", 10, 8)), 0);   // 0.8 exactly: not reported
  ASSERT_EQ(watcher.Register(new cFixedSpace("TrainText", 10, 9)), 0);
  ASSERT_EQ(watcher.Register(new cFixedSpace("TrainComment", 0, 5)), 0);  // no capacity: never divided
  ASSERT_EQ(watcher.Register(new cFixedSpeed("BASIC_DB_Queue", 10, 8)), 0);
  ASSERT_EQ(watcher.Register(new cFixedSpeed("BASIC_SCHD_Queue", 10, 9)), 0);
  ASSERT_EQ(watcher.Register(new cFixedSpeed("DBItem", 0, 3)), 0);
  ASSERT_EQ(watcher.Register(new cTaskStatusWatcher(&db, "BASIC_DB", 60)), 0);
  ASSERT_EQ(watcher.Register(new cTaskStatusWatcher(&schd, "BASIC_SCHD", 100)), 0);
  clock.AdvanceSeconds(70);
  const size_t before = Lines().size();

  // The qualified call runs the base class version even if a derived class overrides it. The check
  // goes through space, speed and task objects in turn, which fixes the order of the lines. After
  // 70 seconds BASIC_DB is past its limit of 60, while BASIC_SCHD is within its 100.
  static_cast<cWatcherIntern&>(watcher).cWatcherIntern::CheckWatch();
  std::vector<std::string> lines = Lines();
  EXPECT_THAT(std::vector<std::string>(lines.begin() + long(before), lines.end()),
              ElementsAre("[Watcher]:TrainText space is near full: used 9 all 10",
                          "[Watcher]:BASIC_SCHD_Queue process too slow: queue wait 9 all 10",
                          "[Watcher]:BASIC_DB_Task process is not good for 70 second"));
  for (const LoggedLine& line : log.Lines()) EXPECT_EQ(line.level, LOG_LEVEL_ERROR) << line.text;
}

TEST_F(WatcherFixture, TheFirstTimerChecksAtOnceAndTheNextAfterMoreThan120Seconds) {
  ASSERT_EQ(watcher.Register(new cFixedSpace("TrainText", 10, 9)), 0);
  auto checks = [&] {
    int n = 0;
    for (const std::string& line : Lines()) n += line.find("space is near full") != std::string::npos;
    return n;
  };
  const int32_t start = int32_t(kMarch10);
  // OnTimer returns 0 when it did something and -1 when it had nothing to do. The gap must exceed
  // 120 seconds: at start + 120 the check is still held back, at start + 121 it runs.
  EXPECT_EQ(watcher.OnTimer(start), 0);
  EXPECT_EQ(checks(), 1);
  // No agent and no query table: nothing else to do.
  EXPECT_EQ(watcher.OnTimer(start + 1), -1);
  EXPECT_EQ(watcher.OnTimer(start + 120), -1);
  EXPECT_EQ(checks(), 1);
  EXPECT_EQ(watcher.OnTimer(start + 121), 0);
  EXPECT_EQ(checks(), 2);
}

// ---------------------------------------------------------------- usage

TEST_F(WatcherFixture, UsageIsPublishedWithADailyLine) {
  ASSERT_EQ(watcher.Register(new cFixedSpace("TrainText", 3, 2)), 0);  // 66.7 % truncated
  ASSERT_EQ(watcher.Register(new cFixedSpace("TrainInfo", 0, 0)), 0);
  ASSERT_EQ(watcher.Register(new cFixedSpeed("BASIC_DB_Queue", 1024, 1024)), 0);
  auto usageLines = [&] {
    std::vector<std::string> found;
    for (const LoggedLine& line : log.Lines())
      if (line.text.find("SetObjectValue") != std::string::npos) {
        EXPECT_EQ(line.level, LOG_LEVEL_INFO);
        found.push_back(line.text);
      }
    return found;
  };
  // Usage is the used share in whole percent: 2 of 3 gives 66, 1024 of 1024 gives 100, and a
  // capacity of 0 gives 0. The names are put in upper case behind the process name passed to the
  // constructor.
  watcher.PublishUsage();
  EXPECT_THAT(usageLines(), ElementsAre("[Watcher]:SetObjectValue SVR_BASIC.TRAINTEXT as 66",
                                        "[Watcher]:SetObjectValue SVR_BASIC.TRAININFO as 0",
                                        "[Watcher]:SetObjectValue SVR_BASIC.BASIC_DB_QUEUE as 100"));
  // The lines come again once 86400 seconds have passed: 86399 is one short. Here the limit itself
  // is enough, unlike the 120 seconds between checks, which must be exceeded.
  clock.AdvanceSeconds(86399);
  watcher.PublishUsage();
  EXPECT_EQ(usageLines().size(), 3u);
  clock.AdvanceSeconds(1);
  watcher.PublishUsage();
  EXPECT_EQ(usageLines().size(), 6u);
}

// ---------------------------------------------------------------- map

TEST_F(WatcherFixture, StartMapsAttributesWritesTheStatusListAndSetsUpTheAgent) {
  RegisterObjects();
  // The objects are registered first because Start matches the map against them. Entity is
  // registered but ends up in the status list, as its map line has no index.
  ASSERT_EQ(watcher.Start(), 0);
  EXPECT_EQ(g_pWatcher.load(), &watcher);
  // A range ends at the highest index that has an object: type 3 stops at 5 for BASIC_DB_Task, not
  // at the 9 of CommDelay00, which has none. Type 6 gets no range although TrainText is mapped
  // there.
  EXPECT_EQ(watcher.GetAgent(), &agent);
  EXPECT_EQ(agent.Callback(), &OnAgentAttrRequest);
  // No [HOSTS] section: the agent keeps its open registration.
  EXPECT_THAT(agent.calls, ElementsAre("Init 1003 0 5601", "Start", "Range 1 0 0", "Range 2 0 4", "Range 3 0 5",
                                       "Range 7 0 0"));
  EXPECT_THAT(agent.attributes,
              ElementsAre(cFakeAgent::Attribute{1, 0, kMasterStandby, 0, kMaster, 0},
                          cFakeAgent::Attribute{7, 0, "VERSION", -1, "1.2.5", 0}));
  std::vector<std::string> lines = Lines();
  EXPECT_THAT(lines, Contains("[Watcher]:cfg ./mm.cfg error key Entity"));
  EXPECT_THAT(lines, Contains("[Watcher]:cfg ./mm.cfg error key dbitem"));
  EXPECT_THAT(lines, Contains("[Watcher]:cfg ./mm.cfg error key Nothing"));
  EXPECT_THAT(lines, Contains("[Watcher]:start listen on UDP port 5601 for mmproc"));
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("VERSION"), std::string::npos) << line;
    EXPECT_EQ(line.find("CommDelay"), std::string::npos) << line;
    EXPECT_EQ(line.find(kMasterStandby), std::string::npos) << line;
  }
  // The list is grouped by kind, in the order link, space, task, queue and event. Within a group
  // the objects keep their order of registration, so Entity comes before TrainInfo.
  EXPECT_EQ(StatusList(),
            "//\xCE\xB4\xCC\xE1\xB9\xA9\xB8\xF8\xD7\xDB\xBA\xCF\xCE\xAC\xBB\xA4\xCF\xB5\xCD\xB3\xBD\xD3\xBF\xDA\xB5"
            "\xC4WATCHER\xCA\xF4\xD0\xD4\xC7\xE5\xB5\xA5\n"                     // //未提供给综合维护系统接口的WATCHER属性清单
            "//\xCA\xF4\xD0\xD4\xC0\xE0\xD0\xCD\xC3\xFB\t\t\xCA\xF4\xD0\xD4\xC3\xFB\n"  // //属性类型名\t\t属性名
            "\xC1\xAC\xBD\xD3\xD7\xB4\xCC\xAC\t\t\tComm_Status00\n"  // 连接状态
            "\xD7\xCA\xD4\xB4\xC8\xDD\xC1\xBF\t\t\tEntity\n"                           // 资源容量
            "\xD7\xCA\xD4\xB4\xC8\xDD\xC1\xBF\t\t\tTrainInfo\n"
            "\xC8\xCE\xCE\xF1\xD7\xB4\xCC\xAC\t\t\tBASIC_SCHD_Task\n"  // 任务状态
            "\xB6\xD3\xC1\xD0\xD7\xB4\xCC\xAC\t\t\tBASIC_SCHD_Queue\n"  // 队列状态
            "\xCA\xC2\xBC\xFE\xBC\xC6\xCA\xFD\t\t\tCommSkip00\n");     // 事件计数

  ASSERT_EQ(watcher.Stop(), 0);
  EXPECT_EQ(g_pWatcher.load(), nullptr);
  EXPECT_EQ(watcher.GetAgent(), nullptr);
  EXPECT_EQ(agent.calls.back(), "Release");
}

TEST_F(WatcherFixture, AttributeRequestsAreAnsweredFromTheMappedObjects) {
  RegisterObjects();
  ASSERT_EQ(watcher.Start(), 0);
  struct Case {
    uint16_t type;
    int32_t index;
    int16_t result;
    const char* name;
    int32_t used, all;
    const char* line;
  };
  // Type 6 index 0 is answered although no object is mapped there: the name is empty, which leaves
  // two blanks in the line, and the figures are 0 without a comm task. Type 3 index 7 has no such
  // answer and is refused, with both figures still set to 0.
  const Case cases[] = {
      {3, 2, 0, "DBItem", 7, 1024, "[Watcher]:get mmproc type 3 index 2 DBItem 7 1024"},
      {3, 5, 0, "BASIC_DB_Task", 0, 60, "[Watcher]:get mmproc type 3 index 5 BASIC_DB_Task 0 60"},
      {6, 2, 0, "TrainText", 2, 3, "[Watcher]:get mmproc type 6 index 2 TrainText 2 3"},
      {6, 0, 0, "", 0, 0, "[Watcher]:get mmproc type 6 index 0  0 0"},
      {3, 7, -1, "", 0, 0, "[Watcher]:recv unknown mmproc type 3 index 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    char name[32] = "x";
    int32_t used = -1, all = -1;
    EXPECT_EQ(watcher.GetAttribute(c.type, c.index, sizeof name, name, used, all), c.result);
    if (c.result == 0) {
      EXPECT_STREQ(name, c.name);
    }
    EXPECT_EQ(used, c.used);
    EXPECT_EQ(all, c.all);
    EXPECT_EQ(Lines().back(), c.line);
  }
  // A name that fills the buffer is cut and not terminated.
  char cut[4] = {'x', 'x', 'x', 'x'};
  int32_t used = 0, all = 0;
  // A length of 3 takes "DBI" and leaves cut[3] alone. The surviving 'x' shows that nothing is
  // written past the length, so a caller has to provide the terminator for a long name.
  ASSERT_EQ(watcher.GetAttribute(3, 2, 3, cut, used, all), 0);
  EXPECT_EQ(std::string(cut, 4), "DBIx");

  // The agent's callback fills the record through g_pWatcher.
  MS_GEN_STATUS status(3);
  status.id = 2;
  // The 'z' fill would show through wherever the callback writes nothing. The name must end in a
  // zero, byte 799 must be zero too, and valueLength is 6, without the terminator.
  std::memset(status.valueBytes, 'z', sizeof status.valueBytes);
  EXPECT_EQ(OnAgentAttrRequest(&status), 1);
  EXPECT_EQ(status.value, 7);
  EXPECT_EQ(status.total, 1024);
  EXPECT_STREQ(status.valueBytes, "DBItem");
  EXPECT_EQ(status.valueLength, 6);
  EXPECT_EQ(status.valueBytes[799], '\0');
  status.id = 7;
  EXPECT_EQ(OnAgentAttrRequest(&status), 0);
  watcher.Stop();
  status.id = 2;
  EXPECT_EQ(OnAgentAttrRequest(&status), 0);  // no started watcher
}

TEST_F(WatcherFixture, AFailedAgentStartIsReportedAndTheWatcherGoesOnWithout) {
  RegisterObjects();
  agent.startResult = 0;  // the port is in use
  // Start still returns 0. The agent is released and dropped, so GetAgent gives null and PollAgent
  // has nothing to poll.
  ASSERT_EQ(watcher.Start(), 0);
  EXPECT_EQ(watcher.GetAgent(), nullptr);
  EXPECT_EQ(agent.calls.back(), "Release");
  EXPECT_EQ(log.Lines().back().level, LOG_LEVEL_ERROR);
  EXPECT_EQ(log.Lines().back().text, "[Watcher]:start listen on UDP port 5601 for mmproc err");
  EXPECT_THAT(Lines(), Not(Contains("[Watcher]:start listen on UDP port 5601 for mmproc")));
  EXPECT_EQ(watcher.PollAgent(), -1);
}

TEST_F(WatcherFixture, NoAgentIsMadeWithoutAPortOrAMap) {
  struct Case {
    const char* list;
    const char* line;
  };
  // The first list has a map but no port for entity 1003. The second has the port, but its map
  // stands under a section that is not the process's own.
  const Case cases[] = {
      {"[UDP_PORT]\n1002 = 5600\n[BASIC]\nEntity = 3 0\n",
       "[Watcher]:don't listen on UDP port for no port defined"},
      {"[UDP_PORT]\n1003 = 5601\n[OTHER]\nEntity = 3 0\n", "[Watcher]:don't listen on UDP port for no attr defined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    files.Write("cfg/mm.cfg", c.list);
    cWatcher other(&task, nullptr, "SVR_BASIC", "basic");
    ASSERT_EQ(other.Start(), 0);
    EXPECT_EQ(other.GetAgent(), nullptr);
    EXPECT_EQ(Lines().back(), c.line);
    EXPECT_EQ(other.PollAgent(), -1);
    other.Stop();
  }
  EXPECT_THAT(agent.calls, IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(files.Root() + "/log/basic.ms.status"));

  // With a port and a map but no agent to be had, the start fails.
  files.Write("cfg/mm.cfg", kPortAndMap);
  g_pFakeAgent = nullptr;
  cWatcher unmade(&task, nullptr, "SVR_BASIC", "basic");
  // An agent that fails to start leaves Start at 0, but a factory that returns null makes it fail
  // with -1.
  EXPECT_EQ(unmade.Start(), -1);
  unmade.Stop();
}

TEST_F(WatcherFixture, ManagersOfTheHostsSectionReachTheAgentBeforeItsStart) {
  files.Write("cfg/mm.cfg", std::string(kPortAndMap) + "[HOSTS]\nmgr1 = 127.0.0.1, PT1=5001\n");
  ASSERT_EQ(watcher.Start(), 0);
  ASSERT_GE(agent.calls.size(), 3u);
  EXPECT_EQ(agent.calls[1], "Managers 1 127.0.0.1");
  EXPECT_EQ(agent.calls[2], "Start");
  watcher.Stop();
}

TEST_F(WatcherFixture, PollPushesChangedCountersAndLinkStates) {
  RegisterObjects();
  linkStatus.SetStatus(cLinkStatus::kLoggedIn);
  ASSERT_EQ(watcher.Start(), 0);
  agent.attributes.clear();
  using A = cFakeAgent::Attribute;
  // The first poll pushes the counters and the link state even at 0, as none has been sent yet;
  // the second finds no change and sends nothing. 0xFFFF is -1 in a uint16_t field.
  EXPECT_EQ(watcher.PollAgent(), -1);
  EXPECT_EQ(agent.polls, 1);
  // Unmapped objects go with type and index -1.
  EXPECT_THAT(agent.attributes, ElementsAre(A{2, 4, "CommBroken00", 0, "", 1}, A{0xFFFF, 0xFFFF, "CommSkip00", 0, "", 1},
                                            A{0xFFFF, 0xFFFF, "Comm_Status00", 1, "", 1}));
  agent.attributes.clear();
  watcher.PollAgent();
  EXPECT_THAT(agent.attributes, IsEmpty());

  // Two counts before one poll go out as a single push with the total, 2. CommSkip00 has not
  // changed and stays out.
  broken.Count(int32_t(kMarch10));
  broken.Count(int32_t(kMarch10));
  linkStatus.SetStatus(cLinkStatus::kConnected);  // up, but not logged in
  watcher.PollAgent();
  EXPECT_THAT(agent.attributes,
              ElementsAre(A{2, 4, "CommBroken00", 2, "", 1}, A{0xFFFF, 0xFFFF, "Comm_Status00", 0, "", 1}));
  watcher.Stop();
}

// ---------------------------------------------------------------- link

// A watcher whose process talks through Comm00 over a fake comm task: text
// queries arrive through the comm task's text callback and wait in
// WATCH_ITEM; alarms and replies leave through the comm task.
class cWatcherOnLink {
 public:
  static constexpr int32_t kAlarmServer = 1300;
  // Adds a row for entity 1300 to the entity table. Without that row an overdue task is logged but
  // raises no alarm.
  static std::string WithAlarmServer() { return std::string(cLinkEnv::kEntities) + "1300 = svr_alarm x 5 y 1 0\n"; }

  explicit cWatcherOnLink(const std::string& entities = WithAlarmServer())
      : env("", entities), inf(comm.task.get(), 4096) {
    comm.fake->endless = true;
    comm.task->SetBackProc(new cTransBackProc(comm.task.get(), &items, &logic));
    g_pCommBackTask.store(comm.task.get());
    g_pConnectInf.store(&inf);
  }
  // Both globals are cleared before comm and inf are destroyed, so neither is left pointing at a
  // dead object.
  ~cWatcherOnLink() {
    g_pConnectInf.store(nullptr);
    g_pCommBackTask.store(nullptr);
  }
  cFakeCommTask& Fake() { return *comm.fake; }

  // Members are built in the order declared here, whatever the initialiser list says. inf takes
  // its task from comm and so has to follow it, and watcher comes last because it is given task
  // and items.
  cLinkEnv env;
  cTaskInfo owner{"BASIC", 0, 60};
  cQueue logic{&owner, "LOGIC_Q", cQueue::kAnyLength, 1 << 16, 64};
  cWatchItem items{&owner};
  cComm00 comm;
  cCommConnectInf inf;
  cMsgTask task{"Watcher", nullptr, nullptr};
  cWatcher watcher{&task, &items, "SVR_BASIC", "basic"};
};

TEST(WatcherOnLink, EveryCheckAlarmsEveryOverdueTask) {
  cWatcherOnLink w;
  cTaskInfo db("BASIC_DB", 0, 60), schd("BASIC_SCHD", 0, 60);
  ASSERT_EQ(w.watcher.Register(new cTaskStatusWatcher(&db, "BASIC_DB", 60)), 0);
  ASSERT_EQ(w.watcher.Register(new cTaskStatusWatcher(&schd, "BASIC_SCHD", 60)), 0);
  ASSERT_EQ(w.watcher.Register(new cTaskStatusWatcher(&w.owner, "BASIC", 100)), 0);
  w.env.Clock().AdvanceSeconds(70);
  // Two checks with two overdue tasks give four posts, since an alarm already sent is sent again
  // by the next check. They follow the order of registration, so even positions are BASIC_DB and
  // odd ones BASIC_SCHD. The task "BASIC", with a limit of 100, is not overdue at 70 seconds.
  w.watcher.CheckWatch();
  w.watcher.CheckWatch();

  // 程序 svr_basic 线程 BASIC_DB_Task 故障，请检查
  const std::string dbText =
      "\xB3\xCC\xD0\xF2 svr_basic \xCF\xDF\xB3\xCC BASIC_DB_Task \xB9\xCA\xD5\xCF\xA3\xAC\xC7\xEB\xBC\xEC\xB2\xE9";
  // The parts add up to 4 + 1 + 9 + 1 + 4 + 1 + 13 + 1 + 12 bytes, blanks included, so a slip in
  // the escapes shows here and not as a wrong alarm text.
  ASSERT_EQ(dbText.size(), 46u);
  const std::vector<cFakeCommTask::Post> posts = w.Fake().Posts();
  ASSERT_EQ(posts.size(), 4u);
  for (size_t i = 0; i < posts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(posts[i].desc.dest_entity, cWatcherOnLink::kAlarmServer);
    const std::vector<uint8_t>& bytes = posts[i].bytes;
    ASSERT_GE(bytes.size(), 8u);
    // The last two bytes, low byte first, are 0x4E21 = 20001, the code that the load below reads
    // back.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8), (std::vector<uint8_t>{1, 1, 0x21, 0x4E}));
    Archive ar(Archive::load, uint32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
    MsgAlarm alarm;
    ASSERT_TRUE(alarm.serializeWithHead(ar).isSucceeded());
    EXPECT_EQ(alarm.code, 20001);
    EXPECT_EQ(alarm.time, GetCurTime());
    EXPECT_EQ(std::string(alarm.getText()),
              i % 2 == 0 ? dbText : std::string(dbText).replace(dbText.find("BASIC_DB"), 8, "BASIC_SCHD"));
  }

  w.Fake().postScript = {0, 0, 0};  // the comm task refuses the next post, and its retries
  // Two tasks are overdue but one error line is expected: the three refusals are used up by the
  // first alarm and its retries, and the second alarm gets through.
  w.watcher.CheckWatch();
  EXPECT_EQ(w.env.Count("send task error msg to e1300 err"), 1);
}

TEST(WatcherOnLink, NoAlarmServerNoAlarmAndNoLine) {
  cWatcherOnLink w(cLinkEnv::kEntities);
  cTaskInfo db("BASIC_DB", 0, 60);
  ASSERT_EQ(w.watcher.Register(new cTaskStatusWatcher(&db, "BASIC_DB", 60)), 0);
  w.env.Clock().AdvanceSeconds(70);
  // Drops what was logged so far, so that the comparison below sees the lines of the check alone.
  w.env.NewLines();
  w.watcher.CheckWatch();
  EXPECT_THAT(w.Fake().Posts(), IsEmpty());
  EXPECT_THAT(w.env.NewLines(), ElementsAre("BASIC_DB_Task process is not good for 70 second"));
}

TEST(WatcherOnLink, TextQueriesAreAnsweredByFamily) {
  cWatcherOnLink w;
  ASSERT_EQ(w.items.GetState(), 0);
  cTaskInfo db("BASIC_DB", 0, 60);
  ASSERT_EQ(w.watcher.Register(new cFixedSpace("Entity", 128, 4)), 0);
  ASSERT_EQ(w.watcher.Register(new cFixedSpace("TrainText", 3, 2)), 0);
  ASSERT_EQ(w.watcher.Register(new cFixedSpeed("CommLog", 1000, 300)), 0);
  ASSERT_EQ(w.watcher.Register(new cFixedSpeed("DBItem", 1024, 7)), 0);
  ASSERT_EQ(w.watcher.Register(new cTaskStatusWatcher(&db, "BASIC_DB", 60)), 0);  // never listed
  const std::vector<std::string> speeds = {"CommLog 1000 300", "DBItem 1024 7"};
  const std::vector<std::string> spaces = {"Entity 128 4", "TrainText 3 2"};
  struct Case {
    const char* query;
    std::vector<std::string> replies;
  };
  // QUEUE is taken in either case and with text after it, MEMORY also as a lone "m". "MEM" matches
  // neither and gets no reply.
  const Case cases[] = {
      {"QUEUE 3", speeds}, {"queue", speeds}, {"MEMORY", spaces}, {"m", spaces}, {"MEM", {}},
  };
  int32_t now = GetCurTime();
  // Running the first check here means that a 0 in the loop comes from a query. Five steps of 4
  // seconds make 20, well short of the more than 120 that the next check needs, and 4 is the least
  // gap between two queries.
  ASSERT_EQ(w.watcher.OnTimer(now), 0);  // the first check
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    w.Fake().replies.clear();
    w.Fake().RaiseText(7, "127.0.0.1", 40000, c.query);
    ASSERT_EQ(w.items.GetCount(), 1);
    EXPECT_EQ(w.watcher.OnTimer(now += 4), 0);
    std::vector<std::string> texts;
    for (const cFakeCommTask::TextReply& reply : w.Fake().replies) {
      EXPECT_EQ(reply.reserved, 7);
      EXPECT_EQ(reply.address, "127.0.0.1");
      EXPECT_EQ(reply.port, 40000);
      texts.push_back(reply.text);
    }
    EXPECT_EQ(texts, c.replies);
    EXPECT_EQ(w.items.GetCount(), 0);  // answered or not, the query is gone
  }
}

TEST(WatcherOnLink, OneQueryPerFourSecondsAndANewerOneFromThePeerReplacesTheWaitingOne) {
  cWatcherOnLink w;
  ASSERT_EQ(w.watcher.Register(new cFixedSpace("Entity", 128, 4)), 0);
  ASSERT_EQ(w.watcher.Register(new cFixedSpeed("DBItem", 1024, 7)), 0);
  const int32_t start = GetCurTime();
  ASSERT_EQ(w.watcher.OnTimer(start), 0);  // the first check
  auto answered = [&] {
    std::vector<std::string> texts;
    for (const cFakeCommTask::TextReply& reply : w.Fake().replies)
      texts.push_back(reply.address + " " + std::to_string(reply.port) + " " + reply.text);
    w.Fake().replies.clear();
    return texts;
  };
  w.Fake().RaiseText(0, "127.0.0.1", 40000, "MEMORY");
  // The first query does not have to wait. It sets the pace for the others: answered at start + 1,
  // the next is due at start + 5 and the one after it at start + 9.
  EXPECT_EQ(w.watcher.OnTimer(start + 1), 0);
  EXPECT_THAT(answered(), ElementsAre("127.0.0.1 40000 Entity 128 4"));

  w.Fake().RaiseText(0, "127.0.0.1", 40000, "MEMORY");
  w.Fake().RaiseText(0, "127.0.0.1", 40000, "QUEUE");  // replaces it
  w.Fake().RaiseText(0, "127.0.0.2", 40000, "MEMORY");
  EXPECT_EQ(w.items.GetCount(), 2);
  for (int32_t t = start + 2; t < start + 5; ++t) EXPECT_EQ(w.watcher.OnTimer(t), -1);
  EXPECT_THAT(answered(), IsEmpty());
  EXPECT_EQ(w.watcher.OnTimer(start + 5), 0);
  EXPECT_THAT(answered(), ElementsAre("127.0.0.1 40000 DBItem 1024 7"));
  for (int32_t t = start + 6; t < start + 9; ++t) EXPECT_EQ(w.watcher.OnTimer(t), -1);
  EXPECT_EQ(w.watcher.OnTimer(start + 9), 0);
  EXPECT_THAT(answered(), ElementsAre("127.0.0.2 40000 Entity 128 4"));
  EXPECT_EQ(w.items.GetCount(), 0);
}

// A watcher whose table loses the query while it is answered.
class cLosingWatcher : public cWatcher {
 public:
  using cWatcher::cWatcher;
  // The base class answers first and the entry is removed after that, so the status that OnTimer
  // sets next has no entry to go to. Index 0 is the right one because a single query is waiting.
  int16_t ProcWatchItem(const cItemData& query) override {
    const int16_t rs = cWatcher::ProcWatchItem(query);
    GetWatchItems()->RemoveEntry(0);
    return rs;
  }
};

TEST(WatcherOnLink, ARefusedExecStatusIsLogged) {
  cWatcherOnLink w;
  cLosingWatcher watcher(&w.task, &w.items, "SVR_BASIC", "basic");
  const int32_t start = GetCurTime();
  ASSERT_EQ(watcher.OnTimer(start), 0);
  w.Fake().RaiseText(0, "127.0.0.1", 40000, "MEM");
  // OnTimer still returns 0, as the query was handled and the failed update is just logged.
  // w.watcher shares the item table but is not ticked here, so it cannot take the query first.
  EXPECT_EQ(watcher.OnTimer(start + 4), 0);
  EXPECT_TRUE(w.env.Logged("set watch item proc err rs -1 data_type 0 oper_type 0"));
}

TEST(WatcherOnLink, LinkStatisticsAnswerType6BelowIndex2) {
  cWatcherOnLink w;
  // Neither a map nor a started watcher is needed for these two indexes, as the figures come from
  // the comm task.
  for (int32_t index : {0, 1}) {
    char name[8] = "x";
    int32_t used = 0, all = 0;
    EXPECT_EQ(w.watcher.GetAttribute(6, index, sizeof name, name, used, all), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(used, 11);  // the first of the comm task's four counters
    EXPECT_EQ(all, 11);
    EXPECT_EQ(w.env.Lines().back(), "get mmproc type 6 index " + std::to_string(index) + "  11 11");
  }
}

// ---------------------------------------------------------------- threads

// The database layer registers from its own thread while the Watcher walks
// its tables.
using WatcherConcurrency = WatcherFixture;

TEST_F(WatcherConcurrency, RegisterWhileTheTablesAreWalked) {
  RegisterObjects();
  // This fatal assertion stands before the thread is made: returning with a thread that has not
  // been joined would end the program.
  ASSERT_EQ(watcher.Start(), 0);
  std::atomic<bool> done{false};
  std::thread registering([&] {
    // RegisterObjects has already taken 3 space and 2 task slots, so the last 3 and the last 2
    // objects made here are refused and deleted while the other thread may be walking the tables.
    for (int i = 0; i < cWatcherIntern::kMaxSpaceObjects; ++i)
      watcher.Register(new cFixedSpace("TrainRecord", 10, 9));
    for (int i = 0; i < cWatcherIntern::kMaxTaskObjects; ++i)
      watcher.Register(new cTaskStatusWatcher(&db, "BASIC_DB", 60));
    done.store(true);
  });
  int32_t now = int32_t(kMarch10);
  while (!done.load()) {
    // Steps of 121 seconds make a check due on each pass. The results are not compared, because
    // the test is about the threads: a race would show as a crash or in a thread checker.
    watcher.OnTimer(now += 121);
    char name[32];
    int32_t used = 0, all = 0;
    watcher.GetAttribute(3, 2, sizeof name, name, used, all);
    watcher.GetMaxAttrIndex(3);
  }
  // The thread uses done and the fixture by reference, so it has to end before they do. The last
  // check then walks full tables.
  registering.join();
  watcher.CheckWatch();
  watcher.Stop();
}

}  // namespace
