// Reads the same bytes through the product's text source and through the
// reference, and writes down everything each gave.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/task/process_logger.h"
#include "framework/task/task.h"
#include "message/msg_alarm.h"
#include "schedule/schedule_group.h"
#include "tests/app/text_source_reference.h"

namespace text_source_reference {

namespace {

// Keeps the texts of the log lines written while it lives, and puts the
// logger it replaced back at its end.
class cLogTexts : public cProcessLogger {
 public:
  // The members are initialised in declaration order, so texts is ready before the exchange makes
  // this object the logger. Where two of these overlap, the later one must end first, or a logger
  // that is gone would be put back.
  cLogTexts() : m_pPrevious(g_pLogger.exchange(this)) {}
  ~cLogTexts() override { g_pLogger.store(m_pPrevious); }
  cLogTexts(const cLogTexts&) = delete;
  cLogTexts& operator=(const cLogTexts&) = delete;

  // Only the text is kept, so a difference in a record's other fields does not show in the
  // comparison.
  int16_t PutLog(MsgAlarm& record) override {
    texts.emplace_back(record.getText());
    return 0;
  }

  std::vector<std::string> texts;

 private:
  // Not owned: the replaced logger must outlive this object.
  cProcessLogger* m_pPrevious;
};

// What a memory stream gathered, closed at the end of the scope.
class cMemoryStream {
 public:
  // The stream keeps the addresses of m_pText and m_nSize and writes to them at a flush or close.
  // Both are declared before m_stream so that their initialisers run before it is opened, and the
  // object cannot be copied or moved.
  cMemoryStream() : m_stream(open_memstream(&m_pText, &m_nSize)) {}
  ~cMemoryStream() {
    // The close comes first because it may still move the buffer and update m_pText; the free then
    // gets the final pointer.
    if (m_stream) fclose(m_stream);
    free(m_pText);
  }
  cMemoryStream(const cMemoryStream&) = delete;
  cMemoryStream& operator=(const cMemoryStream&) = delete;

  FILE* Stream() const { return m_stream; }
  std::string Text() {
    // The pointer and the size are current only after a flush, and only until the next write.
    fflush(m_stream);
    return std::string(m_pText, m_nSize);
  }

 private:
  char* m_pText = nullptr;
  size_t m_nSize = 0;
  FILE* m_stream;
};

// The load's compares capped for the life of a scope.
class cSimdCap {
 public:
  explicit cSimdCap(TextSourceSimd widest) { SetTextSourceSimd(widest); }
  // Goes back to the widest setting, not to the one found, so an inner cap also lifts the outer
  // one.
  ~cSimdCap() { SetTextSourceSimd(kWidestTextSourceSimd); }
  cSimdCap(const cSimdCap&) = delete;
  cSimdCap& operator=(const cSimdCap&) = delete;
};

// Writes name=bytes with everything but printable ASCII as hex. A backslash is escaped too, so
// that the four characters \x09 in a text cannot be taken for a tab: they print as \x5Cx09.
void PutBytes(std::ostringstream& out, const char* name, const char* bytes, size_t size) {
  out << name << '=';
  for (size_t i = 0; i < size; ++i) {
    // Without the cast a byte such as 0xCE would be negative where char is signed, and would print
    // as FFFFFFCE cut to the buffer.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out << char(c);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "\\x%02X", c);
      out << hex;
    }
  }
  out << ' ';
}
// Prints the whole array and not just the text up to its NUL, so bytes left behind the terminator
// count as a difference.
template <size_t N>
void PutText(std::ostringstream& out, const char* name, const char (&text)[N]) {
  PutBytes(out, name, text, N);
}
template <typename T>
void PutNumber(std::ostringstream& out, const char* name, T value) {
  // Widened so that a uint8_t prints as a number: 65 gives 65 and not the letter A.
  out << name << '=' << int64_t(value) << ' ';
}

// Both readers' headers are compared through this text, so a field missing here could differ
// unnoticed. A field added to the record belongs here as well.
void DescribeHeader(std::ostringstream& out, const TrainInfoRecord& h) {
  PutText(out, "train_id", h.train_id);
  PutNumber(out, "int1", h.int1);
  PutNumber(out, "gpc_index", h.gpc_index);
  PutNumber(out, "train_index", h.train_index);
  PutNumber(out, "int2", h.int2);
  PutText(out, "text1", h.text1);
  PutNumber(out, "int3", h.int3);
  PutNumber(out, "rec_count", h.rec_count);
  PutNumber(out, "train_type", h.train_type);
  PutNumber(out, "run_type", h.run_type);
  PutNumber(out, "int4", h.int4);
  PutNumber(out, "int5", h.int5);
  PutNumber(out, "int6", h.int6);
  PutNumber(out, "int7", h.int7);
  PutNumber(out, "int8", h.int8);
  PutNumber(out, "int9", h.int9);
  PutNumber(out, "word1", h.word1);
  PutNumber(out, "word2", h.word2);
  PutText(out, "text2", h.text2);
  PutText(out, "text3", h.text3);
  PutNumber(out, "byte1", h.byte1);
  PutNumber(out, "byte2", h.byte2);
  PutNumber(out, "train_priority", h.train_priority);
  PutNumber(out, "int10", h.int10);
  PutNumber(out, "int11", h.int11);
  PutNumber(out, "int12", h.int12);
  PutNumber(out, "byte3", h.byte3);
  PutNumber(out, "byte4", h.byte4);
  PutNumber(out, "byte5", h.byte5);
  PutNumber(out, "byte6", h.byte6);
  PutNumber(out, "int13", h.int13);
  PutNumber(out, "int14", h.int14);
  PutNumber(out, "short1", h.short1);
  PutNumber(out, "short2", h.short2);
  PutNumber(out, "adjust_flag", h.adjust_flag);
  PutNumber(out, "int15", h.int15);
}

void DescribeStop(std::ostringstream& out, const AbsStopRecord& s) {
  out << '(' << s.short1 << ' ' << s.int1 << ' ' << s.int2 << ") ";
}

}  // namespace

std::string DescribeRecord(const TrainRecord& r) {
  std::ostringstream out;
  PutText(out, "arrive_train_id", r.arrive_train_id);
  PutText(out, "orig_arrive_train_id", r.orig_arrive_train_id);
  PutText(out, "depart_train_id", r.depart_train_id);
  PutText(out, "orig_depart_train_id", r.orig_depart_train_id);
  PutNumber(out, "station", r.station);
  PutNumber(out, "entry", r.entry);
  PutNumber(out, "exit", r.exit);
  PutNumber(out, "side", r.side);
  PutNumber(out, "plan_side", r.plan_side);
  PutNumber(out, "side2", r.side2);
  PutNumber(out, "plan_side2", r.plan_side2);
  PutNumber(out, "min_stop_time", r.min_stop_time);
  PutNumber(out, "arrive_time", r.arrive_time);
  PutNumber(out, "depart_time", r.depart_time);
  PutNumber(out, "arrive_time2", r.arrive_time2);
  PutNumber(out, "depart_time2", r.depart_time2);
  PutNumber(out, "int1", r.int1);
  PutNumber(out, "int2", r.int2);
  PutNumber(out, "late_reason", r.late_reason);
  PutNumber(out, "int3", r.int3);
  PutNumber(out, "int4", r.int4);
  PutNumber(out, "int5", r.int5);
  PutNumber(out, "int6", r.int6);
  PutNumber(out, "int7", r.int7);
  PutNumber(out, "stop_condition", r.stop_condition);
  PutNumber(out, "adjust_status", r.adjust_status);
  PutNumber(out, "short1", r.short1);
  PutNumber(out, "int8", r.int8);
  PutNumber(out, "int9", r.int9);
  out << "fixed_stop=";
  DescribeStop(out, r.fixed_stop);
  PutNumber(out, "stop_count", r.stop_count);
  out << "stops=";
  // Every slot is written whatever stop_count says, which shows values left in the unused ones.
  for (const AbsStopRecord& s : r.stops) DescribeStop(out, s);
  PutNumber(out, "short2", r.short2);
  PutNumber(out, "short3", r.short3);
  PutNumber(out, "short4", r.short4);
  PutNumber(out, "int10", r.int10);
  PutNumber(out, "int11", r.int11);
  PutNumber(out, "flag", r.flag);
  out << "text_handles=" << r.text_handles[0] << ',' << r.text_handles[1] << ',' << r.text_handles[2];
  return out.str();
}

std::string DescribeTrain(const cTrainTextDef& train) {
  std::ostringstream out;
  PutNumber(out, "train_index", train.train_index);
  DescribeHeader(out, train.info);
  PutNumber(out, "engine_count", train.engine_count);
  PutNumber(out, "record_count", train.record_count);
  // Of the comment, as of the record texts below, only the presence is written, not the content.
  PutNumber(out, "comment", train.GetComment() != nullptr);
  for (int32_t i = 0; i < train.record_count; ++i) {
    out << "\n  record " << i << ": " << DescribeRecord(train.records[size_t(i)]);
    for (int32_t t = 0; t < TrainRecord::kTexts; ++t) out << (train.GetRecordText(i, t) ? " text" : "");
  }
  return out.str();
}

// Runs one reader over the files of a console and gathers its return codes, trains, log texts and
// count output. The block size, split size, paths and compare width tune the product's reader
// only; the reference has no such settings.
cSourceSequence ReadSequence(SourceReader reader, cTaskInfo* task, const std::string& folder, uint8_t conid,
                             int32_t trainLimit, size_t blockSize, uint64_t splitSize, uint32_t paths,
                             TextSourceSimd simd) {
  cSimdCap cap(simd);
  cSourceSequence read;
  // Declared before the readers, so that it is destroyed after them and the stream they were given
  // stays open for as long as they live.
  cMemoryStream counts;
  std::unique_ptr<cBasicScheduleCache> product;
  std::unique_ptr<cReferenceSource> reference;
  if (reader == SourceReader::kProduct) {
    product = std::make_unique<cBasicScheduleCache>(folder.c_str());
    product->SetTrainLimit(trainLimit);
    product->SetCountStream(counts.Stream());
    product->SetBlockSize(blockSize);
    product->SetSplitSize(splitSize);
    product->SetPaths(paths);
  } else {
    reference = std::make_unique<cReferenceSource>(folder.c_str());
    reference->SetTrainLimit(trainLimit);
    reference->SetCountStream(counts.Stream());
  }
  // Exactly one of the two pointers is set, so testing product is enough to choose the reader.
  auto next = [&](cTrainTextDef& train, int16_t closeFlag) {
    return product ? product->LoadNext(task, conid, train, closeFlag)
                   : reference->LoadNext(task, conid, train, closeFlag);
  };
  {
    cLogTexts logs;
    // The same object goes into every call, so whatever a reader fails to reset from the train
    // before shows up in the next description.
    auto train = std::make_unique<cTrainTextDef>();
    // To the sequence's end, the first call of the next one, and a closing
    // call.
    int16_t rs = 0;
    // The bound of 1048576 calls stops a reader that never reports an end. For files of two trains
    // the reference gives 0, 0, 1 here, then 0 for the first train again and 1 for the closing
    // call; a failed load gives -1, -1, 1.
    for (int32_t call = 0; call < (1 << 20) && rs == 0; ++call) {
      rs = next(*train, 0);
      read.results.push_back(rs);
      if (rs == 0) read.trains.push_back(DescribeTrain(*train));
    }
    rs = next(*train, 0);
    read.results.push_back(rs);
    if (rs == 0) read.trains.push_back(DescribeTrain(*train));
    read.results.push_back(next(*train, 1));
    read.logs = logs.texts;
  }
  read.counts = counts.Text();
  return read;
}

// Loads a console into a fresh store, either straight from the source or through a working copy
// that is then inserted, and reads the store back. The steps, trains and record use of the two
// ways can then be compared.
cStoredSequence StoreSequence(StoreWay way, cTaskInfo* task, const std::string& folder, uint8_t conid,
                              int32_t trainLimit, int32_t capacity) {
  constexpr uint8_t kSchdType = 1;
  const int32_t records = ScheduleLimits::RecordsPerTrain();
  // The maximum keeps the group's record room at 1 or more when the capacity is 0.
  cScheduleGroup group(nullptr, 1, 16, 16, std::max(capacity * records, 1), capacity, records,
                       ScheduleLimits::EnginesPerTrain(), ScheduleLimits::CommentLen(), ScheduleLimits::TextLen(), 1);
  cStoredSequence read;
  if (group.GetState() == -1 || group.PrepareSlot(conid, kSchdType) != 0) {
    read.steps.push_back("no group");
    return read;
  }
  cTrainInfo& store = *group.GetTrainInfo(conid, kSchdType);
  cBasicScheduleCache source(folder.c_str());
  source.SetTrainLimit(trainLimit);
  auto train = std::make_unique<cTrainTextDef>();
  {
    cLogTexts quiet;
    cMemoryStream counts;
    source.SetCountStream(counts.Stream());
    for (int32_t call = 0; call < (1 << 20); ++call) {
      int32_t index = 0;
      int16_t rs = 0;
      if (way == StoreWay::kStraight) {
        rs = source.LoadNextInto(task, conid, store, index);
      } else {
        train->Init();
        rs = source.LoadNext(task, conid, *train, 0);
        index = train->train_index;
        // Here -2 marks a train that was read but that the store refused. It does not end the
        // loop: the trains after it are still tried.
        if (rs == 0 && store.InsertTrain(*train, nullptr) != 0) rs = -2;
      }
      // A step is the code, with the train's index when there was a train: "0 t77", "-2 t78", then
      // "1" at the end.
      read.steps.push_back(std::to_string(rs) + (rs == 0 || rs == -2 ? " t" + std::to_string(index) : ""));
      if (rs == 1 || rs == -1) break;
    }
    // The closing call stays inside this block because the source still holds the count stream,
    // which closes with it. The source must not load again afterwards.
    source.LoadNext(task, conid, *train, 1);
  }
  // Described in the store's own order, so a train put at another position is a difference too.
  for (int32_t i = 0; i < store.GetCount(); ++i) {
    store.ReadTrainAt(i, *train);
    read.trains.push_back(DescribeTrain(*train));
  }
  read.recordsUsed = group.GetRecordUsed();
  return read;
}

std::string DescribeLines(SourceReader reader, const std::string& bytes, int32_t size) {
  std::ostringstream out;
  std::string copy = bytes;
  // An empty input reads /dev/null instead, as fmemopen may refuse a size of 0. Otherwise the
  // stream reads from copy, which must stay unchanged until the close.
  FILE* file = copy.empty() ? fopen("/dev/null", "rb") : fmemopen(copy.data(), copy.size(), "rb");
  if (!file) return "no file";
  std::vector<char> buffer(size_t(size), '?');
  const bool product = reader == SourceReader::kProduct;
  for (int32_t i = 0; i < 10000; ++i) {
    // The leading :: is needed: inside this namespace the plain name would find the reference's
    // function.
    const int32_t rs =
        product ? ::get_line(file, buffer.data(), size) : text_source_reference::get_line(file, buffer.data(), size);
    out << "line " << rs << ": ";
    // After -7 and -8 the buffer holds the reason; it is terminated whenever
    // the size is above 0.
    if (size > 0) PutBytes(out, "text", buffer.data(), strnlen(buffer.data(), size_t(size)));
    out << '\n';
    // The result is written before this test, so the code that ended the reading, 0 or an error,
    // is part of the text.
    if (rs <= 0) break;
    const char* line = buffer.data();
    // INDEX is also the tail of TRAIN_INDEX: on a line with only TRAIN_INDEX=77 it must not be
    // found, and gives -1 with the 99 untouched.
    for (const char* key : {"TRAIN_INDEX", "INDEX", "A", "T", "TRAIN ID"}) {
      // The 99 and the question marks reveal whether a value was stored. A key with nothing after
      // its '=' at the line's end returns 0 and leaves them; so does a text too long for its
      // field.
      int16_t number = 99;
      int32_t wide = 99;
      char text[kTrainIdSize];
      std::memset(text, '?', sizeof text);
      // The same value is read as a short and as an int to compare the narrowing: 70000 gives 4464
      // and 70000.
      const int16_t a = product ? ::get_parameter(line, key, PARAM_SHORT, &number)
                                : text_source_reference::get_parameter(line, key, PARAM_SHORT, &number);
      const int16_t b = product ? ::get_parameter(line, key, PARAM_INT, &wide)
                                : text_source_reference::get_parameter(line, key, PARAM_INT, &wide);
      const int16_t c = product ? ::get_parameter(line, key, PARAM_TEXT, text, sizeof text)
                                : text_source_reference::get_parameter(line, key, PARAM_TEXT, text, sizeof text);
      out << "  " << key << ": " << a << ' ' << number << ' ' << b << ' ' << wide << ' ' << c << ' ';
      PutText(out, "text", text);
      out << '\n';
    }
    cScheduleLine values;
    const char* missing =
        product ? ::read_schedule_line(line, values) : text_source_reference::read_schedule_line(line, values);
    // The values are written even when a key is missing, so what was read up to that key has to
    // agree too.
    out << "  schedule: " << (missing ? missing : "-") << ' ' << values.train_index << ' ' << values.index << ' ';
    PutText(out, "train_id", values.train_id);
    out << DescribeRecord(values.record) << '\n';
    TrainInfoRecord info;
    // Three records give the train numbers room to spread: with TRAIN_ID_COUNT=1 the first number
    // reaches the arrival and departure of all three.
    TrainRecord records[3];
    missing = product ? ::read_info_line(line, info, 3, records)
                      : text_source_reference::read_info_line(line, info, 3, records);
    std::ostringstream header;
    DescribeHeader(header, info);
    out << "  info: " << (missing ? missing : "-") << ' ' << header.str() << '\n';
    for (const TrainRecord& r : records) out << "    " << DescribeRecord(r) << '\n';
  }
  fclose(file);
  return out.str();
}

}  // namespace text_source_reference
