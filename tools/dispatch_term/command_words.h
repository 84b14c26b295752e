// The words of a dispatch_term command after its name, read in their
// order. Each read takes the next word when it is what the read asks for;
// a read that fails leaves one line in Why() that names the word it is
// about ("x is not a console id from 0 to 255"), or the word that is
// missing ("load needs CONID, a console id from 0 to 255").
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class cCommandWords {
 public:
  cCommandWords(std::string command, std::vector<std::string> words)
      : m_command(std::move(command)), m_words(std::move(words)) {}

  const std::string& Why() const { return m_why; }
  size_t Left() const { return m_words.size() - m_at; }
  // The next word, "" when none is left.
  const std::string& Peek() const;

  // CONID, needed.
  bool Conid(uint8_t* out);
  // A whole number within [low, high], needed: name is the usage's (FLAG),
  // what says what it must be ("a flag from -32768 to 32767"), hint what
  // a missing one should be (null: what).
  bool Number(const char* name, const std::string& what, int64_t low, int64_t high, int64_t* out,
              const char* hint = nullptr);
  // The same when a word is left; true and *out as it was when none is.
  bool OptionalNumber(const std::string& what, int64_t low, int64_t high, int64_t* out);
  // Any word, needed: name says what it is ("NAME").
  bool Word(const std::string& name, std::string* out);
  // The word when it is the next one: true when taken.
  bool Take(const char* word);
  // "basic" (1) or "prev" (2) when it is the next word: true when taken.
  bool SchdWord(uint8_t* schdType);
  // BEGIN END when the next word is a time or looks like one (a digit or a
  // '-' first): both times as ReadTimeText reads them, END not before
  // BEGIN unless either is -1. None: -1 and -1.
  bool Window(int32_t* begin, int32_t* end);
  // No word is left.
  bool Done();
  bool Fail(const std::string& why);

 private:
  std::string m_command;
  std::vector<std::string> m_words;
  size_t m_at = 0;
  std::string m_why;
};

// A whole decimal number, all of the text, within [low, high].
bool ReadWholeNumber(const char* text, int64_t low, int64_t high, int64_t* out);
