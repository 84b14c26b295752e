// pontar: the basic-schedule service.
//
//   pontar CONFIG_FILE   runs the service; 0 after a shutdown by signal,
//                        255 when it cannot start or fails to run
//   pontar -v            prints the version block; 0
//   pontar --version     prints the name and the version; 0
//   pontar -h|--help     prints the usage lines on the standard output; 0
//   pontar               prints the usage lines; 255
//   anything else        a second argument, or one that names a folder or a
//                        device, is told in one line that names it; 255
#include "app/basic_main.h"
#include "framework/os/os_layer.h"

// The shutdown signals are taken before anything else of the program runs,
// the static objects of the message classes and the comm library included:
// one sent in the first milliseconds stops the start as any stop does. The
// main task installs them once more, as every server process does.
[[gnu::constructor(101)]] static void TakeShutdownSignals() { OsSetSignals(); }

int main(int argc, char** argv) { return RunBasicMain(argc, argv); }
