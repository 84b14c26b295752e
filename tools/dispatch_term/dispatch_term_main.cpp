// dispatch_term: a dispatcher terminal on the command line.
//
//   dispatch_term [options] load CONID [basic|prev] [trains|blocks|both] [BEGIN END]
//   dispatch_term [options] names CONID
//   dispatch_term [options] archive CONID [basic|prev|TYPE] [BEGIN END]
//   dispatch_term [options] station CONID STATION [basic|prev] [BEGIN END]
//   dispatch_term [options] schdload CONID [basic|prev|TYPE] [BEGIN END]
//   dispatch_term [options] convert CONID FLAG
//   dispatch_term [options] convert-new CONID FROM_TYPE TO_TYPE [FLAG]
//   dispatch_term [options] set CONID TYPE NAME [INT1 INT2 INT3 INT4]
//   dispatch_term [options] listen [--hex]
//   dispatch_term [options] watch CONID [basic|prev] [COUNT]
//   dispatch_term [options] EDIT CONID [basic|prev] FILE
//
// EDIT is one of add-train, update-train, delete-train, update-header,
// update-engines, update-records, add-block, update-block, delete-block;
// FILE describes it in the text source's lines (see edit_commands.h), "-"
// for the standard input, and the deletes take a bare index instead.
// BEGIN and END bound a window, each a time as HH:MM:SS or as seconds (of
// the day, as the schedule files hold them, or since 1970), -1 for none.
// schdload takes the schedule types pontar serves, 1 and 2, alone.
//
// Options: --comm MAINFILE (default ../config/comm/term.cfg, as run from
// example/config/), --as ENTITY (the terminal's entity; default the main
// file's ENTITY_ID), --to ENTITY (pontar's entity, default 1100), --timeout
// SECONDS (the whole command's time, the link included: default 10, for an
// edit 2; 0 for none, the link then waiting its 10 s; not 0 for an edit,
// which has no answer to wait for once applied), -h or --help (the usage
// on the standard output), --version (the name and version).
//
// Every command but listen first asks the communication server whether
// pontar's entity is connected: when it is not, the command ends at once
// with 5, nothing sent; when the server tells that the entity went while
// the command waits, the wait ends at once, as if its time had run out.
//
// load prints the trains as a table (train index, train number, type,
// first station and departure, last station and arrival, records), the
// blocks as one (block index, type, flag, start, end, elements, text),
// then the end messages' counts; names prints the schedule names. archive
// prints the trains streamed from the schedule files and the end's count;
// station prints per train its records at the station (position, station,
// arrival, departure); schdload asks with the plain load message and
// prints its trains and blocks. station and schdload are answered from
// memory: load the console first. convert, convert-new and set print the
// echo. listen prints every message it receives by class name (with --hex
// its bytes) until the time is up. watch loads the console's trains and
// blocks, which registers the terminal for the console's edits, then
// prints every message that arrives until COUNT of them or the time. An
// edit prints the echo of a refusal, the edit as pontar passed it back (a
// registered terminal) or "sent; pontar refused nothing within N ms".
// SIGINT and SIGTERM end any command at once, with 130 or 143 (an edit
// interrupted after it was sent says so: whether it was refused is
// unknown). The exit
// codes are those of exit_codes.h; each failure also prints one line on
// the standard error that says what it means, and a wrong call a second
// one that points at --help.
#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "framework/os/os_layer.h"
#include "framework/task/new_msg.h"
#include "framework/task/version_output.h"
#include "message/basemsg.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_schedule_request.h"
#include "message/schedule/msg_train_edit.h"
#include "tools/dispatch_term/command_words.h"
#include "tools/dispatch_term/edit_commands.h"
#include "tools/dispatch_term/exit_codes.h"
#include "tools/dispatch_term/terminal_client.h"

namespace {

constexpr char kUsage[] =
    "usage: dispatch_term [--comm MAINFILE] [--as ENTITY] [--to ENTITY] [--timeout SECONDS] COMMAND\n"
    "         load CONID [basic|prev] [trains|blocks|both] [BEGIN END]\n"
    "       | names CONID\n"
    "       | archive CONID [basic|prev|TYPE] [BEGIN END]\n"
    "       | station CONID STATION [basic|prev] [BEGIN END]   (load the console first)\n"
    "       | schdload CONID [basic|prev|1|2] [BEGIN END]      (load the console first)\n"
    "       | convert CONID FLAG                               (FLAG 0 or 1)\n"
    "       | convert-new CONID FROM_TYPE TO_TYPE [FLAG]       (FLAG 0)\n"
    "       | set CONID TYPE NAME [INT1 INT2 INT3 INT4]\n"
    "       | listen [--hex]\n"
    "       | watch CONID [basic|prev] [COUNT]\n"
    "       | add-train|update-train|delete-train|update-header|update-engines|update-records\n"
    "         |add-block|update-block|delete-block CONID [basic|prev] FILE|-   (deletes: or INDEX)\n"
    "       dispatch_term -h|--help|--version\n"
    "CONID 0 to 255; basic is schedule type 1, prev type 2. BEGIN END: a window, each a time as\n"
    "HH:MM:SS or seconds (of the day, or since 1970), -1 -1 for none.\n"
    "--timeout bounds the whole command, the link included: 10 s, 2 s for an edit; 0 for none\n"
    "(not for an edit, which has no answer once applied).\n"
    "exit codes: 0 done, 1 no answer in time, 2 refused by pontar, 3 pontar could not read the\n"
    "console's schedule files, 4 nothing of the console in pontar's memory (station, schdload),\n"
    "5 pontar's entity not connected to the communication server, 130 SIGINT, 143 SIGTERM,\n"
    "255 a wrong call, bad edit input, or no link or login.\n";

constexpr char kHelpLine[] = "Run 'dispatch_term --help' for the commands and their arguments.\n";

// A wrong call: its reason and where the usage is.
int Usage(const std::string& why) {
  std::fprintf(stderr, "dispatch_term: %s\n%s", why.c_str(), kHelpLine);
  return kExitBadCall;
}

// Any other failure that ends the command before it asks pontar.
int Tell(const std::string& why) {
  std::fprintf(stderr, "dispatch_term: %s\n", why.c_str());
  return kExitBadCall;
}

// A command that a signal ended: never told as done. An edit that went
// may have been refused, or not, meanwhile.
int Interrupted(int signal, bool editSent) {
  std::fflush(stdout);
  std::fprintf(stderr, "dispatch_term: interrupted by %s%s\n", OsSignalName(signal).c_str(),
               editSent ? " after the edit was sent: whether pontar refused it is unknown" : "");
  return kExitSignalBase + signal;
}

// The time of the whole command, from the start of the link on.
class cCommandTime {
 public:
  using Clock = std::chrono::steady_clock;
  // No bound: the waits that take a number are given 20 days.
  static constexpr int kNoBoundMs = 20 * 86400 * 1000;

  explicit cCommandTime(int totalMs) : m_totalMs(totalMs), m_start(Clock::now()) {}
  bool Bounded() const { return m_totalMs > 0; }
  int TotalMs() const { return m_totalMs; }
  // What the link may take: the whole command's time, as the link comes
  // first, or its own time when nothing bounds the command.
  int LinkMs() const { return Bounded() ? m_totalMs : cTerminalClient::kDefaultTimeoutMs; }
  // What is left, at least 1 ms so that a wait still looks once.
  int LeftMs() const {
    if (!Bounded()) return kNoBoundMs;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
    return int(std::max<int64_t>(1, m_totalMs - spent));
  }
  // For listen and watch, where 0 is no bound.
  int LeftOrNone() const { return Bounded() ? LeftMs() : 0; }
  int SpentMs() const {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count());
  }

 private:
  int m_totalMs;
  Clock::time_point m_start;
};

// What a request asked of which server and console, for the lines that
// tell a failure.
struct cAsked {
  int32_t server = 0;
  uint8_t conid = 0;
  uint8_t schdType = 1;
  uint16_t station = 0;
};

// Nothing, or not the end, came in time, or the communication server told
// that the server asked has gone, which ends the wait at once: whom the
// terminal waited for, and how long.
int NoEnd(const cTerminalClient& client, const cAsked& asked, const cCommandTime& time, bool anythingCame) {
  const int waited = client.FollowedGone() ? time.SpentMs() : time.TotalMs();
  if (anythingCame)
    std::fprintf(stderr, "dispatch_term: no end message from e%d within %d ms\n", asked.server, waited);
  else
    std::fprintf(stderr, "dispatch_term: no answer from e%d within %d ms: is pontar running and logged in?\n",
                 asked.server, waited);
  return kExitNoAnswer;
}

std::string EndCount(const cLoadAnswer::Transfer& transfer) {
  return transfer.ended ? std::to_string(transfer.end.getCount()) : "none";
}

// An end with the count 0xFFFF: the console's files could not be read.
bool FilesUnread(const cLoadAnswer::Transfer& transfer) {
  return transfer.ended && transfer.end.getCount() == MsgHugeDataCtrl::kMaxCount;
}

int TellFilesUnread(uint8_t conid) {
  std::fprintf(stderr, "dispatch_term: pontar could not read console %d's schedule files; see its log\n", conid);
  return kExitFilesUnread;
}

// Every transfer ended and none brought anything.
bool NothingCame(const std::vector<cLoadAnswer::Transfer>& transfers) {
  return std::all_of(transfers.begin(), transfers.end(), [](const cLoadAnswer::Transfer& transfer) {
    return transfer.ended && transfer.items.empty() && transfer.end.getCount() == 0;
  });
}

template <class Message>
bool DecodeInto(const cTerminalMessage& message, Message& msg) {
  Archive ar(Archive::load, uint32_t(message.bytes.size()), const_cast<uint8_t*>(message.bytes.data()));
  return !msg.serializeWithHead(ar).isFailed();
}

// Each message of the transfer decoded as Message, to row; one that does
// not decode is a line that says so.
template <class Message, class Row>
void EachDecoded(const cLoadAnswer::Transfer& transfer, const char* what, const Row& row) {
  for (const cTerminalMessage& message : transfer.items) {
    auto msg = NewMsg<Message>(nullptr);
    if (!msg) return;
    if (DecodeInto(message, *msg))
      row(*msg);
    else
      std::printf("%6s  (a %s message that does not decode, %zu bytes)\n", "?", what, message.bytes.size());
  }
}

void PrintTrains(const cLoadAnswer::Transfer& trains) {
  std::printf("%6s  %-10s %4s  %5s %8s  %5s %8s  %7s\n", "index", "train", "type", "from", "departs", "to", "arrives",
              "records");
  EachDecoded<MsgTrainData>(trains, "train", [](const MsgTrainData& train) {
    const int16_t records = train.record_count;
    if (records < 1) return;
    const MsgTrainRecord& first = train.records[0];
    const MsgTrainRecord& last = train.records[size_t(records - 1)];
    std::printf("%6d  %-10s %4d  %5d %8s  %5d %8s  %7d\n", train.stamp.index, PrintableText(train.info.train_id).c_str(),
                train.info.train_type, first.station, ClockText(first.depart_time).c_str(), last.station,
                ClockText(last.arrive_time).c_str(), records);
  });
}

// The blocks as a table, as the trains: index, type, flag, start, end, the
// elements joined by '/' ("-" for none) and the first text.
void PrintBlocks(const cLoadAnswer::Transfer& blocks) {
  std::printf("%6s  %4s  %4s  %8s  %8s  %-8s  %s\n", "block", "type", "flag", "starts", "ends", "elements", "text");
  EachDecoded<MsgSchdBlockData>(blocks, "block", [](const MsgSchdBlockData& block) {
    std::string elements;
    for (int i = 0; i < block.element_count; ++i) {
      if (i > 0) elements += '/';
      elements += std::to_string(block.elements[size_t(i)]);
    }
    char line[512];
    std::snprintf(line, sizeof line, "%6d  %4d  %4d  %8s  %8s  %-8s  %s", block.stamp.index, block.type, block.flag,
                  ClockText(block.start_time).c_str(), ClockText(block.end_time).c_str(),
                  elements.empty() ? "-" : elements.c_str(), PrintableText(block.text1).c_str());
    std::string text = line;
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
  });
}

// The transfer by the kind of its data.
void PrintTransfer(const cLoadAnswer::Transfer& transfer) {
  if (transfer.start.data_id == MsgTrainData::getTypeID()) PrintTrains(transfer);
  if (transfer.start.data_id == MsgSchdBlockData::getTypeID()) PrintBlocks(transfer);
}

int Load(cTerminalClient& client, const cLoadRequest& request, const cAsked& asked, const cCommandTime& time) {
  cLoadAnswer answer;
  const bool ended = client.Load(asked.server, request, &answer, time.LeftMs());
  if (client.Stopped()) return kExitNoAnswer;
  if (request.trains) PrintTrains(answer.trains);
  if (request.blocks) PrintBlocks(answer.blocks);
  if (request.trains) std::printf("trains end count %s\n", EndCount(answer.trains).c_str());
  if (request.blocks) std::printf("blocks end count %s\n", EndCount(answer.blocks).c_str());
  std::fflush(stdout);
  if (!ended)
    return NoEnd(client, asked, time, answer.trains.started || answer.blocks.started || !answer.others.empty());
  if (FilesUnread(answer.trains) || FilesUnread(answer.blocks)) return TellFilesUnread(request.conid);
  return kExitDone;
}

int Names(cTerminalClient& client, const cAsked& asked, const cCommandTime& time) {
  cLoadAnswer::Transfer names;
  const bool ended = client.Names(asked.server, asked.conid, &names, time.LeftMs());
  if (client.Stopped()) return kExitNoAnswer;
  for (const cTerminalMessage& message : names.items) {
    MsgBasicScheduleSet set;
    if (!DecodeInto(message, set)) continue;
    std::printf("conid %d schd_type %d %s\n", set.conid, set.schd_type, PrintableText(set.name).c_str());
  }
  std::printf("names end count %s\n", EndCount(names).c_str());
  return ended ? kExitDone : NoEnd(client, asked, time, names.started);
}

// What the transfers of a request come to: no end in time, files pontar
// could not read, nothing (for a request answered from memory, nothingHeld
// is the line that tells it), or done.
int Outcome(const cTerminalClient& client, const std::vector<cLoadAnswer::Transfer>& transfers, bool ended,
            const cAsked& asked, const std::string& nothingHeld, const cCommandTime& time) {
  std::fflush(stdout);
  if (!ended) return NoEnd(client, asked, time, !transfers.empty());
  if (std::any_of(transfers.begin(), transfers.end(), FilesUnread)) return TellFilesUnread(asked.conid);
  if (!nothingHeld.empty() && NothingCame(transfers)) {
    std::fprintf(stderr, "dispatch_term: %s\n", nothingHeld.c_str());
    return kExitNothingHeld;
  }
  return kExitDone;
}

// The transfers of a request, the trains and blocks as tables and each
// end's count. An archive stream comes from the files; the plain load
// (fromMemory) from what pontar holds.
int Transfers(cTerminalClient& client, BaseMsg& request, int ends, bool fromMemory, const cAsked& asked,
              const cCommandTime& time) {
  std::vector<cLoadAnswer::Transfer> transfers;
  const bool ended = client.Request(asked.server, request, ends, &transfers, time.LeftMs());
  if (client.Stopped()) return kExitNoAnswer;
  for (const cLoadAnswer::Transfer& transfer : transfers) {
    PrintTransfer(transfer);
    std::printf("data %d end count %s\n", transfer.start.data_id, EndCount(transfer).c_str());
  }
  std::string nothingHeld;
  if (fromMemory)
    nothingHeld = "pontar holds nothing of console " + std::to_string(asked.conid) + "'s schedule " +
                  std::to_string(asked.schdType) +
                  ": schdload is answered from its memory, so load the console first";
  return Outcome(client, transfers, ended, asked, nothingHeld, time);
}

// Per train its records at the station: position, station, arrival and
// departure.
int Stations(cTerminalClient& client, BaseMsg& request, const cAsked& asked, const cCommandTime& time) {
  std::vector<cLoadAnswer::Transfer> transfers;
  const bool ended = client.Request(asked.server, request, 1, &transfers, time.LeftMs());
  if (client.Stopped()) return kExitNoAnswer;
  for (const cLoadAnswer::Transfer& transfer : transfers) {
    EachDecoded<MsgTrainRecordData>(transfer, "record", [](const MsgTrainRecordData& data) {
      std::printf("t%d %s records %d\n", data.stamp.index, PrintableText(data.train_info.train_id).c_str(),
                  data.record_count);
      for (int i = 0; i < data.record_count; ++i) {
        const MsgTrainRecord& r = data.records[size_t(i)];
        std::printf("  %3d  %5d %8s %8s\n", data.record_index[size_t(i)], r.station, ClockText(r.arrive_time).c_str(),
                    ClockText(r.depart_time).c_str());
      }
    });
    std::printf("records end count %s\n", EndCount(transfer).c_str());
  }
  return Outcome(client, transfers, ended, asked,
                 "pontar holds no train of console " + std::to_string(asked.conid) + " at station " +
                     std::to_string(asked.station) +
                     ": station is answered from its memory, so load the console first (or no train of it "
                     "stops there)",
                 time);
}

// Sends the message and waits for the message of its id that comes back.
template <class Message>
int Echo(cTerminalClient& client, Message& msg, const cAsked& asked, const cCommandTime& time, Message* echo) {
  cTerminalMessage reply;
  const bool answered = client.Send(asked.server, msg) && client.NextOf(Message::getTypeID(), &reply, time.LeftMs());
  if (client.Stopped()) return kExitNoAnswer;
  if (!answered) return NoEnd(client, asked, time, false);
  if (!DecodeInto(reply, *echo)) {
    std::fprintf(stderr, "dispatch_term: an echo that does not decode, %zu bytes\n", reply.bytes.size());
    return kExitNoAnswer;
  }
  return kExitDone;
}

// An echo that says pontar did not do it.
int TellRefused(const char* what, const char* field, int32_t value) {
  std::fprintf(stderr, "dispatch_term: pontar refused the %s (%s %d); see its log\n", what, field, value);
  return kExitRefused;
}

int Listen(cTerminalClient& client, bool hex, int timeoutMs) {
  std::printf("listening as e%d\n", client.GetEntity());
  std::fflush(stdout);
  const auto started = std::chrono::steady_clock::now();
  auto left = [&] {
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    return timeoutMs - spent;
  };
  while (!client.Stopped() && (timeoutMs == 0 || left() > 0)) {
    cTerminalMessage message;
    if (!client.Next(&message, timeoutMs == 0 ? 100 : int(std::min<int64_t>(100, left())))) continue;
    const char* name = BaseMsgFactory::getClassName(message.id);
    std::printf("from e%d %s id %d len %zu", message.source, name ? name : "(unknown)", message.id,
                message.bytes.size());
    if (hex) {
      for (uint8_t b : message.bytes) std::printf(" %02X", b);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return kExitDone;
}

// The echo flags that say a conversion failed or was refused.
constexpr int32_t kConvertRefused = 3;
constexpr int32_t kConvertNewRefused = 2;
// The schedule types pontar serves: schdload of another is never answered.
constexpr uint8_t kBasic = 1;
constexpr uint8_t kPrevious = 2;

// One command as the words gave it, ready to run.
struct cCall {
  std::string command;
  cAsked asked;
  cLoadRequest load;
  bool hex = false;
  cEdit edit;
  cWatchRequest watch;
  std::unique_ptr<BaseMsg> message;  // archive, station, schdload, convert, convert-new, set
  int ends = 1;                      // of the message's transfers
};

// [basic|prev|TYPE] [BEGIN END]: a type is a number only where it cannot
// be a window's BEGIN, before an even count of words.
bool ReadTypeAndWindow(cCommandWords& words, uint8_t* schdType, int32_t* begin, int32_t* end) {
  int64_t type = *schdType;
  if (!words.SchdWord(schdType) && words.Left() % 2 == 1) {
    if (!words.OptionalNumber("a schedule type from 0 to 255", 0, 255, &type)) return false;
    *schdType = uint8_t(type);
  }
  return words.Window(begin, end) && words.Done();
}

// Messages come from the C heap, and a failed allocation gives none.
template <class Message>
bool Made(std::unique_ptr<Message> message, cCall* call, std::string* why) {
  if (!message) {
    *why = "no memory for the message";
    return false;
  }
  call->message = std::move(message);
  return true;
}

// The words of one of the commands that are no edit and no watch into the
// call: false with the reason, which names the word.
bool ReadCall(const std::string& command, const std::vector<std::string>& args, cCall* call, std::string* why) {
  cCommandWords words(command, args);
  auto wrong = [&] {
    *why = words.Why();
    return false;
  };
  call->command = command;
  if (command == "listen") {
    call->hex = words.Take("--hex");
    return words.Done() || wrong();
  }
  cAsked& asked = call->asked;
  if (!words.Conid(&asked.conid)) return wrong();
  int32_t begin = -1, end = -1;
  if (command == "names") return words.Done() || wrong();
  if (command == "load") {
    cLoadRequest& load = call->load;
    load.conid = asked.conid;
    words.SchdWord(&load.schdType);
    if (words.Take("blocks")) {
      load.trains = false;
      load.blocks = true;
    } else if (words.Take("both")) {
      load.blocks = true;
    } else {
      words.Take("trains");
    }
    if (!words.Window(&load.begin, &load.end) || !words.Done()) return wrong();
    asked.schdType = load.schdType;
    return true;
  }
  if (command == "archive" || command == "schdload") {
    if (!ReadTypeAndWindow(words, &asked.schdType, &begin, &end)) return wrong();
    if (command == "archive") return Made(MakeArchiveRequest(asked.conid, asked.schdType, begin, end), call, why);
    if (asked.schdType != kBasic && asked.schdType != kPrevious) {
      *why = "pontar answers schdload for the schedule types 1 (basic) and 2 (prev), not " +
             std::to_string(asked.schdType);
      return false;
    }
    auto load = std::make_unique<MsgSchdLoad>();
    if (load) {
      load->conid = asked.conid;
      load->schd_type = asked.schdType;
      load->begin_time = begin;
      load->end_time = end;
    }
    call->ends = 2;
    return Made(std::move(load), call, why);
  }
  if (command == "station") {
    int64_t station = 0;
    if (!words.Number("STATION", "a station id from 0 to 65535", 0, 65535, &station)) return wrong();
    words.SchdWord(&asked.schdType);
    if (!words.Window(&begin, &end) || !words.Done()) return wrong();
    asked.station = uint16_t(station);
    return Made(MakeStationRequest(asked.conid, asked.station, asked.schdType, begin, end), call, why);
  }
  const std::string type = "a schedule type from 0 to 255";
  const std::string flag = "a flag from -32768 to 32767";
  if (command == "convert") {
    int64_t value = 0;
    if (!words.Number("FLAG", flag, -32768, 32767, &value, "0 or 1") || !words.Done()) return wrong();
    auto convert = std::make_unique<MsgConvertBasicSchd>();
    if (convert) {
      convert->conid = asked.conid;
      convert->flag = int32_t(value);
    }
    return Made(std::move(convert), call, why);
  }
  if (command == "convert-new") {
    int64_t from = 0, to = 0, value = 0;
    if (!words.Number("FROM_TYPE", type, 0, 255, &from) || !words.Number("TO_TYPE", type, 0, 255, &to) ||
        !words.OptionalNumber(flag, -32768, 32767, &value) || !words.Done())
      return wrong();
    auto convert = std::make_unique<MsgConvertBasicSchdNew>();
    if (convert) {
      convert->conid = asked.conid;
      convert->from_schd_type = uint8_t(from);
      convert->to_schd_type = uint8_t(to);
      convert->flag = int32_t(value);
    }
    return Made(std::move(convert), call, why);
  }
  // set
  int64_t schdType = 0;
  std::string name;
  if (!words.Number("TYPE", type, 0, 255, &schdType) || !words.Word("NAME", &name)) return wrong();
  if (name.size() >= size_t(MsgBasicScheduleSet::kNameSize)) {
    *why = "NAME is longer than " + std::to_string(MsgBasicScheduleSet::kNameSize - 1) + " bytes";
    return false;
  }
  int64_t ints[4] = {};
  if (words.Left() != 0 && words.Left() != 4) {
    *why = "set takes INT1 INT2 INT3 INT4 or none of them, not " + std::to_string(words.Left()) + " numbers";
    return false;
  }
  const std::string number = "a number from " + std::to_string(INT32_MIN) + " to " + std::to_string(INT32_MAX);
  for (int64_t& value : ints)
    if (!words.OptionalNumber(number, INT32_MIN, INT32_MAX, &value)) return wrong();
  auto set = std::make_unique<MsgBasicScheduleSet>();
  if (set) {
    set->conid = asked.conid;
    set->schd_type = uint8_t(schdType);
    std::snprintf(set->name, sizeof set->name, "%s", name.c_str());
    set->int1 = int32_t(ints[0]);
    set->int2 = int32_t(ints[1]);
    set->int3 = int32_t(ints[2]);
    set->int4 = int32_t(ints[3]);
  }
  return Made(std::move(set), call, why);
}

bool IsMessageCommand(const std::string& command) {
  for (const char* known : {"load", "names", "archive", "station", "schdload", "convert", "convert-new", "set", "listen"})
    if (command == known) return true;
  return false;
}

int RunMessage(cTerminalClient& client, cCall& call, const cCommandTime& time) {
  const std::string& command = call.command;
  const cAsked& asked = call.asked;
  BaseMsg& message = *call.message;
  if (command == "archive" || command == "schdload")
    return Transfers(client, message, call.ends, command == "schdload", asked, time);
  if (command == "station") return Stations(client, message, asked, time);
  if (command == "convert") {
    MsgConvertBasicSchd echo;
    const int rs = Echo(client, static_cast<MsgConvertBasicSchd&>(message), asked, time, &echo);
    if (rs != kExitDone) return rs;
    std::printf("convert echo conid %d flag %d reserved %d\n", echo.conid, echo.flag, echo.reserved);
    std::fflush(stdout);
    return echo.flag == kConvertRefused ? TellRefused("conversion", "flag", echo.flag) : kExitDone;
  }
  if (command == "convert-new") {
    MsgConvertBasicSchdNew echo;
    const int rs = Echo(client, static_cast<MsgConvertBasicSchdNew&>(message), asked, time, &echo);
    if (rs != kExitDone) return rs;
    std::printf("convert-new echo conid %d from %d to %d flag %d\n", echo.conid, echo.from_schd_type,
                echo.to_schd_type, echo.flag);
    std::fflush(stdout);
    return echo.flag == kConvertNewRefused ? TellRefused("conversion", "flag", echo.flag) : kExitDone;
  }
  MsgBasicScheduleSet echo;
  const int rs = Echo(client, static_cast<MsgBasicScheduleSet&>(message), asked, time, &echo);
  if (rs != kExitDone) return rs;
  std::printf("set echo conid %d schd_type %d result %d ints %d %d %d %d name %s\n", echo.conid, echo.schd_type,
              echo.result, echo.int1, echo.int2, echo.int3, echo.int4, PrintableText(echo.name).c_str());
  std::fflush(stdout);
  return echo.result == -1 ? TellRefused("setting", "result", echo.result) : kExitDone;
}

// Whether the communication server holds the server asked: kExitDone when
// it does, from when on the client follows it; else what ends the command.
int AskForServer(cTerminalClient& client, int32_t server, const cCommandTime& time) {
  switch (client.Follow(server, time.LeftMs())) {
    case cTerminalClient::cPeer::kConnected:
      return kExitDone;
    case cTerminalClient::cPeer::kNotConnected:
      std::fprintf(stderr, "dispatch_term: e%d is not connected to the communication server\n", server);
      return kExitNotConnected;
    case cTerminalClient::cPeer::kUnknown:
      break;
  }
  if (!client.Stopped())
    std::fprintf(stderr, "dispatch_term: the communication server told nothing of e%d within %d ms\n", server,
                 time.TotalMs());
  return kExitNoAnswer;
}

// The command on an open link. Every command but listen asks pontar, and
// first the communication server whether pontar is there.
int Run(cTerminalClient& client, cCall& call, const cCommandTime& time) {
  auto print = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  if (call.command == "listen") return Listen(client, call.hex, time.LeftOrNone());
  const int32_t server = call.asked.server;
  if (const int code = AskForServer(client, server, time); code != kExitDone) return code;
  if (call.edit.message) {
    const int code = RunEdit(client, server, call.edit, time.LeftMs(), print, time.TotalMs());
    if (code == kExitNoAnswer && call.edit.sent && client.FollowedGone() && !client.Stopped())
      std::fprintf(stderr,
                   "dispatch_term: e%d left the communication server %d ms after the edit was sent: whether "
                   "pontar refused it is unknown\n",
                   server, time.SpentMs());
    return code;
  }
  if (call.command == "watch") {
    call.watch.timeoutMs = time.LeftOrNone();
    return Watch(client, server, call.watch, print);
  }
  if (call.command == "load") return Load(client, call.load, call.asked, time);
  if (call.command == "names") return Names(client, call.asked, time);
  return RunMessage(client, call, time);
}

}  // namespace

int main(int argc, char** argv) {
  std::string comm = "../config/comm/term.cfg";
  bool commGiven = false;
  int64_t entity = 0, server = 1100, seconds = -1;  // -1: the command's own time
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i += 2) {
    const std::string option = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (option == "-h" || option == "--help") {
      std::fputs(kUsage, stdout);
      return kExitDone;
    }
    if (option == "--version") {
      std::printf("dispatch_term %s\n", kProgramVersion);
      return kExitDone;
    }
    if (option == "--comm") {
      if (next == nullptr || *next == '\0') return Usage("--comm needs a file");
      comm = next;
      commGiven = true;
    } else if (option == "--as") {
      if (!ReadWholeNumber(next, 1, INT32_MAX, &entity)) return Usage("--as needs an entity id");
    } else if (option == "--to") {
      if (!ReadWholeNumber(next, 1, INT32_MAX, &server)) return Usage("--to needs an entity id");
    } else if (option == "--timeout") {
      if (!ReadWholeNumber(next, 0, 86400, &seconds)) return Usage("--timeout needs seconds from 0 to 86400");
    } else {
      return Usage("unknown option " + option);
    }
  }
  if (i >= argc) return Usage("a command is needed");
  const std::string command = argv[i++];
  const std::vector<std::string> args(argv + i, argv + argc);

  cCall call;
  std::string why;
  EditKind editKind = EditKind::kAddTrain;
  if (EditKindOf(command, &editKind)) {
    // An applied edit has no answer of its own: nothing would end the wait.
    if (seconds == 0)
      return Usage("--timeout 0 waits for an answer, and an applied edit has none: give an edit seconds to wait "
                   "for a refusal (2 without --timeout)");
    // Bad input is told in its one line: the file, the line and the reason.
    bool wrongCall = false;
    if (!ParseEditCommand(editKind, args, &call.edit, &why, &wrongCall)) return wrongCall ? Usage(why) : Tell(why);
  } else if (command == "watch") {
    call.command = command;
    if (!ParseWatchCommand(args, &call.watch, &why)) return Usage(why);
  } else if (!IsMessageCommand(command)) {
    return Usage("unknown command " + command);
  } else if (!ReadCall(command, args, &call, &why)) {
    return Usage(why);
  }
  call.asked.server = int32_t(server);

  std::error_code error;
  const std::string named = commGiven ? "--comm names " + comm : comm;
  if (std::filesystem::is_directory(comm, error)) return Tell(named + ", a folder, not a main file");
  if (!std::filesystem::is_regular_file(comm, error))
    return Tell(!commGiven ? comm + " does not exist: run dispatch_term in the example's config/ folder, or name the main "
                             "file with --comm"
                    : named + ", which does not exist");
  if (OsSetQuietSignals() != 0) return Tell("cannot install the signal handlers");

  // An edit needs only the time pontar takes to refuse it.
  const int defaultMs = call.edit.message ? kEditWaitMs : cTerminalClient::kDefaultTimeoutMs;
  const cCommandTime time(seconds < 0 ? defaultMs : int(seconds * 1000));
  cTerminalClient client;
  client.SetStop([] { return OsIsShutdown() != 0; });
  std::string linkError;
  int code = kExitBadCall;
  if (client.Open(comm, int32_t(entity), &linkError, time.LinkMs())) code = Run(client, call, time);
  if (const int signal = OsShutdownSignal(); signal != 0) return Interrupted(signal, call.edit.sent);
  if (!linkError.empty()) return Tell(linkError);
  return code;
}
