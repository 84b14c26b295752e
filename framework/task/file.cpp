/*
 * Works out when a named file must change and what its archive is called. m_nDay stays the day of
 * the content until UpdateDay, so on a new day IsSameDay comes first to restart the sequence, then
 * GetArchiveName, then UpdateDay. With UpdateDay earlier, the archive would carry today's number.
 */
#include "framework/task/file.h"

#include <cstdio>

#include "framework/os/os_layer.h"
#include "framework/task/time_utils.h"

cFile::cFile(cTaskInfo* owner, const char* folder, int16_t dayFlag, int32_t sizeLimit)
    : m_pOwner(owner), m_strFolder(folder ? folder : ""), m_nSizeLimit(sizeLimit), m_nDay(dayFlag) {}

int16_t cFile::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int16_t result = VPrintf(format, args);
  va_end(args);
  return result;
}

int16_t cFile::GetToday() { return GetDay(GetCurTime()); }

void cFile::UpdateDay() {
  if (m_nDay != 0) m_nDay = GetToday();
}

std::string cFile::GetFullName() const {
  if (!m_strName.IsNotEmpty()) {
    const char* owner = m_pOwner ? m_pOwner->GetName().GetStr() : nullptr;
    return OsJoinPath(m_strFolder.GetStr(), (std::string("donotknow") + (owner ? owner : "")).c_str());
  }
  return OsJoinPath(m_strFolder.GetStr(), m_strName.GetStr());
}

std::string cFile::GetArchiveName() {
  std::string name = GetFullName();
  char suffix[8];
  if (m_nDay != 0) {
    snprintf(suffix, sizeof suffix, ".%02d", m_nDay);
    name += suffix;
  }
  // A sequence above 0 keeps its suffix even without a limit, so the next archive does not reuse
  // the bare name.
  if (HasSizeLimit() || m_nSequence > 0) {
    snprintf(suffix, sizeof suffix, ".%02d", m_nSequence);
    name += suffix;
    ++m_nSequence;
  }
  return name;
}

int16_t cFile::IsSameDay() {
  if (m_nDay == 0 || m_nDay == GetToday()) return 1;
  m_nSequence = 0;
  return 0;
}
