/*
 * Turns the configured counts into the dimensions of the two schedule groups, builds them and
 * explains a build that failed. The counts are read through a key table into an array indexed by
 * Key, and SizesOf alone maps them to dimensions, so the byte estimate and the build agree. When a
 * group comes back in state -1, TellUnbuilt repeats the estimate with one count at a time set to 1
 * to find the key to name. WarnWholeRecCount works from the same values but builds nothing.
 */
#include "app/schedule_group_sizes.h"

#include <array>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include "app/basic_config.h"
#include "framework/task/task.h"
#include "schedule/byte_count.h"
#include "schedule/schedule_group.h"

namespace {

// The keys that size a group, and what each sizes.
enum Key { kConsoles, kTexts, kComments, kRecords, kTrains, kRecordsPerTrain, kEngines, kBlocks, kKeyCount };

// Pairs a key's name, as the log lines give it, with the getter of its value.
struct KeyOfSize {
  const char* name;
  int32_t (cBasicConfig::*get)();
};

// The order must follow enum Key, whose values index this table; a swapped pair would size the
// group by the wrong count and name the wrong key in the log.
constexpr KeyOfSize kKeys[kKeyCount] = {
    {"ConsoleCount", &cBasicConfig::GetConsoleCount},    {"WholeTextCount", &cBasicConfig::GetWholeTextCount},
    {"WholeCommentCount", &cBasicConfig::GetWholeCommentCount}, {"WholeRecCount", &cBasicConfig::GetWholeRecordCount},
    {"TrainCount", &cBasicConfig::GetTrainCount},        {"RecordCount", &cBasicConfig::GetRecordCount},
    {"EngineCount", &cBasicConfig::GetEngineCount},      {"BlockCount", &cBasicConfig::GetBlockCount},
};

using Values = std::array<int32_t, kKeyCount>;

// A console's basic and previous schedule.
constexpr int32_t kSchedulesPerConsole = 2;

enum class Group { kShared, kPrivate };

// SizesOf fills this by position, so a field moved here must be moved there too.
struct Sizes {
  int32_t slots, textSlots, commentSlots, recordSlots, trains, records, engines, blocks;
};

Values ValuesOf(cBasicConfig& config) {
  Values values{};
  for (int k = 0; k < kKeyCount; ++k) values[size_t(k)] = (config.*kKeys[k].get)();
  return values;
}

// The configuration's check refused the counts whose double is no 32-bit
// size.
int32_t Twice(int32_t count) { return int32_t(int64_t(count) * kSchedulesPerConsole); }

// Only the slots and the text and record pools depend on the group; the comment pool is not
// doubled. With ConsoleCount 10 and TrainCount 500 the shared group gets 20 slots and the private
// one 1, both with 500 trains per slot.
Sizes SizesOf(const Values& v, Group group) {
  const bool shared = group == Group::kShared;
  return {shared ? Twice(v[kConsoles]) : 1,
          shared ? Twice(v[kTexts]) : v[kTexts],
          v[kComments],
          shared ? Twice(v[kRecords]) : v[kRecords],
          v[kTrains],
          v[kRecordsPerTrain],
          v[kEngines],
          v[kBlocks]};
}

// Doubles as the mark of a count that did not fit, which CountText and TellUnbuilt test for.
constexpr int64_t kMostBytes = std::numeric_limits<int64_t>::max();

// What the group of those sizes asks for, a count beyond 63 bits as the
// most there is.
int64_t BytesOf(const Values& values, Group group) {
  const Sizes s = SizesOf(values, group);
  const int64_t bytes =
      cScheduleGroup::BytesFor(s.slots, s.textSlots, s.commentSlots, s.recordSlots, s.trains, s.records, s.engines,
                               ScheduleLimits::kCommentLen, ScheduleLimits::kTextLen, s.blocks);
  return bytes < 0 ? kMostBytes : bytes;
}

// A capped count is a lower bound rather than a figure, hence the "more than".
std::string CountText(int64_t count) {
  return count == kMostBytes ? "more than " + std::to_string(count) : std::to_string(count);
}

// Names the key whose value asks for the most of the group's memory.
void TellUnbuilt(cTaskInfo* owner, cBasicConfig& config, Group group) {
  const Values values = ValuesOf(config);
  const int64_t total = BytesOf(values, group);
  int most = 0;
  // Starts below zero so that a key with a share of 0 can still be chosen; on equal shares the
  // earlier key stays.
  int64_t mostBytes = -1;
  for (int k = 0; k < kKeyCount; ++k) {
    Values least = values;
    least[size_t(k)] = 1;
    // The key's share is what the total loses with that count at 1: if 600 bytes fall to 100, the
    // share is 500. Shares may overlap and need not add up to the total. BytesOf gives no negative
    // value, so the subtraction cannot overflow.
    const int64_t bytes = total - BytesOf(least, group);
    if (bytes > mostBytes) {
      mostBytes = bytes;
      most = k;
    }
  }
  const std::string written =
      config.GetValueAsWritten(cBasicConfigData::kGroupSection, kKeys[most].name, values[size_t(most)]);
  const char* what = group == Group::kShared ? "the schedule group" : "BASIC_DB's schedule group of one schedule";
  // Of a count past 63 bits no share can be told.
  const std::string asked = total == kMostBytes ? CountText(total)
                                                : std::to_string(mostBytes) + " of the " + std::to_string(total);
  LogThrough(owner, LOG_LEVEL_ERROR, "config %s-%s: %s asks for %s bytes of %s, which could not be built",
             cBasicConfigData::kGroupSection, kKeys[most].name, written.c_str(), asked.c_str(), what);
}

template <class G>
std::unique_ptr<G> MakeGroup(cTaskInfo* owner, cBasicConfig& config, Group group) {
  const Sizes s = SizesOf(ValuesOf(config), group);
  std::unique_ptr<G> made(new (std::nothrow) G(owner, s.slots, s.textSlots, s.commentSlots, s.recordSlots, s.trains,
                                               s.records, s.engines, ScheduleLimits::kCommentLen,
                                               ScheduleLimits::kTextLen, s.blocks));
  // A null object has no state to ask and goes back to the caller without a log line.
  if (made && made->GetState() == -1) TellUnbuilt(owner, config, group);
  return made;
}

}  // namespace

std::unique_ptr<cScheduleGroupLock> MakeSharedGroup(cTaskInfo* owner, cBasicConfig& config) {
  return MakeGroup<cScheduleGroupLock>(owner, config, Group::kShared);
}

std::unique_ptr<cScheduleGroup> MakePrivateGroup(cTaskInfo* owner, cBasicConfig& config) {
  return MakeGroup<cScheduleGroup>(owner, config, Group::kPrivate);
}

int16_t WarnWholeRecCount(cTaskInfo* owner, cBasicConfig& config) {
  const Values v = ValuesOf(config);
  const int64_t held = BytesTimes(v[kRecords], kSchedulesPerConsole);
  // With 10 consoles, 500 trains and 100 records the product is 10 x 2 x 500 x 100 = 1,000,000, so
  // a WholeRecCount of 500,000 is just enough and 400,000, which holds 800,000, is told.
  int64_t mayTake = BytesTimes(BytesTimes(BytesTimes(v[kConsoles], kSchedulesPerConsole), v[kTrains]),
                               v[kRecordsPerTrain]);
  // One test after the whole chain relies on a negative product staying negative through the later
  // multiplications.
  if (mayTake < 0) mayTake = kMostBytes;
  if (held >= mayTake) return 0;
  const char* section = cBasicConfigData::kGroupSection;
  auto written = [&](Key k) { return config.GetValueAsWritten(section, kKeys[k].name, v[size_t(k)]); };
  // Within a log line for any count up to nine digits.
  LogThrough(owner, LOG_LEVEL_ERROR,
             "config %s-WholeRecCount: %s holds %lld station records, not the %s of ConsoleCount %s x %d schedules x "
             "TrainCount %s trains x RecordCount %s: a schedule memory cannot hold whole is read from its files",
             section, written(kRecords).c_str(), static_cast<long long>(held), CountText(mayTake).c_str(),
             written(kConsoles).c_str(), kSchedulesPerConsole, written(kTrains).c_str(),
             written(kRecordsPerTrain).c_str());
  return -1;
}
