// A train as the train store keeps it (cTrainDef), and a complete working
// copy of a train with its records, texts and comment (cTrainTextDef).
// Their arrays are sized by ScheduleLimits at construction.
#pragma once

#include <cstdint>
#include <vector>

#include "schedule/schedule_def.h"
#include "schedule/schedule_records.h"

struct cTrainDef : cPrivateTrainDef {
  // Sized by the limits, or by the given counts.
  cTrainDef();
  cTrainDef(int32_t recordsPerTrain, int32_t enginesPerTrain);
  virtual ~cTrainDef() = default;
  cTrainDef(const cTrainDef&) = delete;
  cTrainDef& operator=(const cTrainDef&) = delete;

  void Init() override;
  // The bytes one definition takes with its arrays; -1 beyond 63 bits.
  static int64_t BytesFor(int32_t records, int32_t engines);
  // Key, header, the engines and record handles in use, comment handle; not
  // the window.
  void CopyFrom(const cTrainDef& other);
  void SetTrainInfo(const TrainInfoRecord& record) { info = record; }
  const char* GetTrainId() const { return info.train_id; }
  int32_t GetTrainIndex() const { return train_index; }
  void SetTrainIndex(int32_t index) { train_index = index; }
  int16_t CheckTrainIndex() const { return train_index != 0 ? 0 : -1; }
  bool IsEqual(const cTrainDef& other) const;
  // Exchanges everything, the window included, with a definition of the
  // same limits.
  void SwapWith(cTrainDef& other);

  int32_t train_index = 0;
  TrainInfoRecord info;
  int16_t engine_count = 0;
  std::vector<EngineRecord> engines;
  int16_t record_count = 0;
  std::vector<int32_t> record_handles;  // in the group's record pool; -1 none
  int32_t comment_handle = -1;          // in the comment pool; -1 none
};

struct cTrainTextDef : cTrainDef {
  static constexpr int32_t kTextsPerRecord = TrainRecord::kTexts;

  cTrainTextDef();
  void Init() override;
  // The bytes one working copy takes under those limits; -1 also when its
  // texts would pass the 32-bit offsets they are found at.
  static int64_t BytesFor(int32_t records, int32_t engines, int32_t commentLen, int32_t textLen);

  // A stored train's key, header, engines and handles, no records yet.
  void AssignTrainDef(const cTrainDef& stored);
  int16_t GetRecordCount() const { return record_count < info.rec_count ? record_count : info.rec_count; }
  int32_t GetMaxRecordCount() const { return max_records; }

  // Null for an empty comment or text.
  const char* GetComment() const;
  int16_t SetComment(const char* text);
  int16_t SetComment(int32_t length, const char* text);
  const char* GetRecordText(int32_t record, int32_t text) const;
  void SetRecordText(int32_t record, int32_t text, const char* value);
  int16_t SetRecordText(int32_t record, int32_t text, int32_t length, const char* value);

  bool IsEqual(const cTrainTextDef& other) const;
  void CalcWindow();
  int32_t GetMinTime() const;
  int32_t GetMaxTime() const;
  int16_t IsInWindow(int32_t begin, int32_t end) const;
  int16_t CheckStationWindow(int32_t stationCount, const uint16_t* stations, int32_t begin, int32_t end) const;
  int16_t HasTrainNumber(const char* number) const;
  // count: the room of the outputs on entry, the records copied on return.
  void SelectRecords(int32_t& count, TrainRecord* out, int16_t* positions, int32_t begin, int32_t end,
                     int32_t stationCount, const uint16_t* stations) const;

  int32_t max_records = 0;
  int32_t max_engines = 0;
  int32_t comment_len = 0;
  int32_t text_len = 0;
  int32_t texts_per_record = kTextsPerRecord;
  // The comment first, then all first texts of the records in record order,
  // then all second texts, then all third texts; each ends with a zero
  // inside its room, and only the bytes up to it are its text.
  std::vector<char> text_buffer;
  std::vector<TrainRecord> records;
  std::vector<int16_t> orig_index;  // each record's place as its message gave it; -1 none

 private:
  char* textAt(int32_t record, int32_t text) {
    return text_buffer.data() + comment_len + text_len * (record + text * max_records);
  }
  const char* textAt(int32_t record, int32_t text) const {
    return text_buffer.data() + comment_len + text_len * (record + text * max_records);
  }
};
