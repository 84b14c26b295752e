/*
 * Reads a command's words from left to right through one position, which moves past a word only
 * once it reads as what was asked. An optional word that doesn't match stays for the next read, so
 * calls must follow the order of the usage and end with Done, which turns a leftover into an
 * error.
 */
#include "tools/dispatch_term/command_words.h"

#include <cctype>
#include <cstdlib>

#include "tools/dispatch_term/terminal_client.h"

namespace {

// Peek returns a reference, so the empty word has to outlive the call.
const std::string kNoWord;

}  // namespace

bool ReadWholeNumber(const char* text, int64_t low, int64_t high, int64_t* out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  // strtoll clamps a number too large for it to its own limits, so bounds narrower than those
  // reject it here too.
  if (*end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

const std::string& cCommandWords::Peek() const { return m_at < m_words.size() ? m_words[m_at] : kNoWord; }

bool cCommandWords::Fail(const std::string& why) {
  m_why = why;
  return false;
}

bool cCommandWords::Conid(uint8_t* out) {
  int64_t value = 0;
  if (!Number("CONID", "a console id from 0 to 255", 0, 255, &value)) return false;
  *out = uint8_t(value);
  return true;
}

bool cCommandWords::Number(const char* name, const std::string& what, int64_t low, int64_t high, int64_t* out,
                           const char* hint) {
  if (Left() == 0) return Fail(m_command + " needs " + name + ", " + (hint != nullptr ? std::string(hint) : what));
  return OptionalNumber(what, low, high, out);
}

bool cCommandWords::OptionalNumber(const std::string& what, int64_t low, int64_t high, int64_t* out) {
  if (Left() == 0) return true;
  // The position has not moved yet, so Peek still names the rejected word.
  if (!ReadWholeNumber(Peek().c_str(), low, high, out)) return Fail(Peek() + " is not " + what);
  ++m_at;
  return true;
}

bool cCommandWords::Word(const std::string& name, std::string* out) {
  if (Left() == 0) return Fail(m_command + " needs " + name);
  *out = m_words[m_at++];
  return true;
}

bool cCommandWords::Take(const char* word) {
  if (Left() == 0 || Peek() != word) return false;
  ++m_at;
  return true;
}

// Without a match *schdType keeps the caller's default.
bool cCommandWords::SchdWord(uint8_t* schdType) {
  if (Take("basic")) *schdType = 1;
  else if (Take("prev")) *schdType = 2;
  else return false;
  return true;
}

bool cCommandWords::Window(int32_t* begin, int32_t* end) {
  *begin = *end = -1;
  const char first = Peek().empty() ? '\0' : Peek()[0];
  // Another word, or none, means no window: with "abc" next, both bounds stay -1 and the word is
  // left for Done to report.
  if (std::isdigit(static_cast<unsigned char>(first)) == 0 && first != '-') return true;
  auto time = [&](int32_t* out) {
    if (ReadTimeText(Peek().c_str(), out)) return true;
    return Fail(Peek() + " is not a time (HH:MM:SS or seconds, -1 for none)");
  };
  const std::string beginWord = Peek();
  if (!time(begin)) return false;
  ++m_at;
  if (Left() == 0) return Fail("a window needs END after BEGIN " + beginWord);
  const std::string endWord = Peek();
  if (!time(end)) return false;
  ++m_at;
  // -1 in either bound means no window.
  if (*begin >= 0 && *end >= 0 && *end < *begin)
    return Fail("the window ends at " + endWord + ", before it begins at " + beginWord);
  return true;
}

// Fail returns false, so a leftover word sets the reason and the result at once.
bool cCommandWords::Done() { return Left() == 0 || Fail("unexpected argument " + Peek()); }
