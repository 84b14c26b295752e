/*
 * Holds a schedule's trains as entries packed at positions 0 to count minus one, while their
 * records, record texts and comments sit in pools and are reached through handles kept in the
 * entries and record slots. Storing a train runs through insertWith, which picks the entry, and
 * fillRecordsWith, which takes the pool slots; reading gathers the slots back into a working copy.
 * The train index is the owner under which slots are taken, so an entry's slots must be freed
 * before its handles are lost. Replacing, updating and purging share one scratch copy, and each
 * storing operation counts the texts a full pool made it drop.
 */
#include "schedule/train_store.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/task/task.h"
#include "schedule/byte_count.h"

cTrainInfo::cTrainInfo(cTrainRecord* recordPool, cTrainText* textPool, cTrainText* commentPool,
                       int32_t capacity, int32_t recordsPerTrain, int32_t enginesPerTrain, int32_t commentLen,
                       int32_t textLen)
    : m_pRecordPool(recordPool),
      m_pTextPool(textPool),
      m_pCommentPool(commentPool),
      m_capacity(capacity > 0 ? capacity : 0),
      m_recordsPerTrain(recordsPerTrain),
      m_enginesPerTrain(enginesPerTrain),
      m_trains(m_capacity) {
  // The limits size the definitions built later.
  ScheduleLimits::Set(recordsPerTrain, enginesPerTrain, commentLen, textLen);
  // With no entries to be had, a capacity of 0 makes insertWith answer kTrainOverflow before it
  // reaches the array.
  if (!m_trains.IsValid()) m_capacity = 0;
}

// Counts the object, its train entries and one cTrainTextDef, which stands for the scratch copy
// although that is built only when first needed. The pools are not part of the sum.
int64_t cTrainInfo::BytesFor(int32_t capacity, int32_t recordsPerTrain, int32_t enginesPerTrain,
                             int32_t commentLen, int32_t textLen) {
  const int64_t trains = BytesTimes(Count(capacity), cTrainDef::BytesFor(recordsPerTrain, enginesPerTrain));
  const int64_t copy = cTrainTextDef::BytesFor(recordsPerTrain, enginesPerTrain, commentLen, textLen);
  return BytesPlus(BytesPlus(sizeof(cTrainInfo), trains), copy);
}

cTrainInfo::~cTrainInfo() = default;

// The calls that take a task ignore it and go straight to the operation of the same kind.
int16_t cTrainInfo::Insert(cTaskInfo*, const cTrainTextDef& train, int32_t* code) { return InsertTrain(train, code); }
int16_t cTrainInfo::Delete(cTaskInfo*, const cTrainTextDef& train, int32_t* code) { return DeleteTrain(train, code); }
int16_t cTrainInfo::Update(cTaskInfo*, const cTrainTextDef& train, int32_t* code) { return UpdateTrain(train, code); }
int16_t cTrainInfo::UpdateInfo(cTaskInfo*, int32_t trainIndex, const TrainInfoRecord& info, const char* comment) {
  return UpdateTrainInfo(trainIndex, info, comment);
}
int16_t cTrainInfo::UpdateEngine(cTaskInfo*, int32_t trainIndex, int32_t count, const EngineRecord* engines) {
  return UpdateTrainEngine(trainIndex, count, engines);
}
int16_t cTrainInfo::UpdateRecord(cTaskInfo*, int32_t trainIndex, const cTrainTextDef& train) {
  return UpdateTrainRecord(trainIndex, train);
}

// kTrainNotExist is set by UpdateTrain as well as by DeleteTrain, so its "delete not exist" can
// also describe a failed update.
const char* cTrainInfo::GetResultName(int32_t code) {
  switch (code) {
    case kTrainOk: return "OK";
    case kTrainNotExist: return "delete not exist";
    case kTrainOverflow: return "train overflow";
    case kRecordOverflow: return "record overflow";
    default: return "invalid rs";
  }
}

static void setCode(int32_t* code, int32_t value) {
  if (code) *code = value;
}

// One copy serves replacement in insertWith, UpdateTrain and Purge. Whoever takes it next
// overwrites it, so its content must not be relied on across a call that takes it too.
cTrainTextDef& cTrainInfo::scratch() {
  if (!m_scratch) m_scratch = std::make_unique<cTrainTextDef>();
  return *m_scratch;
}

// Searches by position and stops at the first match; the position is written only when the train
// is found. The pointer belongs to the position, not to the train: after RemoveAt or MoveTrain it
// may show another train.
cTrainDef* cTrainInfo::FindTrain(int32_t trainIndex, int32_t* position) {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    if (m_trains[i].train_index == trainIndex) {
      if (position) *position = i;
      return &m_trains[i];
    }
  }
  return nullptr;
}

cTrainDef* cTrainInfo::GetTrainAt(int32_t position) {
  return position >= 0 && position < GetCount() ? &m_trains[position] : nullptr;
}

// A text pool slot for a record text. Record texts keep their handles in 16
// bits: a slot beyond that range is given back and the text dropped.
TextHandle cTrainInfo::allocText(int32_t owner, int32_t recordIndex, const char* text) {
  if (m_pTextPool == nullptr) return -1;
  TextHandle h = m_pTextPool->Alloc(owner, recordIndex, text, kPoolTag);
  // 32767 is the last handle that can be kept; a slot 32768 would not survive the cast to int16_t,
  // so it goes back to the pool at once.
  if (h > INT16_MAX) {
    m_pTextPool->Free(owner, recordIndex, h, kPoolTag);
    h = -1;
  }
  if (h < 0) ++m_nTextsDropped;
  return h;
}

// Starts the drop counts of one operation. They reach the totals only through TellDrops, so an
// operation that fails before calling it leaves the totals as they were.
void cTrainInfo::BeginDrops() {
  m_nTextsDropped = 0;
  m_bCommentDropped = false;
}

// A train stored without two texts and without its comment adds 1 to the trains, 2 to the texts
// and 1 to the comments. The totals grow even when the log line is held back.
void cTrainInfo::TellDrops(int32_t trainIndex) {
  if (m_nTextsDropped == 0 && !m_bCommentDropped) return;
  ++m_dropped.trains;
  m_dropped.texts += m_nTextsDropped;
  m_dropped.comments += m_bCommentDropped ? 1 : 0;
  if (m_bQuietDrops || !m_pLogTask) return;
  if (m_nTextsDropped == 0)
    m_pLogTask->LogError("pool full, t%d stored without its comment", trainIndex);
  else
    m_pLogTask->LogError("pool full, t%d stored without %d record texts%s", trainIndex, m_nTextsDropped,
                         m_bCommentDropped ? " and its comment" : "");
}

// Hands over the totals gathered since the last call and starts them again from zero.
cTrainInfo::DroppedTexts cTrainInfo::TakeDropped() {
  const DroppedTexts taken = m_dropped;
  m_dropped = DroppedTexts();
  return taken;
}

// Takes pool slots for the train's comment, record texts and records. On a
// full record pool everything taken is given back, the entry's handles are
// -1 and the result is false.
template <class Record>
bool cTrainInfo::fillEntryWith(cTrainDef& entry, const cTrainDef& header, const char* comment, Record record) {
  entry.CopyFrom(header);
  return fillRecordsWith(entry, comment, record);
}

template <class Record>
bool cTrainInfo::fillRecordsWith(cTrainDef& entry, const char* comment, Record record) {
  BeginDrops();
  const int32_t owner = entry.train_index;
  // Clears whatever handles the entry came with, so that giving back after a failure touches only
  // slots taken during this fill.
  std::fill(entry.record_handles.begin(), entry.record_handles.end(), -1);
  // The old handle of -1 makes this take a new slot. A full comment or text pool costs the train
  // only those texts; it is a full record pool that refuses the train.
  entry.comment_handle = StoreComment(owner, -1, comment);

  const int32_t n = entry.record_count;
  for (int32_t i = 0; i < n; ++i) {
    const char* texts[TrainRecord::kTexts];
    const TrainRecord& from = record(i, texts);
    int16_t handles[TrainRecord::kTexts];
    for (int j = 0; j < TrainRecord::kTexts; ++j) handles[j] = int16_t(texts[j] ? allocText(owner, i, texts[j]) : -1);
    TextHandle h = m_pRecordPool ? m_pRecordPool->Alloc(owner, i, from, kPoolTag, handles) : -1;
    if (h < 0) {
      // The texts of the record that got no slot are freed here by hand: FreeRecords finds texts
      // through the record slots, and this record has none.
      for (int16_t t : handles) {
        if (t >= 0) m_pTextPool->Free(owner, i, t, kPoolTag);
      }
      // When the record at i = 3 gets no slot, the count becomes 3 and FreeRecords gives back
      // records 0 to 2.
      entry.record_count = int16_t(i);  // what FreeRecords gives back
      FreeComment(entry);
      FreeRecords(entry);
      entry.record_count = 0;
      return false;
    }
    entry.record_handles[size_t(i)] = h;
  }
  TellDrops(owner);
  return true;
}

bool cTrainInfo::fillEntry(cTrainDef& entry, const cTrainTextDef& train) {
  return fillEntryWith(entry, train, train.GetComment(), [&](int32_t i, const char** texts) -> const TrainRecord& {
    for (int j = 0; j < TrainRecord::kTexts; ++j) texts[j] = train.GetRecordText(i, j);
    return train.records[size_t(i)];
  });
}

// Stores a train by calling fill on a new entry at the end, or on the entry that already holds the
// index. With lookUp false no search is made, so the caller must know that the index is not held,
// or a second entry with it is added.
template <class Fill>
int16_t cTrainInfo::insertWith(int32_t trainIndex, Fill fill, int32_t* code, bool lookUp) {
  setCode(code, kTrainOk);
  // Index 0 cannot own anything: in the pools an owner of 0 marks a free slot.
  if (trainIndex == 0) {
    setCode(code, kTrainBadIndex);
    return -1;
  }
  int32_t position = -1;
  cTrainDef* entry = lookUp ? FindTrain(trainIndex, &position) : nullptr;
  if (entry == nullptr) {
    position = GetCount();
    // With a capacity of 5, a count of 4 still passes (5 > 5 is false) and a count of 5 is
    // refused.
    if (position + 1 > m_capacity) {
      setCode(code, kTrainOverflow);
      return -1;
    }
    // Entries stay built after their train is removed, so a position used before is taken again
    // and only the one after the last built needs building.
    entry = position < m_trains.Built() ? &m_trains[position] : m_trains.Build(m_recordsPerTrain, m_enginesPerTrain);
    if (entry == nullptr) {
      // The train's arrays could not be had: no room for it.
      setCode(code, kTrainOverflow);
      return -1;
    }
    entry->Init();
    // The count is raised before the fill because RemoveAt, which undoes a failed one, ignores
    // positions at or beyond the count.
    m_count.store(position + 1, std::memory_order_relaxed);
    if (!fill(*entry)) {
      RemoveAt(position);
      setCode(code, kRecordOverflow);
      return -1;
    }
    return 0;
  }

  // A replacement: keep the previous content until the new one is stored.
  cTrainTextDef& previous = scratch();
  // The old content has to be read out first, since its records and texts are in the pools and are
  // lost to this entry once freed. Freeing before filling lets a train be replaced even when the
  // record pool is full.
  ReadTrainAt(position, previous);
  FreeComment(*entry);
  FreeRecords(*entry);
  // The entry is filled where it stands, so a replaced train keeps its position. A failed fill has
  // already given back what it took, which leaves the room for the previous content.
  if (fill(*entry)) return 0;
  setCode(code, kRecordOverflow);
  // What was given back a moment ago fits again.
  if (!fillEntry(*entry, previous)) RemoveAt(position);
  return -1;
}

// An index already held is no error here: that train is replaced.
int16_t cTrainInfo::InsertTrain(const cTrainTextDef& train, int32_t* code) {
  return insertWith(train.train_index, [&](cTrainDef& entry) { return fillEntry(entry, train); }, code);
}

int16_t cTrainInfo::InsertTrainRecords(int32_t trainIndex, const TrainInfoRecord& info, const TrainRecord* records,
                                       int32_t count, int32_t* code) {
  return insertWith(
      trainIndex,
      [&](cTrainDef& entry) {
        // As CopyFrom of a working copy fresh from Init with the key,
        // header and records set: no engines, handles or comment.
        entry.train_index = trainIndex;
        entry.info = info;
        entry.engine_count = 0;
        // The smallest of the three limits wins and a negative one becomes 0: a count of 12, a
        // rec_count of 10 and room for 8 handles store 8 records.
        entry.record_count =
            int16_t(std::max(std::min({count, int32_t(info.rec_count), int32_t(entry.record_handles.size())}), 0));
        entry.comment_handle = -1;
        // Without texts each record is stored with text handles of -1, in place of any the
        // caller's records carry.
        return fillRecordsWith(entry, nullptr, [&](int32_t i, const char** texts) -> const TrainRecord& {
          std::fill_n(texts, TrainRecord::kTexts, nullptr);
          return records[i];
        });
      },
      code);
}

int16_t cTrainInfo::InsertTrainFrom(cTrainInfo& source, const cTrainDef& stored, cTrainTextDef& via,
                                    int32_t* code) {
  return insertFrom(source, stored, via, code, true);
}

// Spares the search through the held trains; the stored train's index must not be in this store
// yet.
int16_t cTrainInfo::AppendTrainFrom(cTrainInfo& source, const cTrainDef& stored, cTrainTextDef& via,
                                    int32_t* code) {
  return insertFrom(source, stored, via, code, false);
}

// Moves records from pool slot to pool slot, with via holding only the header, engines, comment
// and one record's texts. The gathered slot pointers are read during the fill, so the source's
// slots must stay as they are until insertWith returns. Afterwards via is not a full copy of the
// train.
int16_t cTrainInfo::insertFrom(cTrainInfo& source, const cTrainDef& stored, cTrainTextDef& via, int32_t* code,
                               bool lookUp) {
  // What ReadTrainAt makes of the train in via, less its records: the key,
  // header and engines within via's arrays, and the comment in its room.
  via.cTrainDef::CopyFrom(stored);
  via.SetComment(source.GetComment(stored));
  // The records ReadTrainAt would copy, at most as many as via holds: those
  // of the stored train's records found in the source's pool, in order.
  m_fromRecords.clear();
  // Keeps each record's index in the source, because its texts are looked up under that index. If
  // record 1 of 0, 1 and 2 is missing, the new records are 0 and 1 while the texts are fetched
  // under 0 and 2.
  m_fromPositions.clear();
  source.WalkStoredRecords(stored, via.max_records, [&](int32_t position, const cTrainRecord::Storage& slot) {
    m_fromRecords.push_back(&slot);
    m_fromPositions.push_back(position);
  });
  // The new entry takes its record count from via, so it must equal the number of slots gathered,
  // or the fill would read past them.
  via.record_count = int16_t(m_fromRecords.size());
  cTrainText* const sourceTexts = source.m_pTextPool;
  return insertWith(
      stored.train_index,
      [&](cTrainDef& entry) {
        return fillEntryWith(entry, via, via.GetComment(), [&](int32_t i, const char** texts) -> const TrainRecord& {
          const cTrainRecord::Storage& slot = *m_fromRecords[size_t(i)];
          for (int j = 0; j < TrainRecord::kTexts; ++j) {
            const char* text = sourceTexts ? sourceTexts->Get(stored.train_index, m_fromPositions[size_t(i)],
                                                               slot.text_handles[j], kPoolTag)
                                           : nullptr;
            // Cut as the copy's room cuts it; one record's room serves all.
            if (text) {
              // Record 0's room can be used again for each record because fillRecordsWith copies
              // the texts into the pool before it asks for the next record.
              via.SetRecordText(0, j, text);
              text = via.GetRecordText(0, j);
            }
            texts[j] = text;
          }
          // The slot's own text handles belong to the source's text pool; fillRecordsWith gives
          // Alloc the newly taken ones to store instead.
          return slot;
        });
      },
      code, lookUp);
}

// Only the index of the given train is used. The code is written on failure alone and otherwise
// left as the caller had it.
int16_t cTrainInfo::DeleteTrain(const cTrainTextDef& train, int32_t* code) {
  int32_t position = -1;
  if (FindTrain(train.train_index, &position) == nullptr) {
    setCode(code, kTrainNotExist);
    return -1;
  }
  RemoveAt(position);
  return 0;
}

// Removes the train and inserts the new one, which therefore lands at the end of the store, as
// does the old one when it is put back. A caller that needs the former place has to use MoveTrain.
int16_t cTrainInfo::UpdateTrain(const cTrainTextDef& train, int32_t* code) {
  int32_t position = -1;
  if (FindTrain(train.train_index, &position) == nullptr) {
    setCode(code, kTrainNotExist);
    return -1;
  }
  cTrainTextDef& previous = scratch();
  ReadTrainAt(position, previous);
  RemoveAt(position);
  // With the index just removed, this takes the new entry path of insertWith and so leaves the
  // scratch copy, which holds the previous train, untouched.
  if (InsertTrain(train, code) == 0) return 0;
  // The restoring insert gets a code of its own, so that the caller's code still tells why the new
  // train was refused.
  int32_t restored = 0;
  InsertTrain(previous, &restored);
  return -1;
}

int16_t cTrainInfo::UpdateTrainInfo(int32_t trainIndex, const TrainInfoRecord& info, const char* comment) {
  cTrainDef* entry = FindTrain(trainIndex);
  if (entry == nullptr) return -1;
  entry->SetTrainInfo(info);
  BeginDrops();
  // The handle must be stored again, since it may change: an empty comment frees the slot and
  // yields -1, a first comment brings a new slot. A comment dropped for want of room does not fail
  // the update.
  entry->comment_handle = StoreComment(trainIndex, entry->comment_handle, comment);
  TellDrops(trainIndex);
  return 0;
}

int16_t cTrainInfo::UpdateTrainEngine(int32_t trainIndex, int32_t count, const EngineRecord* engines) {
  cTrainDef* entry = FindTrain(trainIndex);
  // The range is checked before anything is written, so a refused edit leaves the engines as they
  // were. A count of 0 is allowed and leaves the train without engines.
  if (entry == nullptr || count < 0 || size_t(count) > entry->engines.size()) return -1;
  entry->engine_count = int16_t(count);
  std::copy_n(engines, count, entry->engines.begin());
  return 0;
}

// Rewrites the records in the slots they already have, so it needs the same number of records as
// is stored; a train whose count changes has to go through UpdateTrain.
int16_t cTrainInfo::UpdateTrainRecord(int32_t trainIndex, const cTrainTextDef& train) {
  cTrainDef* entry = FindTrain(trainIndex);
  if (entry == nullptr || entry->record_count != train.record_count) return -1;
  int16_t result = -1;
  BeginDrops();
  for (int32_t i = 0; i < entry->record_count; ++i) {
    cTrainRecord::Storage* slot = GetRecord(*entry, i);
    // A copy is needed because Write stores the whole record, text handles included, and those
    // must be the pool's handles and not the ones in the given train.
    TrainRecord record = train.records[size_t(i)];
    bool fresh[TrainRecord::kTexts] = {};
    for (int j = 0; j < TrainRecord::kTexts; ++j) {
      TextHandle old = slot ? slot->text_handles[j] : -1;
      bool wasValid = m_pTextPool && m_pTextPool->Get(trainIndex, i, old, kPoolTag) != nullptr;
      TextHandle h = storeText(m_pTextPool, trainIndex, i, old, train.GetRecordText(i, j));
      // Marks a text whose slot was taken just now. If the record cannot be written, nothing would
      // refer to that slot, so it is given back below.
      fresh[j] = !wasValid && h >= 0;
      record.text_handles[j] = int16_t(h);
    }
    result = m_pRecordPool ? m_pRecordPool->Write(trainIndex, i, entry->record_handles[size_t(i)], record, kPoolTag)
                           : int16_t(-1);
    if (result != 0) {
      for (int j = 0; j < TrainRecord::kTexts; ++j) {
        if (fresh[j]) m_pTextPool->Free(trainIndex, i, record.text_handles[j], kPoolTag);
      }
    }
  }
  TellDrops(trainIndex);
  return result;
}

int16_t cTrainInfo::ReadTrain(int32_t trainIndex, cTrainTextDef& out) {
  int32_t position = -1;
  if (FindTrain(trainIndex, &position) == nullptr) return -1;
  return ReadTrainAt(position, out);
}

// The error buffer is emptied first, so on success it holds an empty string. It is used only when
// both a size and a buffer are given.
const cTrainDef* cTrainInfo::StoredAt(int32_t position, int32_t errSize, char* errBuf) {
  if (errSize > 0 && errBuf) errBuf[0] = 0;
  if (position >= 0 && position < GetCount()) return &m_trains[position];
  if (errSize > 0 && errBuf) std::snprintf(errBuf, size_t(errSize), "invalid handle %d", position);
  return nullptr;
}

int16_t cTrainInfo::ReadTrainAt(int32_t position, cTrainTextDef& out, int32_t errSize, char* errBuf) {
  const cTrainDef* stored = StoredAt(position, errSize, errBuf);
  if (stored == nullptr) return -1;
  out.AssignTrainDef(*stored);
  out.SetComment(GetComment(*stored));
  int16_t copied = 0;
  WalkRecords(*stored, out.max_records, errSize, errBuf,
              [&](const cTrainRecord::Storage& slot, const char* const* texts) {
                out.records[size_t(copied)] = slot;
                for (int j = 0; j < TrainRecord::kTexts; ++j) out.SetRecordText(copied, j, texts[j]);
                ++copied;
              });
  // Counts the records actually found, which are packed from 0; missing ones are skipped, so this
  // can be less than the stored train's count.
  out.record_count = copied;
  return 0;
}

// Closes the gap by moving later trains down one position, handles included. Removing position 1
// of 4 copies 2 to 1 and 3 to 2, then resets entry 3, whose handles now belong to entry 2. The
// slots are freed first because the shift overwrites the handles that name them.
void cTrainInfo::RemoveAt(int32_t position) {
  const int32_t count = GetCount();
  if (position < 0 || position >= count) return;
  FreeComment(m_trains[position]);
  FreeRecords(m_trains[position]);
  for (int32_t i = position; i + 1 < count; ++i) m_trains[i].CopyFrom(m_trains[i + 1]);
  m_count.store(count - 1, std::memory_order_relaxed);
  m_trains[count - 1].Init();
}

// Swaps the train past its neighbours, so the others keep their order: A B C D moved from 0 to 2
// gives B C A D. At most one of the loops runs, and no pool slot is touched.
int16_t cTrainInfo::MoveTrain(int32_t from, int32_t to) {
  const int32_t count = GetCount();
  if (from < 0 || from >= count || to < 0 || to >= count) return -1;
  for (; from < to; ++from) m_trains[from].SwapWith(m_trains[from + 1]);
  for (; from > to; --from) m_trains[from].SwapWith(m_trains[from - 1]);
  return 0;
}

// Goes from the last train down, so that RemoveAt has nothing to shift.
void cTrainInfo::Clear() {
  for (int32_t i = GetCount() - 1; i >= 0; --i) RemoveAt(i);
}

// Drops the trains without giving back their pool slots. The handles are gone afterwards, so those
// slots stay taken until the pools themselves are cleared.
void cTrainInfo::Forget() {
  for (int32_t i = GetCount() - 1; i >= 0; --i) {
    m_count.store(i, std::memory_order_relaxed);
    m_trains[i].Init();
  }
}

int32_t cTrainInfo::Purge(int32_t t, int32_t room, int32_t* trainIndexes) {
  int32_t written = 0;
  cTrainTextDef& train = scratch();
  for (int32_t i = 0; i < GetCount();) {
    if (ReadTrainAt(i, train) != 0) break;
    // The position advances only past a train that is kept; after a removal the next train has
    // moved into position i.
    if (train.IsInWindow(t, t + kPurgeWindowSeconds) == 0) {
      ++i;
      continue;
    }
    RemoveAt(i);
    if (written < room) {
      trainIndexes[written++] = train.train_index;
    } else if (room > 0) {
      // A 0 in the first place tells that the list is incomplete, as no train can have that index.
      // With room for 2 and trains 7, 8 and 9 removed, the list reads 0, 8 and the result is 2,
      // the number written and not the number removed.
      trainIndexes[0] = 0;
    }
  }
  return written;
}

// The pointer leads into the pool and shows this comment only until the slot is rewritten or
// freed.
const char* cTrainInfo::GetComment(const cTrainDef& train) {
  if (m_pCommentPool == nullptr) return nullptr;
  return m_pCommentPool->Get(train.train_index, 0, train.comment_handle, kPoolTag);
}

void cTrainInfo::FreeComment(cTrainDef& train) {
  // A train without a comment needs no check: the pool refuses the handle -1 and changes nothing.
  if (m_pCommentPool) m_pCommentPool->Free(train.train_index, 0, train.comment_handle, kPoolTag);
  train.comment_handle = -1;
}

// Last record first: the pool's cursor goes to each slot freed, so it ends
// on the train's first record, and a train stored next takes the slots
// just freed in their order instead of walking on into slots never used.
void cTrainInfo::FreeRecords(cTrainDef& train) {
  const int32_t count = std::min<int32_t>(train.record_count, int32_t(train.record_handles.size()));
  for (int32_t i = count - 1; i >= 0; --i) {
    int32_t& handle = train.record_handles[size_t(i)];
    if (handle < 0) continue;
    cTrainRecord::Storage* slot = GetRecord(train, i);
    if (slot == nullptr) continue;
    // The texts go before the record, because their handles are held in the record's slot.
    for (int16_t t : slot->text_handles) {
      if (t >= 0 && m_pTextPool) m_pTextPool->Free(train.train_index, i, t, kPoolTag);
    }
    m_pRecordPool->Free(train.train_index, i, handle, kPoolTag);
    handle = -1;
  }
}

// Takes, rewrites or gives back a text's slot: a new text gets a slot, an
// empty one frees the old, a changed one is rewritten in place.
TextHandle cTrainInfo::storeText(cTrainText* pool, int32_t owner, int32_t recordIndex, TextHandle oldHandle,
                                 const char* text) {
  if (pool == nullptr) return -1;
  const bool present = text != nullptr && text[0] != 0;
  // A handle that no longer matches owner and record index counts as no old text, so another
  // train's slot is never rewritten.
  const char* stored = pool->Get(owner, recordIndex, oldHandle, kPoolTag);
  if (stored == nullptr) {
    if (!present) return -1;
    // Record texts go through allocText for its 16-bit limit and drop count; a comment's handle is
    // kept in full and its loss only sets a flag.
    if (pool == m_pTextPool) return allocText(owner, recordIndex, text);
    TextHandle h = pool->Alloc(owner, recordIndex, text, kPoolTag);
    if (h < 0) m_bCommentDropped = true;
    return h;
  }
  if (!present) {
    pool->Free(owner, recordIndex, oldHandle, kPoolTag);
    return -1;
  }
  // Compares no further than the pool can hold: with a text length of 4, a stored ABCD and a new
  // ABCDE count as equal, since the cut text would be the same.
  if (std::strncmp(stored, text, size_t(pool->GetTextLen())) != 0) pool->Store(owner, recordIndex, oldHandle, text, kPoolTag);
  return oldHandle;
}

// Comments are stored under record index 0, which GetComment and FreeComment must use as well, or
// the slot is not found.
TextHandle cTrainInfo::StoreComment(int32_t trainIndex, TextHandle oldHandle, const char* text) {
  return storeText(m_pCommentPool, trainIndex, 0, oldHandle, text);
}
