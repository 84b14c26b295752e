// The seed writer's pieces: one fuzzer's folder of inputs, and the bytes
// they are built from.
//
// Every input is built with the encoders the product sends with, so that
// the seeds follow the code: a class that changes its fields changes its
// seeds at the next build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Little-endian numbers and texts appended to a byte string.
inline Bytes& put8(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  return b;
}
inline Bytes& put16(Bytes& b, uint32_t v) { return put8(put8(b, v), v >> 8); }
inline Bytes& put32(Bytes& b, uint32_t v) { return put16(put16(b, v), v >> 16); }
inline Bytes& append(Bytes& b, const Bytes& more) {
  b.insert(b.end(), more.begin(), more.end());
  return b;
}
inline Bytes& append(Bytes& b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
  return b;
}
inline Bytes operator+(Bytes a, const Bytes& b) { return append(a, b); }

// One fuzzer's seeds: <root>/<fuzzer>/, emptied when it is made, one file
// per input named after what it holds.
class SeedFolder {
 public:
  SeedFolder(const std::filesystem::path& root, const std::string& fuzzer);
  ~SeedFolder();
  SeedFolder(const SeedFolder&) = delete;
  SeedFolder& operator=(const SeedFolder&) = delete;

  // REQUIRES: name is a plain file name. A name given twice ends the
  // writer with a failure: the second seed would replace the first.
  void Add(const std::string& name, const Bytes& bytes);

 private:
  std::filesystem::path m_folder;
  std::string m_fuzzer;
  int m_count = 0;
  size_t m_bytes = 0;
};

// The writers, one for each fuzzer; source is the top of the source tree
// (the example's files are read from there).
void WriteMessageSeeds(const std::filesystem::path& root);
void WriteLinkSeeds(const std::filesystem::path& root);
void WriteMsAgentSeeds(const std::filesystem::path& root);
void WriteCommSeeds(const std::filesystem::path& root);
void WriteDataSocketSeeds(const std::filesystem::path& root);
void WriteSerialFrameSeeds(const std::filesystem::path& root);
void WriteTesselSeeds(const std::filesystem::path& root);
void WriteLogRecordSeeds(const std::filesystem::path& root);
void WriteTextSourceSeeds(const std::filesystem::path& root, const std::filesystem::path& source);
