// A schedule file of a load, and the way that reads each of its lines.
#include "app/text_source/source_file.h"

using namespace text_source;

// GetLine leaves a usual line in the file's block and notes only its place; Text and Items fill
// the line's buffers from that at their first call. Ask them before the next GetLine into the same
// line, which may replace the place and the shape they work from.
const char* cSourceLine::Text() {
  if (!textMade) {
    WalkUsualText(physical, physicalLength, text);
    textMade = true;
  }
  return text;
}

const UsualItem* cSourceLine::Items() {
  if (itemsPending) {
    for (int32_t i = 0; i < usualCount; ++i) usualItems[i] = shape.ItemOf(i);
    itemsPending = false;
  }
  return usualItems;
}

cSourceFile::cSourceFile(const char* name, std::vector<char>& room, size_t blockSize, uint64_t from, uint32_t paths)
    : m_pName(name), m_nFile(OsOpenForRead(name)), m_nPaths(paths) {
  // A failed open or seek leaves m_lines empty, and GetLine uses it unchecked, so IsOpen must be
  // asked first.
  if (m_nFile < 0) return;
  if (from > 0 && OsSeekFile(m_nFile, from) != 0) {
    OsCloseFile(m_nFile);
    m_nFile = -1;
    return;
  }
  m_lines.emplace(m_nFile, room, blockSize);
}

bool cSourceFile::IsSameFileAs(const cSourceFile& other) const {
  OsFileIdentity mine, theirs;
  return GetIdentity(mine) && other.GetIdentity(theirs) && mine == theirs;
}

int32_t cSourceFile::GetLine(cSourceLine& line) {
  PhysicalLine first;
  const Cut cut = m_lines->Next(first);
  line.paths = m_nPaths;
  // The length test guards text[0] and keeps the length returned below above 0, which means the
  // end of the file.
  if (cut == Cut::kLine && first.length > 0 && first.text[0] != '#') {
    bool usual = (m_nPaths & kPathShapes) && line.shape.Match(first.text, first.length);
    line.ofShape = usual;
    line.itemsPending = usual;
    if (usual) {
      line.usualCount = line.shape.itemCount;
    } else if ((m_nPaths & kPathUsualLines) &&
               TakeUsualLine(first.text, first.length, line.usualItems, line.usualCount)) {
      if (m_nPaths & kPathShapes) line.shape.Take(first.text, first.length, line.usualItems, line.usualCount);
      usual = true;
    }
    if (usual) {
      line.usual = true;
      line.textMade = false;
      line.physical = first.text;
      line.physicalLength = first.length;
      return first.length;
    }
  }
  line.usual = false;
  line.ofShape = false;
  line.itemsPending = false;
  line.textMade = true;
  // The walk starts from the line already cut, since m_lines has moved past it.
  return WalkLoadLine(*m_lines, first, cut, line.text, line.items);
}
