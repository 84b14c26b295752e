// The text schedule source: the trains of one console, read from two text
// files that a planning tool writes.
//
//   bsinfo<NN>.txt  "[BASIC_INFO]", one line per train (its train number
//                   segments, type, priority), "[BASIC_INFO_END]"
//   tntime<NN>.txt  "[BASIC_SCHEDULE]", one line per station record,
//                   "[BASIC_SCHEDULE_END]"
//
// NN is the console id as at least two digits. Lines after the end line
// are not read; the files are only ever read.
//
// The map. A caller takes one of three doors:
//
//   cBasicScheduleCache::LoadNext   a table object's read sequence of a
//     and LoadNextInto              console (db_basic_schedule.h), a train
//                                   a call, both files read at its first
//   load_basic_schedule             both files of a console into trains
//   get_line, get_parameter,        a line of a stream or a text alone, as a
//     read_schedule_line,           tool reads the files' lines
//     read_info_line
//
// Behind them each stage is a file of app/text_source/, from the top:
//
//   basic_schedule_cache.cpp  the cache: NextTrain reads the files at a
//                             sequence's first call (load_basic_schedule)
//   trains.cpp                the trains: the info file counted
//                             (get_train_count), the schedule file read
//                             (insert_basic_schedule_data), the info file
//                             read again (insert_bs_info_data), each line
//                             handed out by ReadSection
//   second_half.cpp           the second half of a schedule file of
//                             kSourceSplitSize bytes or more: read on the
//                             reader's own thread (cSecondHalf::Read) while
//                             trains.cpp reads the first, its lines' values
//                             taken after the first half's
//   source_file.cpp           a load's file: which way reads a logical line
//                             (cSourceFile::GetLine), in blocks of 32 kB
//   usual_line.cpp            a line of the shape of the file's last usual
//                             line (cLineShape::Match), else a usual line by
//                             its bits (TakeUsualLine), its shape then taken
//   logical_lines.cpp         the walk, for every line of get_line and for
//                             the load's other lines: a line that '&'
//                             continues and the lines it joins, the line
//                             after one skipped ('#', no text), a line with
//                             a tab, a NUL or an open comment, a section line
//   physical_lines.cpp        physical lines, cut from a stream a character
//                             at a time or from a load's blocks with memchr
//   line_keys.cpp             keys and values: a line's keys into its
//                             values in one pass over its items, and the
//                             station records and headers made of them
//   line_characters.cpp       the characters of a line that are not copied
//                             as they are, in one list, and what is built
//                             from it
//
// Why each fast way is there. Without it a load of a generated console of
// 256 trains of 64 records (4 MB) and one of the example's console 3
// (120 kB) took so many times as long, in one run on two processors
// (bench/text_source_bench.cpp, BM_TextSourceWays and BM_ExampleWays):
//
//   a line of the shape   2.0 and 1.7  a file's lines mostly differ from
//                                      the line before in their values alone
//   the shape's keys      1.5 and 1.4  and so give them to the same keys
//   the usual line        2.1 and 1.9  (the shapes with it) most lines need
//                                      no walk: their keys and values stand
//                                      in the line as its text would hold them
//   SSE2 compares         1.1 and 1.3  a look and a shape's bytes 16 bytes a
//                                      compare, not one
//   the second half       1.4          two processors read a large file (the
//                                      example's is below kSourceSplitSize)
//
// A read may leave each out (cBasicScheduleCache::SetPaths, SetSplitSize,
// SetTextSourceSimd), the walk and the byte compares then serving; the
// tests and the difference fuzzer read so against the reader as it was
// (tests/app/text_source_reference.cpp).
//
// Syntax (get_line). A physical line holds at most 1023 characters before
// its end, which is a line feed, a carriage return and a line feed, or a
// carriage return at the end of the file. A physical line that begins with
// '#' is skipped. '&' ends a physical line early and joins the next one to
// the same logical line. "/*" ... "*/" is dropped and must close on its own
// line. Items are separated by ',' and have the form key=value; blanks and
// tabs before a key and after its '=' are dropped, a run of blanks inside a
// key becomes one blank, and a blank right before '=' is dropped. Lines that
// give no text are skipped. Bytes above 127 (GBK texts) pass unchanged.
//
// Keys (get_parameter) count only at the start of the logical line or right
// after a ',' and only when '=' follows them, so INDEX is never found
// inside TRAIN_INDEX. A value runs to the next ',', ';', blank, CR, LF or
// tab. A number is its leading sign and digits, saturated to 32 bits and,
// for a short, cut to 16 bits; a text of size n takes at most n - 1
// characters, and a longer value is not stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "schedule/train_def.h"

class cTaskInfo;
class cSourceFile;
class cTrainInfo;
struct cSecondHalfRoom;

// The fast ways of a load, each of which a read may leave out
// (cBasicScheduleCache::SetPaths), the plain way then serving: a benchmark
// sets each beside the plain way, and the tests read the plain way against
// the fast one.
enum : uint32_t {
  kPathShapes = 1u << 0,      // a line of the last usual line's shape read by its values alone
  kPathShapeKeys = 1u << 1,   // the keys found in a line of a shape given to the next line of it
  kPathUsualLines = 1u << 2,  // a usual line read by its bits where it stands (the shapes need it)
  kAllPaths = (1u << 3) - 1,
};

// The widest compares a load makes of a line's bytes.
enum class TextSourceSimd : uint8_t { kBytes, kSse2 };
#if defined(__SSE2__)
inline constexpr TextSourceSimd kWidestTextSourceSimd = TextSourceSimd::kSse2;
#else
inline constexpr TextSourceSimd kWidestTextSourceSimd = TextSourceSimd::kBytes;
#endif
// Caps them for the whole process from then on, at most to the widest the
// build has, which is where they stand unless this was called: the tests
// and the difference fuzzer read with the byte compares beside the vector
// ones.
void SetTextSourceSimd(TextSourceSimd widest);

// Results of get_line besides a length and 0 for the end of the file.
enum : int32_t {
  LINE_TOO_LONG_FOR_BUFFER = -1,  // the logical line does not fit the buffer
  LINE_SECOND_EQUAL = -3,         // a second '=' in one item
  LINE_EQUAL_WITHOUT_KEY = -6,    // '=' before any key character of an item
  LINE_NO_FILE = -7,              // no open file
  LINE_BAD_PHYSICAL = -8,         // longer than 1023 characters, or a comment left open
};

inline constexpr int32_t kMaxPhysicalLine = 1023;
// The line buffer of the readers.
inline constexpr int32_t kSourceLineSize = 1024;
// What a load reads of a file at a time.
inline constexpr size_t kSourceBlockSize = 32768;
// The least size of a schedule file whose second half is read on a thread
// of its own while the first is read.
inline constexpr uint64_t kSourceSplitSize = 256 * 1024;
// Train numbers in both files, as a record holds them.
inline constexpr int32_t kTrainIdSize = kTrainNumberSize;
// "未知车次" in GBK: the train number of a record that no segment names.
inline constexpr char kUnknownTrainId[] = "\xCE\xB4\xD6\xAA\xB3\xB5\xB4\xCE";

// The next logical line of the file into buffer (at most size - 1
// characters): its length, 0 at the end of the file with nothing pending,
// or one of the codes above. The text is terminated whenever size is above
// 0; after -7 and -8 it holds the reason.
int32_t get_line(FILE* file, char* buffer, int32_t size);

enum ParamKind : uint8_t { PARAM_SHORT, PARAM_INT, PARAM_TEXT };

// Looks the key up in a logical line and stores its value by kind into
// destination (an int16_t, an int32_t, or a text of size bytes). 0 when the
// key was found, even when nothing was stored (nothing after its '=' at the
// end of the line, or a text too long); -1 when it was not.
int16_t get_parameter(const char* line, const char* key, ParamKind kind, void* destination, int32_t size = 0);

// One line of either file as the readers take it, for a tool that writes
// trains in the files' own lines. Each gives null, or the name of the first
// key the line lacks (the outputs then hold part of the line).
struct cScheduleLine {
  int32_t train_index = 0;
  int16_t index = 0;  // INDEX: the record's place as the line gives it
  char train_id[kTrainIdSize] = {};
  TrainRecord record;
};
const char* read_schedule_line(const char* line, cScheduleLine& out);
// The header of a train of count records; with records (count of them)
// also the records' train numbers from the line's segments and the
// header's train number from the first record.
const char* read_info_line(const char* line, TrainInfoRecord& info, int16_t count, TrainRecord* records);

// A train of the console while its files are read: what the files give of
// it and no more (they hold no texts, comments or engines).
struct cBasicTrain {
  int32_t train_index = 0;
  TrainInfoRecord info;
  std::vector<TrainRecord> records;  // in file order, at most the record limit
  bool described = false;            // an info line gave its header
  bool cut = false;                  // the file holds more records than it keeps
};

// The trains of one console while its files are read: at most one per info
// line, each made by the first schedule line that names it. A train takes
// memory only when it is made, and its records as they are read. The room
// (the trains, their records, the index and the blocks the files are read
// in) stays for the next read, which then asks for no memory at all unless
// it holds more than any read before: on a console of 256 x 64 fresh pages
// cost nearly as much as reading the lines. It is never more than the
// trains of one console, so the limits bound it.
struct cBasicTrains {
  std::vector<cBasicTrain> trains;  // the first `taken`, in the order the schedule file first names them
  int32_t taken = 0;
  int32_t count = 0;        // info lines: the most trains there may be
  int32_t recordLimit = 0;  // records a train keeps
  int32_t cutTrains = 0;    // trains the record limit cut, told once per read
  // The entry of each train taken, by its train index: open addressing over
  // a power of two of slots, at most half of them used; a slot holds the
  // entry + 1, 0 when it is free.
  std::vector<int32_t> entrySlots;
  std::vector<char> fileRoom;              // the blocks of the file being read
  size_t blockSize = kSourceBlockSize;     // what a read of the file asks for
  uint32_t paths = kAllPaths;              // the fast ways of the read
  // A schedule file of at least this size is read in two halves at once;
  // the second's room, made by the first read that splits its file.
  uint64_t splitSize = kSourceSplitSize;
  std::shared_ptr<cSecondHalfRoom> secondRoom;

  // Starts a read of at most entries trains of at most records records
  // each; nothing is allocated for them here.
  void Create(int32_t entries, int32_t records);
  // A fresh train of that index, the next one taken.
  cBasicTrain& Take(int32_t trainIndex);
  // The entry of the train of that index, or -1.
  int32_t Find(int32_t trainIndex) const;
  // The slot where the index of a train not yet in the slots goes.
  size_t FreeSlot(int32_t trainIndex) const;
  // No trains; their room is kept.
  void Clear();
  // A train that no info line describes is no train to hand out.
  bool IsComplete(int32_t entry) const { return entry >= 0 && entry < taken && trains[size_t(entry)].described; }
};

// The running count of records that a load shows on the standard output,
// "%d \r" after each record read. The counts gather in a buffer of the
// output's own, which goes into the stream's buffer as it fills (the
// stream writes that out as it fills in turn), and the stream is flushed
// once, when the load ends or fails (the destructor); the process's end
// flushes the standard output as well.
class cRecordCountOutput {
 public:
  explicit cRecordCountOutput(FILE* stream = stdout) : m_pStream(stream) {}
  ~cRecordCountOutput() { Flush(); }
  cRecordCountOutput(const cRecordCountOutput&) = delete;
  cRecordCountOutput& operator=(const cRecordCountOutput&) = delete;

  void Put(int32_t records);
  void Flush();

 private:
  // A count of up to 11 characters, a blank and a CR.
  static constexpr size_t kMostPerRecord = 13;
  void WritePending();

  FILE* m_pStream;
  size_t m_nUsed = 0;
  char m_text[4096];
};

// The train of that index, or null.
cBasicTrain* find_basic_train(cBasicTrains& trains, int32_t trainIndex);

// Counts the train lines of an info file up to its end line (the file
// after its first line): 0 with the count, or -1. Nothing is kept per line.
int16_t get_train_count(cTaskInfo* task, cSourceFile& file, int32_t& count);
// Fills the station records from a schedule file (after its first line),
// making the trains, with the running count of records read in output:
// 0 or -1.
int16_t insert_basic_schedule_data(cTaskInfo* task, cSourceFile& file, cBasicTrains& trains,
                                   cRecordCountOutput& output);
// Writes the headers and the records' train numbers from an info file
// (after its first line): 0 or -1.
int16_t insert_bs_info_data(cTaskInfo* task, cSourceFile& file, cBasicTrains& trains);
// Reads both files of a console into a new set of trains: the count of
// info lines, or -1 on any failure (then out holds nothing). An info file
// of more lines than trainLimit is refused once it is counted, before
// anything is allocated for its trains. Every failure is logged at level 0
// through the task. The running count of records goes to countStream.
int32_t load_basic_schedule(cTaskInfo* task, uint8_t conid, const char* infoFile, const char* scheduleFile,
                            int32_t trainLimit, cBasicTrains& out, FILE* countStream = stdout);

// One read sequence of a console's trains at a time: the first call reads
// both files, every call hands out the next train, and the sequence ends
// with the last train, a failure or a closing call; a cache holds a console
// only during its sequence, so the next sequence reads the files again (into
// the room the last one left).
// Each table object has its own cache, so that two tasks never share one.
class cBasicScheduleCache {
 public:
  static constexpr uint8_t kNoConsole = 255;
  static constexpr const char* kDefaultFolder = "../input/";
  // No limit but the memory that the trains the files hold take.
  static constexpr int32_t kNoTrainLimit = INT32_MAX;

  // The folder of the files, ending in '/'.
  explicit cBasicScheduleCache(const char* folder = kDefaultFolder) : m_folder(folder ? folder : "") {}

  // The most trains a console may have: those a schedule of the group that
  // the trains go to holds. A console whose info file has more lines fails
  // its read without its trains being allocated.
  void SetTrainLimit(int32_t trains) { m_nTrainLimit = trains; }
  int32_t GetTrainLimit() const { return m_nTrainLimit; }
  // Where the running count of records read goes: the standard output.
  void SetCountStream(FILE* stream) { m_pCountStream = stream; }
  // What a read of a file asks for at a time (at least 1 byte): a small
  // block lets a test cut the lines anywhere.
  void SetBlockSize(size_t bytes) { m_trains.blockSize = bytes > 0 ? bytes : 1; }
  // The least size of a schedule file read in two halves at once: a small
  // size lets a test split any file.
  void SetSplitSize(uint64_t bytes) { m_trains.splitSize = bytes; }
  // The fast ways a read takes (kAllPaths unless a benchmark or a test
  // leaves some out).
  void SetPaths(uint32_t paths) { m_trains.paths = paths; }

  // 0 with the next train of the console in out, 1 when there are no more
  // (or on a closing call), -1 when the files cannot be read; after -1
  // every call reads the files again.
  int16_t LoadNext(cTaskInfo* task, uint8_t conid, cTrainTextDef& out, int16_t closeFlag);
  // LoadNext and the insert of what it gives into store (InsertTrain), as
  // one step without the working copy: 0 inserted, 1 no more, -1 when the
  // files cannot be read, -2 when the store refuses the train (trainIndex
  // names it; the sequence goes on until a closing call).
  int16_t LoadNextInto(cTaskInfo* task, uint8_t conid, cTrainInfo& store, int32_t& trainIndex);

  // The console of the sequence under way, 255 between sequences.
  uint8_t GetConsole() const { return m_nConsole; }
  std::string InfoFileName(uint8_t conid) const;
  std::string ScheduleFileName(uint8_t conid) const;
  // The names of a console's two files in the input folder (%02d the
  // console).
  static constexpr const char* kInfoFile = "bsinfo%02d.txt";
  static constexpr const char* kScheduleFile = "tntime%02d.txt";

 private:

  // Ends the sequence under way, if any.
  void EndSequence();
  // The next train of the sequence, reading the files first when it
  // begins; null at its end (rs 1) or when they cannot be read (rs -1).
  const cBasicTrain* NextTrain(cTaskInfo* task, uint8_t conid, int16_t& rs);
  // The file of the console in the folder, into the room name has.
  void NameFile(std::string& name, const char* format, uint8_t conid) const;

  std::string m_folder;
  std::string m_infoName, m_scheduleName;  // of the read under way, kept for the next
  int32_t m_nTrainLimit = kNoTrainLimit;
  FILE* m_pCountStream = stdout;
  uint8_t m_nConsole = kNoConsole;
  // Console 255 is a console like any other while a sequence holds it.
  bool m_bHeld = false;
  cBasicTrains m_trains;
  int32_t m_nCursor = 0;
};
