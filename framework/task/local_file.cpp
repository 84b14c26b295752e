/*
 * Runs one stdio stream, m_pStream, where null means closed. SetName leads to Open; writers first
 * pass ReadyToWrite, which may reopen the file, and readers pass BeginRead, which does not. Write
 * ends in Flush and Flush in CheckSwitch, which may Close the file, renaming it to its archive,
 * and Open a new one. A failed write also ends in Close, so the stream can be gone after a writing
 * call. errno is copied before logging, which may change it.
 */
#include "framework/task/local_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "framework/os/os_layer.h"
#include "framework/task/time_utils.h"

namespace {

// The pointer as the log lines show it: only whether there is one matters.
int32_t PointerText(const void* p) { return int32_t(uintptr_t(p)); }

}  // namespace

// Returns 1 when the file stays as it is, otherwise the result of Open. Calls that see a count of
// 0 to 99 return at once; the one that sees 100 looks at day and size. Close's result is ignored,
// so a failed rename still leads to an Open.
int16_t cLocalFile::CheckSwitch() {
  if (m_nCheckCount++ < kChecksBetweenSwitches) return 1;
  m_nCheckCount = 0;
  const bool sameDay = IsSameDay() == 1;
  const bool tooBig = HasSizeLimit() && m_pStream && ftell(m_pStream) > m_nSizeLimit;
  if (sameDay && !tooBig) return 1;
  Close();
  return Open(1);
}

// A stream still open is closed here without the rename that Close does. The report flag only
// picks the log level of a failure.
int16_t cLocalFile::Open(int16_t report) {
  UpdateDay();
  if (m_pStream) fclose(m_pStream);
  const std::string name = GetFullName();
  std::string mode = m_strMode.GetStr() ? m_strMode.GetStr() : "a";
  // Binary mode keeps the C runtime from translating line ends: "a" becomes "ab", "r+" becomes
  // "r+b", and "rb" stays.
  if (mode.find('b') == std::string::npos) mode += 'b';
  m_pStream = fopen(name.c_str(), mode.c_str());
  if (m_pStream) {
    LogThrough(m_pOwner, LOG_LEVEL_INFO, "Open file %s success", name.c_str());
    return 0;
  }
  const int error = errno;
  LogThrough(m_pOwner, report ? LOG_LEVEL_ERROR : LOG_LEVEL_DEBUG, "Open file %s errno=%d %s", name.c_str(),
             error, strerror(error));
  return -1;
}

int16_t cLocalFile::Close() {
  if (!m_pStream) return -1;
  std::string archive = GetArchiveName();
  const std::string current = GetFullName();
  bool replaceOld = false;
  if (archive != current) {
    // A free name ends the search, and so does an old file, which may be replaced: one 700000
    // seconds old is, one 600000 seconds old makes the loop fetch another name. After four names
    // in use, the last one fetched goes to the rename unchecked, with replaceOld still false.
    for (int test = 0; test < 4; ++test) {
      const int64_t modified = GetFileTime(archive.c_str());
      if (modified == -1) break;
      if (GetCurTime() - modified > kArchiveKeepSeconds) {
        replaceOld = true;
        break;
      }
      if (m_nSequence == 0) m_nSequence = 1;
      archive = GetArchiveName();
    }
  }
  LogThrough(m_pOwner, LOG_LEVEL_INFO, "close_impl file %s", current.c_str());
  // Closing first writes out the buffered bytes and lets the rename work on platforms that refuse
  // it for an open file.
  fclose(m_pStream);
  m_pStream = nullptr;
  if (archive == current) return 0;
  LogThrough(m_pOwner, LOG_LEVEL_INFO, "rename file %s to %s", current.c_str(), archive.c_str());
  if (OsRenameFile(current.c_str(), archive.c_str(), replaceOld) != 0) {
    const int error = errno;
    LogThrough(m_pOwner, LOG_LEVEL_ERROR, "rename file %s errno=%d %s", archive.c_str(), error,
               strerror(error));
    return -1;
  }
  return 0;
}

int16_t cLocalFile::SetName(const char* mode, const char* name, int16_t report) {
  if (m_pStream) {
    LogThrough(m_pOwner, LOG_LEVEL_ERROR, "alreay open_impl file %s%s", m_strFolder.GetStr(), NameText());
    // Done before the members change, so that Close still works with the name of the open file.
    Release();
  }
  m_strName = name;
  m_strMode = mode;
  return Open(report);
}

// A result of -1 means that no stream was open; a failed fflush or switch is logged and still
// gives 0.
int16_t cLocalFile::Flush() {
  if (!m_pStream) {
    LogThrough(m_pOwner, LOG_LEVEL_ERROR, "flush file err invalid filehandle");
    return -1;
  }
  if (const int result = fflush(m_pStream); result != 0) {
    const int error = errno;
    LogThrough(m_pOwner, LOG_LEVEL_ERROR, "flush file %s%s err rs= %d", m_strFolder.GetStr(), NameText(),
               result);
    LogThrough(m_pOwner, LOG_LEVEL_ERROR, "errno=%d:%s", error, strerror(error));
  }
  if (CheckSwitch() == -1) {
    const int error = errno;
    LogThrough(m_pOwner, LOG_LEVEL_ERROR, "reopen file %s%s err", m_strFolder.GetStr(), NameText());
    LogThrough(m_pOwner, LOG_LEVEL_ERROR, "errno=%d:%s", error, strerror(error));
  }
  return 0;
}

int16_t cLocalFile::Release() {
  Close();
  return 0;
}

int16_t cLocalFile::Delete(const char* fileName) {
  if (!fileName) return -1;
  if (m_strName.GetStr() && strcmp(fileName, m_strName.GetStr()) == 0) Release();
  const std::string path = OsJoinPath(m_strFolder.GetStr(), fileName);
  if (OsUnlink(path.c_str()) != 0) {
    const int error = errno;
    LogThrough(m_pOwner, LOG_LEVEL_ERROR, "delete file %s errno=%d:%s", path.c_str(), error, strerror(error));
    return -1;
  }
  LogThrough(m_pOwner, LOG_LEVEL_INFO, "delete file %s success", path.c_str());
  return 0;
}

int16_t cLocalFile::EnsureOpen() {
  if (m_pStream) return 0;
  // Calls that see 0 to 20 fail without a try; the one that sees 21 opens. Only this try resets
  // the count, so calls from an earlier closed spell still count.
  if (m_nRetryCount++ > kRetriesBeforeReopen) {
    Open(1);
    m_nRetryCount = 0;
  }
  return m_pStream ? 0 : -1;
}

int16_t cLocalFile::Write(int32_t length, const void* data) {
  if (length <= 0 || !data) {
    LogThrough(m_pOwner, LOG_LEVEL_ERROR, "write file err invalid para len %d data_ptr=%d", length,
               PointerText(data));
    return -1;
  }
  if (!ReadyToWrite()) return -1;
  const size_t count = fwrite(data, 1, size_t(length), m_pStream);
  if (count == size_t(length)) {
    // A full write is flushed and so counts towards the switch check; VPrintf and HexDump do
    // neither.
    Flush();
    return 0;
  }
  const int error = errno;
  LogThrough(m_pOwner, LOG_LEVEL_ERROR, "fwrite err count=%d len=%d errno=%d:%s", int32_t(count), length,
             error, strerror(error));
  Close();
  return -1;
}

bool cLocalFile::AtEnd() {
  // feof turns true only after a read has failed, so one byte is read and pushed back. A read
  // error also gives EOF and counts as the end.
  const int c = fgetc(m_pStream);
  if (c == EOF) return true;
  ungetc(c, m_pStream);
  return false;
}

int16_t cLocalFile::BeginRead(int32_t length, const void* buffer, const char* badArguments) {
  if (length <= 0 || !buffer) {
    LogThrough(m_pOwner, LOG_LEVEL_ERROR, "%s err invalid para len %d data_ptr=%d", badArguments, length,
               PointerText(buffer));
    return -1;
  }
  if (!m_pStream) {
    LogThrough(m_pOwner, LOG_LEVEL_ERROR, "read file err invalid filehandle");
    return -1;
  }
  return AtEnd() ? 1 : 0;
}

bool cLocalFile::ReadyToWrite() {
  if (EnsureOpen() == 0) return true;
  LogThrough(m_pOwner, LOG_LEVEL_ERROR, "write file err invalid filehandle");
  return false;
}

int16_t cLocalFile::Read(int32_t length, void* buffer) {
  if (const int16_t begun = BeginRead(length, buffer, "read file"); begun != 0) return begun;
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  // fread may come back short, so the rest is asked for again. With length 10 and 6 bytes left,
  // got stays 6 and the result is -1, with those 6 bytes consumed and in the buffer.
  for (int tries = 0; tries < 100 && got < size_t(length); ++tries)
    got += fread(bytes + got, 1, size_t(length) - got, m_pStream);
  if (got == size_t(length)) return 0;
  const int error = errno;
  LogThrough(m_pOwner, LOG_LEVEL_ERROR, "fread err count=%d len=%d errno=%d:%s", int32_t(got), length, error,
             strerror(error));
  return -1;
}

int16_t cLocalFile::Gets(int32_t length, char* buffer) {
  if (const int16_t begun = BeginRead(length, buffer, "get line from file"); begun != 0) return begun;
  if (fgets(buffer, length, m_pStream)) return 0;
  const int error = errno;
  LogThrough(m_pOwner, LOG_LEVEL_ERROR, "fgets err len=%d errno=%d:%s", length, error, strerror(error));
  return -1;
}

int16_t cLocalFile::VPrintf(const char* format, va_list args) {
  if (!ReadyToWrite()) return -1;
  const int result = vfprintf(m_pStream, format, args);
  if (result >= 0) return 0;
  const int error = errno;
  LogThrough(m_pOwner, LOG_LEVEL_ERROR, "fprintf err rv=%d errno=%d:%s", result, error, strerror(error));
  Close();
  return -1;
}

int16_t cLocalFile::HexDump(int32_t length, const void* data) {
  if (!ReadyToWrite()) return -1;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Three bytes 01 AB 0F give "01AB 0F"; an even length ends in a blank. Null data or a length of
  // 0 or less writes nothing and returns 0.
  for (int32_t i = 0; bytes && i < length; i += 2) {
    const int result = i + 1 < length ? fprintf(m_pStream, "%02X%02X ", bytes[i], bytes[i + 1])
                                      : fprintf(m_pStream, "%02X", bytes[i]);
    if (result < 0) {
      const int error = errno;
      LogThrough(m_pOwner, LOG_LEVEL_ERROR, "fprintf err rv=%d len=%d errno=%d:%s", result, length, error,
                 strerror(error));
      Close();
      return -1;
    }
  }
  return 0;
}

int32_t cLocalFile::GetSize() {
  if (!m_pStream) return -1;
  const long position = ftell(m_pStream);
  fseek(m_pStream, 0, SEEK_END);
  const long size = ftell(m_pStream);
  fseek(m_pStream, position, SEEK_SET);
  return int32_t(size);
}

int64_t cLocalFile::GetFileTime(const char* path) { return OsGetFileTime(path); }
