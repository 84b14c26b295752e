// The comm library's own log: its records, their wire form, and the files
// and lines they are written as.
//
// Wire form of a record (integers least significant byte first):
//   kind      1 byte   the kind in bits 0-6; bit 7 set: a sequence follows
//   time      4 bytes  seconds since 1970
//   level     1 byte
//   id        2 bytes
//   sequence  4 bytes  only with bit 7 of the first byte (always written)
//   name     10 bytes  the source name as it stands
//   text      length + 1, the text and its terminating zero
// A written record is 23 bytes plus its text. The source entity does not
// travel in it: the packet head's source entity carries it.
//
// Files, under a root folder, by the record's local date (yy = year - 2000,
// mm, dd, two digits each):
//   debug   <root>/debug/debug.<source>.<yymmdd>_<peer>.log
//   sys     <root>/sys/sys.<source>.<yymmdd>.log
//   train   <root>/train/train.<id>.<yymmdd>.log
//   backup  <root>/backup/backup.<source>.<yymmdd>_<peer>.log
//   other   alarm.log in the current folder
// A record whose time has no local date is dated 000000 and its line reads
// "NULL TIME" in place of date and time.
#pragma once

#include <cstdint>

#include "comm/comm_interface.h"

namespace COMM_IMPL {

enum CommLogKind : int {
  kLogDebug = 0,
  kLogSys = 1,
  kLogTrain = 2,
  kLogBackup = 3,
  kLogCommand = 100,  // a command to the log server; any other kind is an alarm
};

// The log server's entity id: the destination of every encoded record.
constexpr int32_t kLogServerEntity = 99999;

struct LOG_RECORD_STRUCT {
  int32_t source_entity = 0;
  uint8_t kind = 0;
  int32_t time = 0;  // seconds since 1970
  uint8_t level = 0;
  uint16_t id = 0;        // names the train file of a kind-2 record
  int32_t sequence = 0;   // 0 to 99 per comm system
  char source_name[10] = {};
  char peer_address[32] = {};  // the log server's sender; empty when made locally
  char text[128] = {};
};

constexpr int kLogRecordFixedSize = 23;
constexpr int kMaxLogText = 127;
constexpr int kMaxEncodedLogRecord = kLogRecordFixedSize + kMaxLogText;

// The bytes written at out, or -1 when size cannot hold them.
int EncodeLogRecord(const LOG_RECORD_STRUCT& record, uint8_t* out, int size);
// The record in the first length bytes of in: the bytes read, or -1 when
// the record (its text's terminating zero included) reaches past them. At
// most 127 characters of the text are kept; source entity and peer address
// come back empty.
int DecodeLogRecord(const uint8_t* in, int length, LOG_RECORD_STRUCT* record);

// The file the record goes to, into out (size bytes): 0, or -1 when the
// name does not fit (out then empty).
int MakeLogFileName(const char* root, const LOG_RECORD_STRUCT& record, char* out, int size);
// "yy-mm-dd hh:mm:ss,<source name>,<source>,<sequence, 2 digits>text":
// its length, or -1 when it does not fit.
int FormatLogLine(const LOG_RECORD_STRUCT& record, char* out, int size);
// The syslog line "<priority>yyyy-mm-dd hh:mm:ss[<source>]<kind>: text",
// 12-hour clock without AM or PM, priority 13 sys, 14 train, 15 others
// (whose kind reads "debug"): its length, or 0 when size holds less than
// the text's length plus 64.
int FormatSyslogLine(const LOG_RECORD_STRUCT& record, char* out, int size);
// Appends the record's line to its file, opened and closed for the line:
// 0, or -1 when the file cannot be opened (the line is lost). Folders are
// not created.
int WriteLogLine(const char* root, const LOG_RECORD_STRUCT& record);

// A remote log client of the comm system: a syslog receiver (rfc 1) that
// gets syslog lines of the kinds its mask has, or a record receiver (rfc
// 0) that gets every record encoded.
struct LOG_CLIENT_STRUCT {
  IClientInterface* client = nullptr;
  IDataInterface* data = nullptr;  // once connected
  int16_t connecting = 0;
  int32_t rfc = 0;
  uint32_t kinds = 0;  // bit 0 debug, bit 1 sys, bit 2 train; 0xFFFF all
};

constexpr uint32_t kLogAllKinds = 0xFFFF;

// The mask of a kinds word: S sys, T train, D debug, A all (any case).
uint32_t LogKindsOfWord(const char* word);
// Kinds of 32 and above pass every mask.
bool LogKindPasses(uint32_t kinds, int kind);

}  // namespace COMM_IMPL
