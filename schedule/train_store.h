// The trains of one schedule slot.
//
// Each train keeps its header and engines inline and refers to its station
// records, their texts and its comment by handle into pools that all slots
// of a group share. Trains go in and come out as whole working copies. Every
// pool slot a train takes carries the tag 255, the train's index as owner and
// the record's position as record index (0 for the comment); so a train with
// index 0, which would read as free, is never stored.
//
// No locking inside: users of the shared group hold its lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "schedule/pool_memory.h"
#include "schedule/train_def.h"
#include "schedule/train_pools.h"

class cTaskInfo;

// Result codes of the train operations.
enum TrainResult : int32_t {
  kTrainOk = 0,
  kTrainNotExist = 1,
  kTrainBadIndex = 2,  // train index 0: refused, it would mix with free slots
  kTrainOverflow = -1,
  kRecordOverflow = -2,
};

class cTrainInfo {
 public:
  // A store whose trains cannot be had holds none (IsValid false).
  cTrainInfo(cTrainRecord* recordPool, cTrainText* textPool, cTrainText* commentPool, int32_t capacity,
             int32_t recordsPerTrain, int32_t enginesPerTrain, int32_t commentLen, int32_t textLen);
  virtual ~cTrainInfo();
  // The bytes such a store takes, its working copy included; -1 beyond 63
  // bits or when a train's texts would pass 32-bit offsets.
  static int64_t BytesFor(int32_t capacity, int32_t recordsPerTrain, int32_t enginesPerTrain,
                          int32_t commentLen, int32_t textLen);
  bool IsValid() const { return m_trains.IsValid(); }
  cTrainInfo(const cTrainInfo&) = delete;
  cTrainInfo& operator=(const cTrainInfo&) = delete;

  // Record texts and comments that find their pool full are dropped and
  // the train is stored without them: the task's error log tells it, one
  // line per train ("pool full, t%d stored without ...").
  void SetLogTask(cTaskInfo* task) { m_pLogTask = task; }
  struct DroppedTexts {
    int32_t trains = 0;  // stored without some of their texts
    int32_t texts = 0;
    int32_t comments = 0;
  };
  // While quiet, drops are only counted: a replacement of the whole store
  // tells them in one line.
  void SetQuietDrops(bool quiet) { m_bQuietDrops = quiet; }
  // What was dropped since the last call.
  DroppedTexts TakeDropped();

  virtual int16_t Insert(cTaskInfo* task, const cTrainTextDef& train, int32_t* code);
  virtual int16_t Delete(cTaskInfo* task, const cTrainTextDef& train, int32_t* code);
  virtual int16_t Update(cTaskInfo* task, const cTrainTextDef& train, int32_t* code);
  virtual int16_t UpdateInfo(cTaskInfo* task, int32_t trainIndex, const TrainInfoRecord& info, const char* comment);
  virtual int16_t UpdateEngine(cTaskInfo* task, int32_t trainIndex, int32_t count, const EngineRecord* engines);
  virtual int16_t UpdateRecord(cTaskInfo* task, int32_t trainIndex, const cTrainTextDef& train);

  // Upsert by train index; a stored train keeps its position. A train that
  // cannot be stored whole changes nothing: a train stored before keeps its
  // previous content.
  int16_t InsertTrain(const cTrainTextDef& train, int32_t* code);
  // A stored train of another store inserted here as reading it into via
  // (ReadTrainAt) and inserting via would insert it, its records taken from
  // pool to pool: via's arrays and text rooms cut what passes as they
  // would. via is scratch: it keeps the train's key and header, not its
  // records.
  int16_t InsertTrainFrom(cTrainInfo& source, const cTrainDef& stored, cTrainTextDef& via, int32_t* code);
  // InsertTrainFrom of a train this store does not hold, stored at the end
  // without a look for it: what a cleared store filled from one source
  // takes, whose trains each have an index of their own.
  // REQUIRES: no train of stored's index here.
  int16_t AppendTrainFrom(cTrainInfo& source, const cTrainDef& stored, cTrainTextDef& via, int32_t* code);
  // InsertTrain of a working copy that holds that key and header and the
  // first count of records (at most what the header counts), with no
  // engines, texts or comment: a source that gives no more inserts its
  // trains without the copy.
  int16_t InsertTrainRecords(int32_t trainIndex, const TrainInfoRecord& info, const TrainRecord* records,
                             int32_t count, int32_t* code);
  int16_t DeleteTrain(const cTrainTextDef& train, int32_t* code);
  // Delete, then insert at the end; a failed insert puts the old train back.
  int16_t UpdateTrain(const cTrainTextDef& train, int32_t* code);
  int16_t UpdateTrainInfo(int32_t trainIndex, const TrainInfoRecord& info, const char* comment);
  int16_t UpdateTrainEngine(int32_t trainIndex, int32_t count, const EngineRecord* engines);
  int16_t UpdateTrainRecord(int32_t trainIndex, const cTrainTextDef& train);

  cTrainDef* FindTrain(int32_t trainIndex, int32_t* position = nullptr);
  cTrainDef* FindTrainDef(int32_t trainIndex) { return FindTrain(trainIndex); }
  int16_t ReadTrain(int32_t trainIndex, cTrainTextDef& out);
  int16_t ReadTrainAt(int32_t position, cTrainTextDef& out, int32_t errSize = 0, char* errBuf = nullptr);
  // The train at a position, or null with "invalid handle" in errBuf.
  const cTrainDef* StoredAt(int32_t position, int32_t errSize = 0, char* errBuf = nullptr);
  // The records of stored that a copy of room records takes, in order,
  // where they lie in the pools: take(record, its three texts, null none)
  // for each; a record not found is left out with its error in errBuf.
  // Inline, as GetRecord: a train's encoding runs in it.
  template <class Take>
  void WalkRecords(const cTrainDef& stored, int32_t room, int32_t errSize, char* errBuf, Take take) {
    int32_t taken = 0;
    for (int32_t i = 0; i < stored.record_count && taken < room; ++i) {
      const cTrainRecord::Storage* slot = GetRecord(stored, i);
      if (slot == nullptr) {
        if (errSize > 0 && errBuf)
          std::snprintf(errBuf, size_t(errSize), "get rec err t%d index %d", stored.train_index, i);
        continue;
      }
      const char* texts[TrainRecord::kTexts];
      for (int j = 0; j < TrainRecord::kTexts; ++j)
        texts[j] = m_pTextPool ? m_pTextPool->Get(stored.train_index, i, slot->text_handles[j], kPoolTag) : nullptr;
      take(*slot, texts);
      ++taken;
    }
  }
  // The same without the texts: take(its position, its slot).
  template <class Take>
  void WalkStoredRecords(const cTrainDef& stored, int32_t room, Take take) {
    int32_t taken = 0;
    for (int32_t i = 0; i < stored.record_count && taken < room; ++i) {
      if (const cTrainRecord::Storage* slot = GetRecord(stored, i)) {
        take(i, *slot);
        ++taken;
      }
    }
  }
  cTrainDef* GetTrainAt(int32_t position);
  void RemoveAt(int32_t position);
  // Moves the train at `from` to `to`, those between moving one place
  // towards `from`: -1 for a position out of use.
  int16_t MoveTrain(int32_t from, int32_t to);
  void Clear();
  // Every train gone as Clear takes them, their slots not given back to
  // the pools one by one: for a group that clears its pools right after.
  void Forget();
  // Removes the trains whose span does not touch [t, t + 4 days]; writes
  // their indexes while room lasts, then sets the first entry to 0.
  int32_t Purge(int32_t t, int32_t room, int32_t* trainIndexes);

  cTrainRecord::Storage* GetRecord(const cTrainDef& train, int32_t recordIndex) {
    if (m_pRecordPool == nullptr || recordIndex < 0 || size_t(recordIndex) >= train.record_handles.size())
      return nullptr;
    return m_pRecordPool->Get(train.train_index, recordIndex, train.record_handles[size_t(recordIndex)], kPoolTag);
  }
  const char* GetComment(const cTrainDef& train);
  void FreeComment(cTrainDef& train);
  void FreeRecords(cTrainDef& train);
  TextHandle StoreComment(int32_t trainIndex, TextHandle oldHandle, const char* text);

  int32_t GetCount() const { return m_count.load(std::memory_order_relaxed); }
  int32_t GetSize() const { return m_capacity; }
  static const char* GetResultName(int32_t code);

 private:
  bool fillEntry(cTrainDef& entry, const cTrainTextDef& train);
  // fillEntry of a train whose key, header and engines are header's, with
  // that comment, and record(i, texts) giving its record i of
  // header.record_count with its three texts (null none).
  template <class Record>
  bool fillEntryWith(cTrainDef& entry, const cTrainDef& header, const char* comment, Record record);
  // fillEntryWith of an entry whose key, header, engines and record count
  // are already set.
  template <class Record>
  bool fillRecordsWith(cTrainDef& entry, const char* comment, Record record);
  // InsertTrain of a train of that index, whose entry fill(entry) fills.
  // Without lookUp the train is taken to be new here.
  template <class Fill>
  int16_t insertWith(int32_t trainIndex, Fill fill, int32_t* code, bool lookUp = true);
  // The fill of InsertTrainFrom and AppendTrainFrom.
  int16_t insertFrom(cTrainInfo& source, const cTrainDef& stored, cTrainTextDef& via, int32_t* code, bool lookUp);
  TextHandle storeText(cTrainText* pool, int32_t owner, int32_t recordIndex, TextHandle oldHandle,
                       const char* text);
  TextHandle allocText(int32_t owner, int32_t recordIndex, const char* text);
  // Counting the drops of one train's insert or update, then telling them.
  void BeginDrops();
  void TellDrops(int32_t trainIndex);
  cTrainTextDef& scratch();

  cTrainRecord* m_pRecordPool;
  cTrainText* m_pTextPool;
  cTrainText* m_pCommentPool;
  int32_t m_capacity;
  int32_t m_recordsPerTrain;
  int32_t m_enginesPerTrain;
  // Built as the store first grows to each position; kept built after.
  cPoolArray<cTrainDef> m_trains;
  std::atomic<int32_t> m_count{0};
  std::unique_ptr<cTrainTextDef> m_scratch;  // the previous content during a replacement
  // The source's records of the train in hand of an InsertTrainFrom.
  std::vector<const cTrainRecord::Storage*> m_fromRecords;
  std::vector<int32_t> m_fromPositions;
  cTaskInfo* m_pLogTask = nullptr;
  int32_t m_nTextsDropped = 0;  // of the train in hand
  bool m_bCommentDropped = false;
  bool m_bQuietDrops = false;
  DroppedTexts m_dropped;
};
