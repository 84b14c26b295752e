/*
 * Sizes, clears, copies, swaps and compares trains, and edits and searches the working copy that
 * carries a train's records and texts. The arrays get their length at construction and are
 * afterwards only refilled, so the counts say how much of them is in use and each copy is cut to
 * the room there is. A working copy is emptied with Init, takes a stored header with
 * AssignTrainDef, and then gets its records and texts from its user. CalcWindow has to follow once
 * the records stand, since it derives the shift window from their times.
 */
#include "schedule/train_def.h"

#include <algorithm>
#include <cstring>

#include "framework/task/time_utils.h"
#include "schedule/byte_count.h"

// ---------------------------------------------------------------- cTrainDef

cTrainDef::cTrainDef() : cTrainDef(ScheduleLimits::RecordsPerTrain(), ScheduleLimits::EnginesPerTrain()) {}

// A negative count makes an empty array; cast to size_t unchanged it would ask for an enormous
// one.
cTrainDef::cTrainDef(int32_t recordsPerTrain, int32_t enginesPerTrain)
    : engines(size_t(std::max(enginesPerTrain, 0))), record_handles(size_t(std::max(recordsPerTrain, 0)), -1) {
  info.Clear();
  cTrainDef::Init();
}

// Adds the object itself, its engine array and four bytes per record handle, in step with the two
// vectors the constructor allocates.
int64_t cTrainDef::BytesFor(int32_t records, int32_t engines) {
  return BytesPlus(BytesPlus(sizeof(cTrainDef), BytesTimes(Count(engines), sizeof(EngineRecord))),
                   BytesTimes(Count(records), sizeof(int32_t)));
}

// Empties the train but keeps both arrays at their length, so a cleared definition can be filled
// again without an allocation. Engines beyond engine_count keep their old contents.
void cTrainDef::Init() {
  cPrivateTrainDef::Init();
  train_index = 0;
  engine_count = 0;
  record_count = 0;
  info.Clear();
  std::fill(record_handles.begin(), record_handles.end(), -1);
  comment_handle = -1;
}

void cTrainDef::CopyFrom(const cTrainDef& other) {
  train_index = other.train_index;
  info = other.info;
  // The count is cut to the shorter of the two arrays, so the copy stays inside both: 12 engines
  // copied into room for 8 leave engine_count 8.
  engine_count = std::clamp<int16_t>(other.engine_count, 0, int16_t(std::min(engines.size(), other.engines.size())));
  std::copy_n(other.engines.begin(), engine_count, engines.begin());
  // Handles are copied as numbers, not the records behind them, so afterwards both definitions
  // name the same pool entries.
  record_count =
      std::clamp<int16_t>(other.record_count, 0, int16_t(std::min(record_handles.size(), other.record_handles.size())));
  std::copy_n(other.record_handles.begin(), record_count, record_handles.begin());
  comment_handle = other.comment_handle;
}

// The vectors trade their buffers instead of their elements, and the room goes along with them,
// which is why both sides need the same limits. Called on a working copy, it leaves that copy's
// records and texts where they are.
void cTrainDef::SwapWith(cTrainDef& other) {
  std::swap(static_cast<cPrivateTrainDef&>(*this), static_cast<cPrivateTrainDef&>(other));
  std::swap(train_index, other.train_index);
  std::swap(info, other.info);
  std::swap(engine_count, other.engine_count);
  engines.swap(other.engines);
  std::swap(record_count, other.record_count);
  record_handles.swap(other.record_handles);
  std::swap(comment_handle, other.comment_handle);
}

// Record and comment handles are compared as numbers: two trains with the same contents in
// different pool places are not equal. Entries beyond the counts and the window play no part.
bool cTrainDef::IsEqual(const cTrainDef& other) const {
  if (train_index != other.train_index || !train_info_equal(info, other.info)) return false;
  if (engine_count != other.engine_count) return false;
  for (int i = 0; i < engine_count; ++i) {
    if (!engine_record_equal(engines[size_t(i)], other.engines[size_t(i)])) return false;
  }
  if (record_count != other.record_count) return false;
  for (int i = 0; i < record_count; ++i) {
    if (record_handles[size_t(i)] != other.record_handles[size_t(i)]) return false;
  }
  return comment_handle == other.comment_handle;
}

// ---------------------------------------------------------------- cTrainTextDef

cTrainTextDef::cTrainTextDef()
    : max_records(std::max(ScheduleLimits::RecordsPerTrain(), 0)),
      max_engines(std::max(ScheduleLimits::EnginesPerTrain(), 0)),
      comment_len(std::max(ScheduleLimits::CommentLen(), 1)),
      text_len(std::max(ScheduleLimits::TextLen(), 1)),
      text_buffer(size_t(max_records) * size_t(text_len) * kTextsPerRecord + size_t(comment_len)),
      records(size_t(max_records)),
      orig_index(size_t(max_records), -1) {
  cTrainTextDef::Init();
}

// The text buffer has to stay within INT32_MAX because textAt computes its offsets in 32 bits.
// With 100 records, three texts each, text length 20 and comment length 50 it takes 50 + 100 * 3 *
// 20 = 6050 bytes. The base part is already counted by cTrainDef::BytesFor, so only the difference
// in object size is added.
int64_t cTrainTextDef::BytesFor(int32_t records, int32_t engines, int32_t commentLen, int32_t textLen) {
  const int64_t texts =
      BytesPlus(std::max<int32_t>(commentLen, 1),
                BytesTimes(BytesTimes(Count(records), kTextsPerRecord), std::max<int32_t>(textLen, 1)));
  if (texts < 0 || texts > INT32_MAX) return -1;
  const int64_t perRecord = sizeof(TrainRecord) + sizeof(int16_t);
  return BytesPlus(
      BytesPlus(cTrainDef::BytesFor(records, engines), sizeof(cTrainTextDef) - sizeof(cTrainDef)),
      BytesPlus(texts, BytesTimes(Count(records), perRecord)));
}

void cTrainTextDef::Init() {
  // Every text is read up to its zero and written with one inside its
  // room, so an empty text is one zero byte: the rest of its room may keep
  // what it held.
  text_buffer[0] = 0;
  // The texts stand one after another, record after record, text after
  // text (textAt). The bounds are locals: a character stored could be
  // taken to change the members.
  char* const texts = textAt(0, 0);
  // With comment_len 50 and text_len 20 the zeros go to bytes 50, 70, 90 and so on, one at the
  // start of each text's room.
  const size_t step = size_t(text_len);
  const size_t count = size_t(kTextsPerRecord) * size_t(std::max(max_records, 0));
  for (size_t i = 0; i < count; ++i) texts[step * i] = 0;
  std::fill(orig_index.begin(), orig_index.end(), -1);
  // The records are TrainRecords, whose own init is inline.
  for (TrainRecord& r : records) r.TrainRecord::Init();
  cTrainDef::Init();
}

// Afterwards record_count holds the stored count while the records themselves are still cleared,
// so they must be filled before the time and station queries mean anything.
void cTrainTextDef::AssignTrainDef(const cTrainDef& stored) {
  Init();
  CopyFrom(stored);
}

const char* cTrainTextDef::GetComment() const { return text_buffer[0] ? text_buffer.data() : nullptr; }

// A null text clears the comment.
int16_t cTrainTextDef::SetComment(const char* text) {
  return SetComment(text ? int32_t(std::strlen(text)) : 0, text);
}

// Copies at most `room - 1` characters of a text that may end sooner.
static void copyCut(char* dest, int32_t room, int32_t length, const char* text) {
  // Cut to leave a byte for the zero: a length of 12 in a room of 8 copies 7 characters. The
  // constructor makes each room at least 1, so the zero fits even when no character does.
  if (length >= room) length = room - 1;
  // The search for the end stops at length, so the source needs no terminating zero within that
  // many characters.
  size_t n = (length > 0 && text) ? strnlen(text, size_t(length)) : 0;
  if (n > 0) std::memcpy(dest, text, n);
  dest[n] = 0;
}

// A negative length is refused and leaves the comment as it was; a text that is too long is cut
// and still returns 0.
int16_t cTrainTextDef::SetComment(int32_t length, const char* text) {
  if (length < 0) return -1;
  copyCut(text_buffer.data(), comment_len, length, text);
  return 0;
}

const char* cTrainTextDef::GetRecordText(int32_t record, int32_t text) const {
  // The bound is the room, not record_count, so texts can be set and read before the count is.
  if (record < 0 || record >= max_records || text < 0 || text >= kTextsPerRecord) return nullptr;
  const char* p = textAt(record, text);
  return p[0] ? p : nullptr;
}

void cTrainTextDef::SetRecordText(int32_t record, int32_t text, const char* value) {
  SetRecordText(record, text, value ? int32_t(std::strlen(value)) : 0, value);
}

// Returns -1 without writing for a place outside the room; the overload above drops that result.
int16_t cTrainTextDef::SetRecordText(int32_t record, int32_t text, int32_t length, const char* value) {
  if (length < 0 || record < 0 || record >= max_records || text < 0 || text >= kTextsPerRecord) return -1;
  copyCut(textAt(record, text), text_len, length, value);
  return 0;
}

// Null matches only null, which suits the getters: they give null for an empty text.
static bool sameText(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

bool cTrainTextDef::IsEqual(const cTrainTextDef& other) const {
  if (!cTrainDef::IsEqual(other) || !sameText(GetComment(), other.GetComment())) return false;
  // The base comparison has already found the record counts equal; the two other bounds keep the
  // index inside both copies.
  for (int i = 0; i < record_count && i < max_records && i < other.max_records; ++i) {
    if (!train_record_equal(records[size_t(i)], other.records[size_t(i)])) return false;
    for (int j = 0; j < kTextsPerRecord; ++j) {
      if (!sameText(GetRecordText(i, j), other.GetRecordText(i, j))) return false;
    }
  }
  return true;
}

// Starts from the first record's departure, and another time replaces it only when smaller and not
// -1. Departures 100 and 130 with a second arrival of 90 give 90.
int32_t cTrainTextDef::GetMinTime() const {
  int n = std::min<int>(record_count, max_records);
  if (n <= 0) return -1;
  int32_t result = records[0].depart_time;
  for (int i = 0; i < n; ++i) {
    for (int32_t t : {records[size_t(i)].arrive_time, records[size_t(i)].depart_time}) {
      if (t != -1 && t < result) result = t;
    }
  }
  return result;
}

int32_t cTrainTextDef::GetMaxTime() const {
  int n = std::min<int>(record_count, max_records);
  if (n <= 0) return -1;
  // When the last arrival is -1, the first real time found exceeds it and takes over, so -1 comes
  // back only if no record has a time.
  int32_t result = records[size_t(n - 1)].arrive_time;
  for (int i = 0; i < n; ++i) {
    for (int32_t t : {records[size_t(i)].arrive_time, records[size_t(i)].depart_time}) {
      if (t != -1 && t > result) result = t;
    }
  }
  return result;
}

int16_t cTrainTextDef::IsInWindow(int32_t begin, int32_t end) const {
  return spanInWindow(GetMinTime(), GetMaxTime(), begin, end);
}

// Not kept up to date by the setters: it has to be called again after the records change.
void cTrainTextDef::CalcWindow() {
  window_min = GetShiftId(GetMinTime());
  window_max = GetShiftId(GetMaxTime());
}

// The last case catches a stop longer than the window: for 100 to 200, arriving at 50 and
// departing at 250 counts although neither time lies inside.
static bool visitInWindow(const TrainRecord& r, int32_t begin, int32_t end) {
  return (r.arrive_time >= begin && r.arrive_time <= end) || (r.depart_time >= begin && r.depart_time <= end) ||
         (r.arrive_time != -1 && r.depart_time != -1 && r.arrive_time < begin && r.depart_time > end);
}

static bool isListed(uint16_t station, int32_t count, const uint16_t* stations) {
  return std::find(stations, stations + count, station) != stations + count;
}

int16_t cTrainTextDef::CheckStationWindow(int32_t stationCount, const uint16_t* stations, int32_t begin,
                                          int32_t end) const {
  int n = std::min<int>(record_count, max_records);
  if (stations == nullptr || stationCount <= 0) return -1;
  for (int i = 0; i < n; ++i) {
    const TrainRecord& r = records[size_t(i)];
    // The first record at a listed station decides; a later visit to a listed station is not
    // looked at.
    if (isListed(r.station, stationCount, stations)) return visitInWindow(r, begin, end) ? 0 : -1;
  }
  return -1;
}

int16_t cTrainTextDef::HasTrainNumber(const char* number) const {
  int n = std::min<int>(GetRecordCount(), max_records);
  for (int i = 0; i < n; ++i) {
    const TrainRecord& r = records[size_t(i)];
    constexpr size_t kNumber = kTrainNumberSize - 1;
    // Compares at most the characters a stored number can hold, so a longer number matches on its
    // leading part.
    if (std::strncmp(r.arrive_train_id, number, kNumber) == 0 || std::strncmp(r.depart_train_id, number, kNumber) == 0)
      return 0;
  }
  return -1;
}

void cTrainTextDef::SelectRecords(int32_t& count, TrainRecord* out, int16_t* positions, int32_t begin,
                                  int32_t end, int32_t stationCount, const uint16_t* stations) const {
  const int32_t room = count;
  count = 0;
  int n = std::min<int>(GetRecordCount(), max_records);
  for (int i = 0; i < n && count < room; ++i) {
    const TrainRecord& r = records[size_t(i)];
    if (stationCount != 0 && stations != nullptr && !isListed(r.station, stationCount, stations)) continue;
    // An end of -1 leaves the window open: one time at or after begin is enough.
    bool qualifies = end == -1 ? (r.arrive_time >= begin || r.depart_time >= begin) : visitInWindow(r, begin, end);
    if (!qualifies) continue;
    out[count] = r;
    // The place in this copy's records, which lets the caller relate a selected record to its
    // texts.
    positions[count] = int16_t(i);
    ++count;
  }
}
