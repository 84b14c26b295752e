// The framework's named file: a file in a fixed folder, owned by a task
// that receives its log lines, switched into archives when the day changes
// or when it grows past a size limit.
//
// An archive is named after the file, with ".DD" of the day of the month
// of its content when the day suffix is on, then ".NN" of a sequence when a
// size limit is set or the sequence has been started: with the folder
// "../log/", the name "x.txt", the day suffix on and a limit, the archives
// of the 5th are ../log/x.txt.05.00, ../log/x.txt.05.01 and so on. A new
// day starts the sequence again at 0.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "framework/task/cstring.h"
#include "framework/task/task.h"

class cFile {
 public:
  // folder is put in front of the name as it is (it ends with its
  // separator; one is added when it does not). A dayFlag other than 0 turns
  // the day suffix on; a sizeLimit of -1 means none.
  cFile(cTaskInfo* owner, const char* folder, int16_t dayFlag, int32_t sizeLimit);
  cFile(const cFile&) = delete;
  cFile& operator=(const cFile&) = delete;

  // 1 while the file may go on; the base tests only the day (IsSameDay).
  virtual int16_t CheckSwitch() { return IsSameDay(); }
  virtual int16_t Open(int16_t report) = 0;
  virtual int16_t Close() = 0;
  // 0 while open, -1 otherwise.
  virtual int16_t IsOpen() = 0;
  virtual ~cFile() = default;
  virtual int16_t SetName(const char* mode, const char* name, int16_t report) = 0;
  virtual int16_t Flush() = 0;
  virtual int16_t Release() = 0;
  virtual int16_t Delete(const char* fileName) = 0;
  virtual int16_t Write(int32_t length, const void* data) = 0;
  virtual int16_t Read(int32_t length, void* buffer) = 0;
  virtual int16_t Gets(int32_t length, char* buffer) = 0;
  virtual int16_t VPrintf(const char* format, va_list args) PONTAR_PRINTF(2, 0) = 0;
  virtual int16_t HexDump(int32_t length, const void* data) = 0;
  virtual int16_t Printf(const char* format, ...) PONTAR_PRINTF(2, 3);
  // The size in bytes, -1 when not open.
  virtual int32_t GetSize() = 0;

  // The day of the month now.
  static int16_t GetToday();
  // With the day suffix on, the day becomes today.
  void UpdateDay();
  // The folder and the name; "donotknow" and the owner's name while no name
  // is set.
  std::string GetFullName() const;
  // The full name and its suffixes; the sequence goes up by one when its
  // suffix is added.
  std::string GetArchiveName();
  // 1 when the day suffix is off or the day is today; otherwise the
  // sequence returns to 0 and the result is 0.
  int16_t IsSameDay();

 protected:
  bool HasSizeLimit() const { return m_nSizeLimit >= 0; }

  cTaskInfo* m_pOwner;
  cString m_strFolder;
  cString m_strName;
  cString m_strMode;
  int32_t m_nSizeLimit;
  int16_t m_nDay;  // 0: no day suffix; else the day of the current file
  int16_t m_nSequence = 0;
  int16_t m_nCheckCount = 0;
};
