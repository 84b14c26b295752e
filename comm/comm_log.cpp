/*
 * Turns log records into bytes and back, and into the file names and text lines they are logged
 * as. EncodeLogRecord and DecodeLogRecord must agree on the order of the fields. WriteLogLine
 * joins MakeLogFileName and FormatLogLine and appends the result; both take the date from the same
 * local-time conversion, so a dated file and its lines agree. Nothing is kept between calls.
 */
#include "comm/comm_log.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "comm/text_copy.h"
#include "comm/wire_codec.h"

namespace COMM_IMPL {
namespace {

constexpr uint8_t kSequenceFollows = 0x80;

// The record's local date and time: false when it has none.
bool LocalDate(int32_t time, std::tm* out) {
  const std::time_t t = time;
  return localtime_r(&t, out) != nullptr;
}

// yy, mm and dd of a local date, 0 for each without one.
struct ShortDate {
  int yy = 0, mm = 0, dd = 0;
};
ShortDate ShortDateOf(bool dated, const std::tm& tm) {
  if (!dated) return {};
  return {tm.tm_year + 1900 - 2000, tm.tm_mon + 1, tm.tm_mday};
}

// snprintf's result as ours: the length, or -1 when it did not fit.
int Fitted(int n, char* out, int size) {
  // snprintf answers the length it wanted, without the zero, so n == size is already too long: 10
  // characters need a size of 11. The cut text is emptied so that no caller uses it.
  if (n < 0 || n >= size) {
    out[0] = '\0';
    return -1;
  }
  return n;
}

}  // namespace

int EncodeLogRecord(const LOG_RECORD_STRUCT& record, uint8_t* out, int size) {
  const int textLength = int(strnlen(record.text, kMaxLogText));
  const int total = kLogRecordFixedSize + textLength;
  if (out == nullptr || size < total) return -1;
  uint8_t* p = out;
  // Bit 7 is taken by the flag, which leaves kinds 0 to 127: kind 2 goes out as 0x82.
  p += PutUInt8(p, uint8_t((record.kind & 0x7F) | kSequenceFollows));
  p += PutUInt32(p, uint32_t(record.time));
  p += PutUInt8(p, record.level);
  p += PutUInt16(p, record.id);
  p += PutUInt32(p, uint32_t(record.sequence));
  std::memcpy(p, record.source_name, sizeof record.source_name);
  p += sizeof record.source_name;
  std::memcpy(p, record.text, size_t(textLength));
  // 22 bytes lie before the text; this zero is the 23rd of the fixed size, so total already counts
  // it.
  p[textLength] = '\0';
  return total;
}

int DecodeLogRecord(const uint8_t* in, int length, LOG_RECORD_STRUCT* record) {
  if (in == nullptr || record == nullptr || length < 1) return -1;
  // Filled apart and copied out at the end, so a failed decode leaves the caller's record
  // untouched; without the flag the sequence stays 0.
  LOG_RECORD_STRUCT r;
  const bool withSequence = (in[0] & kSequenceFollows) != 0;
  const int head = withSequence ? 22 : 18;  // before the text
  if (length < head) return -1;
  const uint8_t* p = in;
  uint32_t word = 0;
  r.kind = uint8_t(*p++ & 0x7F);
  p += GetUInt32(p, &word);
  r.time = int32_t(word);
  p += GetUInt8(p, &r.level);
  p += GetUInt16(p, &r.id);
  if (withSequence) {
    p += GetUInt32(p, &word);
    r.sequence = int32_t(word);
  }
  std::memcpy(r.source_name, p, sizeof r.source_name);
  r.source_name[sizeof r.source_name - 1] = '\0';
  p += sizeof r.source_name;
  const void* end = std::memchr(p, '\0', size_t(length - head));
  if (end == nullptr) return -1;  // the text runs past the record
  const int textLength = int(static_cast<const uint8_t*>(end) - p);
  CopyText(r.text, sizeof r.text, reinterpret_cast<const char*>(p));
  *record = r;
  // Counts the text as sent, not as kept: 200 characters after a 22-byte head answer 223, though
  // r.text holds 127.
  return head + textLength + 1;
}

int MakeLogFileName(const char* root, const LOG_RECORD_STRUCT& record, char* out, int size) {
  if (out == nullptr || size < 1) return -1;
  if (root == nullptr) root = "";
  std::tm tm{};
  const ShortDate d = ShortDateOf(LocalDate(record.time, &tm), tm);
  int n;
  switch (record.kind) {
    case kLogDebug:
      n = std::snprintf(out, size_t(size), "%s/debug/debug.%u.%02d%02d%02d_%s.log", root,
                        uint32_t(record.source_entity), d.yy, d.mm, d.dd, record.peer_address);
      break;
    case kLogSys:
      n = std::snprintf(out, size_t(size), "%s/sys/sys.%u.%02d%02d%02d.log", root, uint32_t(record.source_entity),
                        d.yy, d.mm, d.dd);
      break;
    case kLogTrain:
      n = std::snprintf(out, size_t(size), "%s/train/train.%d.%02d%02d%02d.log", root, int(record.id), d.yy, d.mm,
                        d.dd);
      break;
    case kLogBackup:
      n = std::snprintf(out, size_t(size), "%s/backup/backup.%d.%02d%02d%02d_%s.log", root,
                        int(record.source_entity), d.yy, d.mm, d.dd, record.peer_address);
      break;
    default:
      // Neither root nor date enters this name; kind 100 lands here too.
      n = std::snprintf(out, size_t(size), "alarm.log");
      break;
  }
  return Fitted(n, out, size) < 0 ? -1 : 0;
}

int FormatLogLine(const LOG_RECORD_STRUCT& record, char* out, int size) {
  if (out == nullptr || size < 1) return -1;
  std::tm tm{};
  int n;
  if (LocalDate(record.time, &tm)) {
    const ShortDate d = ShortDateOf(true, tm);
    n = std::snprintf(out, size_t(size), "%02d-%02d-%02d %02d:%02d:%02d,%s,%d,<%02d>%s", d.yy, d.mm, d.dd,
                      tm.tm_hour, tm.tm_min, tm.tm_sec, record.source_name, int(record.source_entity),
                      int(record.sequence), record.text);
  } else {
    n = std::snprintf(out, size_t(size), "NULL TIME,%s,%d,<%02d>%s", record.source_name, int(record.source_entity),
                      int(record.sequence), record.text);
  }
  return Fitted(n, out, size);
}

int FormatSyslogLine(const LOG_RECORD_STRUCT& record, char* out, int size) {
  const size_t textLength = strnlen(record.text, sizeof record.text);
  // 64 covers the rest at its longest: 4 for the priority, 19 for the time, 13 for a bracketed
  // -2147483648, 5 for the kind, 2 for colon and blank, 1 for the zero, 44 in all. A refused size
  // leaves out untouched.
  if (out == nullptr || size < 1 || size_t(size) < textLength + 64) return 0;
  // Syslog's facility 1 (user) times 8 plus the severity: 5 notice, 6 informational, 7 debug.
  const int priority = record.kind == kLogSys ? 8 + 5 : record.kind == kLogTrain ? 8 + 6 : 8 + 7;
  const char* kindName = record.kind == kLogSys ? "sys" : record.kind == kLogTrain ? "train" : "debug";
  char when[32] = "NULL TIME";
  std::tm tm{};
  if (LocalDate(record.time, &tm)) std::strftime(when, sizeof when, "%Y-%m-%d %I:%M:%S", &tm);
  const int n = std::snprintf(out, size_t(size), "<%d>%s[%d]%s: %.*s", priority, when, int(record.source_entity),
                              kindName, int(textLength), record.text);
  return Fitted(n, out, size) < 0 ? 0 : n;
}

int WriteLogLine(const char* root, const LOG_RECORD_STRUCT& record) {
  char path[512];
  char line[512];
  if (MakeLogFileName(root, record, path, sizeof path) != 0) return -1;
  const int n = FormatLogLine(record, line, sizeof line);
  if (n < 0) return -1;
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return -1;
  std::fwrite(line, 1, size_t(n), file);
  std::fputc('\n', file);
  // The line is normally still in the stream's buffer until fclose, so a full disk shows up here
  // rather than at fwrite.
  return std::fclose(file) == 0 ? 0 : -1;
}

// Letters count one by one wherever they stand: "ST" gives 2 | 4 = 6. The first A ends the scan
// with the full mask; a null or empty word gives 0.
uint32_t LogKindsOfWord(const char* word) {
  uint32_t kinds = 0;
  for (const char* p = word; p != nullptr && *p != '\0'; ++p) {
    switch (*p) {
      case 'D': case 'd': kinds |= 1u << kLogDebug; break;
      case 'S': case 's': kinds |= 1u << kLogSys; break;
      case 'T': case 't': kinds |= 1u << kLogTrain; break;
      case 'A': case 'a': return kLogAllKinds;
      default: break;
    }
  }
  return kinds;
}

// Shifting 32 bits by 32 or more is undefined, hence the range test first. Mask 6 passes kind 2,
// as 6 >> 2 & 1 is 1, and stops kind 0.
bool LogKindPasses(uint32_t kinds, int kind) { return kind < 0 || kind >= 32 || (kinds >> kind & 1) != 0; }

}  // namespace COMM_IMPL
