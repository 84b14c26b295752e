// A look over the comm library's files before a process runs on them: its
// main file and the service, host, entity and serial files it names.
//
// What the library does not read is told, a line each, so that a typing
// mistake does not pass unseen (see ini_key_check.h): this file lists what
// the library reads of each. And the links that the comm task starts,
// CLIENT_SOCKET and CLIENT_SOCKET2 of [COMMTASK], are followed to their
// services: a link that is not there, or whose service is missing or has
// no port from 1 to 65535, could never connect, and is an error.
#pragma once

#include <string>
#include <vector>

namespace COMM_IMPL {

struct CommFileFinding {
  bool error = false;  // the link cannot come up
  std::string text;
};

// The findings for the main file at mainFile, warnings and errors in the
// order of the files; none when it cannot be opened.
std::vector<CommFileFinding> CheckCommFiles(const char* mainFile);

}  // namespace COMM_IMPL
