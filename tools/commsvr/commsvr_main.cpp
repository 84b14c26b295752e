// commsvr: the stand-in communication server as a process.
//
//   commsvr MAINFILE LINK [--port N] [--login-result N] [--no-login-reply]
//           [--report-closed] [--any-entity] [--control FILE] [-q]
//
// It starts its comm system from MAINFILE (ENTITY_ID is its own entity),
// opens the [SERVER] link LINK, and prints "commsvr listening on port P as
// eE" on the standard output once it listens; then one line per event on
// the standard error (with -q only the refused logins). --port overrides
// the service's port (0: any free port). It refuses the login of an entity
// that its entity file does not hold, unless --any-entity, and of one that
// another link holds. --control names a file of read rates (see
// tools/commsvr/link_throttle.h) that is read again whenever its text
// changes: each entity whose rate changed is told on the standard output,
// "throttle eENTITY RATE", once the rate holds; a line "ENTITY break MS"
// closes the entity's links and refuses them for MS ms. It exits with 0 on SIGINT
// or SIGTERM, and with 255 and a message when it cannot start. -h or
// --help prints the usage on the standard output, --version its name and
// version; a wrong call prints its reason and a line that points at
// --help.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "framework/os/os_layer.h"
#include "framework/task/version_output.h"
#include "tools/commsvr/stand_in_server.h"

namespace {

constexpr int kCannotStart = 255;

constexpr char kUsage[] =
    "usage: commsvr MAINFILE LINK [--port N] [--login-result N] [--no-login-reply] [--report-closed]\n"
    "               [--any-entity] [--control FILE] [-q]\n"
    "       commsvr -h|--help|--version\n"
    "Opens the [SERVER] link LINK of the comm system's main file MAINFILE and stands in for the\n"
    "communication server: it answers logins and entity status orders and passes every other packet on.\n"
    "It refuses the login of an entity that another link holds, or that its entity file lacks.\n"
    "  --port N            listen on port N instead of the service's (0: any free port)\n"
    "  --login-result N    the result of every login reply (0 accepts)\n"
    "  --no-login-reply    answer no login\n"
    "  --report-closed     status queries also answer 1 for entities that are not there\n"
    "  --any-entity        take the login of an entity its entity file lacks\n"
    "  --control FILE      read the links of entities at the rates the file gives, a line \"ENTITY RATE\"\n"
    "                      each (bytes a second, 0 paused, -1 no limit), read again when it changes;\n"
    "                      a line \"ENTITY break MS\" closes its links and refuses them for MS ms\n"
    "  -q                  no event lines on the standard error but the refused logins\n"
    "It prints \"commsvr listening on port P as eE\" once it listens, exits with 0 on SIGINT or SIGTERM\n"
    "and with 255 when it cannot start.\n";

// A wrong call: its reason and where the usage is.
int Usage(const char* why) {
  std::fprintf(stderr, "commsvr: %s\nRun 'commsvr --help' for its arguments.\n", why);
  return kCannotStart;
}

// The file's text; empty when it cannot be read.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A whole decimal number within [low, high].
bool ReadNumber(const char* text, long low, long high, int* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < low || value > high) return false;
  *out = int(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace COMM_IMPL;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("commsvr %s\n", kProgramVersion);
      return 0;
    }
  }
  if (argc < 3) return Usage("a main file and a link are needed");
  StandInOptions options;
  // Nothing in the process asks for the events afterwards: they go to the
  // sink, if any, and are not kept.
  options.keepEvents = false;
  options.knownEntitiesOnly = true;
  bool quiet = false;
  std::string control;
  for (int i = 3; i < argc; ++i) {
    const char* arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    if (std::strcmp(arg, "--port") == 0) {
      if (!ReadNumber(next, 0, 65535, &options.port)) return Usage("--port needs a port from 0 to 65535");
      ++i;
    } else if (std::strcmp(arg, "--login-result") == 0) {
      if (!ReadNumber(next, 0, 255, &options.loginResult)) return Usage("--login-result needs a number from 0 to 255");
      ++i;
    } else if (std::strcmp(arg, "--no-login-reply") == 0) {
      options.loginReply = false;
    } else if (std::strcmp(arg, "--report-closed") == 0) {
      options.reportClosed = true;
    } else if (std::strcmp(arg, "--any-entity") == 0) {
      options.knownEntitiesOnly = false;
    } else if (std::strcmp(arg, "--control") == 0) {
      if (next == nullptr || *next == '\0') return Usage("--control needs a file");
      control = next;
      ++i;
    } else if (std::strcmp(arg, "-q") == 0) {
      quiet = true;
    } else {
      return Usage((std::string("unknown argument ") + arg).c_str());
    }
  }

  if (OsSetSignals() != 0) return Usage("cannot install the signal handlers");
  CStandInServer server(options);
  server.SetEventSink([quiet](const StandInEvent& event) {
    if (!quiet || event.kind == StandInEventKind::kLoginRefused)
      std::fprintf(stderr, "%s\n", DescribeStandInEvent(event).c_str());
  });
  std::string error;
  if (!server.Open(argv[1], argv[2], &error)) {
    std::fprintf(stderr, "commsvr: %s\n", error.c_str());
    return kCannotStart;
  }
  std::printf("commsvr listening on port %d as e%d\n", server.GetPort(), server.GetEntity());
  std::fflush(stdout);

  // The loop ends at the next pass after a signal; the framework's handler
  // raises the shutdown counter. The control file is looked at as often.
  std::atomic<bool> stop{false};
  std::thread watch([&] {
    while (OsIsShutdown() == 0) {
      if (!control.empty()) {
        std::istringstream changes(server.ApplyThrottle(ReadText(control)));
        for (std::string line; std::getline(changes, line);) std::printf("throttle %s\n", line.c_str());
        std::fflush(stdout);
      }
      OsSleep(10);
    }
    stop = true;
  });
  server.Run(stop);
  watch.join();
  server.Stop();
  return 0;
}
