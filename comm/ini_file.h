// The INI view of a configuration text (txt_file.h): sections in square
// brackets, entries "key = value".
//
// A section head is a line that opens with '[' and holds a ']': its name is
// the text between, taken exactly ("[ COMMCFG ]" is " COMMCFG "). An entry
// is a line of a section holding '=': the key before the first '=', the
// value after it, both trimmed of blanks. A section ends at the next line
// that opens with '['. Names and keys compare without regard to case.
// Every lookup reads from the top of the file again (includes followed);
// the first section of a name, and in it the first entry of a key, win.
//
// A length is the size of the caller's buffer, terminator included; what
// does not fit is cut, never written past the buffer.
#pragma once

#include <functional>

#include "comm/txt_file.h"

namespace COMM_IMPL {

class CIniFile : public CTxtFile {
 public:
  static constexpr int kKeySize = 40;  // the key buffers of the library's readers

  CIniFile() = default;

  // Rewinds and reads up to the head of section: 1, the reader then on the
  // line after it; 0 when there is none.
  int FindSection(const char* section);
  // The next entry of the current section: its key into key (keySize
  // bytes; a longer key is cut) and its value into value (length bytes).
  // value, or null at the end of the section or the file.
  char* GetNextEntry(char* key, char* value, int length, int keySize = kKeySize);
  // The value of key in the rest of the current section, or null.
  char* GetValue(const char* key, char* value, int length);
  // FindSection, then GetValue.
  char* GetString(const char* section, const char* key, char* value, int length);
  // GetString of at most 8 characters, read as atoi does (0 for no
  // number); -1 when the section or key is missing.
  int GetInt(const char* section, const char* key);
  // The key of the first entry of the rest of the current section whose
  // value (its first 39 characters) equals value without regard to case,
  // into key (length bytes); key, or null.
  char* GetKey(const char* value, char* key, int length);
  char* GetKeyInSection(const char* section, const char* value, char* key, int length);
  // Every section head and entry of the file from its top, includes
  // followed, in their order: head(name) for a head, entry(key, value) for
  // an entry, both trimmed as the lookups see them.
  void Walk(const std::function<void(const char* name)>& head,
            const std::function<void(const char* key, const char* value)>& entry);

 private:
  // The next entry of the current section, both parts trimmed and pointing
  // into the line buffer; false at the section's end.
  bool NextEntry(const char** key, const char** value);
};

// One lookup in a file opened for it: the value, or null (also when the
// file cannot be opened).
char* GetIniString(const char* path, const char* section, const char* key, char* value, int length);

}  // namespace COMM_IMPL
