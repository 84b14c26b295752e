// The terminal's edit commands and watch against pontar and the stand-in as
// children, run as a user runs them: one terminal watches console 3 while
// another edits it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/pontar_fixture.h"
#include "tools/dispatch_term/edit_commands.h"

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

constexpr int32_t kWatcher = 2002;
constexpr int32_t kEditor = 2003;

// The lines a command prints, for a waiter on another thread.
class cPrinted {
 public:
  cLinePrinter Printer() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_lines.push_back(line);
      m_changed.notify_all();
    };
  }
  bool WaitFor(size_t count, int timeoutMs = 20000) {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_lines.size() >= count; });
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_lines;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::string> m_lines;
};

const char kTrainG1077[] =
    "TRAIN_INDEX=77, TRAIN_ID_COUNT=1, ADJUST_FLAG=0, TRAIN_TYPE=1, RUN_TYPE=1, DIRECTION=0, "
    "TRAIN_PRIORITY=1, &\n"
    "  TRAIN_ID_1=G1077, TRAIN_ID_2=, TRAIN_ID_3=, TRAIN_ID_4=, ORIG_TRAIN_ID_1=G1077, ORIG_TRAIN_ID_2=, &\n"
    "  ORIG_TRAIN_ID_3=, ORIG_TRAIN_ID_4=, BEGIN_STA_1=0, BEGIN_STA_2=0, BEGIN_STA_3=0, BEGIN_STA_4=0, &\n"
    "  END_STA_1=2, END_STA_2=0, END_STA_3=0, END_STA_4=0\n"
    "TRAIN_INDEX=77, TRAIN_ID=G1077, INDEX=0, STATION=301, ENTRY=0, EXIT=2, SIDE=1, PLAN_SIDE=1, "
    "ARRIVE_TIME=36000, "
    "DEPART_TIME=36000, MIN_STOP_TIME=0, FLAG=0, STOP_CONDITION=1, ADJUST_STATUS=0\n"
    "TRAIN_INDEX=77, TRAIN_ID=G1077, INDEX=1, STATION=302, ENTRY=1, EXIT=2, SIDE=0, PLAN_SIDE=0, "
    "ARRIVE_TIME=36600, "
    "DEPART_TIME=36600, MIN_STOP_TIME=0, FLAG=1, STOP_CONDITION=0, ADJUST_STATUS=0\n"
    "TRAIN_INDEX=77, TRAIN_ID=G1077, INDEX=2, STATION=303, ENTRY=1, EXIT=0, SIDE=3, PLAN_SIDE=3, "
    "ARRIVE_TIME=37200, "
    "DEPART_TIME=37200, MIN_STOP_TIME=0, FLAG=0, STOP_CONDITION=1, ADJUST_STATUS=0\n";

const char kRecord1[] =
    "TRAIN_INDEX=77, TRAIN_ID=G1077, INDEX=1, STATION=302, ENTRY=1, EXIT=2, SIDE=1, PLAN_SIDE=1, "
    "ARRIVE_TIME=36540, "
    "DEPART_TIME=36660, MIN_STOP_TIME=120, FLAG=0, STOP_CONDITION=1, ADJUST_STATUS=0\n";

const char kBlock5[] =
    "BLOCK_INDEX=5, TYPE=1, START_TIME=36000, END_TIME=39600, ELEMENTS=304/305, TEXT1=works\n";

const char kHeader77[] =
    "TRAIN_INDEX=77, TRAIN_ID_COUNT=1, ADJUST_FLAG=0, TRAIN_TYPE=2, RUN_TYPE=1, DIRECTION=0, "
    "TRAIN_PRIORITY=2, "
    "TRAIN_ID_1=D1077, TRAIN_ID_2=, TRAIN_ID_3=, TRAIN_ID_4=, ORIG_TRAIN_ID_1=D1077, ORIG_TRAIN_ID_2=, "
    "ORIG_TRAIN_ID_3=, ORIG_TRAIN_ID_4=, BEGIN_STA_1=0, BEGIN_STA_2=0, BEGIN_STA_3=0, BEGIN_STA_4=0, "
    "END_STA_1=2, "
    "END_STA_2=0, END_STA_3=0, END_STA_4=0, REC_COUNT=3\n";

class TerminalEdits : public PontarProcess {
 protected:
  // The edit command as a user gives it, the file written first; its exit
  // code, and what it printed into *printed. An answer ends the wait: only
  // an edit that nothing answers waits the whole time.
  int Run(cTerminalClient& editor, const char* command, std::vector<std::string> args, const char* text,
          std::vector<std::string>* printed, cEdit* sent, int timeoutMs = 10000) {
    if (text != nullptr) args.push_back(folder.Write(std::string(command) + ".txt", text));
    EditKind kind;
    std::string why;
    EXPECT_TRUE(EditKindOf(command, &kind));
    EXPECT_TRUE(ParseEditCommand(kind, args, sent, &why)) << why;
    if (!sent->message) return -1;
    return RunEdit(editor, kPontar, *sent, timeoutMs,
                   [&](const std::string& line) { printed->push_back(line); });
  }
  // The stamp as the lines print it: its time dated, as a time of a day
  // or more is.
  static std::string Stamp(const cEdit& edit) {
    return "stamp " + ClockText(edit.stamp->stamp_time) + " e" + std::to_string(edit.stamp->stamp_entity);
  }
};

TEST_F(TerminalEdits, AWatcherSeesTheEditsAndTheEditorItsEchoes) {
  Start();
  cTerminalClient watcher, editor;
  Open(watcher, kWatcher);
  Open(editor, kEditor);
  cPrinted watched;
  cWatchRequest request;
  request.conid = 3;
  request.count = 4;
  request.timeoutMs = 30000;
  int watchExit = -1;
  std::thread watching([&] { watchExit = Watch(watcher, kPontar, request, watched.Printer()); });
  ASSERT_TRUE(watched.WaitFor(1));  // registered
  EXPECT_EQ(watched.Lines()[0],
            "watching conid 3 schd_type 1 as e2002: trains 48 end count 48, blocks 0 end count 0");

  // The editor has not loaded: nothing comes back of an applied edit.
  std::vector<std::string> add, block, record, refused, header;
  cEdit addSent, blockSent, recordSent, refusedSent, headerSent;
  EXPECT_EQ(Run(editor, "add-train", {"3"}, kTrainG1077, &add, &addSent, 500), 0);
  EXPECT_THAT(add, ElementsAre("sent; pontar refused nothing within 500 ms"));
  EXPECT_EQ(Run(editor, "add-block", {"3", "basic"}, kBlock5, &block, &blockSent, 500), 0);
  EXPECT_EQ(Run(editor, "update-records", {"3"}, kRecord1, &record, &recordSent, 500), 0);
  // A delete of a train the schedule lacks is echoed to the editor alone.
  EXPECT_EQ(Run(editor, "delete-train", {"3", "79"}, nullptr, &refused, &refusedSent), 2);
  EXPECT_THAT(refused,
              ElementsAre("MsgSchdMsgEcho from e1100 msg_id 426 result 1002 conid 3 schd_type 1 t79 " +
                          Stamp(refusedSent)));

  // Once the editor has loaded, its own edit comes back to it as well.
  cLoadRequest load;
  load.conid = 3;
  cLoadAnswer answer;
  ASSERT_TRUE(editor.Load(kPontar, load, &answer));
  EXPECT_EQ(answer.trains.items.size(), 49u);
  EXPECT_EQ(Run(editor, "update-header", {"3"}, kHeader77, &header, &headerSent), 0);
  const std::string headerLine =
      "MsgTrainUpdateInfo from e1100 conid 3 schd_type 1 t77 " + Stamp(headerSent) + " D1077 rec_count 3";
  EXPECT_THAT(header, ElementsAre(headerLine));

  ASSERT_TRUE(watched.WaitFor(5));
  watching.join();
  EXPECT_EQ(watchExit, 0);
  // The record update is passed on as the whole train; the refused delete
  // reaches nobody else.
  EXPECT_THAT(watched.Lines(), ElementsAre(StartsWith("watching"),
                                           "MsgTrainAdd from e1100 conid 3 schd_type 1 t77 " +
                                               Stamp(addSent) + " G1077 records 3 engines 0",
                                           "MsgSchdBlockAdd from e1100 conid 3 schd_type 1 b5 " +
                                               Stamp(blockSent) + " type 1 10:00:00-11:00:00 elements 2",
                                           "MsgTrainUpdate from e1100 conid 3 schd_type 1 t77 " +
                                               Stamp(recordSent) + " G1077 records 3 engines 0",
                                           headerLine));
}

}  // namespace
