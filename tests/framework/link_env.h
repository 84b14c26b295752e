// The surroundings of a server process for the tests of the link to the
// communication server and of collection: a configuration read from files
// of its own and published as g_pConfig, a captured log, the manual clock
// and a cleared shutdown counter.
//
// The entity file gives the own entity 1001 ("basic"), the communication
// server 1000, the transfer server 1200, the train-graph servers 1100, 1101
// and 1102 (group EQUIP_TG; the group EMPTY_TG has no member) and a peer
// 2001; the comm main file is one that
// the comm system starts from.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/task/config.h"
#include "tests/framework/captured_log.h"
#include "tests/framework/config_files.h"

constexpr int32_t kCommSvr = 1000;
constexpr int32_t kOwnEntity = 1001;
constexpr int32_t kTgServers[] = {1100, 1101, 1102};
constexpr int32_t kTransfer = 1200;
constexpr int32_t kPeer = 2001;
constexpr int64_t kStartSeconds = 1700000000;

class cLinkEnv {
 public:
  static constexpr const char* kEntities =
      "[GROUP]\n"
      "8 = EQUIP_TG\n"
      "9 = EMPTY_TG\n"
      "[ENTITY]\n"
      "1000 = commsvr x 5 y 1 0\n"
      "1001 = basic x 6 y 3 0\n"
      "1100 = tg_a x 8 y 1 0\n"
      "1101 = tg_b x 8 y 2 0\n"
      "1102 = tg_c x 8 y 3 0\n"
      "1200 = transfer x 5 y 1 0\n"
      "2001 = peer x 5 y 1 0\n";
  static constexpr const char* kBaseInfo =
      "EntityName = basic\n"
      "CommSvrName = commsvr\n"
      "TransferName = transfer\n"
      "MsgSvcName = basic\n"
      "CommLength = 4096\n";
  static constexpr const char* kCommMain =
      "[COMMCFG]\n"
      "SERVICE = commsvc.cfg\n"
      "HOST = commhost.cfg\n"
      "ENTITY = entity.cfg\n"
      "CONN_CNT = 8\n";

  // Keys given here come before the defaults above, so they win.
  explicit cLinkEnv(const std::string& baseInfo = "", const std::string& entities = kEntities)
      : m_files(baseInfo + kBaseInfo, entities), m_clock(kStartSeconds), m_scoped(m_clock) {
    g_nShutdown.store(0);
  }
  ~cLinkEnv() { g_nShutdown.store(0); }

  bool IsReady() const { return m_config.InitResult() == 0; }
  cTestConfig& Config() { return m_config.Get(); }
  cManualClock& Clock() { return m_clock; }
  cConfigFiles& Files() { return m_files; }
  const std::string& Root() const { return m_files.Root(); }

  // The captured lines without their "[task]:" prefix.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    for (std::string text : m_log.Texts()) {
      const size_t at = text.find("]:");
      lines.push_back(at == std::string::npos ? text : text.substr(at + 2));
    }
    return lines;
  }
  int Count(const std::string& line) {
    const std::vector<std::string> lines = Lines();
    return int(std::count(lines.begin(), lines.end(), line));
  }
  bool Logged(const std::string& line) { return Count(line) > 0; }
  // The lines logged since the last call.
  std::vector<std::string> NewLines() {
    std::vector<std::string> lines = Lines();
    std::vector<std::string> fresh(lines.begin() + long(std::min(m_nSeen, lines.size())), lines.end());
    m_nSeen = lines.size();
    return fresh;
  }

 private:
  // The files, with the comm main file written before the configuration
  // is read.
  struct cFiles : cConfigFiles {
    cFiles(const std::string& baseInfo, const std::string& entities) : cConfigFiles(baseInfo, entities) {
      Write("config/comm/commlc.cfg", kCommMain);
    }
  };
  cFiles m_files;
  cPublishedConfig m_config;
  cManualClock m_clock;
  cScopedClock m_scoped;
  cCapturedLog m_log;
  size_t m_nSeen = 0;
};
