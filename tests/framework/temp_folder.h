// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Makes the folder when constructed and deletes it when destroyed; copying is disabled, so one
// object owns the deletion. An empty path means the folder could not be made, and the destructor
// then removes nothing.
class cTempFolder {
 public:
  cTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "pontar-fw-XXXXXX").string();
    // mkdtemp writes the real name over the six X in place, so pattern holds the final path
    // afterwards.
    m_path = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~cTempFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
  }
  cTempFolder(const cTempFolder&) = delete;
  cTempFolder& operator=(const cTempFolder&) = delete;

  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  void AddFile(const std::string& name, const std::string& content = "") const {
    std::ofstream(*this / name) << content;
  }
  void AddFolder(const std::string& name) const { std::filesystem::create_directories(*this / name); }

 private:
  std::string m_path;
};
