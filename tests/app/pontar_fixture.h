// The fixture of the end-to-end tests: a scratch copy of the example,
// the stand-in communication server and pontar started on it as children,
// and terminals of the client library logged in to the stand-in.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_train_edit.h"
#include "message/schedule/schedule_msg_ids.h"
#include "tests/common/holds_within.h"
#include "tests/common/temp_folder.h"
#include "tools/dispatch_term/example_run.h"
#include "tools/dispatch_term/terminal_client.h"

// pontar's entity in the example.
constexpr int32_t kPontar = cExampleRun::kPontarEntity;

// The copy's log folder emptied, for a start of its own.
inline void EmptyLogFolder(const cExampleRun& run) {
  std::filesystem::remove_all(run.Path("log"));
  std::filesystem::create_directory(run.Path("log"));
}

// How many files of the copy's log folder end in ending (".end", ".kpt").
inline int CountLogFiles(const cExampleRun& run, const std::string& ending) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(run.Path("log")))
    if (entry.path().filename().string().ends_with(ending)) ++count;
  return count;
}

// A message as it arrived, decoded.
template <class Message>
bool Decode(const cTerminalMessage& m, Message& msg) {
  Archive ar(Archive::load, uint32_t(m.bytes.size()), const_cast<uint8_t*>(m.bytes.data()));
  return !msg.serializeWithHead(ar).isFailed();
}

// A message encoded with its head, as a terminal sends it.
inline std::vector<uint8_t> Encode(BaseMsg& msg) {
  Archive ar(Archive::store, 4096, 4096, 10);
  if (msg.serializeWithHead(ar).isFailed()) return {};
  return std::vector<uint8_t>(ar.getBuffer(), ar.getBuffer() + ar.getPosition());
}

// A train message without its stamp's time, the last but one field.
inline std::vector<uint8_t> WithoutTime(std::vector<uint8_t> bytes) {
  std::memset(bytes.data() + bytes.size() - 8, 0, 4);
  return bytes;
}

// The stamps' indexes of a transfer's trains, in their order.
inline std::vector<int32_t> Indexes(const cLoadAnswer::Transfer& transfer) {
  std::vector<int32_t> out;
  for (const cTerminalMessage& m : transfer.items) {
    auto train = std::make_unique<MsgTrainData>();
    if (Decode(m, *train)) out.push_back(train->stamp.index);
  }
  return out;
}

// Train 1's type in a train transfer (see MarkFiles), -2 when it holds no
// train 1.
inline int MarkOf(const cLoadAnswer::Transfer& trains) {
  for (const cTerminalMessage& m : trains.items) {
    auto train = std::make_unique<MsgTrainData>();
    if (Decode(m, *train) && train->stamp.index == 1) return train->info.train_type;
  }
  return -2;
}

// Writes the files of console `to` from those of console `from` of the
// copy, with the trains whose index is at most lastIndex.
inline void CopyConsole(const cExampleRun& run, int from, int to, int32_t lastIndex) {
  char suffix[2][8];
  std::snprintf(suffix[0], sizeof suffix[0], "%02d.txt", from);
  std::snprintf(suffix[1], sizeof suffix[1], "%02d.txt", to);
  for (const char* name : {"bsinfo", "tntime"}) {
    const std::string text = run.Read(std::string("input/") + name + suffix[0]);
    std::string out;
    size_t at = 0;
    bool keep = true, continued = false;  // a line ending in '&' goes on in the next
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at + 1);
      at = end + 1;
      const size_t index = line.find("TRAIN_INDEX=");
      if (!continued) keep = index == std::string::npos || std::atoi(line.c_str() + index + 12) <= lastIndex;
      if (keep) out += line;
      const size_t last = line.find_last_not_of(" \r\n");
      continued = last != std::string::npos && line[last] == '&';
    }
    run.Write(std::string("input/") + name + suffix[1], out);
  }
}

// Edits and their echoes as a terminal receives them.
inline bool IsEditOrEcho(uint16_t id) {
  const ScheduleMsgIdList ids;
  return ids.IsTrainEdit(id) || ids.IsBlockEdit(id) || id == MsgSchdMsgEcho::kTypeId;
}

// The next edit or echo that arrives, other messages passed over.
inline bool NextEdit(cTerminalClient& terminal, cTerminalMessage* out,
                     int timeoutMs = cTerminalClient::kDefaultTimeoutMs) {
  while (terminal.Next(out, timeoutMs))
    if (IsEditOrEcho(out->id)) return true;
  return false;
}

inline void SetStamp(MsgSchdStamp& stamp, uint8_t conid, uint8_t schdType, int32_t index, int32_t sender,
                     int32_t time) {
  stamp.schd_type = schdType;
  stamp.conid = conid;
  stamp.index = index;
  stamp.stamp_time = time;
  stamp.stamp_entity = sender;
}

// Train `from` of a load as a whole-train edit of train `index`.
template <class Edit>
std::unique_ptr<Edit> TrainEdit(const cLoadAnswer::Transfer& trains, int32_t from, int32_t index, uint8_t conid,
                                int32_t sender, int32_t time = 1, uint8_t schdType = 1) {
  for (const cTerminalMessage& m : trains.items) {
    auto data = std::make_unique<MsgTrainData>();
    if (!Decode(m, *data) || data->stamp.index != from) continue;
    auto edit = std::make_unique<Edit>(*data);
    edit->info.train_index = index;
    std::snprintf(edit->info.train_id, sizeof edit->info.train_id, "E%d", index);
    SetStamp(edit->stamp, conid, schdType, index, sender, time);
    return edit;
  }
  return nullptr;
}

class PontarProcess : public testing::Test {
 protected:
  void SetUp() override {
    run = std::make_unique<cExampleRun>(PONTAR_EXAMPLE_DIR, folder / "example");
    ASSERT_TRUE(run->Copied());
  }
  void TearDown() override {
    if (run->PontarRunning()) run->InterruptPontar();
    run->StopCommsvr();
  }
  // The stand-in, then pontar, logged in.
  void Start() {
    ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY));
    ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
    ASSERT_TRUE(run->WaitLoggedIn()) << run->Log() << run->Read("pontar.err");
  }
  // A start with two keys of pontar.cfg set as a case gives them: the log
  // holds the case's line, or, for a case without one, no line that names
  // word. Each start ends with an interrupt that exits 0.
  struct cStartCase {
    const char* first;
    const char* second;
    const char* line;  // null: no line
  };
  void ExpectStartLines(const char* firstKey, const char* secondKey, const char* word,
                        const std::vector<cStartCase>& cases) {
    const std::string config = run->Read("config/pontar.cfg");
    for (const cStartCase& c : cases) {
      SCOPED_TRACE(std::string(c.first) + " " + c.second);
      EmptyLogFolder(*run);
      run->Write("config/pontar.cfg", config);
      run->SetKey(firstKey, c.first);
      run->SetKey(secondKey, c.second);
      ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
      ASSERT_TRUE(HoldsWithin([&] { return std::filesystem::exists(run->Path("log/basic.log")); }));
      ASSERT_TRUE(run->WaitForLog("start success"));
      if (c.line)
        EXPECT_THAT(run->Log(), testing::HasSubstr(c.line));
      else
        EXPECT_THAT(run->Log(), testing::Not(testing::HasSubstr(word)));
      EXPECT_EQ(run->InterruptPontar(), 0);
    }
  }
  // A line for a comm file, put in before its CHECK_GW key.
  static void AddKey(std::string& file, const std::string& line) {
    const size_t at = file.find("CHECK_GW = 0\n");
    ASSERT_NE(at, std::string::npos);
    file.insert(at, line);
  }
  // The stand-in with its control file, then pontar, logged in.
  void StartControlled() {
    run->Write("commsvr/throttle.cfg", "");
    ASSERT_TRUE(run->StartCommsvr(COMMSVR_BINARY, 10000, 0, {"--control", "throttle.cfg"}));
    ASSERT_TRUE(run->StartPontar(PONTAR_BINARY));
    ASSERT_TRUE(run->WaitLoggedIn()) << run->Log() << run->Read("pontar.err");
  }
  // pontar's link read at that many bytes a second (0 not at all, -1
  // freely), once the stand-in says the rate holds.
  void ReadPontarAt(int64_t rate) {
    const std::string told = "throttle e" + std::to_string(kPontar) + " ";
    const std::string path = run->Path("commsvr/throttle.cfg");
    run->Write("commsvr/throttle.new", std::to_string(kPontar) + " " + std::to_string(rate) + "\n");
    std::filesystem::rename(run->Path("commsvr/throttle.new"), path);
    const bool taken = HoldsWithin(
        [&] {
          const std::string out = run->Read("commsvr.out");
          const size_t last = out.rfind(told);
          return last != std::string::npos &&
                 out.compare(last + told.size(), std::string::npos, std::to_string(rate) + "\n") == 0;
        },
        10000);
    if (!taken) FAIL() << "the stand-in did not take the rate " << rate << ": " << run->Read("commsvr.out");
  }
  void Open(cTerminalClient& terminal, int32_t entity = cExampleRun::kTerminalEntity) {
    std::string error;
    ASSERT_TRUE(terminal.Open(run->TerminalMain(), entity, &error)) << error;
  }
  // The type of train 1 in the copy's info file: which read a load came
  // from shows in the type it reports.
  void MarkFiles(int type) {
    std::string info = run->Read("input/bsinfo03.txt");
    const std::string from = "TRAIN_INDEX=1, TRAIN_ID_COUNT=1, ADJUST_FLAG=0, TRAIN_TYPE=";
    const size_t at = info.find(from);
    ASSERT_NE(at, std::string::npos);
    const size_t end = info.find(',', at + from.size());
    info.replace(at + from.size(), end - at - from.size(), std::to_string(type));
    run->Write("input/bsinfo03.txt", info);
  }
  // Train 1's type in a load of console 3, -1 when the load did not end.
  int FetchMark(cTerminalClient& terminal, uint8_t schdType = 1) {
    cLoadRequest request;
    request.conid = 3;
    request.schdType = schdType;
    cLoadAnswer answer;
    if (!terminal.Load(cExampleRun::kPontarEntity, request, &answer)) return -1;
    return MarkOf(answer.trains);
  }

  cTempFolder folder;
  std::unique_ptr<cExampleRun> run;
};
