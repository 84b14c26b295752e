/*
 * Pulls configuration lines out of a stack of stdio files and takes apart the paths, words and
 * numbers they hold. GetLine reads physical lines into the one buffer m_line; an include line
 * moves m_file and m_path onto m_stack, and the end of the nested file brings them back, so the
 * caller sees one continuous text. m_path has to name the file in m_file, because include names
 * are resolved against it. CountLines, ReadItem, GetChar and GetFileSize move the same file
 * position as GetLine but follow no includes. The free functions at the end keep no state.
 */
#include "comm/txt_file.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

namespace COMM_IMPL {
namespace {

constexpr char kIncludeKeyword[] = ";!INCLUDE";
constexpr size_t kIncludeKeywordLength = sizeof kIncludeKeyword - 1;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Needs no length: the terminator is not a blank, so the scan stops there at the latest.
const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

// Tabs to blanks, the line cut at its first CR or LF.
void EditLine(char* line) {
  for (char* p = line; *p != '\0'; ++p) {
    if (*p == '\t') *p = ' ';
    if (*p == '\r' || *p == '\n') {
      *p = '\0';
      break;
    }
  }
}

// Binary mode: nothing is translated, a stray byte ends nothing early.
FILE* OpenFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  // Only a missing file leads to the second try; one that exists but cannot be opened is not
  // replaced by another.
  if (file == nullptr && errno == ENOENT) {
    const std::string lower = LowerCaseFileName(path);
    if (lower != path) file = std::fopen(lower.c_str(), "rb");
  }
  return file;
}

}  // namespace

int CTxtFile::Open(const char* path) {
  Close();
  if (path == nullptr) return -1;
  m_file = OpenFile(path);
  if (m_file == nullptr) return -1;
  m_path = path;
  return 0;
}

void CTxtFile::Close() {
  if (m_file != nullptr) std::fclose(m_file);
  m_file = nullptr;
  // Unwinds from the top and empties each slot for reuse. A slot can hold a null file, since
  // PushInclude also works with none open.
  while (m_depth > 0) {
    Suspended& s = m_stack[--m_depth];
    if (s.file != nullptr) std::fclose(s.file);
    s.file = nullptr;
    s.path.clear();
  }
  m_path.clear();
}

void CTxtFile::Rewind() {
  while (PopInclude() != 0) {
  }
  if (m_file != nullptr) std::rewind(m_file);
}

bool CTxtFile::ReadRawLine() {
  // fgets counts the terminator in its size, so kMaxLine + 1 yields 254 characters. Of a
  // 300-character line the first call returns 254 and the next one the other 46.
  if (std::fgets(m_line, kMaxLine + 1, m_file) == nullptr) return false;
  EditLine(m_line);
  return true;
}

char* CTxtFile::GetLine() {
  if (m_file == nullptr) return nullptr;
  for (;;) {
    if (!ReadRawLine()) {
      if (PopInclude() == 0) return nullptr;  // the end of the top file ends the text
      continue;
    }
    // Adding the offset to m_line gives a pointer the caller may write through, which the const
    // result of SkipBlanks does not.
    if (!IsBlankOrComment(m_line)) return m_line + (SkipBlanks(m_line) - m_line);
    // The keyword starts with ';', so include lines arrive here among the comments. The comparison
    // starts at m_line itself, not after its blanks: an indented keyword stays a comment.
    if (strncasecmp(m_line, kIncludeKeyword, kIncludeKeywordLength) != 0) continue;

    // The keyword and the one character after it; trailing blanks are no
    // part of a file name.
    const char* rest = m_line + kIncludeKeywordLength;
    // With nothing behind the keyword, rest + 1 would point past the terminator.
    if (*rest == '\0') continue;
    std::string name(rest + 1);
    // For a name of blanks only the search gives npos, and npos + 1 wraps to 0: everything is
    // erased and the empty name is skipped below.
    name.erase(name.find_last_not_of(' ') + 1);
    char path[kMaxConfigPath];
    if (!name.empty() && JoinRelativePath(path, sizeof path, name.c_str(), m_path.c_str()) == 0)
      OpenInclude(path);
  }
}

char* CTxtFile::GetLineCopy(char* buffer, int length) {
  const char* line = GetLine();
  // The line has been read by now, so a call without a usable buffer still moves on by one line.
  if (line == nullptr || buffer == nullptr || length < 1) return nullptr;
  const size_t n = std::min(std::strlen(line), size_t(length - 1));
  std::memcpy(buffer, line, n);
  buffer[n] = '\0';
  return buffer;
}

bool CTxtFile::IsBlankOrComment(const char* text) {
  const char* p = SkipBlanks(text);
  return *p == '\0' || *p == ';';
}

int CTxtFile::CountLines() {
  Rewind();
  if (m_file == nullptr) return 0;
  int count = 0;
  char buffer[kLineSize];
  // Lines are not edited here, so an empty one still holds its line end and counts. Pieces are up
  // to 255 characters: a line of 600 without blanks counts three times.
  while (std::fgets(buffer, sizeof buffer, m_file) != nullptr) {
    const char* p = SkipBlanks(buffer);
    if (*p != ';' && *p != '\0') ++count;
  }
  return count;
}

int CTxtFile::ReadItem(char* value, char* name) {
  if (m_file == nullptr) return 0;
  char buffer[kLineSize];
  while (std::fgets(buffer, sizeof buffer, m_file) != nullptr) {
    if (const int result = ParseItem(buffer, value, name)) return result;
  }
  return 0;
}

int CTxtFile::ParseItem(const char* line, char* value, char* name) {
  char copy[kLineSize];
  std::strncpy(copy, line, sizeof copy - 1);
  // strncpy writes no terminator when line fills the copy. The cut at 255 characters also makes
  // the strcpy calls below fit buffers of kLineSize.
  copy[sizeof copy - 1] = '\0';
  EditLine(copy);
  char* p = copy + (SkipBlanks(copy) - copy);
  if (!IsBlankOrComment(p)) {
    std::strcpy(value, p);
    return 1;
  }
  // "; Rate = 5" gives the name " Rate " with its blanks kept, and the value "5".
  char* equals = *p == ';' ? std::strchr(p, '=') : nullptr;
  if (equals == nullptr) return 0;
  *equals = '\0';
  std::strcpy(name, p + 1);
  std::strcpy(value, SkipBlanks(equals + 1));
  return 2;
}

long CTxtFile::GetFileSize() {
  if (m_file == nullptr) return 0;
  std::fseek(m_file, 0, SEEK_END);
  const long size = std::ftell(m_file);
  std::fseek(m_file, 0, SEEK_SET);
  return size < 0 ? 0 : size;
}

int CTxtFile::GetChar() { return m_file != nullptr ? std::fgetc(m_file) : -1; }

int CTxtFile::PushInclude() {
  // This bound also stops a file that includes itself: the eleventh nested open is refused.
  if (m_depth >= kMaxIncludeDepth) return 0;
  m_stack[m_depth].file = m_file;
  m_stack[m_depth].path = std::move(m_path);
  ++m_depth;
  m_file = nullptr;
  // A moved-from string has no specified content, so it is cleared explicitly.
  m_path.clear();
  return 1;
}

int CTxtFile::PopInclude() {
  if (m_depth == 0) return 0;
  if (m_file != nullptr) std::fclose(m_file);
  Suspended& s = m_stack[--m_depth];
  m_file = s.file;
  m_path = std::move(s.path);
  s.file = nullptr;
  s.path.clear();
  return 1;
}

int CTxtFile::OpenInclude(const char* path) {
  if (m_file == nullptr) return Open(path);
  // PushInclude leaves no current file, so from here on either the new file is installed or
  // PopInclude has to undo it.
  if (path == nullptr || PushInclude() == 0) return -1;
  FILE* file = OpenFile(path);
  if (file == nullptr) {
    PopInclude();  // nothing is current: the suspended file comes back as it was
    return -1;
  }
  m_file = file;
  m_path = path;
  return 0;
}

bool IsAbsolutePath(const char* path) {
  return path != nullptr && (IsSeparator(path[0]) || std::strstr(path, ":\\") != nullptr ||
                             std::strstr(path, ":/") != nullptr);
}

int JoinRelativePath(char* out, int size, const char* name, const char* base) {
  if (out == nullptr || size < 1) return -1;
  out[0] = '\0';
  if (name == nullptr) return -1;
  name = SkipBlanks(name);
  std::string result = name;
  if (!IsAbsolutePath(name) && base != nullptr) {
    const std::string folder(base);
    // Base "cfg/main.ini" and name "sub\a.ini" give "cfg/sub/a.ini"; base "/main.ini" has an empty
    // folder part and gives "/sub/a.ini".
    const size_t last = folder.find_last_of("/\\");
    if (last != std::string::npos) result = folder.substr(0, last) + '/' + name;
  }
  std::replace(result.begin(), result.end(), '\\', '/');
  // The terminator counts, so a size of 128 takes 127 characters. On failure out keeps the empty
  // text stored at the start.
  if (result.size() + 1 > size_t(size)) return -1;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return 0;
}

std::string LowerCaseFileName(const std::string& path) {
  const size_t last = path.find_last_of("/\\");
  std::string result = path;
  for (size_t i = last == std::string::npos ? 0 : last + 1; i < result.size(); ++i)
    result[i] = char(std::tolower(static_cast<unsigned char>(result[i])));
  return result;
}

bool IsWordSeparator(char c, int separator) {
  if (c == '\0') return true;
  // With an explicit separator blanks belong to the words: ',' divides "a b,c" into "a b" and "c".
  if (separator != -1) return c == char(separator);
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',';
}

const char* GetNextWord(const char* text, char* out, int max, int separator) {
  if (text == nullptr) return nullptr;
  while (*text != '\0' && IsWordSeparator(*text, separator)) ++text;
  if (*text == '\0') return nullptr;
  int n = 0;
  // Stopping at max leaves the returned position inside the word, so the next call delivers the
  // rest: with max 3, "abcdef" gives "abc", then "def".
  while (n < max && !IsWordSeparator(text[n], separator)) {
    out[n] = text[n];
    ++n;
  }
  out[n] = '\0';
  return text + n;
}

std::vector<std::string> SplitWholeWords(const char* text, int separator) {
  std::vector<std::string> words;
  if (text == nullptr) return words;
  for (const char* p = text; *p != '\0';) {
    while (*p != '\0' && IsWordSeparator(*p, separator)) ++p;
    const char* begin = p;
    while (!IsWordSeparator(*p, separator)) ++p;
    // Separators at the end of the text leave p equal to begin, and no empty word is added.
    if (p > begin) words.emplace_back(begin, p);
  }
  return words;
}

bool ReadLeadingInt(const char* text, int* value) {
  if (text == nullptr) return false;
  while (*text == ' ' || *text == '\t') ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  if (*text < '0' || *text > '9') return false;
  // Held at INT_MAX + 1, the magnitude of INT_MIN, so however many digits follow, the next
  // multiplication stays far within 64 bits.
  int64_t magnitude = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    magnitude = std::min<int64_t>(magnitude * 10 + (*text - '0'), int64_t(INT_MAX) + 1);
  const int64_t signedValue = negative ? -magnitude : magnitude;
  *value = int(std::clamp<int64_t>(signedValue, INT_MIN, INT_MAX));
  return true;
}

int SplitWords(const char* text, char (*slots)[40], int n, int separator) {
  int count = 0;
  for (const char* p = text; count < n; ++count) {
    // 39 characters and the terminator fill a slot; a word of 50 takes two slots, with 39 and 11
    // characters.
    p = GetNextWord(p, slots[count], 39, separator);
    if (p == nullptr) break;
  }
  return count;
}

}  // namespace COMM_IMPL
