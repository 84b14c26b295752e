// The physical lines of a file, cut as fgets cuts them: a line ends at its
// first line feed among the bytes a buffer of kLookAhead + 1 takes, a CR
// before the line feed (or at the end of the file) belongs to its end, and
// a line of more than kMaxPhysicalLine characters is too long.
//
// get_line reads them from a stream a character at a time (cStreamLines),
// leaving the stream right behind the logical line it read; a load reads
// its files in blocks (cBlockLines) through the operating-system layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/text_source/line_characters.h"
#include "app/text_source/text_source.h"

namespace text_source {

// What the reason of a line that is too long shows of it at the most: the
// longest accepted line, a CR before its line feed, and one character more.
inline constexpr int32_t kPhysicalRoom = kMaxPhysicalLine + 2;
// What a line's end is looked for in: the reason's characters and one more,
// as fgets into a buffer of kLookAhead + 1 reads a line.
inline constexpr size_t kLookAhead = size_t(kPhysicalRoom) + 1;

enum class Cut {
  kLine,            // a physical line
  kTooLong,         // a line longer than kMaxPhysicalLine, its end read
  kTooLongUnended,  // the same, its rest up to its line feed still to drop
  kMore,            // no line end yet: more of the file is needed
  kEnd,             // the end of the file
};

// A physical line without its end, NUL-terminated at its length. For a
// line that is too long, length is what its reason shows (to a NUL).
struct PhysicalLine {
  const char* text = nullptr;
  int32_t length = 0;
};

// Cuts the physical line at the start of data, of which available bytes
// are read (atEnd: the file ends behind them). The last line of the file
// without a line feed ends at its first NUL, as fgets gives no length and
// its length was the text's. *used is what the cut takes of data.
// REQUIRES: data[available] may be written (the line's terminator).
Cut CutPhysicalLine(char* data, size_t available, bool atEnd, PhysicalLine& line, size_t* used);

// The physical lines of a stream, read a character at a time.
class cStreamLines {
 public:
  explicit cStreamLines(FILE* file) : m_file(file) {}
  Cut Next(PhysicalLine& line);

 private:
  FILE* m_file;
  char m_room[kLookAhead + 1];
};

// The physical lines of a file read in blocks into room: a line that a
// block cuts is moved to the front of the room, behind it the next block.
// A line that is too long ends the read (its rest is not dropped, as no
// reader reads on after a get_line code). Behind each line's terminator
// the room holds a look of bytes more, which the usual line's reader may
// read (usual_line.h).
//
// A read may be held to the bytes before an offset of the file: the file
// then ends there for the lines (a part of it, whose rest another read
// takes), and PartEnded says so once the lines reach it.
class cBlockLines {
 public:
  // Reads from where the file's handle stands (OsOpenForRead).
  cBlockLines(int32_t file, std::vector<char>& room, size_t blockSize);

  Cut Next(PhysicalLine& line) {
    for (;;) {
      size_t used = 0;
      const Cut cut = CutPhysicalLine(m_pBegin, size_t(m_pEnd - m_pBegin), m_bAtEnd, line, &used);
      if (cut != Cut::kMore) {
        m_pBegin += used;
        return cut;
      }
      Refill();
    }
  }

  // The bytes of the file read so far, from where the read began.
  uint64_t BytesRead() const { return m_nRead; }
  // Holds the read to the file's first bytes, as many as end: false when
  // more has been read already.
  bool HoldTo(uint64_t end) {
    if (end < m_nRead) return false;
    m_nEnd = end;
    return true;
  }
  bool PartEnded() const { return m_bAtEnd && m_nRead == m_nEnd; }

 private:
  void Refill();

  int32_t m_nFile;
  size_t m_nBlock;
  char* m_pRoom = nullptr;
  char* m_pBegin = nullptr;
  char* m_pEnd = nullptr;
  bool m_bAtEnd = false;
  uint64_t m_nRead = 0;
  uint64_t m_nEnd = UINT64_MAX;
};

}  // namespace text_source
