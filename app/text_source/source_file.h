// A schedule file of a load and its logical lines: which of the three ways
// reads each line (cSourceFile::GetLine).
//
//   a line of the shape of the file's last usual line    cLineShape::Match
//   a usual line, its shape then taken                   TakeUsualLine
//   any other line, and the lines it joins               WalkLoadLine
//
// The first two read a line where it stands in the file's block and make
// its text only when something asks for it (a log line); the keys reader
// (line_keys.h) reads their items. The cache switches (kPathShapes,
// kPathUsualLines) leave either way out, and the walk then serves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/text_source/logical_lines.h"
#include "app/text_source/physical_lines.h"
#include "app/text_source/text_source.h"
#include "app/text_source/usual_line.h"
#include "framework/os/os_layer.h"

// What a reader of keys found in a line of a shape: the items whose values
// it stored, with their keys, and the keys found. A line of the same shape
// holds the same keys in the same items.
struct cShapeKeys {
  struct Store {
    int16_t item;
    int8_t key;
  };
  const void* reader = nullptr;  // the reader that found them, null for none
  uint32_t generation = 0;       // the shape's they were found in
  int32_t count = 0;
  uint32_t found = 0;
  Store stores[32];
};

// A logical line of a load: the text that the walk made, with its items;
// or a usual line, whose keys and values are read in its physical line and
// whose text is made when it is asked for. One line of a file's read is
// read into again and again, and keeps the file's last shape and the keys
// found in it.
struct cSourceLine {
  // The text; a usual line's is made by the walk at the first call.
  const char* Text();
  // A usual line's text cannot begin a section line.
  bool BeginsWith(const char* head) const { return !usual && text_source::BeginsWith(text, head); }
  // A usual line's items; a line of the shape's are taken from the shape
  // at the first call.
  const text_source::UsualItem* Items();

  char text[kSourceLineSize];
  bool textMade = true;
  text_source::LineItems items;  // a walked line's
  bool usual = false;
  bool ofShape = false;            // a usual line read as one of the shape
  const char* physical = nullptr;  // a usual line's, as long as the line is read
  int32_t physicalLength = 0;
  int32_t usualCount = 0;
  text_source::UsualItem usualItems[text_source::kMostUsualItems];
  bool itemsPending = false;  // the usual items are still the shape's to give
  text_source::cLineShape shape;  // of the file's last usual line
  cShapeKeys shapeKeys;           // found in a line of the shape
  uint32_t paths = kAllPaths;     // the ways of the file's read
};

// A file of a load, read in blocks into the room of the trains' read; or
// the part of it from an offset on, read into a room of its own.
class cSourceFile {
 public:
  cSourceFile(const char* name, cBasicTrains& trains)
      : cSourceFile(name, trains.fileRoom, trains.blockSize, 0, trains.paths) {}
  cSourceFile(const char* name, std::vector<char>& room, size_t blockSize, uint64_t from, uint32_t paths);
  ~cSourceFile() { OsCloseFile(m_nFile); }
  cSourceFile(const cSourceFile&) = delete;
  cSourceFile& operator=(const cSourceFile&) = delete;

  bool IsOpen() const { return m_nFile >= 0; }
  // The name it was opened by, which outlives it.
  const char* Name() const { return m_pName; }
  int32_t Handle() const { return m_nFile; }
  // What tells the file from others and from itself changed: false when
  // it cannot be had.
  bool GetIdentity(OsFileIdentity& identity) const { return IsOpen() && OsGetFileIdentity(m_nFile, &identity) == 0; }
  // Whether both are open on one and the same file, unchanged between the
  // opens as far as its size and time of change tell.
  bool IsSameFileAs(const cSourceFile& other) const;
  uint64_t BytesRead() const { return m_lines->BytesRead(); }
  // The lines end at that offset of the file, where a second read takes
  // over: false when the read has passed it.
  bool HoldTo(uint64_t end) { return m_lines->HoldTo(end); }
  // Whether the lines ended where the read was held to.
  bool PartEnded() const { return m_lines->PartEnded(); }
  // get_line on the file into line; after a code below 0 the file is not
  // read on.
  int32_t GetLine(cSourceLine& line);

 private:
  const char* m_pName;
  int32_t m_nFile;
  uint32_t m_nPaths;
  std::optional<text_source::cBlockLines> m_lines;
};
