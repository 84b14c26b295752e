// What the tests of the application's processors share: a copy of the
// example's configuration and input with its sizes made small, read and
// published as the process's configuration, the example's config folder
// as the current folder (so that "../input/" is the copy's), a recording
// connection interface and a shared group.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/basic_config.h"
#include "framework/link/connect_inf.h"
#include "framework/os/clock.h"
#include "framework/task/msg_task.h"
#include "schedule/db_item.h"
#include "schedule/schedule_group.h"
#include "tests/common/temp_folder.h"
#include "tests/framework/captured_log.h"
#include "tests/schedule/recording_connect.h"
#include "tools/dispatch_term/example_run.h"
#include "tools/dispatch_term/schedule_files.h"

// An info file of `lines` train lines that hold nothing but their
// TRAIN_INDEX (1, 2, ...): enough to be counted, never to be read.
inline std::string CountedInfoFile(int32_t lines) {
  std::string text = std::string(schedule_files::kInfoBegin) + "\n";
  text.reserve(size_t(lines) * 20 + 40);
  for (int32_t t = 1; t <= lines; ++t) text.append("TRAIN_INDEX=").append(std::to_string(t)).append("\n");
  return text.append(schedule_files::kInfoEnd).append("\n");
}

class cAppFixture {
 public:
  // Keys of pontar.cfg to change before it is read, "key=value" each.
  explicit cAppFixture(std::initializer_list<std::pair<const char*, const char*>> keys = {})
      : m_run(PONTAR_EXAMPLE_DIR, m_folder / "example"), m_previous(std::filesystem::current_path()) {
    m_run.SetKey("ConsoleCount", "4");
    m_run.SetKey("TrainCount", "64");
    m_run.SetKey("WholeRecCount", "4096");
    for (const auto& [key, value] : keys) m_run.SetKey(key, value);
    std::filesystem::current_path(m_run.Path("config"));
    m_pConfig = std::make_unique<cBasicConfig>("pontar.cfg", new cBasicConfigData);
    m_nInit = m_pConfig->Init(nullptr);
    g_pConfig.store(m_pConfig.get());
    g_pDBConfig.store(m_pConfig.get());
    g_pBasicConfig.store(m_pConfig.get());
    g_pConnectInf.store(&connect);
  }
  ~cAppFixture() {
    g_pConnectInf.store(nullptr);
    g_pBasicConfig.store(nullptr);
    g_pDBConfig.store(nullptr);
    g_pConfig.store(nullptr);
    std::filesystem::current_path(m_previous);
  }

  int16_t InitResult() const { return m_nInit; }
  cExampleRun& Run() { return m_run; }
  // A schedule file as the text source names it: by its absolute path in
  // the copy's input/.
  std::string InputFile(const std::string& name) {
    return std::filesystem::canonical(m_run.Path("input")).string() + "/" + name;
  }
  cBasicConfig& Config() { return *m_pConfig; }

  cCapturedLog log;
  cManualClock clock{1700000000};
  cScopedClock useClock{clock};
  cRecordingConnect connect;

 private:
  cTempFolder m_folder;
  cExampleRun m_run;
  std::filesystem::path m_previous;
  std::unique_ptr<cBasicConfig> m_pConfig;
  int16_t m_nInit = -1;
};
