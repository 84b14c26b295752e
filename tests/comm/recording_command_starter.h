// A command starter that starts nothing and keeps each command as one line
// of its arguments joined by blanks, installed as the library's starter for
// as long as it lives. While none is installed, the comm tests' guard
// (comm_test_env.cpp) takes the commands, so no test ever runs a real one.
#pragma once

#include <string>
#include <vector>

#include "comm/command_starter.h"

namespace COMM_IMPL {

class CRecordingCommandStarter : public ICommandStarter {
 public:
  CRecordingCommandStarter() { SetCommandStarter(this); }
  ~CRecordingCommandStarter() override;
  CRecordingCommandStarter(const CRecordingCommandStarter&) = delete;
  CRecordingCommandStarter& operator=(const CRecordingCommandStarter&) = delete;

  int Start(const std::vector<std::string>& argv) override {
    std::string line;
    for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + arg;
    commands.push_back(line);
    return 0;
  }
  void ReapFinished() override { ++reaps; }

  std::vector<std::string> commands;
  int reaps = 0;
};

// The guard the comm tests run under.
CRecordingCommandStarter& GuardCommandStarter();

}  // namespace COMM_IMPL
