/*
 * Resolves a group name to the id of a [GROUP] line, then gathers the [ENTITY] lines that carry
 * this id, in two passes over one open file. The constructor runs both passes and keeps the
 * outcome in m_nState. The queries scan the member array up to m_nCount and do not go back to the
 * file, so they answer from the configuration as it was at construction.
 */
#include "framework/collection/entity_group_list.h"

#include <string_view>

#include "framework/task/config_data.h"
#include "framework/task/config_tokens.h"
#include "framework/task/my_ini_file.h"

cEntityGroupList::cEntityGroupList(const cConfigData& config, const char* groupName) {
  m_nState = Read(config, groupName);
}

int32_t cEntityGroupList::Read(const cConfigData& config, const char* groupName) {
  m_nCount = 0;
  if (!groupName) return -1;
  cMyIniFile reader;
  cIniFileOpen open(reader, config.GetEntityFile());
  if (!reader.IsOpen() || !reader.FindSection("GROUP")) return -1;

  const std::string_view wanted(groupName);
  char key[COMM_IMPL::CIniFile::kKeySize];
  char value[COMM_IMPL::kLineSize];
  int32_t groupId = -1;
  while (reader.GetNextEntry(key, value, sizeof value)) {
    std::string_view name;
    // An entry without tokens ends the search, so a matching group behind it is not found.
    if (SplitTokens(value, &name, 1) == 0) break;
    if (name.substr(0, wanted.size()) == wanted) {
      groupId = DecimalValue(key);
      break;
    }
  }
  if (groupId == -1 || !reader.FindSection("ENTITY")) return -1;

  while (reader.GetNextEntry(key, value, sizeof value)) {
    std::string_view tokens[6];
    const int n = SplitTokens(value, tokens, 6);
    if (n == 0) return 0;
    if (n < 6 || DecimalValue(tokens[2]) != groupId || DecimalValue(tokens[5]) != config.GetEntitySelector())
      continue;
    // Tested after the filter, so lines of other groups or selectors do not count towards the 64.
    if (m_nCount == kMaxMembers) return -1;
    m_members[m_nCount++] = {DecimalValue(key), uint8_t(DecimalValue(tokens[4]))};
  }
  return 0;
}

int32_t cEntityGroupList::Contains(int32_t entityId) const {
  for (int32_t i = 0; i < m_nCount; ++i)
    if (m_members[i].entityId == entityId) return 0;
  return -1;
}

int32_t cEntityGroupList::GetEntityByIndex(uint8_t index) const {
  for (int32_t i = 0; i < m_nCount; ++i)
    if (m_members[i].index == index) return m_members[i].entityId;
  return 0;
}

int32_t cEntityGroupList::GetList(int32_t& capacity, int32_t* ids, uint8_t* indexes) const {
  // With 5 members and a capacity of 3 this fails, and capacity stays 3.
  if (capacity < m_nCount) return -1;
  for (int32_t i = 0; i < m_nCount; ++i) {
    if (ids) ids[i] = m_members[i].entityId;
    if (indexes) indexes[i] = m_members[i].index;
  }
  capacity = m_nCount;
  return 0;
}
