// dispatch_term: a dispatcher terminal on the command line.
//
//   dispatch_term [options] load CONID [basic|prev] [trains|blocks|both] [BEGIN END]
//   dispatch_term [options] names CONID
//   dispatch_term [options] listen [--hex]
//
// Options: --comm MAINFILE (default ../config/comm/term.cfg, as run from
// example/config/), --as ENTITY (the terminal's entity; default the main
// file's ENTITY_ID), --to ENTITY (pontar's entity, default 1100), --timeout
// SECONDS (default 10; for listen: how long to listen, 0 for ever).
//
// load prints the trains as a table (train index, train number, type,
// first station and departure, last station and arrival, records), then
// the block count and the end messages' counts; names prints the schedule
// names. Both exit with 1 when no end message arrives in time, 255 when
// the terminal cannot log in or the call is wrong. listen prints every
// message it receives by class name (with --hex its bytes) until the time
// is up or SIGINT; it exits with 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/os_layer.h"
#include "message/basemsg.h"
#include "schedule/msg_schedule_request.h"
#include "schedule/msg_train_edit.h"
#include "tools/dispatch_term/terminal_client.h"

namespace {

constexpr int kBadCall = 255;
constexpr int kNoEnd = 1;

int Usage(const char* why) {
  std::fprintf(stderr, "dispatch_term: %s\n", why);
  std::fprintf(stderr,
               "usage: dispatch_term [--comm MAINFILE] [--as ENTITY] [--to ENTITY] [--timeout SECONDS]\n"
               "         load CONID [basic|prev] [trains|blocks|both] [BEGIN END]\n"
               "       | names CONID\n"
               "       | listen [--hex]\n");
  return kBadCall;
}

bool ReadNumber(const char* text, long low, long high, long* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

std::string EndCount(const cLoadAnswer::Transfer& transfer) {
  return transfer.ended ? std::to_string(transfer.end.getCount()) : "none";
}

void PrintTrains(const cLoadAnswer::Transfer& trains) {
  std::printf("%6s  %-10s %4s  %5s %8s  %5s %8s  %7s\n", "index", "train", "type", "from", "departs", "to",
              "arrives", "records");
  for (const cTerminalMessage& message : trains.items) {
    auto train = std::make_unique<MsgTrainData>();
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

int Load(cTerminalClient& client, int32_t server, const cLoadRequest& request, int timeoutMs) {
  cLoadAnswer answer;
  const bool ended = client.Load(server, request, &answer, timeoutMs);
  if (request.trains) PrintTrains(answer.trains);
  if (request.blocks) std::printf("blocks %zu\n", answer.blocks.items.size());
  if (request.trains) std::printf("trains end count %s\n", EndCount(answer.trains).c_str());
  if (request.blocks) std::printf("blocks end count %s\n", EndCount(answer.blocks).c_str());
  if (!ended) {
    std::fprintf(stderr, "dispatch_term: no end message within %d ms\n", timeoutMs);
    return kNoEnd;
  }
  return 0;
}

int Names(cTerminalClient& client, int32_t server, uint8_t conid, int timeoutMs) {
  cLoadAnswer::Transfer names;
  const bool ended = client.Names(server, conid, &names, timeoutMs);
  for (const cTerminalMessage& message : names.items) {
    MsgBasicScheduleSet set;
    Archive ar(Archive::load, uint32_t(message.bytes.size()), const_cast<uint8_t*>(message.bytes.data()));
    if (set.serializeWithHead(ar).isFailed()) continue;
    std::printf("conid %d schd_type %d %s\n", set.conid, set.schd_type, PrintableText(set.name).c_str());
  }
  std::printf("names end count %s\n", EndCount(names).c_str());
  if (!ended) {
    std::fprintf(stderr, "dispatch_term: no end message within %d ms\n", timeoutMs);
    return kNoEnd;
  }
  return 0;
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

}  // namespace

int main(int argc, char** argv) {
  std::string comm = "../config/comm/term.cfg";
  long entity = 0, server = 1100, seconds = 10;
  int i = 1;
  for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (std::strcmp(argv[i], "--comm") == 0 && next) {
      comm = next;
    } else if (std::strcmp(argv[i], "--as") == 0) {
      if (!ReadNumber(next, 1, 0x7FFFFFFF, &entity)) return Usage("--as needs an entity id");
    } else if (std::strcmp(argv[i], "--to") == 0) {
      if (!ReadNumber(next, 1, 0x7FFFFFFF, &server)) return Usage("--to needs an entity id");
    } else if (std::strcmp(argv[i], "--timeout") == 0) {
      if (!ReadNumber(next, 0, 86400, &seconds)) return Usage("--timeout needs seconds from 0 to 86400");
    } else {
      return Usage((std::string("unknown option ") + argv[i]).c_str());
    }
  }
  if (i >= argc) return Usage("a command is needed");
  const std::string command = argv[i++];
  std::vector<std::string> args(argv + i, argv + argc);

  cLoadRequest request;
  bool hex = false;
  long conid = 0;
  if (command == "load" || command == "names") {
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
  } else if (command == "listen") {
    for (const std::string& arg : args) {
      if (arg != "--hex") return Usage(("unexpected argument " + arg).c_str());
      hex = true;
    }
  } else {
    return Usage(("unknown command " + command).c_str());
  }

  cTerminalClient client;
  std::string error;
  if (!client.Open(comm, int32_t(entity), &error)) {
    std::fprintf(stderr, "dispatch_term: %s\n", error.c_str());
    return kBadCall;
  }
  const int timeoutMs = int(seconds * 1000);
  if (command == "load") return Load(client, int32_t(server), request, timeoutMs);
  if (command == "names") return Names(client, int32_t(server), uint8_t(conid), timeoutMs);
  return Listen(client, hex, timeoutMs);
}
