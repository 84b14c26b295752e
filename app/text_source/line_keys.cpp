// Keys and values of a line, and the records and headers made of them, in
// this order: a value stored by its kind (StoreValue); the items of a line
// with a key, of a text or of a load's line (ForEachKeyOf...); the keys of
// a kind of line and where each value goes (cLineKeys, kScheduleKeys,
// kInfoKeys); the station record and the header with its train numbers
// (FillRecord, FillHeader, SetTrainNumbers); the load's readers and the
// doors of a line given as its text (get_parameter, read_schedule_line,
// read_info_line).
#include "app/text_source/line_keys.h"

#include <bit>
#include <cstring>

#include "app/text_source/source_file.h"

namespace text_source {

namespace {

// The characters that end a value: ',', ';', blank, CR, LF, tab and NUL.
struct ValueEndTable {
  bool ends[256] = {};
  constexpr ValueEndTable() {
    for (unsigned char c : {',', ';', ' ', '\r', '\n', '\t', '\0'}) ends[c] = true;
  }
};
constexpr ValueEndTable kValueEndTable;
inline bool EndsValue(char c) { return kValueEndTable.ends[static_cast<unsigned char>(c)]; }

// The leading sign and digits as the C library reads them into a 32-bit
// long: anything else gives 0, and a value beyond the range gives its bound.
inline int32_t SaturatedDecimal(const char* p) {
  constexpr uint64_t kBeyond = uint64_t(INT32_MAX) + 1;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint64_t value = 0;
  for (uint32_t digit; (digit = uint32_t(uint8_t(*p)) - '0') <= 9 && value <= kBeyond; ++p) value = value * 10 + digit;
  if (negative) return value >= kBeyond ? INT32_MIN : -int32_t(value);
  return value >= kBeyond ? INT32_MAX : int32_t(value);
}

inline int16_t StoreValue(const char* value, ParamKind kind, void* destination, int32_t size) {
  // Nothing after the '=' at the end of the line stores nothing.
  if (*value == '\0') return 0;
  switch (kind) {
    case PARAM_SHORT:
      *static_cast<int16_t*>(destination) = int16_t(uint16_t(SaturatedDecimal(value)));
      break;
    case PARAM_INT:
      *static_cast<int32_t*>(destination) = SaturatedDecimal(value);
      break;
    case PARAM_TEXT: {
      size_t length = 0;
      while (!EndsValue(value[length])) ++length;
      if (size <= 0 || length >= size_t(size)) break;
      std::memcpy(destination, value, length);
      static_cast<char*>(destination)[length] = '\0';
      break;
    }
  }
  return 0;
}

// Calls visit(key, keyLength, value) for each item with a key of a line
// given as its text alone, in order.
template <class Visit>
void ForEachKeyOfText(const char* line, Visit&& visit) {
  for (const char* item = line;;) {
    const size_t span = std::strcspn(item, "=,");
    if (item[span] == '=' && !visit(item, span, item + span + 1)) return;
    const char* comma = std::strchr(item + span, ',');
    if (!comma) return;
    item = comma + 1;
  }
}

// The same for a line of a load, through the items its walk noted.
template <class Visit>
void ForEachKeyOfLine(cSourceLine& line, Visit&& visit) {
  if (line.usual) {
    const UsualItem* const items = line.Items();
    for (int32_t i = 0; i < line.usualCount; ++i) {
      const UsualItem& item = items[i];
      if (!visit(item.key, size_t(item.keyLength), item.value)) return;
    }
    return;
  }
  for (int32_t i = 0; i < line.items.count; ++i) {
    const LineItems::Item& item = line.items.item[i];
    if (item.equal == LineItems::kNoEqual) continue;
    if (!visit(line.text + item.begin, size_t(item.equal - item.begin), line.text + item.equal + 1)) return;
  }
}

// Copies a train number, at most 9 characters, into a field of at least
// kTrainIdSize bytes (another field, or the same).
void SetTrainId(char* to, const char* from) {
  int32_t n = 0;
  for (; n < kTrainIdSize - 1 && from[n] != '\0'; ++n) to[n] = from[n];
  to[n] = '\0';
}

// One key of a line as the readers list them: where its value goes in the
// values of the line.
template <typename Values>
struct LineKey {
  const char* name;
  ParamKind kind;
  int16_t Values::*shortValue = nullptr;
  int32_t Values::*intValue = nullptr;
  char (Values::*text)[kTrainIdSize] = nullptr;
};

// The keys of one kind of line, the first `required` of them required.
template <typename Values, size_t N>
class cLineKeys {
 public:
  cLineKeys(const LineKey<Values> (&keys)[N], size_t required) : m_keys(keys), m_nRequired(required) {
    for (size_t k = 0; k < N; ++k) {
      m_lengths[k] = std::strlen(keys[k].name);
      const LineKey<Values>& key = keys[k];
      const Values probe;
      const char* field = key.shortValue ? reinterpret_cast<const char*>(&(probe.*key.shortValue))
                          : key.intValue ? reinterpret_cast<const char*>(&(probe.*key.intValue))
                                         : reinterpret_cast<const char*>(probe.*key.text);
      m_offsets[k] = size_t(field - reinterpret_cast<const char*>(&probe));
    }
  }

  // Reads a line's keys in their order into values: the first of each in
  // one pass over the line's items, then the values in the keys' order up
  // to the first required key that the line lacks. That key's name, or
  // null.
  const char* Read(const char* line, Values& values) const {
    const char* found[N] = {};
    size_t seen = 0;
    ForEachKeyOfText(line, [&](const char* key, size_t length, const char* value) {
      const int k = Find(key, length);
      if (k >= 0 && !found[k]) {
        found[k] = value;
        ++seen;
      }
      return seen < N;
    });
    for (size_t k = 0; k < N; ++k) {
      if (!found[k]) {
        if (k < m_nRequired) return m_keys[k].name;
        continue;
      }
      StoreValue(found[k], m_keys[k].kind, Destination(values, k), kTrainIdSize);
    }
    return nullptr;
  }

  // The same for a load's line, whose values go where they belong as they
  // are found, as a line that lacks a key is not read on.
  const char* Read(cSourceLine& line, Values& values) const {
    cShapeKeys& kept = line.shapeKeys;
    const bool keep = (line.paths & kPathShapeKeys) != 0;
    if (keep && line.ofShape && kept.reader == this && kept.generation == line.shape.generation) {
      // A line of the shape that this reader read last: the same items
      // hold the same keys.
      for (int32_t e = 0; e < kept.count; ++e) {
        const cShapeKeys::Store& store = kept.stores[e];
        StoreValue(line.shape.ValueOf(store.item), m_keys[store.key].kind, Destination(values, size_t(store.key)),
                   kTrainIdSize);
      }
      return Missing(kept.found);
    }
    uint32_t found = 0;
    int32_t stores = 0;
    int32_t place = 0;
    ForEachKeyOfLine(line, [&](const char* key, size_t length, const char* value) {
      const int k = Find(key, length);
      if (k >= 0 && (found & 1u << k) == 0) {
        found |= 1u << k;
        StoreValue(value, m_keys[k].kind, Destination(values, size_t(k)), kTrainIdSize);
        // Kept for the lines of the same shape: a usual line's items are
        // the shape's.
        if (line.usual) kept.stores[stores++] = {int16_t(place), int8_t(k)};
      }
      ++place;
      return found != kAll;
    });
    if (keep && line.usual) {
      kept.reader = this;
      kept.generation = line.shape.generation;
      kept.count = stores;
      kept.found = found;
    }
    return Missing(found);
  }

 private:
  static_assert(N < 32);
  static constexpr uint32_t kAll = uint32_t((1ull << N) - 1);

  // The first required key that found lacks, or null.
  const char* Missing(uint32_t found) const {
    const uint32_t missing = ~found & kAll & ((1u << m_nRequired) - 1);
    return missing != 0 ? m_keys[std::countr_zero(missing)].name : nullptr;
  }
  void* Destination(Values& values, size_t k) const {
    return reinterpret_cast<char*>(&values) + m_offsets[k];
  }
  // A key's place among the keys, or -1. A look-up in order: most lines
  // of a load give their values to the keys of their shape with no
  // look-up at all (cShapeKeys).
  int Find(const char* key, size_t length) const {
    for (size_t k = 0; k < N; ++k)
      if (m_lengths[k] == length && std::memcmp(m_keys[k].name, key, length) == 0) return int(k);
    return -1;
  }

  const LineKey<Values> (&m_keys)[N];
  size_t m_nRequired;
  size_t m_lengths[N];
  size_t m_offsets[N];  // of each key's field in the values
};

using SL = ScheduleLine;
const LineKey<SL> kScheduleKeys[] = {
    {"TRAIN_INDEX", PARAM_INT, nullptr, &SL::train_index},
    {"TRAIN_ID", PARAM_TEXT, nullptr, nullptr, &SL::train_id},
    {"INDEX", PARAM_SHORT, &SL::index},
    {"STATION", PARAM_SHORT, &SL::station},
    {"ENTRY", PARAM_SHORT, &SL::entry},
    {"EXIT", PARAM_SHORT, &SL::exit},
    {"SIDE", PARAM_SHORT, &SL::side},
    {"PLAN_SIDE", PARAM_SHORT, &SL::plan_side},
    {"ARRIVE_TIME", PARAM_INT, nullptr, &SL::arrive_time},
    {"DEPART_TIME", PARAM_INT, nullptr, &SL::depart_time},
    {"MIN_STOP_TIME", PARAM_SHORT, &SL::min_stop_time},
    {"FLAG", PARAM_SHORT, &SL::flag},
    {"STOP_CONDITION", PARAM_SHORT, &SL::stop_condition},
    {"ADJUST_STATUS", PARAM_SHORT, &SL::adjust_status},
    {"LATE_REASON", PARAM_INT, nullptr, &SL::late_reason},  // the one key a line may lack
};
const cLineKeys kScheduleLineKeys(kScheduleKeys, std::size(kScheduleKeys) - 1);

constexpr int kSegments = 4;

using IL = InfoLine;
const LineKey<IL> kInfoKeys[] = {
    {"TRAIN_INDEX", PARAM_INT, nullptr, &IL::train_index},
    {"TRAIN_ID_COUNT", PARAM_SHORT, &IL::train_id_count},
    {"ADJUST_FLAG", PARAM_SHORT, &IL::adjust_flag},
    {"TRAIN_TYPE", PARAM_SHORT, &IL::train_type},
    {"RUN_TYPE", PARAM_SHORT, &IL::run_type},
    {"DIRECTION", PARAM_SHORT, &IL::direction},
    {"TRAIN_PRIORITY", PARAM_SHORT, &IL::train_priority},
    {"TRAIN_ID_1", PARAM_TEXT, nullptr, nullptr, &IL::id1},
    {"TRAIN_ID_2", PARAM_TEXT, nullptr, nullptr, &IL::id2},
    {"TRAIN_ID_3", PARAM_TEXT, nullptr, nullptr, &IL::id3},
    {"TRAIN_ID_4", PARAM_TEXT, nullptr, nullptr, &IL::id4},
    {"ORIG_TRAIN_ID_1", PARAM_TEXT, nullptr, nullptr, &IL::orig1},
    {"ORIG_TRAIN_ID_2", PARAM_TEXT, nullptr, nullptr, &IL::orig2},
    {"ORIG_TRAIN_ID_3", PARAM_TEXT, nullptr, nullptr, &IL::orig3},
    {"ORIG_TRAIN_ID_4", PARAM_TEXT, nullptr, nullptr, &IL::orig4},
    {"BEGIN_STA_1", PARAM_SHORT, &IL::begin1},
    {"BEGIN_STA_2", PARAM_SHORT, &IL::begin2},
    {"BEGIN_STA_3", PARAM_SHORT, &IL::begin3},
    {"BEGIN_STA_4", PARAM_SHORT, &IL::begin4},
    {"END_STA_1", PARAM_SHORT, &IL::end1},
    {"END_STA_2", PARAM_SHORT, &IL::end2},
    {"END_STA_3", PARAM_SHORT, &IL::end3},
    {"END_STA_4", PARAM_SHORT, &IL::end4},
};
const cLineKeys kInfoLineKeys(kInfoKeys, std::size(kInfoKeys));

void FillHeader(TrainInfoRecord& info, const InfoLine& line, int16_t records) {
  info = TrainInfoRecord();
  info.train_index = line.train_index;
  info.train_type = uint8_t(line.train_type);
  info.run_type = uint8_t(line.run_type);
  info.train_priority = uint8_t(line.train_priority);
  info.adjust_flag = line.adjust_flag;
  info.rec_count = records;
  info.int3 = info.int4 = info.int5 = info.int6 = info.int7 = info.int8 = info.int9 = -1;
  info.byte1 = info.byte2 = 255;
  info.byte3 = info.byte4 = info.byte5 = info.byte6 = 0;
}

// The records' arrival and departure numbers from the info line's
// segments; records holds the train's R records.
void SetTrainNumbers(TrainRecord* records, int32_t count, const InfoLine& line) {
  const char* const ids[kSegments] = {line.id1, line.id2, line.id3, line.id4};
  const char* const origs[kSegments] = {line.orig1, line.orig2, line.orig3, line.orig4};
  int16_t begin[kSegments] = {line.begin1, line.begin2, line.begin3, line.begin4};
  int16_t end[kSegments] = {line.end1, line.end2, line.end3, line.end4};
  int n = line.train_id_count;
  if (n < 1 || n > kSegments) {
    n = 0;
  } else {
    begin[0] = 0;
    end[n - 1] = int16_t(count - 1);
    for (int i = 0; i < n; ++i) {
      if (begin[i] < 0 || begin[i] >= count) {
        // begin[0] is 0 and count is above 0 here, so i is at least 1.
        end[i - 1] = int16_t(count - 1);
        n = i;
        break;
      }
      if (end[i] < 0 || end[i] >= count) {
        end[i] = begin[i];
        n = i + 1;
        break;
      }
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    TrainRecord& r = records[k];
    r.arrive_train_id[0] = r.orig_arrive_train_id[0] = r.depart_train_id[0] = r.orig_depart_train_id[0] = '\0';
  }
  for (int i = 0; i < n; ++i) {
    if (i == 0) {
      SetTrainId(records[0].arrive_train_id, ids[0]);
      SetTrainId(records[0].orig_arrive_train_id, origs[0]);
      if (end[0] == 0) continue;
    }
    for (int32_t k = begin[i]; k <= end[i]; ++k) {
      SetTrainId(records[k].depart_train_id, ids[i]);
      SetTrainId(records[k].orig_depart_train_id, origs[i]);
      if (k + 1 >= count) break;
      SetTrainId(records[k + 1].arrive_train_id, ids[i]);
      SetTrainId(records[k + 1].orig_arrive_train_id, origs[i]);
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    TrainRecord& r = records[k];
    if (r.arrive_train_id[0] == '\0') {
      const TrainRecord& before = k > 0 ? records[k - 1] : count >= 2 ? records[1] : r;
      SetTrainId(r.arrive_train_id, before.depart_train_id);
    }
    if (r.depart_train_id[0] == '\0') SetTrainId(r.depart_train_id, r.arrive_train_id);
    if (r.arrive_train_id[0] == '\0') {
      SetTrainId(r.arrive_train_id, kUnknownTrainId);
      SetTrainId(r.depart_train_id, kUnknownTrainId);
    }
  }
}

}  // namespace

void FillRecord(TrainRecord& record, const ScheduleLine& line) {
  record.station = uint16_t(line.station);
  record.entry = uint8_t(line.entry);
  record.exit = uint8_t(line.exit);
  record.side = record.side2 = uint8_t(line.side);
  record.plan_side = record.plan_side2 = uint8_t(line.plan_side);
  record.arrive_time = record.arrive_time2 = line.arrive_time;
  record.depart_time = record.depart_time2 = line.depart_time;
  record.min_stop_time = line.min_stop_time;
  record.flag = line.flag;
  record.stop_condition = line.stop_condition;
  record.adjust_status = (line.adjust_status & 0x10) != 0 ? 0x10 : 0;
  record.late_reason = line.late_reason;
  record.int1 = -1;
  record.int2 = record.int3 = record.int4 = record.int5 = record.int6 = record.int7 = 0;
  record.short1 = 0;
  record.int8 = record.int9 = 0;
  record.stop_count = 0;
  record.short2 = record.short3 = record.short4 = 0;
  record.int10 = record.int11 = 0;
}

void FillTrain(TrainInfoRecord& info, const InfoLine& line, int16_t count, TrainRecord* records) {
  FillHeader(info, line, count);
  // Without records (a record limit of 0) there is no record to number.
  if (records != nullptr && count > 0) {
    SetTrainNumbers(records, count, line);
    SetTrainId(info.train_id, records[0].arrive_train_id);
  }
}

const char* ReadScheduleValues(cSourceLine& line, ScheduleLine& values) { return kScheduleLineKeys.Read(line, values); }

const char* ReadInfoValues(cSourceLine& line, InfoLine& values) { return kInfoLineKeys.Read(line, values); }

bool HasKey(cSourceLine& line, const char* key) {
  const size_t length = std::strlen(key);
  bool has = false;
  ForEachKeyOfLine(line, [&](const char* itemKey, size_t itemLength, const char*) {
    has = itemLength == length && std::memcmp(itemKey, key, length) == 0;
    return !has;
  });
  return has;
}

}  // namespace text_source

using namespace text_source;

int16_t get_parameter(const char* line, const char* key, ParamKind kind, void* destination, int32_t size) {
  if (!line || !key || !destination) return -1;
  const size_t length = std::strlen(key);
  if (length == 0) return -1;
  const char* value = nullptr;
  ForEachKeyOfText(line, [&](const char* itemKey, size_t itemLength, const char* itemValue) {
    if (itemLength == length && std::memcmp(itemKey, key, length) == 0) value = itemValue;
    return value == nullptr;
  });
  if (!value) return -1;
  return StoreValue(value, kind, destination, size);
}

const char* read_schedule_line(const char* line, cScheduleLine& out) {
  ScheduleLine values;
  const char* missing = kScheduleLineKeys.Read(line, values);
  out.train_index = values.train_index;
  out.index = values.index;
  std::memcpy(out.train_id, values.train_id, sizeof out.train_id);
  FillRecord(out.record, values);
  return missing;
}

const char* read_info_line(const char* line, TrainInfoRecord& info, int16_t count, TrainRecord* records) {
  InfoLine values;
  const char* missing = kInfoLineKeys.Read(line, values);
  FillTrain(info, values, count, records);
  return missing;
}
