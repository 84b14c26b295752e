// pontar: the basic-schedule service.
//
//   pontar CONFIG_FILE   runs the service; 0 after a shutdown by signal,
//                        255 when it cannot start or fails to run
//   pontar -v            prints the version block; 0
//   pontar               prints the usage lines; 255
#include "app/basic_main.h"

int main(int argc, char** argv) { return RunBasicMain(argc, argv); }
