/*
 * Turns the words of an edit command, and a text of KEY=value lines, into one stamped train or
 * block message, sends it to a server and reads the outcome from the replies. The text is first
 * split into lines sorted by form, then checked key by key and value by value, and only then built
 * into a message, so a bad line is refused before anything is sent. A failure travels outward as
 * false with a reason that names the source and, where known, the line. The stamp ties the two
 * halves together: building fills in console, schedule type and index, sending adds time and
 * entity, and a reply counts when its stamp has the same five values. Watching uses the same
 * decoding and wording of stamped messages, but starts with a load and sends no edit.
 */
#include "tools/dispatch_term/edit_commands.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <limits>

#include "app/text_source/text_source.h"
#include "framework/task/new_msg.h"
#include "message/basemsg.h"
#include "message/schedule/msg_block.h"
#include "message/schedule/msg_schedule_control.h"
#include "message/schedule/msg_train_edit.h"
#include "schedule/schedule_convert.h"
#include "tools/dispatch_term/command_words.h"
#include "tools/dispatch_term/exit_codes.h"

namespace {

struct CommandName {
  const char* name;
  EditKind kind;
};
// Searched both ways: EditKindOf goes from the word to the kind, EditCommandName from the kind to
// the word. A new kind needs a row here as well as cases in FormsOf and BuildKind.
constexpr CommandName kCommands[] = {
    {"add-train", EditKind::kAddTrain},           {"update-train", EditKind::kUpdateTrain},
    {"delete-train", EditKind::kDeleteTrain},     {"update-header", EditKind::kUpdateHeader},
    {"update-engines", EditKind::kUpdateEngines}, {"update-records", EditKind::kUpdateRecords},
    {"add-block", EditKind::kAddBlock},           {"update-block", EditKind::kUpdateBlock},
    {"delete-block", EditKind::kDeleteBlock},
};

// ---------------------------------------------------------------- the lines

enum class LineForm { kInfo, kSchedule, kEngine, kBlock };
// Gives each form its own bit, so a set of forms fits one number: info 1, schedule 2, engine 4,
// block 8. Info, schedule and engine together are 7.
constexpr uint32_t FormBit(LineForm form) { return 1u << uint32_t(form); }
// The most lines of one form: a count travels as 16 bits.
constexpr size_t kMostLines = 32767;

// The lines of an edit as the reader gives them, each with the number of
// the last physical line it takes.
struct cEditLine {
  // Stays 0 when no line is known, which Reason takes as a reason about the whole edit.
  int32_t number = 0;
  LineForm form = LineForm::kInfo;
  std::string text;
};

bool HasKey(const char* line, const char* key) {
  char value[kSourceLineSize];
  return get_parameter(line, key, PARAM_TEXT, value, sizeof value) == 0;
}

// The reason in the house form: "name line n: why", or "name: why".
std::string Reason(const std::string& name, int32_t line, const std::string& why) {
  return line > 0 ? name + " line " + std::to_string(line) + ": " + why : name + ": " + why;
}

// The number of the physical line that ends at, or holds, the byte before upTo. In "A=1\nB=2" an
// upTo of 4 gives 1 and an upTo of 7 gives 2: one line feed, and one more for the unfinished last
// line.
int32_t CountLines(const std::string& text, size_t upTo) {
  const size_t end = std::min(upTo, text.size());
  int32_t lines = int32_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(end), '\n'));
  // The last physical line ends at the end of the file without a line feed.
  if (end > 0 && text[end - 1] != '\n') ++lines;
  return lines;
}

// Reads the text through the source's line reader and sorts its lines by
// form.
bool ReadLines(const std::string& text, const std::string& name, std::vector<cEditLine>* lines,
               std::string* why) {
  // get_line reads from a FILE, so text already in memory has to pass through a temporary one. The
  // system removes it when it is closed.
  FILE* file = std::tmpfile();
  if (file == nullptr) {
    *why = Reason(name, 0, "no scratch file to read the edit through");
    return false;
  }
  // The flush pushes buffered bytes out now, so that a full disk shows here as a failed write and
  // not later as an edit cut short.
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
  // Besides going back to the start, the repositioning is what C demands between writing to a
  // stream and reading from it.
  std::rewind(file);
  // A failed write skips the loop but still runs on to the fclose at the end.
  bool ok = written;
  if (!written) *why = Reason(name, 0, "the edit cannot be put into a scratch file");
  char line[kSourceLineSize];
  while (ok) {
    const int32_t rs = get_line(file, line, sizeof line);
    // The offset just behind what get_line consumed. One call may take several physical lines, so
    // counting the calls would give wrong numbers. The temporary file is binary, so the offset is
    // also an index into text.
    const long at = std::ftell(file);
    const int32_t number = CountLines(text, at < 0 ? text.size() : size_t(at));
    // End of the text with ok still true. An empty text therefore succeeds with no lines, and
    // ReadEdit refuses it.
    if (rs == 0) break;
    if (rs < 0) {
      // For a negative result other than the three named ones, whatever the reader left in the
      // line buffer becomes the reason.
      const char* what = rs == LINE_TOO_LONG_FOR_BUFFER ? "longer than 1023 characters"
                         : rs == LINE_SECOND_EQUAL      ? "a second '=' in one item"
                         : rs == LINE_EQUAL_WITHOUT_KEY ? "'=' without a key"
                                                        : line;
      *why = Reason(name, number, what);
      ok = false;
      break;
    }
    cEditLine edit;
    edit.number = number;
    edit.text = line;
    // The first key found decides the form. A line with both TRAIN_ID_COUNT and STATION becomes an
    // info line, and CheckKeys later refuses its STATION, which is no key of that form.
    if (HasKey(line, "TRAIN_ID_COUNT")) {
      edit.form = LineForm::kInfo;
    } else if (HasKey(line, "STATION")) {
      edit.form = LineForm::kSchedule;
    } else if (HasKey(line, "ENGINE_ID_1")) {
      edit.form = LineForm::kEngine;
    } else if (HasKey(line, "BLOCK_INDEX")) {
      edit.form = LineForm::kBlock;
    } else {
      *why = Reason(name, number,
                    "no info, schedule, engine or block line (no TRAIN_ID_COUNT, STATION, "
                    "ENGINE_ID_1 or BLOCK_INDEX)");
      ok = false;
      break;
    }
    lines->push_back(std::move(edit));
  }
  std::fclose(file);
  return ok;
}

// The values of one line: numbers in their bounds and texts in their room,
// each failure with its key.
class cLineValues {
 public:
  // Keeps references to the line and the name and copies neither, so both must outlive this
  // object.
  cLineValues(const cEditLine& line, const std::string& name) : m_line(line), m_name(name) {}

  bool Has(const char* key) const { return HasKey(m_line.text.c_str(), key); }
  // The value as written, "" for a key the line lacks.
  std::string Raw(const char* key) const {
    // Starts zeroed, which is where the "" for a missing key comes from.
    char raw[kSourceLineSize] = {};
    get_parameter(m_line.text.c_str(), key, PARAM_TEXT, raw, sizeof raw);
    return raw;
  }
  // A missing key that is not needed leaves the value as it is.
  bool Number(const char* key, int64_t low, int64_t high, bool needed, int64_t* out) {
    char raw[kSourceLineSize] = {};
    if (get_parameter(m_line.text.c_str(), key, PARAM_TEXT, raw, sizeof raw) != 0) {
      if (needed) return Fail(std::string("no ") + key);
      return true;
    }
    // The number is read within the caller's bounds, and the same bounds are spelled out in the
    // reason, so the user sees what would be accepted.
    if (!ReadWholeNumber(raw, low, high, out))
      return Fail(std::string(key) + " is not a number from " + std::to_string(low) + " to " +
                  std::to_string(high));
    return true;
  }
  // Takes the bounds from the type of the target: an int16_t takes -32768 to 32767, a uint8_t 0 to
  // 255. The final narrowing therefore cannot change the value.
  template <typename T>
  bool Field(const char* key, bool needed, T* out) {
    // Starts from the present value, so that a missing optional key writes the same value back.
    int64_t value = *out;
    if (!Number(key, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), needed, &value))
      return false;
    *out = T(value);
    return true;
  }
  // A time as the files write it, whole seconds, or as HH:MM:SS, a time of
  // the day.
  bool Time(const char* key, bool needed, int32_t* out) {
    char raw[kSourceLineSize] = {};
    if (get_parameter(m_line.text.c_str(), key, PARAM_TEXT, raw, sizeof raw) != 0) {
      if (needed) return Fail(std::string("no ") + key);
      return true;
    }
    int64_t seconds = 0;
    int32_t clock = 0;
    // The clock form is tried first, and what fails it is read as whole seconds. Seconds may be
    // negative, as the files use -1 for no time, so the full 32 bit range is open.
    if (ReadClockText(raw, &clock)) {
      seconds = clock;
    } else if (!ReadWholeNumber(raw, INT32_MIN, INT32_MAX, &seconds)) {
      return Fail(std::string(key) + " is " + (raw[0] ? raw : "empty") +
                  ", not a time as HH:MM:SS or whole seconds");
    }
    *out = int32_t(seconds);
    return true;
  }
  // Copies a value that fits and leaves out alone when the key is missing. There is no needed
  // flag, so a caller that must have the key has to make sure of it in another way.
  bool Text(const char* key, char* out, size_t room) {
    char raw[kSourceLineSize] = {};
    if (get_parameter(m_line.text.c_str(), key, PARAM_TEXT, raw, sizeof raw) != 0) return true;
    // The room includes the closing zero: a field of 16 bytes takes 15 characters. A longer value
    // is refused instead of being cut.
    if (std::strlen(raw) >= room)
      return Fail(std::string(key) + " is longer than " + std::to_string(room - 1) + " characters");
    std::memcpy(out, raw, std::strlen(raw) + 1);
    return true;
  }
  // Puts the name and line number before the reason and returns false, so that a check can fail in
  // one return statement.
  bool Fail(const std::string& why) {
    m_why = Reason(m_name, m_line.number, why);
    return false;
  }
  const std::string& Why() const { return m_why; }

 private:
  const cEditLine& m_line;
  const std::string& m_name;
  std::string m_why;
};

// What a value of an info or schedule line must be, so that the reader,
// which takes a number's leading digits and cuts it to its field, keeps it
// as written: a number within its field's range, a time, or a text that
// fits its field.
struct cKeyBound {
  const char* key;
  enum Kind { kNumber, kTime, kText } kind;
  // The two bounds count for kNumber alone. Times and texts leave them 0, and CheckValues does not
  // look at them there.
  int64_t low = 0;
  int64_t high = 0;
};

constexpr int64_t kShortLow = INT16_MIN;
constexpr int64_t kShortHigh = INT16_MAX;
constexpr cKeyBound Number(const char* key, int64_t low, int64_t high) { return {key, cKeyBound::kNumber, low, high}; }
constexpr cKeyBound Short(const char* key) { return Number(key, kShortLow, kShortHigh); }
constexpr cKeyBound Byte(const char* key) { return Number(key, 0, 255); }
constexpr cKeyBound Int(const char* key) { return Number(key, INT32_MIN, INT32_MAX); }
// No length is given here: CheckValues measures these texts against kTrainNumberSize.
constexpr cKeyBound TrainId(const char* key) { return {key, cKeyBound::kText}; }

// The indexes the stores take: a train's from 1 (the store refuses 0), a
// block's from 0.
constexpr int64_t kLowestTrainIndex = 1;
constexpr int64_t kLowestBlockIndex = 0;
// Shared by the info and schedule tables. The table refuses a bad index but not a missing one;
// SameIndex later demands the key in each line.
constexpr cKeyBound kTrainIndex = Number("TRAIN_INDEX", kLowestTrainIndex, INT32_MAX);

// Serves two checks: IsKeyOf takes the names from it, CheckValues the bounds. A key added here is
// at once both allowed and bounded. TRAIN_ID_COUNT stops at 4 because the numbered keys run from
// _1 to _4.
const cKeyBound kInfoBounds[] = {
    kTrainIndex,               Number("TRAIN_ID_COUNT", 1, 4), Short("ADJUST_FLAG"),
    Byte("TRAIN_TYPE"),        Byte("RUN_TYPE"),               Short("DIRECTION"),
    Byte("TRAIN_PRIORITY"),    TrainId("TRAIN_ID_1"),          TrainId("TRAIN_ID_2"),
    TrainId("TRAIN_ID_3"),     TrainId("TRAIN_ID_4"),          TrainId("ORIG_TRAIN_ID_1"),
    TrainId("ORIG_TRAIN_ID_2"), TrainId("ORIG_TRAIN_ID_3"),    TrainId("ORIG_TRAIN_ID_4"),
    Short("BEGIN_STA_1"),      Short("BEGIN_STA_2"),           Short("BEGIN_STA_3"),
    Short("BEGIN_STA_4"),      Short("END_STA_1"),             Short("END_STA_2"),
    Short("END_STA_3"),        Short("END_STA_4"),             Short("REC_COUNT"),
};
// STATION is given as 0 to 65535, the range of an unsigned 16 bit number, where Short would refuse
// the upper half.
const cKeyBound kScheduleBounds[] = {
    kTrainIndex,          TrainId("TRAIN_ID"),       Short("INDEX"),
    Number("STATION", 0, 65535),                     Byte("ENTRY"),
    Byte("EXIT"),         Byte("SIDE"),              Byte("PLAN_SIDE"),
    {"ARRIVE_TIME", cKeyBound::kTime},               {"DEPART_TIME", cKeyBound::kTime},
    Short("MIN_STOP_TIME"), Short("FLAG"),           Short("STOP_CONDITION"),
    Short("ADJUST_STATUS"), Int("LATE_REASON"),
};
// The keys of the terminal's own lines; their values are read, with their
// fields' bounds, as their messages are built.
const char* const kEngineKeys[] = {"TRAIN_INDEX",   "ENGINE_ID_1",   "ENGINE_ID_2",
                                   "ENGINE_INT1",   "ENGINE_SHORT1", "ENGINE_SHORT2"};
// A key that Block reads must also stand here, or CheckKeys refuses the line before Block sees it.
const char* const kBlockKeys[] = {"BLOCK_INDEX", "TYPE",     "START_TIME", "END_TIME", "FLAG",
                                  "GPC_INDEX",   "ELEMENTS", "TEXT1",      "TEXT2",    "NOTE"};

const char* FormName(LineForm form) {
  switch (form) {
    case LineForm::kInfo: return "an info line";
    case LineForm::kSchedule: return "a schedule line";
    case LineForm::kEngine: return "an engine line";
    case LineForm::kBlock: return "a block line";
  }
  return "a line";
}

bool IsKeyOf(LineForm form, const std::string& key) {
  // The tables hold different things, bounds in two and plain strings in the others, so the caller
  // passes a function that gets the key from an entry. The comparison is of a std::string with the
  // characters, not of pointers.
  auto among = [&](const auto& keys, auto name) {
    return std::any_of(std::begin(keys), std::end(keys), [&](const auto& k) { return key == name(k); });
  };
  auto bound = [](const cKeyBound& b) { return b.key; };
  auto plain = [](const char* k) { return k; };
  switch (form) {
    case LineForm::kInfo: return among(kInfoBounds, bound);
    case LineForm::kSchedule: return among(kScheduleBounds, bound);
    case LineForm::kEngine: return among(kEngineKeys, plain);
    case LineForm::kBlock: return among(kBlockKeys, plain);
  }
  return false;
}

// Every item of the line is KEY=value with a key of its form: a key the
// reader does not know would pass unseen, a misspelt one among them.
bool CheckKeys(const cEditLine& line, const std::string& name, std::string* why) {
  // The reader's line: items joined by ',' without blanks before a key.
  const std::string& text = line.text;
  // For "A=1,B=2", 7 characters long, at goes 0, 4, 8: the first item ends at the comma at 3, the
  // second at the end of the text, and 8 is past the size and ends the loop.
  for (size_t at = 0; at <= text.size();) {
    // find gives npos when no comma is left, and the minimum turns that into the end of the text.
    // Without it, comma + 1 would wrap to 0 and the loop would start over.
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    at = comma + 1;
    // Blank items pass, so a comma at the end of a line does no harm: "A=1," leaves an empty
    // second item.
    if (item.find_first_not_of(" \t") == std::string::npos) continue;
    const size_t equal = item.find('=');
    if (equal == std::string::npos) {
      *why = Reason(name, line.number, item + " is no KEY=value item");
      return false;
    }
    // The key is taken up to the first '=' and compared exactly, so letters in another case or a
    // blank still standing before the '=' make it an unknown key.
    const std::string key = item.substr(0, equal);
    if (!IsKeyOf(line.form, key)) {
      *why = Reason(name, line.number, key + " is no key of " + FormName(line.form));
      return false;
    }
  }
  return true;
}

// The line's keys, and the values the line gives of the info and schedule
// keys, each as its bound says; a key the line lacks is left to the
// reader, which names it.
bool CheckValues(const cEditLine& line, const std::string& name, std::string* why) {
  // Keys come before values, so a misspelt key is reported as such and not hidden behind a bad
  // value elsewhere in the line.
  if (!CheckKeys(line, name, why)) return false;
  // Engine and block lines are done here. Their values are checked in cEditReader::Engines and
  // cEditReader::Block, which read them straight into the message.
  if (line.form != LineForm::kInfo && line.form != LineForm::kSchedule) return true;
  cLineValues values(line, name);
  auto check = [&](const cKeyBound& bound) {
    // Targets to read into and throw away: just the success of the read matters. The real values
    // are read again when the message is built.
    int64_t number = 0;
    int32_t time = 0;
    char text[kTrainNumberSize] = {};
    switch (bound.kind) {
      case cKeyBound::kNumber:
        return values.Number(bound.key, bound.low, bound.high, false, &number);
      case cKeyBound::kTime:
        return values.Time(bound.key, false, &time);
      case cKeyBound::kText:
        return values.Text(bound.key, text, sizeof text);
    }
    return false;
  };
  // Stops at the first value that fails, so values.Why() below holds the reason for that one.
  const auto check_all = [&](const auto& bounds) {
    for (const cKeyBound& bound : bounds)
      if (!check(bound)) return false;
    return true;
  };
  if (line.form == LineForm::kInfo ? check_all(kInfoBounds) : check_all(kScheduleBounds)) return true;
  *why = values.Why();
  return false;
}

// ---------------------------------------------------------------- building

void Stamp(MsgSchdStamp& stamp, uint8_t conid, uint8_t schdType, int32_t index) {
  // Fills three of the five fields that SameStamp compares. The time and the entity are added by
  // RunEdit just before the edit goes out.
  stamp.conid = conid;
  stamp.schd_type = schdType;
  stamp.index = index;
}

template <class Message>
void Keep(cEdit* edit, std::unique_ptr<Message> message, uint16_t passedId = Message::kTypeId) {
  // The address is taken before the message is moved away. It points into the message on the heap,
  // which stays put when the pointer changes hands, so edit->stamp holds for as long as that
  // message lives, even after the cEdit itself is moved.
  edit->stamp = &message->stamp;
  edit->passedId = passedId;
  edit->message = std::move(message);
}

// A reader of one edit's lines into its message.
class cEditReader {
 public:
  // The lines are taken over, but the name is held by reference and must outlive the reader.
  cEditReader(const std::string& name, std::vector<cEditLine> lines)
      : m_name(name), m_lines(std::move(lines)) {}

  const std::string& Why() const { return m_why; }

  // The lines of the form; at least `least`, at most `most`.
  bool Take(LineForm form, size_t least, size_t most, const char* what, std::vector<const cEditLine*>* out) {
    // The result points into m_lines, so it is good only while that vector is unchanged.
    out->clear();
    for (const cEditLine& line : m_lines)
      if (line.form == form) out->push_back(&line);
    if (out->size() < least) return Fail(0, std::string("no ") + what);
    // Entry number `most`, counted from 0, is the first one too many. With one info line allowed
    // and two given, the reason names the second.
    if (out->size() > most)
      return Fail((*out)[most]->number, std::string("more than ") + std::to_string(most) + " " + what);
    return true;
  }
  // Every line is one of the forms.
  bool OnlyForms(uint32_t forms, const char* allowed) {
    // An update of the header allows the mask 1. A schedule line has bit 2, the two share nothing,
    // and the line is refused by its number.
    for (const cEditLine& line : m_lines)
      if ((forms & FormBit(line.form)) == 0)
        return Fail(line.number, std::string("this edit takes ") + allowed);
    return true;
  }
  // Every line names the same train (or block): the index, taken from the
  // first line.
  bool SameIndex(const char* key, int64_t lowest, int32_t* index) {
    // With TRAIN_INDEX 7, 7 and 9, the first line sets the index to 7, the second agrees, and the
    // third is refused with "TRAIN_INDEX 9, but the edit is of 7". Without lines the index would
    // stay unset, which ReadEdit rules out beforehand.
    bool first = true;
    for (const cEditLine& line : m_lines) {
      cLineValues values(line, m_name);
      int64_t at = 0;
      if (!values.Number(key, lowest, INT32_MAX, true, &at)) return Fail(values.Why());
      if (first) *index = int32_t(at);
      if (at != *index)
        return Fail(line.number, std::string(key) + " " + std::to_string(at) + ", but the edit is of " +
                                     std::to_string(*index));
      first = false;
    }
    return true;
  }

  bool Engines(const std::vector<const cEditLine*>& lines, MsgArray<MsgTrainEngineInfo>& engines) {
    // A train may come without engine lines. The array is then not allocated, and Train sets the
    // count to 0.
    if (lines.empty()) return true;
    if (!engines.allocate(int32_t(lines.size()))) return Fail(0, "no memory for the engines");
    for (size_t i = 0; i < lines.size(); ++i) {
      cLineValues values(*lines[i], m_name);
      MsgTrainEngineInfo& engine = engines[i];
      // ENGINE_ID_1 is bound to be there, since it is the key that made this an engine line. The
      // other keys are optional and leave their fields as they are.
      if (!values.Text("ENGINE_ID_1", engine.id1, sizeof engine.id1) ||
          !values.Text("ENGINE_ID_2", engine.id2, sizeof engine.id2) ||
          !values.Field("ENGINE_INT1", false, &engine.int1) ||
          !values.Field("ENGINE_SHORT1", false, &engine.short1) ||
          !values.Field("ENGINE_SHORT2", false, &engine.short2))
        return Fail(values.Why());
    }
    return true;
  }

  // The records of the schedule lines, in their order; positions, when
  // given, get each line's INDEX, and the records their TRAIN_ID.
  bool Records(const std::vector<const cEditLine*>& lines, MsgArray<int16_t>* positions) {
    // Positions are wanted for a records update alone. Train passes null, as its records go by
    // their order and take their numbers from the info line.
    if (positions && !positions->allocate(int32_t(lines.size()))) return Fail(0, "no memory for the records");
    for (size_t i = 0; i < lines.size(); ++i) {
      cScheduleLine values;
      // The reader returns the name of the missing key, or null when it has what it needs.
      if (const char* missing = read_schedule_line(lines[i]->text.c_str(), values))
        return Fail(lines[i]->number, std::string("no ") + missing);
      // The reader takes seconds only; a time may also be HH:MM:SS.
      cLineValues times(*lines[i], m_name);
      // A reference into values, so the times read below replace what the schedule reader put into
      // the record.
      TrainRecord& record = values.record;
      if (!times.Time("ARRIVE_TIME", true, &record.arrive_time) ||
          !times.Time("DEPART_TIME", true, &record.depart_time))
        return Fail(times.Why());
      // Set again from the times just read. Otherwise a time written as HH:MM:SS would be right in
      // the first pair and wrong in the second.
      record.arrive_time2 = record.arrive_time;
      record.depart_time2 = record.depart_time;
      if (positions) {
        (*positions)[i] = values.index;
        // A records update has no info line to number its records from, so each record gets the
        // line's own TRAIN_ID, both as its present and its original number, on arrival and on
        // departure.
        for (char* id : {values.record.arrive_train_id, values.record.orig_arrive_train_id,
                         values.record.depart_train_id, values.record.orig_depart_train_id})
          std::memcpy(id, values.train_id, sizeof values.train_id);
      }
      // Appends and does not clear, so Records may run once per reader. A second call would put
      // the old records in front of the new ones.
      m_kept.push_back(values.record);
    }
    return true;
  }
  // The records read, into the message's array.
  bool PutRecords(MsgArray<MsgTrainRecord>& records) {
    // Has to come after Records, which fills m_kept, and in a whole train also after
    // read_info_line, which is handed those records to number.
    if (!records.allocate(int32_t(m_kept.size()))) return Fail(0, "no memory for the records");
    for (size_t i = 0; i < m_kept.size(); ++i) train_record_to_msg(records[i], m_kept[i]);
    return true;
  }

  // A whole train: the info line, the records and the engines.
  bool Train(MsgTrain& train) {
    std::vector<const cEditLine*> info, schedule, engines;
    // The order matters: Records must have filled m_kept before the info line is read below.
    // Engines go straight into the message, while the records wait in m_kept until they are
    // numbered.
    if (!Take(LineForm::kInfo, 1, 1, "info line", &info) ||
        !Take(LineForm::kSchedule, 1, kMostLines, "schedule lines", &schedule) ||
        !Take(LineForm::kEngine, 0, kMostLines, "engine lines", &engines) || !Records(schedule, nullptr) ||
        !Engines(engines, train.engines))
      return false;
    // The info line numbers the records, as the reader does.
    TrainInfoRecord header;
    // The cast to 16 bits holds because Take let through no more than kMostLines schedule lines.
    if (const char* missing =
            read_info_line(info[0]->text.c_str(), header, int16_t(m_kept.size()), m_kept.data()))
      return Fail(info[0]->number, std::string("no ") + missing);
    // A record count the line gives is the train's, its schedule lines.
    cLineValues values(*info[0], m_name);
    // Starts as the number of schedule lines, so that a line without REC_COUNT passes the
    // comparison below.
    int16_t records = int16_t(schedule.size());
    if (!values.Field("REC_COUNT", false, &records)) return Fail(values.Why());
    // A negative REC_COUNT becomes a huge unsigned number here and so fails like any other wrong
    // count.
    if (size_t(records) != schedule.size())
      return Fail(info[0]->number, "REC_COUNT " + std::to_string(records) + ", but the edit has " +
                                       std::to_string(schedule.size()) +
                                       (schedule.size() == 1 ? " schedule line" : " schedule lines"));
    train_info_to_msg(train.info, header);
    if (!PutRecords(train.records)) return false;
    train.record_count = int16_t(schedule.size());
    train.engine_count = int16_t(engines.size());
    return true;
  }

  bool Header(MsgTrainInfo& msg) {
    std::vector<const cEditLine*> info;
    if (!Take(LineForm::kInfo, 1, 1, "info line", &info)) return false;
    cLineValues values(*info[0], m_name);
    int16_t records = 0;
    // A whole train can do without REC_COUNT because its schedule lines are counted. Here there
    // are none, so the line has to say it.
    if (!values.Field("REC_COUNT", true, &records)) return Fail(values.Why() + " (the train's record count)");
    TrainInfoRecord header;
    // No records are at hand, hence the null pointer. The count alone is passed on.
    if (const char* missing = read_info_line(info[0]->text.c_str(), header, records, nullptr))
      return Fail(info[0]->number, std::string("no ") + missing);
    // The last segment ends at the train's last record: the count must be
    // the train's, or the header would tell another.
    int16_t segments = 0;
    // Records are numbered from 0. With TRAIN_ID_COUNT=2 and END_STA_2=11 the key is END_STA_2,
    // last is 11, and REC_COUNT has to be 12. The sum is done as int, so a last of 32767 does not
    // overflow.
    int16_t last = 0;
    get_parameter(info[0]->text.c_str(), "TRAIN_ID_COUNT", PARAM_SHORT, &segments);
    const std::string end = "END_STA_" + std::to_string(segments);
    get_parameter(info[0]->text.c_str(), end.c_str(), PARAM_SHORT, &last);
    if (records != last + 1)
      return Fail(info[0]->number, "REC_COUNT " + std::to_string(records) + ", but the segments end at record " +
                                       std::to_string(last) + " (" + end + "): the train has " +
                                       std::to_string(last + 1) + " records");
    // Without records to number, the header's number is the first segment's.
    get_parameter(info[0]->text.c_str(), "TRAIN_ID_1", PARAM_TEXT, header.train_id, kTrainNumberSize);
    train_info_to_msg(msg, header);
    return true;
  }

  bool Block(MsgSchdBlock& block) {
    std::vector<const cEditLine*> lines;
    if (!Take(LineForm::kBlock, 1, 1, "block line", &lines)) return false;
    cLineValues values(*lines[0], m_name);
    // As large as a whole source line, so the length of the value is not what limits these two:
    // the note is judged by setNote, the elements one by one below.
    char elements[kSourceLineSize] = {};
    char note[kSourceLineSize] = {};
    // TYPE and the two times are needed even when the line is for a delete. The remaining keys may
    // be left out and then leave the block's fields as they were.
    if (!values.Field("TYPE", true, &block.type) || !values.Time("START_TIME", true, &block.start_time) ||
        !values.Time("END_TIME", true, &block.end_time) || !values.Field("FLAG", false, &block.flag) ||
        !values.Field("GPC_INDEX", false, &block.gpc_index) ||
        !values.Text("TEXT1", block.text1, sizeof block.text1) ||
        !values.Text("TEXT2", block.text2, sizeof block.text2) ||
        !values.Text("ELEMENTS", elements, sizeof elements) || !values.Text("NOTE", note, sizeof note))
      return Fail(values.Why());
    // -1 is no time.
    if (block.start_time >= 0 && block.end_time >= 0 && block.end_time < block.start_time)
      return Fail(lines[0]->number, "END_TIME " + values.Raw("END_TIME") + " is before START_TIME " +
                                        values.Raw("START_TIME"));
    // The stored length has to follow the text, so it is measured after TEXT2 has been read.
    block.text2_len = int16_t(std::strlen(block.text2));
    if (note[0] != '\0' && block.setNote(note).isFailed())
      return Fail(lines[0]->number, "the note cannot be kept");
    // ELEMENTS=301/302/303
    for (const char* at = elements; *at != '\0';) {
      // In "301/302" the first slash ends the id 301 and moves at to 302, where no slash is left
      // and the id runs to the closing zero. A single slash at the very end leaves nothing to read
      // and ends the loop without an empty id.
      const char* slash = std::strchr(at, '/');
      const std::string id(at, slash ? size_t(slash - at) : std::strlen(at));
      int64_t value = 0;
      if (!ReadWholeNumber(id.c_str(), 0, 65535, &value))
        return Fail(lines[0]->number, "ELEMENTS holds " + (id.empty() ? std::string("an empty id") : id) +
                                          ", not an id from 0 to 65535");
      // Tested before the store, because element_count is also the next free place in the array.
      if (block.element_count >= ScheduleBlockMembers::kMaxElements)
        return Fail(lines[0]->number, "more than 63 ELEMENTS");
      block.elements[block.element_count++] = uint16_t(value);
      at = slash ? slash + 1 : at + id.size();
    }
    return true;
  }

  // Two forms of failing: this one puts the name and line in front, the other takes a finished
  // reason, such as that of cLineValues, whose name and line would otherwise appear twice.
  bool Fail(int32_t line, const std::string& why) { return Fail(Reason(m_name, line, why)); }
  bool Fail(const std::string& why) {
    m_why = why;
    return false;
  }

  std::vector<cEditLine>& Lines() { return m_lines; }

 private:
  const std::string& m_name;
  std::vector<cEditLine> m_lines;
  std::vector<TrainRecord> m_kept;  // the records, for the info line to number
  std::string m_why;
};

// The lines each edit takes, and the key that names its train or block,
// with the lowest index it takes.
struct EditForms {
  uint32_t forms;
  // Ends the sentence "this edit takes ..." that OnlyForms writes.
  const char* allowed;
  const char* indexKey;
  int64_t lowestIndex = kLowestTrainIndex;
};

EditForms FormsOf(EditKind kind) {
  constexpr uint32_t kWhole =
      FormBit(LineForm::kInfo) | FormBit(LineForm::kSchedule) | FormBit(LineForm::kEngine);
  switch (kind) {
    case EditKind::kUpdateHeader:
      return {FormBit(LineForm::kInfo), "one info line", "TRAIN_INDEX"};
    case EditKind::kUpdateEngines:
      return {FormBit(LineForm::kEngine), "engine lines", "TRAIN_INDEX"};
    case EditKind::kUpdateRecords:
      return {FormBit(LineForm::kSchedule), "schedule lines", "TRAIN_INDEX"};
    case EditKind::kAddBlock:
    case EditKind::kUpdateBlock:
    case EditKind::kDeleteBlock:
      return {FormBit(LineForm::kBlock), "one block line", "BLOCK_INDEX", kLowestBlockIndex};
    // Adding, updating and deleting a train share this: even a delete read from a file describes
    // the whole train. MakeDeleteByIndex is the way to delete with the index alone.
    default:
      return {kWhole, "info, schedule and engine lines", "TRAIN_INDEX"};
  }
}

template <class Message, class Build>
bool Built(cEdit* edit, Build build, uint16_t passedId = Message::kTypeId) {
  // The message belongs to this function until Keep hands it over. When build fails it is dropped
  // and edit stays as it was.
  auto msg = NewMsg<Message>(nullptr);
  if (!msg || !build(*msg)) return false;
  Keep(edit, std::move(msg), passedId);
  return true;
}

// The message of the kind from the reader's lines; its stamp still lacks
// the console, schedule type and index.
bool BuildKind(EditKind kind, cEditReader& reader, cEdit* edit) {
  // Train and Block fill the common base of their messages, so one function serves add, update and
  // delete, and the kind decides just which message is made.
  auto train = [&](MsgTrain& msg) { return reader.Train(msg); };
  auto block = [&](MsgSchdBlock& msg) { return reader.Block(msg); };
  std::vector<const cEditLine*> lines;
  switch (kind) {
    case EditKind::kAddTrain:
      return Built<MsgTrainAdd>(edit, train);
    case EditKind::kUpdateTrain:
      return Built<MsgTrainUpdate>(edit, train);
    case EditKind::kDeleteTrain:
      return Built<MsgTrainDelete>(edit, train);
    case EditKind::kUpdateHeader:
      return Built<MsgTrainUpdateInfo>(edit, [&](MsgTrainInfo& msg) { return reader.Header(msg); });
    case EditKind::kUpdateEngines:
      return Built<MsgTrainUpdateEngine>(edit, [&](MsgTrainUpdateEngine& msg) {
        if (!reader.Take(LineForm::kEngine, 1, kMostLines, "engine lines", &lines) ||
            !reader.Engines(lines, msg.engines))
          return false;
        msg.engine_count = int16_t(lines.size());
        return true;
      });
    case EditKind::kUpdateRecords:
      // Passes the id of MsgTrainUpdate as the one to wait for, in place of the message's own.
      // RunEdit takes a reply as the sign of success by that id, so a records update is seen to be
      // done when a whole train update with its stamp arrives.
      return Built<MsgTrainUpdateRecord>(
          edit,
          [&](MsgTrainUpdateRecord& msg) {
            // Records must run before PutRecords, which copies what it has gathered. The indexes
            // go into the message directly on the way.
            if (!reader.Take(LineForm::kSchedule, 1, kMostLines, "schedule lines", &lines) ||
                !reader.Records(lines, &msg.record_index) || !reader.PutRecords(msg.records))
              return false;
            msg.record_count = int16_t(lines.size());
            return true;
          },
          MsgTrainUpdate::kTypeId);
    case EditKind::kAddBlock:
      return Built<MsgSchdBlockAdd>(edit, block);
    case EditKind::kUpdateBlock:
      return Built<MsgSchdBlockUpdate>(edit, block);
    case EditKind::kDeleteBlock:
      return Built<MsgSchdBlockDelete>(edit, block);
  }
  return false;
}

// ---------------------------------------------------------------- answers

template <class Message>
bool DecodeInto(const cTerminalMessage& message, Message& msg) {
  // The archive takes a writable pointer even when it loads, hence the const_cast on bytes that
  // are const here.
  Archive ar(Archive::load, uint32_t(message.bytes.size()), const_cast<uint8_t*>(message.bytes.data()));
  return !msg.serializeWithHead(ar).isFailed();
}

bool SameStamp(const MsgSchdStamp& a, const MsgSchdStamp& b) {
  // The index alone would not do, as another terminal may edit the same train. The time and the
  // entity set by RunEdit tell its edit from others.
  return a.conid == b.conid && a.schd_type == b.schd_type && a.index == b.index &&
         a.stamp_time == b.stamp_time && a.stamp_entity == b.stamp_entity;
}

std::string StampText(const MsgSchdStamp& stamp, bool block) {
  char text[128];
  // The letter before the index tells the kind, since both are plain numbers: t12 is train 12 and
  // b12 is block 12. A text longer than the buffer is cut, not overrun.
  std::snprintf(text, sizeof text, "conid %d schd_type %d %c%d stamp %s e%d", stamp.conid, stamp.schd_type,
                block ? 'b' : 't', stamp.index, ClockText(stamp.stamp_time).c_str(), stamp.stamp_entity);
  return text;
}

// Tests a range, both ends included, and so relies on the ids of the block messages lying together
// with no train message between them.
bool IsBlockId(uint16_t id) { return id >= MsgSchdBlockAdd::kTypeId && id <= MsgSchdBlockData::kTypeId; }

// The message's stamp and what is told of it beside the stamp; false when
// it is none of the stamped messages or does not decode.
template <class Message, class Tell>
bool Decoded(const cTerminalMessage& message, MsgSchdStamp* stamp, std::string* detail, Tell tell) {
  // The stamp and the detail are written after the decoding has succeeded, so a failure leaves the
  // caller's values untouched.
  auto msg = NewMsg<Message>(nullptr);
  if (!msg || !DecodeInto(message, *msg)) return false;
  stamp->copyFrom(msg->stamp);
  *detail = tell(*msg);
  return true;
}

// The train number and a blank, or nothing for a train without one.
std::string NumberText(const char* number) { return number[0] != '\0' ? PrintableText(number) + " " : ""; }

// Gives for instance "G12 records 5 engines 1", or "records 5 engines 1" for a train without a
// number.
std::string TellTrain(const MsgStampedTrain& train) {
  return NumberText(train.info.train_id) + "records " + std::to_string(train.record_count) + " engines " +
         std::to_string(train.engine_count);
}
std::string TellHeader(const MsgTrainUpdateInfo& info) {
  return NumberText(info.train_id) + "rec_count " + std::to_string(info.rec_count);
}
std::string TellEngines(const MsgTrainUpdateEngine& msg) {
  return "engines " + std::to_string(msg.engine_count);
}
std::string TellRecords(const MsgTrainUpdateRecord& msg) {
  return "records " + std::to_string(msg.record_count);
}
std::string TellBlock(const MsgStampedBlock& block) {
  return "type " + std::to_string(block.type) + " " + ClockText(block.start_time) + "-" +
         ClockText(block.end_time) + " elements " + std::to_string(block.element_count);
}
std::string TellEcho(const MsgSchdMsgEcho& echo) {
  return "msg_id " + std::to_string(echo.msg_id) + " result " + std::to_string(echo.result);
}

// The stamp of a stamped message and the words about it.
bool StampOf(const cTerminalMessage& m, MsgSchdStamp* stamp, std::string* detail) {
  // Decoding needs the concrete class, so the id picks it here, along with the function that words
  // its contents. A stamped message without a case is shown by DescribeMessage with id and length
  // alone, and RunEdit passes over it as a reply.
  switch (m.id) {
    case MsgTrainAdd::kTypeId:
      return Decoded<MsgTrainAdd>(m, stamp, detail, TellTrain);
    case MsgTrainDelete::kTypeId:
      return Decoded<MsgTrainDelete>(m, stamp, detail, TellTrain);
    case MsgTrainUpdate::kTypeId:
      return Decoded<MsgTrainUpdate>(m, stamp, detail, TellTrain);
    case MsgTrainData::kTypeId:
      return Decoded<MsgTrainData>(m, stamp, detail, TellTrain);
    case MsgTrainUpdateInfo::kTypeId:
      return Decoded<MsgTrainUpdateInfo>(m, stamp, detail, TellHeader);
    case MsgTrainUpdateEngine::kTypeId:
      return Decoded<MsgTrainUpdateEngine>(m, stamp, detail, TellEngines);
    case MsgTrainUpdateRecord::kTypeId:
      return Decoded<MsgTrainUpdateRecord>(m, stamp, detail, TellRecords);
    case MsgSchdBlockAdd::kTypeId:
      return Decoded<MsgSchdBlockAdd>(m, stamp, detail, TellBlock);
    case MsgSchdBlockUpdate::kTypeId:
      return Decoded<MsgSchdBlockUpdate>(m, stamp, detail, TellBlock);
    case MsgSchdBlockDelete::kTypeId:
      return Decoded<MsgSchdBlockDelete>(m, stamp, detail, TellBlock);
    case MsgSchdBlockData::kTypeId:
      return Decoded<MsgSchdBlockData>(m, stamp, detail, TellBlock);
    case MsgSchdMsgEcho::kTypeId:
      return Decoded<MsgSchdMsgEcho>(m, stamp, detail, TellEcho);
    default:
      return false;
  }
}

int32_t StampTime() {
  // Wall clock time in whole seconds, as it is sent to others. The waits in RunEdit and Watch use
  // the steady clock instead.
  return int32_t(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

const char* EditCommandName(EditKind kind) {
  for (const CommandName& c : kCommands)
    if (c.kind == kind) return c.name;
  return "edit";
}

bool Fail(const cCommandWords& words, std::string* why) {
  *why = words.Why();
  return false;
}

// The bytes of the edit's file, "-" the standard input's; false with the
// file and the system's reason.
bool ReadSource(const std::string& source, std::string* text, std::string* why) {
  const bool standardInput = source == "-";
  // Opened as binary, so no line end is translated and the bytes are those that CountLines counts.
  FILE* file = standardInput ? stdin : std::fopen(source.c_str(), "rb");
  if (file == nullptr) {
    *why = "cannot open " + source + ": " + std::strerror(errno);
    return false;
  }
  char chunk[4096];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) text->append(chunk, n);
  // fread returns 0 both at the end and on an error, and ferror tells them apart. The code is
  // saved before fclose, which may change errno, and EIO stands in when errno is 0, so that the
  // reason does not speak of success.
  const int error = std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
  // The standard input was not opened here and is left open.
  if (!standardInput) std::fclose(file);
  if (error != 0) {
    *why = "cannot read " + (standardInput ? std::string("the standard input") : source) + ": " +
           std::strerror(error);
    return false;
  }
  return true;
}

}  // namespace

// The word has to match exactly. On false, kind is left as it was.
bool EditKindOf(const std::string& command, EditKind* kind) {
  for (const CommandName& c : kCommands) {
    if (command == c.name) {
      *kind = c.kind;
      return true;
    }
  }
  return false;
}

bool ReadEdit(EditKind kind, const std::string& text, const std::string& name, uint8_t conid,
              uint8_t schdType, cEdit* edit, std::string* why) {
  *edit = cEdit();
  std::vector<cEditLine> lines;
  if (!ReadLines(text, name, &lines, why)) return false;
  if (lines.empty()) {
    *why = Reason(name, 0, "no line describes the edit");
    return false;
  }
  // All lines are checked before the first is built, so the builders can rely on the bounds, such
  // as a TRAIN_ID_COUNT from 1 to 4 in Header.
  for (const cEditLine& line : lines)
    if (!CheckValues(line, name, why)) return false;
  // The lines move into the reader, so the local vector must not be used below this point.
  cEditReader reader(name, std::move(lines));
  const EditForms forms = FormsOf(kind);
  int32_t index = 0;
  // Built apart from the caller's edit, which was emptied above and stays empty on failure, so no
  // half built edit can be sent.
  cEdit built;
  // The forms are tested first: a block line in a train edit is then reported as the wrong form
  // and not as a line without TRAIN_INDEX. The index comes before the build, since the stamp needs
  // it.
  if (!reader.OnlyForms(forms.forms, forms.allowed) || !reader.SameIndex(forms.indexKey, forms.lowestIndex, &index) ||
      !BuildKind(kind, reader, &built)) {
    *why = reader.Why();
    return false;
  }
  Stamp(*built.stamp, conid, schdType, index);
  *edit = std::move(built);
  return true;
}

bool MakeDeleteByIndex(EditKind kind, int32_t index, uint8_t conid, uint8_t schdType, cEdit* edit) {
  *edit = cEdit();
  // For a block the stamp says it all, and the body keeps what NewMsg gave it.
  if (kind == EditKind::kDeleteBlock) {
    auto msg = NewMsg<MsgSchdBlockDelete>(nullptr);
    if (!msg) return false;
    Stamp(msg->stamp, conid, schdType, index);
    Keep(edit, std::move(msg));
    return true;
  }
  if (kind != EditKind::kDeleteTrain) return false;
  auto msg = NewMsg<MsgTrainDelete>(nullptr);
  // A received train has a record at the least.
  if (!msg || !msg->records.allocate(1)) return false;
  // The counts have to match the one record allocated above, both in the message and in its info
  // part.
  msg->record_count = 1;
  // The index stands twice, in the train's info and in the stamp, and both must name the same
  // train.
  msg->info.train_index = index;
  msg->info.rec_count = 1;
  Stamp(msg->stamp, conid, schdType, index);
  Keep(edit, std::move(msg));
  return true;
}

bool ParseEditCommand(EditKind kind, const std::vector<std::string>& args, cEdit* edit, std::string* why,
                      bool* wrongCall) {
  // The command's name goes along with the arguments to the word reader, whose reasons are handed
  // on through words.Why().
  cCommandWords words(EditCommandName(kind), args);
  // Used where the words themselves are wrong. A file that cannot be read or an edit that is
  // refused returns false with wrongCall still false, so the caller can tell a misuse of the
  // command from a bad edit.
  auto wrong = [&] {
    *why = words.Why();
    if (wrongCall != nullptr) *wrongCall = true;
    return false;
  };
  if (wrongCall != nullptr) *wrongCall = false;
  uint8_t conid = 0;
  uint8_t schdType = 1;
  if (!words.Conid(&conid)) return wrong();
  words.SchdWord(&schdType);
  int64_t index = 0;
  const bool deletes = kind == EditKind::kDeleteTrain || kind == EditKind::kDeleteBlock;
  // Tries the widest range at first, to settle just whether the word is a number. An index of 0
  // for a train is then refused as an index out of range and not looked for as a file. A file
  // whose name is a plain number needs a path, such as ./12.
  if (deletes && ReadWholeNumber(words.Peek().c_str(), INT64_MIN, INT64_MAX, &index)) {
    const bool train = kind == EditKind::kDeleteTrain;
    const int64_t lowest = train ? kLowestTrainIndex : kLowestBlockIndex;
    const std::string what = std::string(train ? "a train index" : "a block index") + " from " +
                             std::to_string(lowest) + " to " + std::to_string(INT32_MAX);
    // Here the word is taken for good, with the real bounds of a train or block index.
    if (!words.OptionalNumber(what, lowest, INT32_MAX, &index) || !words.Done()) return wrong();
    if (!MakeDeleteByIndex(kind, int32_t(index), conid, schdType, edit)) {
      *why = "no memory for the delete";
      return false;
    }
    return true;
  }
  std::string source;
  if (!words.Word("FILE, the edit's file (- for the standard input)", &source) || !words.Done()) return wrong();
  std::string text;
  if (!ReadSource(source, &text, why)) return false;
  // The name goes into the reasons, so "-" is replaced by words that a user can read.
  return ReadEdit(kind, text, source == "-" ? "(standard input)" : source, conid, schdType, edit, why);
}

int RunEdit(cTerminalClient& client, int32_t server, cEdit& edit, int timeoutMs, const cLinePrinter& print,
            int shownMs) {
  // An edit that was not built, or whose building failed, has no message or stamp.
  if (!edit.message || !edit.stamp) return kExitNoAnswer;
  // Set at sending and not at building, so the stamp tells when the edit went out. Both must be in
  // place before Send, as replies are compared with them below.
  edit.stamp->stamp_time = StampTime();
  edit.stamp->stamp_entity = client.GetEntity();
  if (!client.Send(server, *edit.message)) {
    print("the edit cannot be sent");
    return kExitNoAnswer;
  }
  // From here on the edit is out. The flag lets a caller tell a wait without an answer from an
  // edit that did not leave, as both return kExitNoAnswer.
  edit.sent = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Worked out anew each round, so that messages of others do not stretch the wait. With a
    // timeout of 3000 ms and a foreign message after 1200, the next wait is at most 1800.
    const int remaining =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count());
    cTerminalMessage reply;
    if (remaining <= 0 || !client.Next(&reply, remaining)) break;
    // The cheap test of the id comes before the decoding. Just two kinds of reply can end the
    // wait: the echo and the passed edit.
    if (reply.id != MsgSchdMsgEcho::kTypeId && reply.id != edit.passedId) continue;
    MsgSchdStamp stamp;
    std::string detail;
    // The right kind of message but of another edit, or one that does not decode. The wait goes
    // on.
    if (!StampOf(reply, &stamp, &detail) || !SameStamp(stamp, *edit.stamp)) continue;
    print(DescribeMessage(reply));
    // An echo with this stamp means refused, whatever its result says; the result is shown in the
    // printed line. The edit coming back under passedId means done.
    return reply.id == MsgSchdMsgEcho::kTypeId ? kExitRefused : kExitDone;
  }
  // An interrupted wait, or one whose peer went, says nothing: it does not
  // know.
  if (client.Stopped() || client.FollowedGone()) return kExitNoAnswer;
  // Silence for the full time counts as success. The number told is shownMs when that is above 0,
  // else the real timeout.
  print("sent; pontar refused nothing within " + std::to_string(shownMs > 0 ? shownMs : timeoutMs) + " ms");
  return kExitDone;
}

bool ParseWatchCommand(const std::vector<std::string>& args, cWatchRequest* request, std::string* why) {
  cCommandWords words("watch", args);
  // Stays 0, no limit, unless the words give a count.
  int64_t count = 0;
  if (!words.Conid(&request->conid)) return Fail(words, why);
  words.SchdWord(&request->schdType);
  if (!words.OptionalNumber("a count of messages (0 for no limit)", 0, INT32_MAX, &count) || !words.Done())
    return Fail(words, why);
  request->count = int32_t(count);
  return true;
}

int Watch(cTerminalClient& client, int32_t server, const cWatchRequest& request, const cLinePrinter& print,
          const std::function<bool()>& stop) {
  cLoadRequest load;
  load.conid = request.conid;
  load.schdType = request.schdType;
  load.blocks = true;
  cLoadAnswer answer;
  // Without a timeout of its own the load gets the default one, though the watching after it then
  // has no time limit.
  const int loadMs = request.timeoutMs > 0 ? request.timeoutMs : cTerminalClient::kDefaultTimeoutMs;
  // Taken before the load, so the load uses up part of the request's time. Of 5000 ms, a load of
  // 2000 leaves 3000 for watching.
  const auto started = std::chrono::steady_clock::now();
  auto spentMs = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  };
  if (!client.Load(server, load, &answer, loadMs)) {
    // The peer gone, the wait ended before its time.
    const int64_t waited = client.FollowedGone() ? spentMs() : loadMs;
    // A stop asked for by the user is no failure to report, so it returns without a line.
    if (!client.Stopped()) print("no end of the load within " + std::to_string(waited) + " ms");
    return kExitNoAnswer;
  }
  // The number of items received stands beside the count that the end message gives, for trains
  // and blocks alike, so a difference can be seen at once.
  print("watching conid " + std::to_string(request.conid) + " schd_type " + std::to_string(request.schdType) +
        " as e" + std::to_string(client.GetEntity()) + ": trains " +
        std::to_string(answer.trains.items.size()) + " end count " +
        std::to_string(answer.trains.end.getCount()) + ", blocks " +
        std::to_string(answer.blocks.items.size()) + " end count " +
        std::to_string(answer.blocks.end.getCount()));
  int32_t printed = 0;
  auto more = [&] { return request.count == 0 || printed < request.count; };
  // Messages that the load set aside are printed first, ahead of newer ones, and count towards the
  // limit.
  for (const cTerminalMessage& message : answer.others) {
    if (!more()) return 0;
    print(DescribeMessage(message));
    ++printed;
  }
  // The stop function may be empty, so it is tested before it is called.
  while (more() && !(stop && stop()) && !client.Stopped()) {
    // Waits in steps of at most 100 ms, so that a stop is noticed about ten times a second even
    // when no message comes.
    int wait = 100;
    if (request.timeoutMs > 0) {
      const int64_t spent = spentMs();
      if (spent >= request.timeoutMs) break;
      // Shortens the last step to what is left: with 40 ms to go it waits 40 and not 100.
      wait = int(std::min<int64_t>(wait, request.timeoutMs - spent));
    }
    cTerminalMessage message;
    // Next fails both when the time runs out and when the peer is gone. The peer is asked about
    // after a failure, so messages still waiting are printed before the loss is told.
    if (client.Next(&message, wait)) {
      print(DescribeMessage(message));
      ++printed;
    } else if (client.FollowedGone()) {
      print("e" + std::to_string(server) + " left the communication server");
      return kExitNoAnswer;
    }
  }
  // The count reached, the time over and a stop all end here as a success; a server that left
  // returned above.
  return 0;
}

std::string DescribeMessage(const cTerminalMessage& message) {
  // Gives null for an id without a known class, which is then shown as "(unknown)".
  const char* name = BaseMsgFactory::getClassName(message.id);
  std::string line = std::string(name ? name : "(unknown)") + " from e" + std::to_string(message.source);
  MsgSchdStamp stamp;
  std::string detail;
  if (!StampOf(message, &stamp, &detail))
    return line + " id " + std::to_string(message.id) + " len " + std::to_string(message.bytes.size());
  if (message.id == MsgSchdMsgEcho::kTypeId) {
    // The echo's stamp is of the edit its msg_id names.
    auto echo = NewMsg<MsgSchdMsgEcho>(nullptr);
    // StampOf gives the stamp and the words but not the msg_id, so the echo is decoded once more.
    // The echo's own id would say nothing of whether its index is a train's or a block's.
    const bool block = echo && DecodeInto(message, *echo) && IsBlockId(echo->msg_id);
    return line + " " + detail + " " + StampText(stamp, block);
  }
  // Here the stamp comes before the detail. For an echo it is the other way round, so that the
  // refused message and the result stand first.
  return line + " " + StampText(stamp, IsBlockId(message.id)) + " " + detail;
}
