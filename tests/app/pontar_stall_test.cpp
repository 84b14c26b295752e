// pontar behind a slow or stopped link to the communication server: the
// stand-in reads pontar's link at a set rate, or not at all for a while,
// and each case shows what the terminals get once it reads again. pontar's
// send queue is small, and so is the stand-in's socket buffer, so that
// what waits to leave waits in pontar.
//
// A case that must go on while the link is stopped waits for it in
// pontar's log with the link still stopped; the stand-in reads again
// before anything could be older than the link's 10 s delay check. There
// pontar's socket buffer is larger than what its comm task writes at once
// (64 kB), so that a write that finds room never waits for the stopped
// link to take the rest, which would keep the comm task from reading.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/pontar_fixture.h"
#include "tests/app/stopped_link_bounds.h"

namespace {

// The control messages of one console's train transfers as a terminal got
// them, and the trains between them.
struct cStallTransfers {
  std::vector<uint32_t> keys;  // of each start and end, in order
  std::vector<int> trains;     // trains between each start and the next control
};

// The seconds of the day at which the log's lines that hold the text were
// written ("yy-mm-dd HH:MM:SS " opens each line).
std::vector<int> StallLineSeconds(const std::string& log, const std::string& text) {
  std::vector<int> out;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
    const size_t line = log.rfind('\n', at);
    const size_t begin = line == std::string::npos ? 0 : line + 1;
    if (at - begin < 17) continue;
    const char* time = log.c_str() + begin + 9;
    out.push_back(std::atoi(time) * 3600 + std::atoi(time + 3) * 60 + std::atoi(time + 6));
  }
  return out;
}

std::string StallFigures(const std::vector<int>& seconds) {
  std::string out;
  for (int s : seconds) out += (out.empty() ? "+" : " +") + std::to_string(s - seconds.front()) + "s";
  return out;
}

// Whether pontar's comm thread (Comm00) waits in a send: a poll of its
// socket (and the shutdown handle) with a time-out of more than a second,
// where its idle wait polls for a few milliseconds.
bool StallCommThreadSends(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(tasks, error)) {
    std::string name;
    std::getline(std::ifstream(entry.path() / "comm"), name);
    if (name != "Comm00") continue;
    std::ifstream call(entry.path() / "syscall");
    long number = -1;
    std::string fds, count, timeout;
    call >> number >> fds >> count >> timeout;
    return number == SYS_poll && std::strtol(count.c_str(), nullptr, 16) <= 2 &&
           std::strtol(timeout.c_str(), nullptr, 16) > 1000;
  }
  return false;
}

class PontarStall : public PontarProcess {
 protected:
  // A send queue of queueKb on pontar's link, socket buffers of that many
  // bytes for pontar's sends and the stand-in's receives, CommLength 10240,
  // and the terminals 2005 to 2007 in both entity files.
  static constexpr int kTinyBuffer = 4096;
  static constexpr int kSmallBuffer = 16384;
  static constexpr int kLargeBuffer = 262144;
  void Prepare(int queueKb, int sendBuffer, int receiveBuffer = kSmallBuffer) {
    run->SetKey("CommLength", "10240");
    std::string comm = run->Read("config/comm/commlc.cfg");
    const size_t queue = comm.find("QUEUE_SIZE = 1024\n");
    ASSERT_NE(queue, std::string::npos);
    comm.replace(queue, 18, "QUEUE_SIZE = " + std::to_string(queueKb) + "\n");
    AddKey(comm, "SEND_BUFSIZE = " + std::to_string(sendBuffer) + "\n");
    run->Write("config/comm/commlc.cfg", comm);
    std::string server = run->Read("commsvr/commlc.cfg");
    AddKey(server, "RECV_BUFSIZE = " + std::to_string(receiveBuffer) + "\n");
    run->Write("commsvr/commlc.cfg", server);
    for (const char* file : {"config/comm/entity.cfg", "commsvr/entity.cfg"}) {
      std::string text = run->Read(file);
      for (int32_t entity = 2005; entity <= 2007; ++entity)
        text += std::to_string(entity) + " = term lo 4 0 " + std::to_string(entity - 2000) + " 0\n";
      run->Write(file, text);
    }
  }
  // How many of the log's lines hold the text.
  size_t Lines(const std::string& text) const { return StallLineSeconds(run->Log(), text).size(); }
  // True once the condition holds, with the link as it is.
  static bool WhileStopped(const std::function<bool()>& condition) {
    for (int waited = 0; waited < kWhileStoppedMs; waited += 20) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // The edits and echoes the terminal gets until it has that many, those
  // that came with its transfers first.
  static std::vector<std::vector<uint8_t>> EditsOf(cTerminalClient& terminal, size_t count,
                                                   const std::vector<cTerminalMessage>& early = {}) {
    std::vector<std::vector<uint8_t>> out;
    for (const cTerminalMessage& m : early) out.push_back(m.bytes);
    cTerminalMessage m;
    while (out.size() < count && NextEdit(terminal, &m, kOnceReadMs)) out.push_back(m.bytes);
    return out;
  }
  // Terminals of the entities from 2001 on, each registered for console 3
  // by its load, whose answer is in console3.
  void OpenRegistered(int32_t last, std::vector<std::unique_ptr<cTerminalClient>>* terminals,
                      cLoadAnswer* console3) {
    cLoadRequest load;
    load.conid = 3;
    for (int32_t entity = 2001; entity <= last; ++entity) {
      terminals->push_back(std::make_unique<cTerminalClient>());
      Open(*terminals->back(), entity);
      ASSERT_TRUE(terminals->back()->Load(kPontar, load, console3));
    }
  }
  // Whole-train updates of console 3's trains 1 to count, each stamped with
  // its index for a time, sent by the terminal and gone: their bytes.
  static void SendEdits(cTerminalClient& sender, const cLoadAnswer& console3, int32_t count,
                        std::vector<std::vector<uint8_t>>* edits) {
    for (int32_t i = 1; i <= count; ++i) {
      auto edit = TrainEdit<MsgTrainUpdate>(console3.trains, i, i, 3, sender.GetEntity(), i);
      ASSERT_TRUE(edit);
      edits->push_back(Encode(*edit));
      ASSERT_TRUE(sender.Send(kPontar, *edit));
    }
    ASSERT_TRUE(sender.Flush());
  }
  // A load request that has left the terminal.
  void Send(cTerminalClient& terminal, const cLoadRequest& request) {
    const std::vector<uint8_t> bytes = EncodeLoadRequest(request);
    ASSERT_TRUE(terminal.SendBytes(kPontar, bytes.data(), int32_t(bytes.size())));
    ASSERT_TRUE(terminal.Flush());
  }
  // Reads the terminal's train transfers of the console until `ends` of
  // them have ended; the edits and echoes that come meanwhile go to edits.
  static bool ReadTrainTransfers(cTerminalClient& terminal, uint8_t conid, int ends, cStallTransfers* out,
                                 std::vector<cTerminalMessage>* edits = nullptr) {
    int ended = 0;
    cTerminalMessage m;
    while (ended < ends && terminal.Next(&m, kStallLoadMs)) {
      MsgHugeDataCtrl control;
      if (m.id == MsgHugeDataCtrl::kTypeId && Decode(m, control) && control.data_id == kTrainDataId &&
          uint8_t(control.key >> 8) == conid) {
        out->keys.push_back(control.key);
        out->trains.push_back(0);
        if (control.phase == MsgHugeDataCtrl::kEnd) ++ended;
      } else if (m.id == kTrainDataId && !out->trains.empty()) {
        ++out->trains.back();
      } else if (edits && IsEditOrEcho(m.id)) {
        edits->push_back(m);
      }
    }
    return ended == ends;
  }
  static uint32_t StartKey(uint8_t conid) { return uint32_t(conid) << 8 | 1; }
  static uint32_t EndKey(uint8_t conid, uint32_t count) { return count << 16 | StartKey(conid); }
};

// A transfer whose bytes are all queued on a link that stays up ends once,
// however long they take to leave: here the queue holds the whole of each
// load, 15 s of the link.
TEST_F(PontarStall, AWholeTransferOverASlowLinkEndsOnce) {
  Prepare(512, kSmallBuffer);
  run->WriteConsole(4, 40, 64);  // about 380 kB of trains
  StartControlled();
  ReadPontarAt(25000);
  cTerminalClient terminal;
  Open(terminal);
  cLoadRequest load;
  load.conid = 4;
  cStallTransfers got;
  // From the files, then from memory.
  for (int i = 0; i < 2; ++i) {
    Send(terminal, load);
    ASSERT_TRUE(ReadTrainTransfers(terminal, 4, 1, &got)) << run->Log();
  }
  // A load whose window holds no train, from memory: whatever pontar still
  // had to send of the loads before comes ahead of its start.
  load.begin = load.end = 1;
  Send(terminal, load);
  ASSERT_TRUE(ReadTrainTransfers(terminal, 4, 1, &got)) << run->Log();
  const uint32_t whole = EndKey(4, 40);
  EXPECT_EQ(got.keys, (std::vector<uint32_t>{StartKey(4), whole, StartKey(4), whole, StartKey(4), EndKey(4, 0)}));
  EXPECT_EQ(got.trains, (std::vector<int>{40, 0, 40, 0, 0, 0}));
  EXPECT_EQ(run->Log().find("failed, end it with count"), std::string::npos) << run->Log();
}

// With pontar's link stopped, six edits of console 3 and BASIC_DB's reloads
// of consoles 4 and 5 go on: the edits are applied and the reload reaches
// memory while the link stays stopped; once it is read again, every
// registered terminal gets every edit once, in order, and each transfer
// ends once.
TEST_F(PontarStall, EditsAndAReloadGoOnWhileTheLinkIsStopped) {
  Prepare(256, kLargeBuffer);
  run->SetKey("ForceReadDBCount", "1000");
  // About 1.2 MB, more than the queue and the sockets hold, in pieces of
  // one train: the room a piece leaves in the full queue is less than an
  // edit takes.
  run->SetKey("CommLength", "4096");
  run->WriteConsole(4, 256, 32);
  run->WriteConsole(5, 16, 64);
  StartControlled();
  std::vector<std::unique_ptr<cTerminalClient>> registered;  // the sender first
  cLoadAnswer console3;
  ASSERT_NO_FATAL_FAILURE(OpenRegistered(2006, &registered, &console3));
  cTerminalClient loader;
  Open(loader, 2007);

  ReadPontarAt(0);
  cLoadRequest reload;
  reload.conid = 4;
  Send(loader, reload);
  reload.conid = 5;
  Send(loader, reload);
  // The edits come once BASIC_DB's answer has filled pontar's send queue.
  ASSERT_TRUE(WhileStopped([&] { return Lines("begin send train to elist count 1 schedule conid 4") >= 1; }));
  std::vector<std::vector<uint8_t>> edits;
  ASSERT_NO_FATAL_FAILURE(SendEdits(*registered[0], console3, 6, &edits));
  const std::string reachedMemory = "update basic schedule of train conid 5 schd_type 1 into mem success";
  const bool wentOn = WhileStopped([&] { return Lines("recv train update whole") >= 6 && Lines(reachedMemory) >= 1; });
  const std::string stopped = run->Log();
  ReadPontarAt(-1);
  // The case's figures: when each edit was reached, and when the reload
  // reached memory, from the first edit.
  const std::vector<int> reached = StallLineSeconds(stopped, "recv train update whole");
  const std::vector<int> inMemory = StallLineSeconds(stopped, reachedMemory);
  RecordProperty("edits_reached", StallFigures(reached));
  RecordProperty("reload_in_memory", reached.empty() || inMemory.empty()
                                         ? std::string("not while stopped")
                                         : "+" + std::to_string(inMemory.front() - reached.front()) + "s");
  EXPECT_TRUE(wentOn) << "six edits applied and console 5 in memory while the link was stopped\n" << stopped;
  EXPECT_EQ(stopped.find("into mem err"), std::string::npos) << stopped;

  for (const auto& terminal : registered)
    EXPECT_EQ(EditsOf(*terminal, edits.size()), edits) << "e" << terminal->GetEntity() << "\n" << run->Log();
  cStallTransfers four, five;
  ASSERT_TRUE(ReadTrainTransfers(loader, 4, 1, &four)) << run->Log();
  ASSERT_TRUE(ReadTrainTransfers(loader, 5, 1, &five)) << run->Log();
  EXPECT_EQ(four.keys, (std::vector<uint32_t>{StartKey(4), EndKey(4, 256)}));
  EXPECT_EQ(five.keys, (std::vector<uint32_t>{StartKey(5), EndKey(5, 16)}));
  // None came twice: the sender's next edit is a later one.
  auto marker = TrainEdit<MsgTrainUpdate>(console3.trains, 1, 1, 3, registered[0]->GetEntity(), 99);
  ASSERT_TRUE(registered[0]->Send(kPontar, *marker));
  EXPECT_EQ(EditsOf(*registered[0], 1), (std::vector<std::vector<uint8_t>>{Encode(*marker)}));
}

// Five loads and then three edits queued while the link is stopped: the
// edits are applied as soon as BASIC_SCHD reaches them, and once the link
// is read again every load ends once, whole, and the edits follow them.
TEST_F(PontarStall, EditsBehindLoadsDuringAStallAreAppliedAtOnce) {
  Prepare(256, kLargeBuffer);
  run->SetKey("ForceReadDBCount", "1000");
  run->WriteConsole(4, 128, 64);
  StartControlled();
  std::vector<std::unique_ptr<cTerminalClient>> terminals;
  cLoadAnswer console3, warm;
  ASSERT_NO_FATAL_FAILURE(OpenRegistered(2005, &terminals, &console3));
  cLoadRequest four;
  four.conid = 4;
  ASSERT_TRUE(terminals[1]->Load(kPontar, four, &warm, kStallLoadMs));  // console 4 in memory

  ReadPontarAt(0);
  for (size_t t = 0; t < terminals.size(); ++t) Send(*terminals[t], four);
  std::vector<std::vector<uint8_t>> edits;
  ASSERT_NO_FATAL_FAILURE(SendEdits(*terminals[0], console3, 3, &edits));
  const bool applied = WhileStopped([&] { return Lines("recv train update whole") >= 3; });
  const std::string stopped = run->Log();
  ReadPontarAt(-1);
  RecordProperty("loads_served",
                 StallFigures(StallLineSeconds(stopped, "end send train to elist count 1 schedule conid 4")));
  RecordProperty("edits_reached", StallFigures(StallLineSeconds(stopped, "recv train update whole")));
  EXPECT_TRUE(applied) << "three edits applied while the link was stopped\n" << stopped;

  for (const auto& terminal : terminals) {
    SCOPED_TRACE("e" + std::to_string(terminal->GetEntity()));
    cStallTransfers got;
    std::vector<cTerminalMessage> early;  // edits applied before its load was served
    ASSERT_TRUE(ReadTrainTransfers(*terminal, 4, 1, &got, &early)) << run->Log();
    EXPECT_EQ(got.keys, (std::vector<uint32_t>{StartKey(4), EndKey(4, 128)})) << run->Log();
    EXPECT_EQ(got.trains, (std::vector<int>{128, 0}));
    EXPECT_EQ(EditsOf(*terminal, edits.size(), early), edits);
  }
}

// A SIGINT while the comm thread sits in a send that the stopped link
// does not take ends pontar cleanly, as at any other time: not when the
// send's 15 s have passed, nor by the main task giving the comm task up
// after its 5 s.
TEST_F(PontarStall, ASignalDuringAStalledSendEndsPontar) {
  // Buffers smaller than what the comm task writes at once: its write waits.
  Prepare(256, kTinyBuffer, kTinyBuffer);
  run->WriteConsole(4, 64, 64);
  StartControlled();
  cTerminalClient terminal;
  Open(terminal);
  ReadPontarAt(0);
  cLoadRequest load;
  load.conid = 4;
  Send(terminal, load);
  ASSERT_TRUE(WhileStopped([&] { return StallCommThreadSends(run->GetPontarPid()); })) << run->Log();
  EXPECT_EQ(run->InterruptPontar(5000), 0) << run->Log();
  EXPECT_EQ(run->Log().find("not end at shutdown"), std::string::npos) << run->Log();
}

}  // namespace
