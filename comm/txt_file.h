// Reading configuration text: CTxtFile gives the content lines of a file
// one by one (blank and comment lines skipped), following ";!INCLUDE"
// lines into nested files; path helpers resolve the files a configuration
// names.
//
// A line is at most 254 characters: a longer one comes as several. Tabs
// read as blanks; a line ends at CR or LF, so files written on either
// platform read alike. A comment line's first non-blank character is ';'.
// A line that starts, in its first column, with ";!INCLUDE" (any case)
// names, after one more character, a file taken relative to the folder of
// the file that holds the line; its lines are read in its place. Includes
// nest up to 10 deep (11 files open); a deeper one, or one that cannot be
// opened, is skipped without a word.
//
// Paths: '/' and '\' both separate folders (configurations written for
// Windows keep working); paths are put together with '/'. When a file
// cannot be opened as named, its file name in lower case is tried, the
// folders above it kept as they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace COMM_IMPL {

constexpr int kMaxConfigPath = 128;  // a resolved path, terminator included
constexpr int kLineSize = 256;       // what a line buffer holds

class CTxtFile {
 public:
  static constexpr int kMaxLine = 254;
  static constexpr int kMaxIncludeDepth = 10;

  CTxtFile() = default;
  explicit CTxtFile(const char* path) { Open(path); }
  virtual ~CTxtFile() { Close(); }
  CTxtFile(const CTxtFile&) = delete;
  CTxtFile& operator=(const CTxtFile&) = delete;

  // Closes what was open and opens path (binary, nothing translated): 0, or
  // -1 when it cannot be opened.
  int Open(const char* path);
  bool IsOpen() const { return m_file != nullptr; }
  // Closes every file, the nested ones too.
  void Close();
  // Back to the start of the top file, the nested files closed.
  virtual void Rewind();

  // The next content line, includes followed: a pointer to its first
  // non-blank character, valid until the next read (callers may edit the
  // line in place); null at the end of the top file or with no file open.
  char* GetLine();
  // GetLine copied into buffer (at most length - 1 characters and a
  // terminator): buffer, or null at the end.
  char* GetLineCopy(char* buffer, int length);
  // True when text is empty after blanks and tabs, or its first other
  // character is ';'.
  static bool IsBlankOrComment(const char* text);

  // Rewinds, then counts the raw lines of the top file (includes not
  // followed) that are not comments and do not end the text; a line that
  // holds only its line end counts. Leaves the file at its end.
  int CountLines();
  // Raw lines of the current file (includes not followed) until ParseItem
  // gives other than 0: that result, or 0 at the end of the file.
  // REQUIRES: value and name hold kLineSize bytes.
  int ReadItem(char* value, char* name);
  // On a copy of line (tabs to blanks, cut at CR or LF, leading blanks
  // skipped): a content line is copied into value: 1. A comment holding
  // '=': the text between ';' and '=' into name, the text after '=' less
  // its leading blanks into value: 2. Otherwise 0. REQUIRES: value and name
  // hold kLineSize bytes.
  static int ParseItem(const char* line, char* value, char* name);

  // Size in bytes of the file being read, which is rewound; 0 with none.
  long GetFileSize();
  // The next byte of the file being read; -1 with none or at its end.
  int GetChar();

  // Suspends the file being read: 1, or 0 when 10 are suspended already.
  int PushInclude();
  // Closes the file being read and resumes the last suspended one: 1, or 0
  // when none is suspended.
  int PopInclude();
  // Opens path in place of the file being read, which is suspended (with no
  // file open, the same as Open): 0, or -1 when it cannot be opened or the
  // stack is full; the file being read then stays current.
  int OpenInclude(const char* path);

  int GetIncludeDepth() const { return m_depth; }

 private:
  struct Suspended {
    FILE* file = nullptr;
    std::string path;
  };
  // Reads one physical line (at most kMaxLine characters) of the file being
  // read into m_line, edited; false at its end.
  bool ReadRawLine();

  FILE* m_file = nullptr;
  char m_line[kLineSize] = {};
  std::string m_path;
  Suspended m_stack[kMaxIncludeDepth];
  int m_depth = 0;
};

// True when the path is absolute: it begins with a separator ('/' or
// '\'), or holds ":\" or ":/" (a drive, as a Windows path names one).
bool IsAbsolutePath(const char* path);
// Resolves name against the folder of base into out (size bytes, the
// terminator included), '\' read as '/'. Leading blanks of name are
// skipped; an absolute name (IsAbsolutePath) is taken as it is; a base
// without a folder leaves name alone. 0, or -1 when the result does not
// fit (out then empty).
int JoinRelativePath(char* out, int size, const char* name, const char* base);

// path with its file name (what follows the last separator) in lower
// case; the folders above it stay as they are.
std::string LowerCaseFileName(const std::string& path);

// The end of text always separates; a separator other than -1 is the only
// other one; with -1 blank, tab, CR, LF and comma separate.
bool IsWordSeparator(char c, int separator);
// Skips separators and copies at most max characters of the next word and
// a terminator into out (max + 1 bytes). The position right after the
// copied characters, or null when text is null or no word is left.
const char* GetNextWord(const char* text, char* out, int max, int separator);
// The words of text, whole, as separator (see IsWordSeparator) divides it.
std::vector<std::string> SplitWholeWords(const char* text, int separator);
// Reads a number at the start of text as "%d" does (blanks, a sign, then
// digits up to the first other character): false without a digit. A
// number beyond the range of int gives its nearest bound.
bool ReadLeadingInt(const char* text, int* value);
// Splits text into at most n words of at most 39 characters, one per
// 40-byte slot; a longer word goes on in the next slot. Returns the number
// of words stored.
int SplitWords(const char* text, char (*slots)[40], int n, int separator);

}  // namespace COMM_IMPL
