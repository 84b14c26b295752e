// The plain records of a schedule: the train header, a station record with
// its stop entries, an engine and a block; and the process-wide limits that
// size every train definition.
//
// Records are fixed-size values copied whole; none owns memory. A text of at
// most n characters has room for n + 1 and is NUL-terminated. Times are
// 32-bit seconds in local time, -1 for none. Fields named by kind and place
// (int1, short1, byte1, text1) have no meaning here but are stored, copied,
// compared and carried like every other.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "message/schedule/msg_train_members.h"

// The header, an engine, a stop entry and a station record have the
// members of their messages (message/schedule/msg_train_members.h).
struct TrainInfoRecord : TrainInfoMembers {
  TrainInfoRecord() { Clear(); }
  // Empties the four texts, gpc_index 0 and byte3 255; nothing else.
  void Clear();
};

struct AbsStopRecord : AbsStopMembers {};

// A station record: the members of its message, its stop entries and the
// handles of its texts. Its times are -1 (none) and its train numbers
// empty to their last byte until they are set.
struct TrainRecord : TrainRecordMembers {
  static constexpr int kMaxStops = 4;

  TrainRecord() {
    for (char* id : {arrive_train_id, orig_arrive_train_id, depart_train_id, orig_depart_train_id})
      std::memset(id, 0, sizeof arrive_train_id);
    arrive_time = depart_time = arrive_time2 = depart_time2 = -1;
    TrainRecord::Init();
  }
  TrainRecord(const TrainRecord&) = default;
  TrainRecord& operator=(const TrainRecord&) = default;
  // Text handles -1, the four train numbers empty, no stops; nothing else.
  // Inline: a working copy inits each of its records at every init.
  virtual int Init() {
    for (int16_t& h : text_handles) h = -1;
    arrive_train_id[0] = 0;
    orig_arrive_train_id[0] = 0;
    depart_train_id[0] = 0;
    orig_depart_train_id[0] = 0;
    stop_count = 0;
    return 0;
  }

  AbsStopRecord fixed_stop;
  int16_t stop_count = 0;
  AbsStopRecord stops[kMaxStops];
  // Handles of the record's texts in the group's text pool; -1 no text
  // (Init sets them). They mean something only for a record held in the
  // record pool.
  int16_t text_handles[kTexts];
};

struct EngineRecord : TrainEngineMembers {};

struct ScheduleBlock {
  static constexpr int kMaxElements = 64;

  ScheduleBlock() { Clear(); }
  // gpc_index 0, the three texts empty, no elements.
  void Clear();

  int32_t gpc_index = 0;
  int32_t int1 = 0;
  int32_t int2 = 0;
  char text1[32] = {};
  int32_t int3 = 0;
  int16_t short1 = 0;
  int32_t start_time = -1;
  int32_t end_time = -1;
  uint8_t type = 0;
  uint8_t flag = 0;
  int16_t short2 = 0;
  uint16_t word1 = 0;
  int16_t short3 = 0;
  int16_t short4 = 0;
  int16_t element_count = 0;
  int16_t elements[kMaxElements] = {};
  char text2[256] = {};
  int16_t short5 = 0;
  int16_t short6 = 0;
  int16_t short7 = 0;
  int16_t short8 = 0;
  int32_t int4 = 0;
  char text3[2048] = {};
};

bool train_record_equal(const TrainRecord& a, const TrainRecord& b);
bool train_info_equal(const TrainInfoRecord& a, const TrainInfoRecord& b);
bool engine_record_equal(const EngineRecord& a, const EngineRecord& b);

// The four limits every train definition is sized by. Every construction of
// a train store writes them, always with the same values, before the first
// definition is built; they do not change afterwards. They are atomics only
// because a later store's construction may rewrite them while other threads
// read them.
struct ScheduleLimits {
  static constexpr int32_t kCommentLen = 2048;
  static constexpr int32_t kTextLen = 256;

  static int32_t RecordsPerTrain() { return s_records.load(std::memory_order_relaxed); }
  static int32_t EnginesPerTrain() { return s_engines.load(std::memory_order_relaxed); }
  static int32_t CommentLen() { return s_comment.load(std::memory_order_relaxed); }
  static int32_t TextLen() { return s_text.load(std::memory_order_relaxed); }
  static void Set(int32_t records, int32_t engines, int32_t commentLen, int32_t textLen);

 private:
  static std::atomic<int32_t> s_records;
  static std::atomic<int32_t> s_engines;
  static std::atomic<int32_t> s_comment;
  static std::atomic<int32_t> s_text;
};
