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
//
// Options: --comm MAINFILE (default ../config/comm/term.cfg, as run from
// example/config/), --as ENTITY (the terminal's entity; default the main
// file's ENTITY_ID), --to ENTITY (pontar's entity, default 1100), --timeout
// SECONDS (the whole command's time, the link included: default 10, for an
// edit 2; 0 for none, the link then waiting its 10 s), -h or --help (the
// usage on the standard output).
//
// load prints the trains as a table (train index, train number, type,
// first station and departure, last station and arrival, records), then
// the block count and the end messages' counts; names prints the schedule
// names. archive prints the trains streamed from the schedule files and
// the end's count; station prints per train its records at the station
// (position, station, arrival, departure); schdload asks with the plain
// load message and prints its trains and blocks. station and schdload are
// answered from memory: load the console first. convert, convert-new and
// set print the echo. listen prints every message it receives by class
// name (with --hex its bytes) until the time is up or SIGINT. watch loads
// the console's trains and blocks, which registers the terminal for the
// console's edits, then prints every message that arrives until COUNT of
// them, the time or SIGINT. An edit prints the echo of a refusal, the edit
// as pontar passed it back (a registered terminal) or "no echo" when
// nothing came in time. The exit codes are those of exit_codes.h; each
// failure also prints one line on the standard error that says what it
// means.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/new_msg.h"
#include "framework/os_layer.h"
#include "message/basemsg.h"
#include "schedule/msg_block.h"
#include "schedule/msg_schedule_control.h"
#include "schedule/msg_schedule_request.h"
#include "schedule/msg_train_edit.h"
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
    "       | schdload CONID [basic|prev|TYPE] [BEGIN END]     (load the console first)\n"
    "       | convert CONID FLAG\n"
    "       | convert-new CONID FROM_TYPE TO_TYPE [FLAG]\n"
    "       | set CONID TYPE NAME [INT1 INT2 INT3 INT4]\n"
    "       | listen [--hex]\n"
    "       | watch CONID [basic|prev] [COUNT]\n"
    "       | add-train|update-train|delete-train|update-header|update-engines|update-records\n"
    "         |add-block|update-block|delete-block CONID [basic|prev] FILE|-   (deletes: or INDEX)\n"
    "       dispatch_term -h|--help\n"
    "--timeout bounds the whole command, the link included: 10 s, 2 s for an edit; 0 for none.\n"
    "exit codes: 0 done, 1 no answer in time, 2 refused by pontar, 3 pontar could not read the\n"
    "console's schedule files, 4 nothing of the console in pontar's memory (station, schdload),\n"
    "255 a wrong call, bad edit input, or no link or login.\n";

int Usage(const char* why) {
  std::fprintf(stderr, "dispatch_term: %s\n%s", why, kUsage);
  return kExitBadCall;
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
  // What the link may take: what is left, or its own time when nothing
  // bounds the command.
  int LinkMs() const { return Bounded() ? LeftMs() : cTerminalClient::kDefaultTimeoutMs; }
  // What is left, at least 1 ms so that a wait still looks once.
  int LeftMs() const {
    if (!Bounded()) return kNoBoundMs;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
    return int(std::max<int64_t>(1, m_totalMs - spent));
  }
  // For listen and watch, where 0 is no bound.
  int LeftOrNone() const { return Bounded() ? LeftMs() : 0; }

 private:
  int m_totalMs;
  Clock::time_point m_start;
};

bool ReadNumber(const char* text, long low, long high, long* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

int NoEnd(const cCommandTime& time, const char* what = "end message") {
  std::fprintf(stderr, "dispatch_term: no %s within %d ms\n", what, time.TotalMs());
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

void PrintTrains(const cLoadAnswer::Transfer& trains) {
  std::printf("%6s  %-10s %4s  %5s %8s  %5s %8s  %7s\n", "index", "train", "type", "from", "departs", "to", "arrives",
              "records");
  for (const cTerminalMessage& message : trains.items) {
    auto train = NewMsg<MsgTrainData>(nullptr);
    if (!train) return;
    Archive ar(Archive::load, uint32_t(message.bytes.size()), const_cast<uint8_t*>(message.bytes.data()));
    if (train->serializeWithHead(ar).isFailed()) {
      std::printf("%6s  (a train message that does not decode, %zu bytes)\n", "?", message.bytes.size());
      continue;
    }
    const int16_t records = train->record_count;
    if (records < 1) continue;
    const MsgTrainRecord& first = train->records[0];
    const MsgTrainRecord& last = train->records[size_t(records - 1)];
    std::printf("%6d  %-10s %4d  %5d %8s  %5d %8s  %7d\n", train->stamp.index,
                PrintableText(train->info.train_id).c_str(), train->info.train_type, first.station,
                ClockText(first.depart_time).c_str(), last.station, ClockText(last.arrive_time).c_str(), records);
  }
}

int Load(cTerminalClient& client, int32_t server, const cLoadRequest& request, const cCommandTime& time) {
  cLoadAnswer answer;
  const bool ended = client.Load(server, request, &answer, time.LeftMs());
  if (request.trains) PrintTrains(answer.trains);
  if (request.blocks) std::printf("blocks %zu\n", answer.blocks.items.size());
  if (request.trains) std::printf("trains end count %s\n", EndCount(answer.trains).c_str());
  if (request.blocks) std::printf("blocks end count %s\n", EndCount(answer.blocks).c_str());
  std::fflush(stdout);
  if (!ended) return NoEnd(time);
  if (FilesUnread(answer.trains) || FilesUnread(answer.blocks)) return TellFilesUnread(request.conid);
  return kExitDone;
}

int Names(cTerminalClient& client, int32_t server, uint8_t conid, const cCommandTime& time) {
  cLoadAnswer::Transfer names;
  const bool ended = client.Names(server, conid, &names, time.LeftMs());
  for (const cTerminalMessage& message : names.items) {
    MsgBasicScheduleSet set;
    Archive ar(Archive::load, uint32_t(message.bytes.size()), const_cast<uint8_t*>(message.bytes.data()));
    if (set.serializeWithHead(ar).isFailed()) continue;
    std::printf("conid %d schd_type %d %s\n", set.conid, set.schd_type, PrintableText(set.name).c_str());
  }
  std::printf("names end count %s\n", EndCount(names).c_str());
  return ended ? kExitDone : NoEnd(time);
}

template <class Message>
bool DecodeInto(const cTerminalMessage& message, Message& msg) {
  Archive ar(Archive::load, uint32_t(message.bytes.size()), const_cast<uint8_t*>(message.bytes.data()));
  return !msg.serializeWithHead(ar).isFailed();
}

// What a request asked of which console, for the lines that tell a
// failure.
struct cAsked {
  uint8_t conid = 0;
  uint8_t schdType = 1;
  uint16_t station = 0;
};

// What the transfers of a request come to: no end in time, files pontar
// could not read, nothing (for a request answered from memory, nothingHeld
// is the line that tells it), or done.
int Outcome(const std::vector<cLoadAnswer::Transfer>& transfers, bool ended, const cAsked& asked,
            const std::string& nothingHeld, const cCommandTime& time) {
  std::fflush(stdout);
  if (!ended) return NoEnd(time);
  if (std::any_of(transfers.begin(), transfers.end(), FilesUnread)) return TellFilesUnread(asked.conid);
  if (!nothingHeld.empty() && NothingCame(transfers)) {
    std::fprintf(stderr, "dispatch_term: %s\n", nothingHeld.c_str());
    return kExitNothingHeld;
  }
  return kExitDone;
}

// The transfers of a request, the trains as a table and each end's count.
// An archive stream comes from the files; the plain load (fromMemory) from
// what pontar holds.
int Transfers(cTerminalClient& client, int32_t server, BaseMsg& request, int ends, bool fromMemory,
              const cAsked& asked, const cCommandTime& time) {
  std::vector<cLoadAnswer::Transfer> transfers;
  const bool ended = client.Request(server, request, ends, &transfers, time.LeftMs());
  for (const cLoadAnswer::Transfer& transfer : transfers) {
    if (transfer.start.data_id == MsgTrainData::getTypeID()) PrintTrains(transfer);
    if (transfer.start.data_id == MsgSchdBlockData::getTypeID()) std::printf("blocks %zu\n", transfer.items.size());
    std::printf("data %d end count %s\n", transfer.start.data_id, EndCount(transfer).c_str());
  }
  std::string nothingHeld;
  if (fromMemory)
    nothingHeld = "pontar holds nothing of console " + std::to_string(asked.conid) + "'s schedule " +
                  std::to_string(asked.schdType) +
                  ": schdload is answered from its memory, so load the console first";
  return Outcome(transfers, ended, asked, nothingHeld, time);
}

// Per train its records at the station: position, station, arrival and
// departure.
int Stations(cTerminalClient& client, int32_t server, BaseMsg& request, const cAsked& asked,
             const cCommandTime& time) {
  std::vector<cLoadAnswer::Transfer> transfers;
  const bool ended = client.Request(server, request, 1, &transfers, time.LeftMs());
  for (const cLoadAnswer::Transfer& transfer : transfers) {
    for (const cTerminalMessage& message : transfer.items) {
      auto data = NewMsg<MsgTrainRecordData>(nullptr);
      if (!data) return kExitBadCall;
      if (!DecodeInto(message, *data)) {
        std::printf("(a record message that does not decode, %zu bytes)\n", message.bytes.size());
        continue;
      }
      std::printf("t%d %s records %d\n", data->stamp.index, PrintableText(data->train_info.train_id).c_str(),
                  data->record_count);
      for (int i = 0; i < data->record_count; ++i) {
        const MsgTrainRecord& r = data->records[size_t(i)];
        std::printf("  %3d  %5d %8s %8s\n", data->record_index[size_t(i)], r.station, ClockText(r.arrive_time).c_str(),
                    ClockText(r.depart_time).c_str());
      }
    }
    std::printf("records end count %s\n", EndCount(transfer).c_str());
  }
  return Outcome(transfers, ended, asked,
                 "pontar holds no train of console " + std::to_string(asked.conid) + " at station " +
                     std::to_string(asked.station) +
                     ": station is answered from its memory, so load the console first (or no train of it "
                     "stops there)",
                 time);
}

// Sends the message and waits for the message of its id that comes back.
template <class Message>
int Echo(cTerminalClient& client, int32_t server, Message& msg, const cCommandTime& time, Message* echo) {
  cTerminalMessage reply;
  if (!client.Send(server, msg) || !client.NextOf(Message::getTypeID(), &reply, time.LeftMs()))
    return NoEnd(time, "echo");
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
  if (OsSetSignals(nullptr) != 0) return Usage("cannot install the signal handlers");
  std::printf("listening as e%d\n", client.GetEntity());
  std::fflush(stdout);
  long waited = 0;
  while (OsIsShutdown() == 0 && (timeoutMs == 0 || waited < timeoutMs)) {
    cTerminalMessage message;
    if (!client.Next(&message, 100)) {
      waited += 100;
      continue;
    }
    const char* name = BaseMsgFactory::getClassName(message.id);
    std::printf("from e%d %s id %d len %zu", message.source, name ? name : "(unknown)", message.id,
                message.bytes.size());
    if (hex) {
      for (uint8_t b : message.bytes) std::printf(" %02X", b);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  return 0;
}

// "basic" 1, "prev" 2, or a schedule type as a number.
bool ReadSchdType(const std::string& text, uint8_t* out) {
  long value = 0;
  if (text == "basic" || text == "prev") {
    *out = text == "basic" ? 1 : 2;
    return true;
  }
  if (!ReadNumber(text.c_str(), 0, 255, &value)) return false;
  *out = uint8_t(value);
  return true;
}

bool ReadWindow(const std::vector<std::string>& args, size_t at, int32_t* begin, int32_t* end) {
  *begin = *end = -1;
  if (at == args.size()) return true;
  long b = 0, e = 0;
  if (at + 2 != args.size() || !ReadNumber(args[at].c_str(), -1, 0x7FFFFFFF, &b) ||
      !ReadNumber(args[at + 1].c_str(), -1, 0x7FFFFFFF, &e))
    return false;
  *begin = int32_t(b);
  *end = int32_t(e);
  return true;
}

// Messages come from the C heap, and a failed allocation gives none.
std::unique_ptr<BaseMsg> NoMemory(std::string* why) {
  *why = "no memory for the message";
  return nullptr;
}

// The request of one of the message commands, or null with the reason.
std::unique_ptr<BaseMsg> BuildMessage(const std::string& command, const std::vector<std::string>& args, int* ends,
                                      cAsked* asked, std::string* why) {
  auto number = [&](size_t at, long low, long high, long* out) {
    return at < args.size() && ReadNumber(args[at].c_str(), low, high, out);
  };
  long conid = 0;
  if (!number(0, 0, 255, &conid)) {
    *why = "a console id from 0 to 255";
    return nullptr;
  }
  int32_t begin = -1, end = -1;
  if (command == "archive" || command == "schdload") {
    uint8_t schdType = 1;
    size_t at = 1;
    if (at < args.size() && ReadSchdType(args[at], &schdType)) ++at;
    if (!ReadWindow(args, at, &begin, &end)) {
      *why = "a window is two times in seconds, -1 for none";
      return nullptr;
    }
    *asked = {uint8_t(conid), schdType, 0};
    if (command == "archive") {
      auto archive = MakeArchiveRequest(uint8_t(conid), schdType, begin, end);
      if (!archive) return NoMemory(why);
      return archive;
    }
    auto load = std::make_unique<MsgSchdLoad>();
    if (!load) return NoMemory(why);
    load->conid = uint8_t(conid);
    load->schd_type = schdType;
    load->begin_time = begin;
    load->end_time = end;
    *ends = 2;
    return load;
  }
  if (command == "station") {
    long station = 0;
    uint8_t schdType = 1;
    size_t at = 2;
    if (!number(1, 0, 65535, &station)) {
      *why = "a station id from 0 to 65535";
      return nullptr;
    }
    if (at < args.size() && (args[at] == "basic" || args[at] == "prev")) ReadSchdType(args[at++], &schdType);
    if (!ReadWindow(args, at, &begin, &end)) {
      *why = "a window is two times in seconds, -1 for none";
      return nullptr;
    }
    *asked = {uint8_t(conid), schdType, uint16_t(station)};
    auto stations = MakeStationRequest(uint8_t(conid), uint16_t(station), schdType, begin, end);
    if (!stations) return NoMemory(why);
    return stations;
  }
  if (command == "convert") {
    long flag = 0;
    if (args.size() != 2 || !number(1, -32768, 32767, &flag)) {
      *why = "convert needs a console id and a flag";
      return nullptr;
    }
    auto convert = std::make_unique<MsgConvertBasicSchd>();
    if (!convert) return NoMemory(why);
    convert->conid = uint8_t(conid);
    convert->flag = int32_t(flag);
    return convert;
  }
  if (command == "convert-new") {
    long from = 0, to = 0, flag = 0;
    if ((args.size() != 3 && args.size() != 4) || !number(1, 0, 255, &from) || !number(2, 0, 255, &to) ||
        (args.size() == 4 && !number(3, -32768, 32767, &flag))) {
      *why = "convert-new needs a console id, two schedule types and perhaps a flag";
      return nullptr;
    }
    auto convert = std::make_unique<MsgConvertBasicSchdNew>();
    if (!convert) return NoMemory(why);
    convert->conid = uint8_t(conid);
    convert->from_schd_type = uint8_t(from);
    convert->to_schd_type = uint8_t(to);
    convert->flag = int32_t(flag);
    return convert;
  }
  // set
  long schdType = 0;
  long ints[4] = {};
  bool ok = (args.size() == 3 || args.size() == 7) && number(1, 0, 255, &schdType);
  for (size_t i = 3; ok && i < args.size(); ++i) ok = number(i, INT32_MIN, INT32_MAX, &ints[i - 3]);
  if (!ok || args[2].size() >= size_t(MsgBasicScheduleSet::kNameSize)) {
    *why = "set needs a console id, a schedule type, a name of at most 255 bytes and perhaps four numbers";
    return nullptr;
  }
  auto set = std::make_unique<MsgBasicScheduleSet>();
  if (!set) return NoMemory(why);
  set->conid = uint8_t(conid);
  set->schd_type = uint8_t(schdType);
  std::snprintf(set->name, sizeof set->name, "%s", args[2].c_str());
  set->int1 = int32_t(ints[0]);
  set->int2 = int32_t(ints[1]);
  set->int3 = int32_t(ints[2]);
  set->int4 = int32_t(ints[3]);
  return set;
}

// The echo flags that say a conversion failed or was refused.
constexpr int32_t kConvertRefused = 3;
constexpr int32_t kConvertNewRefused = 2;

int RunMessage(cTerminalClient& client, int32_t server, const std::string& command, BaseMsg& message, int ends,
               const cAsked& asked, const cCommandTime& time) {
  if (command == "archive" || command == "schdload")
    return Transfers(client, server, message, ends, command == "schdload", asked, time);
  if (command == "station") return Stations(client, server, message, asked, time);
  if (command == "convert") {
    MsgConvertBasicSchd echo;
    const int rs = Echo(client, server, static_cast<MsgConvertBasicSchd&>(message), time, &echo);
    if (rs != kExitDone) return rs;
    std::printf("convert echo conid %d flag %d reserved %d\n", echo.conid, echo.flag, echo.reserved);
    std::fflush(stdout);
    return echo.flag == kConvertRefused ? TellRefused("conversion", "flag", echo.flag) : kExitDone;
  }
  if (command == "convert-new") {
    MsgConvertBasicSchdNew echo;
    const int rs = Echo(client, server, static_cast<MsgConvertBasicSchdNew&>(message), time, &echo);
    if (rs != kExitDone) return rs;
    std::printf("convert-new echo conid %d from %d to %d flag %d\n", echo.conid, echo.from_schd_type,
                echo.to_schd_type, echo.flag);
    std::fflush(stdout);
    return echo.flag == kConvertNewRefused ? TellRefused("conversion", "flag", echo.flag) : kExitDone;
  }
  MsgBasicScheduleSet echo;
  const int rs = Echo(client, server, static_cast<MsgBasicScheduleSet&>(message), time, &echo);
  if (rs != kExitDone) return rs;
  std::printf("set echo conid %d schd_type %d result %d ints %d %d %d %d name %s\n", echo.conid, echo.schd_type,
              echo.result, echo.int1, echo.int2, echo.int3, echo.int4, PrintableText(echo.name).c_str());
  std::fflush(stdout);
  return echo.result == -1 ? TellRefused("setting", "result", echo.result) : kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  std::string comm = "../config/comm/term.cfg";
  long entity = 0, server = 1100, seconds = -1;  // -1: the command's own time
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i += 2) {
    const std::string option = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (option == "-h" || option == "--help") {
      std::fputs(kUsage, stdout);
      return kExitDone;
    }
    if (option == "--comm") {
      if (next == nullptr || *next == '\0') return Usage("--comm needs a file");
      comm = next;
    } else if (option == "--as") {
      if (!ReadNumber(next, 1, 0x7FFFFFFF, &entity)) return Usage("--as needs an entity id");
    } else if (option == "--to") {
      if (!ReadNumber(next, 1, 0x7FFFFFFF, &server)) return Usage("--to needs an entity id");
    } else if (option == "--timeout") {
      if (!ReadNumber(next, 0, 86400, &seconds)) return Usage("--timeout needs seconds from 0 to 86400");
    } else {
      return Usage(("unknown option " + option).c_str());
    }
  }
  if (i >= argc) return Usage("a command is needed");
  const std::string command = argv[i++];
  std::vector<std::string> args(argv + i, argv + argc);

  cLoadRequest request;
  bool hex = false;
  long conid = 0;
  EditKind editKind = EditKind::kAddTrain;
  cEdit edit;
  cWatchRequest watch;
  std::string why;
  if (EditKindOf(command, &editKind)) {
    // Bad input is told in its one line: the file, the line and the reason.
    if (!ParseEditCommand(editKind, args, &edit, &why)) {
      std::fprintf(stderr, "dispatch_term: %s\n", why.c_str());
      return kExitBadCall;
    }
  } else if (command == "watch") {
    if (!ParseWatchCommand(args, &watch, &why)) return Usage(why.c_str());
  } else if (command == "load" || command == "names") {
    if (args.empty() || !ReadNumber(args[0].c_str(), 0, 255, &conid)) return Usage("a console id from 0 to 255");
    request.conid = uint8_t(conid);
    size_t next = 1;
    if (command == "load") {
      if (next < args.size() && (args[next] == "basic" || args[next] == "prev")) {
        request.schdType = args[next++] == "basic" ? 1 : 2;
      }
      if (next < args.size() && (args[next] == "trains" || args[next] == "blocks" || args[next] == "both")) {
        request.trains = args[next] != "blocks";
        request.blocks = args[next++] != "trains";
      }
      if (next + 2 == args.size()) {
        long begin = 0, end = 0;
        if (!ReadNumber(args[next].c_str(), -1, 0x7FFFFFFF, &begin) ||
            !ReadNumber(args[next + 1].c_str(), -1, 0x7FFFFFFF, &end))
          return Usage("a window is two times in seconds, -1 for none");
        request.begin = int32_t(begin);
        request.end = int32_t(end);
        next += 2;
      }
    }
    if (next != args.size()) return Usage(("unexpected argument " + args[next]).c_str());
  } else if (command == "archive" || command == "station" || command == "schdload" || command == "convert" ||
             command == "convert-new" || command == "set") {
    // Parsed below, where the message is built.
  } else if (command == "listen") {
    for (const std::string& arg : args) {
      if (arg != "--hex") return Usage(("unexpected argument " + arg).c_str());
      hex = true;
    }
  } else {
    return Usage(("unknown command " + command).c_str());
  }

  std::unique_ptr<BaseMsg> message;
  int ends = 1;
  cAsked asked;
  if (command != "load" && command != "names" && command != "listen" && command != "watch" && !edit.message) {
    message = BuildMessage(command, args, &ends, &asked, &why);
    if (!message) return Usage(why.c_str());
  }

  // An edit needs only the time pontar takes to refuse it.
  const int defaultMs = edit.message ? kEditWaitMs : cTerminalClient::kDefaultTimeoutMs;
  const cCommandTime time(seconds < 0 ? defaultMs : int(seconds * 1000));
  cTerminalClient client;
  std::string error;
  if (!client.Open(comm, int32_t(entity), &error, time.LinkMs())) {
    std::fprintf(stderr, "dispatch_term: %s\n", error.c_str());
    return kExitBadCall;
  }
  if (command == "load") return Load(client, int32_t(server), request, time);
  if (command == "names") return Names(client, int32_t(server), uint8_t(conid), time);
  if (command == "listen") return Listen(client, hex, time.LeftOrNone());
  auto print = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  };
  if (edit.message) return RunEdit(client, int32_t(server), edit, time.LeftMs(), print, time.TotalMs());
  if (command == "watch") {
    if (OsSetSignals(nullptr) != 0) return Usage("cannot install the signal handlers");
    watch.timeoutMs = time.LeftOrNone();
    return Watch(client, int32_t(server), watch, print, [] { return OsIsShutdown() != 0; });
  }
  return RunMessage(client, int32_t(server), command, *message, ends, asked, time);
}
