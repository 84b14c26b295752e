// cFile on the C runtime's buffered files.
//
// Every failure is reported through the owner task's log calls and ends
// in -1 (1 at the end of the file for Read and Gets). A failed write or
// format closes the file; the writes that follow reopen it only when more
// than 20 calls have found it closed. Flush looks at the day and the size
// once every 101 calls and switches the file into its archive when the day
// changed or the size passed the limit. Files open in binary mode, so what
// is written is what the file holds.
//
// An archive never replaces a file of its name that is less than eight days
// old: up to four further names are tried, and a rename onto a name still in
// use fails and is reported.
#pragma once

#include <cstdio>

#include "framework/task/file.h"

class cLocalFile : public cFile {
 public:
  static constexpr int16_t kChecksBetweenSwitches = 100;
  static constexpr int16_t kRetriesBeforeReopen = 20;
  static constexpr int64_t kArchiveKeepSeconds = 691200;  // 8 days

  cLocalFile(cTaskInfo* owner, const char* folder, int16_t dayFlag, int32_t sizeLimit)
      : cFile(owner, folder, dayFlag, sizeLimit) {}
  ~cLocalFile() override { Release(); }

  int16_t CheckSwitch() override;
  int16_t Open(int16_t report) override;
  // Closes the file and renames it to its archive name when that differs.
  int16_t Close() override;
  int16_t IsOpen() override { return m_pStream ? 0 : -1; }
  int16_t SetName(const char* mode, const char* name, int16_t report) override;
  int16_t Flush() override;
  int16_t Release() override;
  int16_t Delete(const char* fileName) override;
  int16_t Write(int32_t length, const void* data) override;
  int16_t Read(int32_t length, void* buffer) override;
  int16_t Gets(int32_t length, char* buffer) override;
  int16_t VPrintf(const char* format, va_list args) override PONTAR_PRINTF(2, 0);
  // The bytes two at a time as "%02X%02X ", a last single one as "%02X".
  int16_t HexDump(int32_t length, const void* data) override;
  int32_t GetSize() override;

  // 0 with a stream open; otherwise tries Open once more than 20 calls
  // have found none: 0 when one is open then, else -1.
  int16_t EnsureOpen();
  // The modification time of a file, -1 when it does not exist.
  static int64_t GetFileTime(const char* path);

 private:
  // True at the end of the file (nothing is consumed).
  bool AtEnd();
  // The checks before a read: -1 (logged) for bad arguments or no stream, 1
  // at the end of the file, else 0.
  int16_t BeginRead(int32_t length, const void* buffer, const char* badArguments);
  // EnsureOpen, logging "write file err invalid filehandle" when it fails.
  bool ReadyToWrite();
  const char* NameText() const { return m_strName.GetStr() ? m_strName.GetStr() : ""; }

  FILE* m_pStream = nullptr;
  int16_t m_nRetryCount = 0;
};
