// Writes the fuzzers' seed inputs and dictionaries:
//
//   seed_corpus <source tree> <out>
//
// makes <out>/<fuzzer>/ with each fuzzer's seeds and <out>/<fuzzer>.dict:
// the tokens of fuzz/dict/<fuzzer>.dict, and for the fuzzers that read
// messages the type id of every registered class as it travels (two bytes,
// least significant first).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/seed_corpus/message_bytes.h"
#include "fuzz/seed_corpus/seed_folder.h"

namespace fs = std::filesystem;

// Clearing the folder first drops seeds of an earlier run whose names are no longer written, and
// it lets Add take an existing file as a name given twice in this run. A second object for the
// same fuzzer would wipe what the first one wrote.
SeedFolder::SeedFolder(const fs::path& root, const std::string& fuzzer) : m_folder(root / fuzzer), m_fuzzer(fuzzer) {
  fs::remove_all(m_folder);
  fs::create_directories(m_folder);
}

// The totals come out when a writer's object goes out of scope. A run stopped by std::exit prints
// none for the folder in work, as exit does not destroy local objects.
SeedFolder::~SeedFolder() {
  std::printf("%-18s %4d seeds, %7zu bytes\n", m_fuzzer.c_str(), m_count, m_bytes);
}

// An empty byte string is written as an empty file and still counts as a seed.
void SeedFolder::Add(const std::string& name, const Bytes& bytes) {
  if (fs::exists(m_folder / name)) {
    std::fprintf(stderr, "two seeds named %s\n", (m_folder / name).c_str());
    std::exit(1);
  }
  std::ofstream out(m_folder / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (m_folder / name).c_str());
    std::exit(1);
  }
  ++m_count;
  m_bytes += bytes.size();
}

namespace {

// The fuzzer's dictionary from the tokens of fuzz/dict/<tokensOf>.dict.
void WriteDictionary(const fs::path& source, const fs::path& root, const std::string& fuzzer, bool withIds,
                     const std::string& tokensOf) {
  const fs::path tokens = source / "fuzz" / "dict" / (tokensOf + ".dict");
  std::ifstream in(tokens, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", tokens.c_str());
    std::exit(1);
  }
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (withIds) {
    text += "\n# Type ids of the registered classes, as a message head carries them.\n";
    char line[160];
    // Each id becomes one named entry with its two bytes as hex escapes: id 258 (0x0102) gives
    // \x02\x01 in the file. The doubled backslashes keep the escapes as text for the fuzzer to
    // decode, and a 16-bit id leaves at most 0xFF after the shift, so two digits are enough.
    for (uint16_t id : RegisteredIds()) {
      std::snprintf(line, sizeof line, "id_%u_%s=\"\\x%02X\\x%02X\"\n", id, ClassName(id).c_str(), id & 0xFF, id >> 8);
      text += line;
    }
  }
  std::ofstream out(root / (fuzzer + ".dict"), std::ios::binary);
  out << text;
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", (root / (fuzzer + ".dict")).c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <source tree> <out>\n", argv[0]);
    return 2;
  }
  const fs::path source = argv[1];
  const fs::path root = argv[2];
  // The folder must exist before WriteDictionary runs, because an ofstream does not create missing
  // directories.
  fs::create_directories(root);

  WriteMessageSeeds(root);
  WriteLinkSeeds(root);
  WriteMsAgentSeeds(root);
  WriteCommSeeds(root);
  WriteDataSocketSeeds(root);
  WriteSerialFrameSeeds(root);
  WriteTesselSeeds(root);
  WriteLogRecordSeeds(root);
  WriteTextSourceSeeds(root, source);

  for (const char* fuzzer : {"message_fuzz", "link_fuzz"}) WriteDictionary(source, root, fuzzer, true, fuzzer);
  for (const char* fuzzer : {"ms_agent_fuzz", "comm_fuzz", "data_socket_fuzz", "serial_frame_fuzz", "tessel_fuzz",
                             "log_record_fuzz", "text_source_fuzz"})
    WriteDictionary(source, root, fuzzer, false, fuzzer);
  // The difference fuzzer reads what text_source_fuzz reads.
  WriteDictionary(source, root, "text_source_diff_fuzz", false, "text_source_fuzz");
  return 0;
}
