#include "schedule/schedule_records.h"

#include <cstring>

#include "message/schedule/msg_train.h"

std::atomic<int32_t> ScheduleLimits::s_records{0};
std::atomic<int32_t> ScheduleLimits::s_engines{0};
std::atomic<int32_t> ScheduleLimits::s_comment{0};
std::atomic<int32_t> ScheduleLimits::s_text{0};

void ScheduleLimits::Set(int32_t records, int32_t engines, int32_t commentLen, int32_t textLen) {
  s_records.store(records, std::memory_order_relaxed);
  s_engines.store(engines, std::memory_order_relaxed);
  s_comment.store(commentLen, std::memory_order_relaxed);
  s_text.store(textLen, std::memory_order_relaxed);
}

void TrainInfoRecord::Clear() {
  train_id[0] = 0;
  text1[0] = 0;
  text2[0] = 0;
  text3[0] = 0;
  gpc_index = 0;
  byte3 = 255;
}

void ScheduleBlock::Clear() {
  gpc_index = 0;
  text1[0] = 0;
  text2[0] = 0;
  text3[0] = 0;
  element_count = 0;
}

namespace {

// The messages' field lists run over two records: numbers compared
// exactly, a text over the characters its list allows (its room less one),
// stopping at the terminator. Once a field differs the rest are skipped.
class cFieldEqual {
 public:
  template <class T> cFieldEqual& u8(const T& a, const T& b) { return number(a, b); }
  template <class T> cFieldEqual& u16(const T& a, const T& b) { return number(a, b); }
  template <class T> cFieldEqual& i16(const T& a, const T& b) { return number(a, b); }
  template <class T> cFieldEqual& i32(const T& a, const T& b) { return number(a, b); }
  cFieldEqual& text8(const char* a, const char* b, size_t maxLen) { return text(a, b, maxLen); }
  cFieldEqual& text16(const char* a, const char* b, size_t maxLen) { return text(a, b, maxLen); }
  cFieldEqual& also(bool same) {
    m_equal = m_equal && same;
    return *this;
  }
  explicit operator bool() const { return m_equal; }

 private:
  template <class T> cFieldEqual& number(const T& a, const T& b) { return also(a == b); }
  cFieldEqual& text(const char* a, const char* b, size_t maxLen) {
    return also(!m_equal || std::strncmp(a, b, maxLen) == 0);
  }

  bool m_equal = true;
};

bool stopEqual(const AbsStopRecord& a, const AbsStopRecord& b) {
  cFieldEqual same;
  MsgTrainAbsStop::stopFields(same, a, b);
  return bool(same);
}

}  // namespace

// The stops only up to stop_count; the text handles are not part of a
// record's value.
bool train_record_equal(const TrainRecord& a, const TrainRecord& b) {
  cFieldEqual same;
  MsgTrainRecord::fieldsBeforeStops(same, a, b);
  same.also(stopEqual(a.fixed_stop, b.fixed_stop)).i16(a.stop_count, b.stop_count);
  for (int i = 0; same && i < a.stop_count && i < TrainRecord::kMaxStops; ++i)
    same.also(stopEqual(a.stops[i], b.stops[i]));
  MsgTrainRecord::fieldsBehindStops(same, a, b);
  return bool(same);
}

// train_id over its whole buffer, one character more than its list allows.
bool train_info_equal(const TrainInfoRecord& a, const TrainInfoRecord& b) {
  cFieldEqual same;
  MsgTrainInfo::headerFields(same, a, b);
  return bool(same.text8(a.train_id, b.train_id, sizeof a.train_id));
}

bool engine_record_equal(const EngineRecord& a, const EngineRecord& b) {
  cFieldEqual same;
  MsgTrainEngineInfo::engineFields(same, a, b);
  return bool(same);
}
