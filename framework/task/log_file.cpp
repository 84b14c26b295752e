/*
 * Appends text lines to one unbuffered file and renames it to a numbered archive at start,
 * rotation and shutdown. Write is the usual way in: it starts or reopens the file when needed,
 * writes the line and at intervals calls Rotate. m_archive is filled when a file is opened and
 * used once that file is closed, so the name carries the opening day. After a failure m_pFile is
 * null, and OpenFile later writes what was noted meanwhile.
 */
#include "framework/task/log_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/os/clock.h"
#include "framework/os/os_layer.h"
#include "framework/task/time_utils.h"

namespace {

// The line counter starts here so that the second line of a run is
// checked; after a check it restarts at 0, so a check follows every 502
// lines.
constexpr int32_t kCounterAtStart = 500;
constexpr int32_t kCounterLimit = 500;
// Names tried past one in use before the archive is given up.
constexpr int32_t kRenameTries = 1000;

}  // namespace

std::string cLogFile::ArchiveName::Text() const {
  char number[16];
  snprintf(number, sizeof number, "%02d", this->number);
  return prefix + number + ending;
}

// With 17 characters of name, an archive name has 17 + 8 + 2 + 4 = 31, which leaves room for a
// third digit in the number.
cLogFile::cLogFile(const char* folder, const char* name)
    : m_folder(folder ? folder : ""), m_name(std::string(name ? name : "").substr(0, kMaxName)) {}

cLogFile::~cLogFile() {
  if (m_pFile) fclose(m_pFile);
}

std::string cLogFile::Prefix(int32_t time) const {
  char date[16];
  snprintf(date, sizeof date, ".%02d%02d%02d.", GetYear(time) % 100, GetMonth(time) % 100,
           GetDay(time) % 100);
  return m_name + date;
}

void cLogFile::Start() {
  if (m_bStarted) return;
  m_bStarted = true;
  const int32_t now = GetCurTime();
  m_nLastCheck = now;
  m_nLineCounter = kCounterAtStart;
  const std::string prefix = Prefix(now);
  m_nSequence = OsGetMaxFileIndex(m_folder.c_str(), prefix.c_str()) + 1;
  // With 4 as the highest number found, the leftover becomes 05.kpt if that name is free, and the
  // file opened next is set to become 05.org.
  ArchiveName leftover{prefix, m_nSequence, ".kpt"};
  const int32_t used = Archive(leftover);
  if (used > m_nSequence) m_nSequence = used;
  OpenFile();
  m_archive = {prefix, m_nSequence, ".org"};
}

void cLogFile::OpenFile() {
  const std::string path = OsJoinPath(m_folder.c_str(), (m_name + ".log").c_str());
  // Appending: a <name>.log that could not be archived is kept.
  m_pFile = fopen(path.c_str(), "ab");
  if (!m_pFile) {
    fprintf(stderr, "open file %s err %s\n", path.c_str(), strerror(errno));
    m_nNextOpenMs = GetClock().NowMilliseconds() + kReopenMs;
    return;
  }
  // Unbuffered: every line is one write, and one the file did not take is
  // known at once.
  setvbuf(m_pFile, nullptr, _IONBF, 0);
  // The newline ends the cut line before anything else is written. Each note is cleared only once
  // its write succeeded, so a new failure keeps it for the next try.
  if (m_bLineCut) {
    if (!WriteBytes("\n", 1)) return;
    m_bLineCut = false;
  }
  if (m_nUnwritten > 0) {
    char notice[64];
    snprintf(notice, sizeof notice, "%d lines went to the error stream only", m_nUnwritten);
    if (!WriteLine(GetCurTime(), notice)) return;
    m_nUnwritten = 0;
  }
  if (!m_pendingNotice.empty() && WriteLine(GetCurTime(), m_pendingNotice)) m_pendingNotice.clear();
}

void cLogFile::LoseFile() {
  fclose(m_pFile);
  m_pFile = nullptr;
  m_nNextOpenMs = GetClock().NowMilliseconds() + kReopenMs;
}

bool cLogFile::WriteBytes(const char* bytes, size_t n) {
  const size_t written = fwrite(bytes, 1, n, m_pFile);
  if (written == n) return true;
  if (written > 0) m_bLineCut = true;
  LoseFile();
  return false;
}

int32_t cLogFile::Archive(ArchiveName& archive) {
  const std::string current = m_name + ".log";
  for (int32_t tries = 0; tries < kRenameTries; ++tries, ++archive.number) {
    const std::string wanted = archive.Text();
    // Only a name in use moves on to the next number, which stays in the caller's archive; other
    // errors end the search.
    if (OsRenameInFolder(m_folder.c_str(), current.c_str(), wanted.c_str()) == 0) return archive.number;
    const int error = errno;
    if (error == ENOENT) return -1;  // nothing to archive
    char notice[256];
    snprintf(notice, sizeof notice, "rename file %s to %s err %s", current.c_str(), wanted.c_str(),
             strerror(error));
    fprintf(stderr, "%s\n", notice);
    m_pendingNotice = notice;
    if (error != EEXIST) return -1;
  }
  return -1;
}

bool cLogFile::WriteLine(int32_t time, std::string_view text) {
  // One write per line, composed on the stack: date, time, text, newline.
  char line[8 + 1 + 8 + 1 + 256 + 1];
  // The buffer holds 275 bytes: 18 for date, time and blanks, at most 256 of text, and the
  // newline. The text overwrites snprintf's terminating zero.
  const size_t n = std::min(text.size(), size_t(256));
  const int head = snprintf(line, sizeof line, "%.8s %.8s ", GetDateText(time, 0), GetTimeText(time));
  std::memcpy(line + head, text.data(), n);
  line[size_t(head) + n] = '\n';
  return WriteBytes(line, size_t(head) + n + 1);
}

void cLogFile::Write(int32_t time, std::string_view text) {
  if (!m_bStarted) Start();
  if (!m_pFile && GetClock().NowMilliseconds() >= m_nNextOpenMs) OpenFile();
  if (!m_pFile || !WriteLine(time, text)) {
    fprintf(stderr, "%s:%.*s\n", GetTimeText(time), int(std::min(text.size(), size_t(256))), text.data());
    ++m_nUnwritten;
    return;
  }
  // Lines that see 0 to 500 return here; the one that sees 501 is checked. Lines the file did not
  // take are not counted.
  if (m_nLineCounter++ <= kCounterLimit) return;
  m_nLineCounter = 0;
  const int32_t now = GetCurTime();
  if (GetDay(now) != GetDay(m_nLastCheck) || ftell(m_pFile) > m_rotationSize) Rotate(now);
  m_nLastCheck = now;
}

void cLogFile::Rotate(int32_t now) {
  const bool newDay = GetDay(now) != GetDay(m_nLastCheck);
  m_nSequence = newDay ? 1 : m_nSequence + 1;
  fclose(m_pFile);
  m_pFile = nullptr;
  const std::string prefix = Prefix(now);
  const int32_t used = Archive(m_archive);
  // Numbers of one day only go up.
  if (m_archive.prefix == prefix && used >= m_nSequence) m_nSequence = used + 1;
  OpenFile();
  m_archive = {prefix, m_nSequence, ".log"};
}

void cLogFile::Shutdown() {
  if (m_pFile) {
    fclose(m_pFile);
    m_pFile = nullptr;
  }
  // The rename is tried even without a stream, since <name>.log may still be on disk.
  m_archive.ending = ".end";
  Archive(m_archive);
}
