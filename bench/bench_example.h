// The shipped example running for a benchmark: a copy of example/ in a
// temporary folder, the stand-in communication server and pontar started
// on it, and everything stopped and removed at the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tools/dispatch_term/example_run.h"

class cBenchExample {
 public:
  // prepare changes the copy (pontar.cfg keys, files) before the start.
  explicit cBenchExample(const std::function<void(cExampleRun&)>& prepare) {
    char pattern[] = "/tmp/pontar-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    m_folder = pattern;
    m_run = std::make_unique<cExampleRun>(PONTAR_EXAMPLE_DIR, m_folder + "/example");
    prepare(*m_run);
    m_bStarted = m_run->StartCommsvr(COMMSVR_BINARY) && m_run->StartPontar(PONTAR_BINARY) && m_run->WaitLoggedIn();
    if (!m_bStarted) std::fprintf(stderr, "the example did not start\n");
  }
  ~cBenchExample() {
    if (m_run) {
      m_run->InterruptPontar();
      m_run->StopCommsvr();
    }
    m_run.reset();
    std::error_code ignored;
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
  }
  cBenchExample(const cBenchExample&) = delete;
  cBenchExample& operator=(const cBenchExample&) = delete;

  bool Started() const { return m_bStarted; }
  cExampleRun& Run() { return *m_run; }

 private:
  std::string m_folder;
  std::unique_ptr<cExampleRun> m_run;
  bool m_bStarted = false;
};
