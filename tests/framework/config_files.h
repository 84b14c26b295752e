// A process configuration of its own in a fresh folder, read with the
// folder <root>/cfg as the current folder:
//   <root>/cfg/a.cfg                 the configuration ([BASE_INFO] body given)
//   <root>/config/comm/commlc.cfg    the communication library's main file
//   <root>/config/comm/entity.cfg    its entity file (lines given)
//   <root>/log/                      LogPath's default, where the defaults
//                                    file basic_config.cfg.default goes
// So both "../log/" and "./../log/" name <root>/log.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/task/config.h"
#include "framework/task/task.h"
#include "tests/common/temp_folder.h"

// The configuration object of a process that adds nothing to the
// framework's: Init reads and checks.
class cTestConfig : public cConfig {
 public:
  explicit cTestConfig(const char* name = "a.cfg", int32_t processIndex = -1)
      : cConfig(name, new cConfigData("basic_config", processIndex)) {}
  int16_t Init(cTaskInfo* task) override {
    if (m_pConfigData->Read(task, GetConfigName()) != 0) return -1;
    return m_pConfigData->Check(task) == 0 ? 0 : -1;
  }
  const cConfigData& Data() const { return *m_pConfigData; }
};

// A cTestConfig read and published as g_pConfig for the life of a scope.
class cPublishedConfig {
 public:
  explicit cPublishedConfig(const char* name = "a.cfg") : m_config(name) {
    m_nInit = m_config.Init(nullptr);
    g_pConfig.store(&m_config);
  }
  ~cPublishedConfig() { g_pConfig.store(nullptr); }
  cPublishedConfig(const cPublishedConfig&) = delete;
  cPublishedConfig& operator=(const cPublishedConfig&) = delete;

  int16_t InitResult() const { return m_nInit; }
  cTestConfig& Get() { return m_config; }

 private:
  cTestConfig m_config;
  int16_t m_nInit;
};

class cConfigFiles {
 public:
  static constexpr const char* kEntities =
      "[GROUP]\n"
      "7 = EQUIP_TG2\n"
      "8 = EQUIP_TG\n"
      "[ENTITY]\n"
      "1000 = commsvr x 5 y 1\n"  // five tokens: never found
      "1001 = commsvr2 x 5 y 1 0\n"
      "1002 = svr_transfer x 5 y 2 0\n"
      "1003 = basic x 6 y 3 4\n"
      "1004 = svr_alarm x 5 y 1 0\n"
      "1005 = \n"  // no token: the search ends here
      "1006 = late x 5 y 1 0\n";

  explicit cConfigFiles(const std::string& baseInfo, const std::string& entities = kEntities)
      : m_previous(std::filesystem::current_path()) {
    m_root.AddFolder("cfg");
    m_root.AddFolder("log");
    m_root.AddFolder("config/comm");
    Write("cfg/a.cfg", "[BASE_INFO]\n" + baseInfo);
    Write("config/comm/commlc.cfg", "[COMMCFG]\nENTITY = entity.cfg\n");
    Write("config/comm/entity.cfg", entities);
    std::filesystem::current_path(m_root / "cfg");
  }
  ~cConfigFiles() { std::filesystem::current_path(m_previous); }

  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(m_root / name, std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const { return m_root.Read(name); }
  std::string Defaults() const { return Read("log/basic_config.cfg.default"); }
  const std::string& Root() const { return m_root.Path(); }

 private:
  cTempFolder m_root;
  std::filesystem::path m_previous;
};
