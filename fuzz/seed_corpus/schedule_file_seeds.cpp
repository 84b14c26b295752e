// Seeds of text_source_fuzz and text_source_diff_fuzz, which read the same
// input: a console's two schedule files, cut from the example's
// (example/input) and its edit files (example/edits).
//
// The first byte's bits 1-7, times 8, are the length of the info file's
// part, bit 0 has the fuzzer put the section lines and a train around both
// parts; the info part is padded with line ends to its length.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/seed_corpus/seed_folder.h"
#include "tools/dispatch_term/schedule_files.h"

namespace {

constexpr size_t kMaxInfoPart = 127 * 8;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::exit(1);
  }
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file's logical lines as they stand, line ends and continuation lines
// (a line ending in '&' goes on in the next) included.
std::vector<std::string> LogicalLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    line += text.substr(at, end - at);
    at = end;
    const size_t last = line.find_last_not_of(" \t\r\n");
    if (last != std::string::npos && line[last] == '&') continue;
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

long TrainIndex(const std::string& line) {
  const size_t at = line.find("TRAIN_INDEX=");
  return at == std::string::npos ? 0 : std::strtol(line.c_str() + at + 12, nullptr, 10);
}

std::string Value(const std::string& line, const std::string& key) {
  const size_t at = line.find(", " + key + "=");
  if (at == std::string::npos) return "";
  const size_t from = at + key.size() + 3;
  return line.substr(from, line.find(',', from) - from);
}

struct Train {
  std::string info;
  std::vector<std::string> records;
};

// The input for two files; empty when the info part is too long.
Bytes Input(std::string info, const std::string& schedule, bool wrap) {
  if (info.size() > kMaxInfoPart) return {};
  info.append((8 - info.size() % 8) % 8, '\n');
  Bytes bytes{uint8_t((info.size() / 8) << 1 | (wrap ? 1 : 0))};
  return append(append(bytes, info), schedule);
}

std::string Joined(const std::vector<std::string>& lines, size_t limit = SIZE_MAX) {
  std::string out;
  for (size_t i = 0; i < lines.size() && i < limit; ++i) out += lines[i];
  return out;
}

// One seed to each of the two fuzzers.
struct ScheduleFileSeeds {
  SeedFolder plain;
  SeedFolder difference;
  void Add(const std::string& name, const Bytes& bytes) {
    plain.Add(name, bytes);
    difference.Add(name, bytes);
  }
};

}  // namespace

void WriteTextSourceSeeds(const std::filesystem::path& root, const std::filesystem::path& source) {
  ScheduleFileSeeds seeds{SeedFolder(root, "text_source_fuzz"), SeedFolder(root, "text_source_diff_fuzz")};
  const std::filesystem::path input = source / "example" / "input";
  const std::vector<std::string> infoLines = LogicalLines(ReadFile(input / schedule_files::InfoName(3)));
  const std::vector<std::string> scheduleLines =
      LogicalLines(ReadFile(input / schedule_files::ScheduleName(3)));

  // The trains, and the lines around them (sections and comments).
  std::map<long, Train> trains;
  std::vector<long> order;
  std::string infoHead, scheduleHead;
  for (const std::string& line : infoLines) {
    const long index = TrainIndex(line);
    if (index == 0) {
      if (line.rfind(schedule_files::kInfoEnd, 0) != 0 && trains.empty()) infoHead += line;
      continue;
    }
    trains[index].info = line;
    order.push_back(index);
  }
  for (const std::string& line : scheduleLines) {
    const long index = TrainIndex(line);
    if (index == 0) {
      if (line.rfind(schedule_files::kScheduleEnd, 0) != 0 && scheduleHead.find("TRAIN") == std::string::npos)
        scheduleHead += line;
      continue;
    }
    trains[index].records.push_back(line);
  }
  const std::string infoEnd = std::string(schedule_files::kInfoEnd) + "\n";
  const std::string scheduleEnd = std::string(schedule_files::kScheduleEnd) + "\n";

  // One train of each shape: type, count of ids, continued or not.
  std::set<std::string> shapes;
  std::vector<long> picked;
  for (long index : order) {
    const Train& t = trains[index];
    const std::string shape = Value(t.info, "TRAIN_TYPE") + "/" + Value(t.info, "TRAIN_ID_COUNT") + "/" +
                              (t.info.find('&') != std::string::npos ? "&" : "");
    if (shapes.insert(shape).second) picked.push_back(index);
  }
  for (long index : picked) {
    const Train& t = trains[index];
    const std::string name = "train-" + std::to_string(index);
    // Whole files of one train: its records past the fuzzer's limit of 8,
    // and cut to it.
    seeds.Add(name, Input(infoHead + t.info + infoEnd, scheduleHead + Joined(t.records) + scheduleEnd, false));
    seeds.Add(name + "-8-records",
              Input(infoHead + t.info + infoEnd, scheduleHead + Joined(t.records, 8) + scheduleEnd, false));
    // The lines alone, the fuzzer's sections and train around them.
    seeds.Add(name + "-wrapped", Input(t.info, Joined(t.records, 6), true));
  }
  // Two trains, their records in the file's order and the other way round.
  for (size_t i = 0; i + 1 < picked.size(); i += 2) {
    const Train& a = trains[picked[i]];
    const Train& b = trains[picked[i + 1]];
    const std::string name = "trains-" + std::to_string(picked[i]) + "-" + std::to_string(picked[i + 1]);
    const Bytes both = Input(infoHead + a.info + b.info + infoEnd,
                             scheduleHead + Joined(a.records, 4) + Joined(b.records, 4) + scheduleEnd, false);
    if (!both.empty()) seeds.Add(name, both);
    seeds.Add(name + "-reversed-wrapped", Input(b.info + a.info, Joined(b.records, 3) + Joined(a.records, 3), true));
  }
  // Records of a train the info file does not have; a schedule file that
  // ends without its end line.
  const Train& first = trains[order.front()];
  const Train& second = trains[order[1]];
  seeds.Add("records-without-info",
            Input(infoHead + first.info + infoEnd, scheduleHead + Joined(second.records, 3) + scheduleEnd, false));
  seeds.Add("schedule-unended", Input(infoHead + first.info + infoEnd, scheduleHead + Joined(first.records, 3), false));

  // The edit files: a train with continuation lines and an engine line, its
  // header with a record count, a record with times as HH:MM:SS.
  const std::filesystem::path edits = source / "example" / "edits";
  const std::vector<std::string> t77 = LogicalLines(ReadFile(edits / "t77.txt"));
  std::string info77, records77;
  for (const std::string& line : t77) {
    if (line.find("TRAIN_INDEX=") == std::string::npos) continue;
    (line.find("TRAIN_ID_COUNT=") != std::string::npos ? info77 : records77) += line;
  }
  const std::string infoBegin = std::string(schedule_files::kInfoBegin) + "\n";
  const std::string scheduleBegin = std::string(schedule_files::kScheduleBegin) + "\n";
  seeds.Add("edit-t77", Input(infoBegin + info77 + infoEnd, scheduleBegin + records77 + scheduleEnd, false));
  seeds.Add("edit-t77-wrapped", Input(info77, records77, true));
  const std::string header77 = ReadFile(edits / "header77.txt");
  const std::string rec77 = ReadFile(edits / "rec77.txt");
  seeds.Add("edit-header-rec77",
            Input(infoBegin + header77 + infoEnd, scheduleBegin + rec77 + scheduleEnd, false));
  seeds.Add("edit-header-rec77-wrapped", Input(header77, rec77, true));
}
