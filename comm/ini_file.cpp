/*
 * Reads sections and entries from the line reader, cutting each line in place with terminators.
 * FindSection puts the reader behind a head and the entry readers go forward from there, so a
 * second search of the same section needs FindSection again. Keys and values point into the line
 * buffer until CopyText moves them to the caller's buffer.
 */
#include "comm/ini_file.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "comm/text_copy.h"

namespace COMM_IMPL {
namespace {

void TrimRight(char* begin, char* end) {
  while (end > begin && (end[-1] == ' ' || end[-1] == '\t')) --end;
  *end = '\0';
}

// A section head "[name]" cut to its name in place: true.
bool CutHead(char* line) {
  if (line[0] != '[') return false;
  char* close = std::strchr(line, ']');
  if (close == nullptr) return false;
  *close = '\0';
  return true;
}

// An entry "key = value" cut to its two trimmed parts in place: true.
bool CutEntry(char* line, const char** key, const char** value) {
  // In "port = 5001" the '=' is at index 5; TrimRight steps back over the blank and ends the key
  // at index 4, and the value becomes 5001. Only the first '=' splits, so a value may hold others.
  char* equals = std::strchr(line, '=');
  if (equals == nullptr) return false;
  TrimRight(line, equals);
  char* v = equals + 1;
  while (*v == ' ' || *v == '\t') ++v;
  TrimRight(v, v + std::strlen(v));
  *key = line;
  *value = v;
  return true;
}

}  // namespace

int CIniFile::FindSection(const char* section) {
  Rewind();
  if (section == nullptr) return 0;
  while (char* line = GetLine())
    if (CutHead(line) && strcasecmp(line + 1, section) == 0) return 1;
  return 0;
}

bool CIniFile::NextEntry(const char** key, const char** value) {
  while (char* line = GetLine()) {
    // The next head has been read away by now, so a further call would go on in the section after
    // it.
    if (line[0] == '[') return false;
    if (CutEntry(line, key, value)) return true;
  }
  return false;
}

void CIniFile::Walk(const std::function<void(const char* name)>& head,
                    const std::function<void(const char* key, const char* value)>& entry) {
  // Moves the reader to the top and leaves it at the end, so the place of a lookup in progress is
  // lost. The callbacks get pointers into the line buffer and must copy what they keep.
  Rewind();
  const char* key;
  const char* value;
  while (char* line = GetLine()) {
    if (CutHead(line))
      head(line + 1);
    else if (line[0] != '[' && CutEntry(line, &key, &value))
      entry(key, value);
  }
}

char* CIniFile::GetNextEntry(char* key, char* value, int length, int keySize) {
  const char* k;
  const char* v;
  if (value == nullptr || length < 1 || !NextEntry(&k, &v)) return nullptr;
  CopyText(key, keySize, k);
  return CopyText(value, length, v);
}

char* CIniFile::GetValue(const char* key, char* value, int length) {
  if (key == nullptr || value == nullptr || length < 1) return nullptr;
  const char* k;
  const char* v;
  while (NextEntry(&k, &v))
    if (strcasecmp(k, key) == 0) return CopyText(value, length, v);
  return nullptr;
}

char* CIniFile::GetString(const char* section, const char* key, char* value, int length) {
  return FindSection(section) ? GetValue(key, value, length) : nullptr;
}

int CIniFile::GetInt(const char* section, const char* key) {
  // A value of 123456789 is cut to 12345678, and a stored -1 reads the same as a missing key.
  char text[9];
  if (GetString(section, key, text, sizeof text) == nullptr) return -1;
  return std::atoi(text);  // 8 digits at most: no overflow
}

char* CIniFile::GetKey(const char* value, char* key, int length) {
  if (value == nullptr) return nullptr;
  const char* k;
  const char* v;
  while (NextEntry(&k, &v)) {
    char cut[kKeySize];
    // Only the stored side is cut, so an argument of 40 characters or more never matches.
    CopyText(cut, sizeof cut, v);
    if (strcasecmp(cut, value) == 0) return CopyText(key, length, k);
  }
  return nullptr;
}

char* CIniFile::GetKeyInSection(const char* section, const char* value, char* key, int length) {
  return FindSection(section) ? GetKey(value, key, length) : nullptr;
}

char* GetIniString(const char* path, const char* section, const char* key, char* value, int length) {
  CIniFile file;
  if (file.Open(path) != 0) return nullptr;
  return file.GetString(section, key, value, length);
}

}  // namespace COMM_IMPL
