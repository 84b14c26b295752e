/*
 * Compares an INI file with the sections and keys registered beforehand and reports in text lines
 * what is unknown, repeated or ahead of the first section. AddKey and AddOpenSection build the
 * list and must come before Check, which walks the file once. Its first callback sets the current
 * section, and the second judges each key against that state.
 */
#include "comm/ini_key_check.h"

#include <strings.h>

#include <algorithm>

#include "comm/ini_file.h"

namespace COMM_IMPL {
namespace {

bool SameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool KeyMatches(const std::string& listed, const std::string& key) {
  // A listed name ending in * matches by what stands before it: IP* takes IP2 and also IP itself,
  // and a lone * takes every key.
  if (!listed.empty() && listed.back() == '*')
    return key.size() >= listed.size() - 1 && strncasecmp(listed.c_str(), key.c_str(), listed.size() - 1) == 0;
  return SameName(listed, key);
}

bool Holds(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameName(n, name); });
}

}  // namespace

CIniKeyCheck::Section& CIniKeyCheck::Find(const char* section) {
  for (Section& s : m_sections)
    if (SameName(s.name, section)) return s;
  // A new section starts closed and without keys, so AddKey and AddOpenSection may come in either
  // order.
  m_sections.push_back({section, false, {}});
  return m_sections.back();
}

const CIniKeyCheck::Section* CIniKeyCheck::Known(const std::string& section) const {
  for (const Section& s : m_sections)
    if (SameName(s.name, section)) return &s;
  return nullptr;
}

void CIniKeyCheck::AddKey(const char* section, const char* key) {
  Section& s = Find(section);
  if (!Holds(s.keys, key)) s.keys.push_back(key);
}

void CIniKeyCheck::AddOpenSection(const char* section) { Find(section).open = true; }

std::vector<std::string> CIniKeyCheck::Check(const char* path, const char* name) const {
  std::vector<std::string> lines;
  CIniFile file;
  // A file that cannot be opened also gives no lines, so an empty answer does not prove that it
  // was read.
  if (path == nullptr || file.Open(path) != 0) return lines;
  const std::string of = std::string(" of ") + name;
  std::vector<std::string> sectionsSeen;
  std::vector<std::string> keysSeen;
  std::string section;
  bool inSection = false;
  bool repeated = false;  // a section already seen: its keys are never read
  const Section* known = nullptr;
  file.Walk([&](const char* head) {
    section = head;
    inSection = true;
    // Keys are compared within one section only: the same key under two heads is no repeat.
    keysSeen.clear();
    // Asked before the name is added below; the other way round every section would count as
    // repeated.
    repeated = Holds(sectionsSeen, section);
    known = Known(section);
    if (repeated)
      lines.push_back("section [" + section + "]" + of + " stands again: only its first is read");
    else if (known == nullptr)
      lines.push_back("unknown section [" + section + "]" + of);
    sectionsSeen.push_back(section);
  }, [&](const char* key, const char*) {
    if (!inSection) {
      lines.push_back(std::string("key ") + key + " before the first section" + of + " is not read");
      return;
    }
    if (repeated || known == nullptr) return;  // told with its section
    // Tested before the list, so an unknown key that stands twice is told once as unknown and then
    // as repeated.
    if (Holds(keysSeen, key)) {
      lines.push_back(std::string("key ") + key + " in [" + section + "]" + of + " stands again: only its first is read");
      return;
    }
    keysSeen.push_back(key);
    const bool read = known->open || std::any_of(known->keys.begin(), known->keys.end(),
                                                   [&](const std::string& listed) { return KeyMatches(listed, key); });
    if (!read) lines.push_back(std::string("unknown key ") + key + " in [" + section + "]" + of);
  });
  return lines;
}

}  // namespace COMM_IMPL
