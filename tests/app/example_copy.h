// A scratch copy of the shipped example in a fresh folder, as the process
// and its tools run it: config/ (pontar.cfg, comm/ with pontar's and the
// terminals' main files), commsvr/ (the stand-in's files), input/ and log/.
// Both service files name the same port, which the copy can change to the
// one the stand-in really bound.
#pragma once

#include <filesystem>
#include <string>

#include "tests/common/temp_folder.h"

class cExampleCopy {
 public:
  static constexpr int32_t kPontarEntity = 1100;
  static constexpr int32_t kTerminalEntity = 2001;
  static constexpr int32_t kTrainGraphEntity = 1200;
  static constexpr const char* kShippedPort = "7300";

  cExampleCopy() {
    std::filesystem::copy(PONTAR_EXAMPLE_DIR, m_folder.Path(), std::filesystem::copy_options::recursive);
  }

  std::string operator/(const std::string& name) const { return m_folder / name; }
  const cTempFolder& Folder() const { return m_folder; }

  // Both service files name port instead of the shipped one.
  void SetPort(int port) {
    for (const char* file : {"config/comm/commsvc.cfg", "commsvr/commsvc.cfg"}) {
      std::string text = m_folder.Read(file);
      const size_t at = text.find(kShippedPort);
      if (at != std::string::npos) text.replace(at, 4, std::to_string(port));
      m_folder.Write(file, text);
    }
  }
  // Replaces the line of the key in pontar.cfg by "key = value".
  void SetKey(const std::string& key, const std::string& value) {
    std::string text = m_folder.Read("config/pontar.cfg");
    const size_t at = text.find("\n" + key + " =");
    if (at == std::string::npos) return;
    const size_t end = text.find('\n', at + 1);
    text.replace(at + 1, end - at - 1, key + " = " + value);
    m_folder.Write("config/pontar.cfg", text);
  }

  std::string StandInMain() const { return *this / "commsvr/commlc.cfg"; }
  std::string TerminalMain() const { return *this / "config/comm/term.cfg"; }

 private:
  cTempFolder m_folder;
};
