// The physical lines of a stream and of a file read in blocks.
#include "app/text_source/physical_lines.h"

#include <algorithm>
#include <cstring>

#include "framework/os/os_layer.h"

namespace text_source {

Cut CutPhysicalLine(char* data, size_t available, bool atEnd, PhysicalLine& line, size_t* used) {
  size_t n = 0;
  if (const void* end = std::memchr(data, '\n', std::min(available, kLookAhead))) {
    n = size_t(static_cast<const char*>(end) - data);
    *used = n + 1;
  } else if (available >= kLookAhead) {
    line = {data, kPhysicalRoom};
    *used = kLookAhead;
    return Cut::kTooLongUnended;
  } else if (!atEnd) {
    return Cut::kMore;
  } else if (available == 0) {
    return Cut::kEnd;
  } else {
    n = strnlen(data, available);
    *used = available;
  }
  if (n > 0 && data[n - 1] == '\r') --n;
  data[n] = '\0';
  line = {data, int32_t(n)};
  return n > size_t(kMaxPhysicalLine) ? Cut::kTooLong : Cut::kLine;
}

Cut cStreamLines::Next(PhysicalLine& line) {
  size_t n = 0;
  int c = 0;
  while (n < kLookAhead && (c = getc_unlocked(m_file)) != EOF) {
    m_room[n++] = char(c);
    if (c == '\n') break;
  }
  size_t used = 0;
  const Cut cut = CutPhysicalLine(m_room, n, c == EOF, line, &used);
  if (cut == Cut::kTooLongUnended) {
    while ((c = getc_unlocked(m_file)) != EOF && c != '\n') {
    }
  }
  return cut;
}

cBlockLines::cBlockLines(int32_t file, std::vector<char>& room, size_t blockSize)
    : m_nFile(file), m_nBlock(blockSize) {
  // What is left of a line that needs more is below kLookAhead; one byte
  // more for its terminator, and a look behind it.
  if (room.size() < kLookAhead + blockSize + 1 + kLook) room.resize(kLookAhead + blockSize + 1 + kLook);
  m_pRoom = room.data();
  m_pBegin = m_pEnd = m_pRoom;
}

void cBlockLines::Refill() {
  const size_t kept = size_t(m_pEnd - m_pBegin);
  std::memmove(m_pRoom, m_pBegin, kept);
  // A short read is the end of the file (or a failed read, which ends it
  // as fgets's did).
  const size_t asked = size_t(std::min<uint64_t>(m_nBlock, m_nEnd - m_nRead));
  const size_t got = asked > 0 ? size_t(OsReadFile(m_nFile, m_pRoom + kept, int64_t(asked))) : 0;
  m_nRead += got;
  if (got < asked || m_nRead == m_nEnd) m_bAtEnd = true;
  m_pBegin = m_pRoom;
  m_pEnd = m_pRoom + kept + got;
}

}  // namespace text_source
