// The framework's INI reader and the readers of configuration values.
//
// Every configuration file of a server process is read through cMyIniFile
// (the communication library's CIniFile: names and keys without regard to
// case, the first section and entry of a name win, values trimmed,
// includes followed). A reader is opened for a few lookups by a cIniFileOpen
// on the caller's stack, which closes it again.
//
// Value readers make one lookup of section and key each; they return 0, or
// -1 when the value is missing or unusable, in which case the out value is
// left as it was (so a default set before the call stays).
#pragma once

#include <cstdint>

#include "comm/ini_file.h"
#include "framework/task/cstring.h"

class cMyIniFile : public COMM_IMPL::CIniFile {
 public:
  using CIniFile::FindSection;
  // The n-th section of that name, counted from 0 (n = -1: the first, as
  // FindSection(name)): 1, the reader then on the line after its head; 0
  // when the file has fewer such sections.
  int FindSection(const char* name, int n);
};

// Opens the reader on the path for the life of a scope. The caller tests
// IsOpen.
class cIniFileOpen {
 public:
  cIniFileOpen(cMyIniFile& reader, const char* path) : m_reader(reader) { m_reader.Open(path); }
  ~cIniFileOpen() { m_reader.Close(); }
  cIniFileOpen(const cIniFileOpen&) = delete;
  cIniFileOpen& operator=(const cIniFileOpen&) = delete;

 private:
  cMyIniFile& m_reader;
};

// The value, at most 1023 characters.
int16_t ReadIniString(cMyIniFile& reader, const char* section, const char* key, cString& out);
// The value, at most 7 characters, read by ReadFlagValue; -1 also when it
// is no flag.
int16_t ReadIniFlag(cMyIniFile& reader, const char* section, const char* key, int16_t& out);
// The value, at most 31 characters, evaluated by EvaluateIntExpression;
// -1 also when it is no number, divides by 0 or leaves the 32-bit range.
int16_t ReadIniInt(cMyIniFile& reader, const char* section, const char* key, int32_t& out);
// ReadIniString of a key in the section where the reader stands.
int16_t ReadIniValue(cMyIniFile& reader, const char* key, cString& out);

// An integer value of the form "4x1024" or "2+3*4": decimal numbers joined
// by '*', 'x' or 'X' (multiply), '+', '-' and '/' (division truncating
// toward 0), combined from left to right without precedence ("2+3*4" is
// 20). A number may have blanks around it and a sign before its digits
// ("2*-3" is -6, "4 x 1024" is 4096, "0x100" is 0 * 100). False, and value
// untouched, for a text that is not that ("", "25x", "five", "4*", "12abc"),
// on a division by 0 and when a step leaves the 32-bit range: a value that
// is not what the key takes is refused, never read as another.
bool EvaluateIntExpression(const char* text, int32_t* value);
// A flag: "ON" gives 0, "OFF" gives -1, and a decimal number (blanks around
// it, a sign) its value cut to 16 bits. False, and value untouched, for
// any other text ("on", "off", "yes", "").
bool ReadFlagValue(const char* text, int16_t* value);

// Clears size bytes of out and copies the first token of text (delimited by
// blank, tab, CR and LF), at most size - 1 characters. The position right
// after the token, or null when text is null or holds none.
const char* GetFirstToken(const char* text, char* out, int size);
