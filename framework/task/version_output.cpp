/*
 * Prints labelled lines for the command line; PrintVersion checks the arguments, then sends four
 * constants through PrintUsage.
 */
#include "framework/task/version_output.h"

#include <cstdio>
#include <cstring>

int PrintUsage(const char* text, const char* label, FILE* stream) {
  fprintf(stream, "%s: ", label ? label : "Usage");
  fprintf(stream, "%s", text ? text : "");
  return fprintf(stream, "\n");
}

int16_t PrintVersion(int argc, const char* const argv[], int32_t) {
  // argc counts the program name too, so 2 means one argument.
  if (argc != 2 || !argv || !argv[1] || strncmp(argv[1], "-v", 2) != 0) return -1;
  PrintUsage(kProgramVersion, "Version");
  PrintUsage(kChangeHistory, "ReadMe");
  PrintUsage(kCollectVersion, "CollectVer");
  PrintUsage(kMsgDefVersion, "MSG_DEF_VERSION");
  return 0;
}
