// Logical lines: the walk of physical lines into the text of a logical
// line, by the syntax of text_source.h.
//
// get_line walks every line. A load walks only the lines that neither a
// shape nor the usual line's reader reads (usual_line.h): a line that '&'
// continues and the lines it joins, a line after a skipped one ('#', or
// one that gives no text), a line with a tab, a NUL or an open comment,
// a section line. Its walk notes where the items of the line stand.
#pragma once

#include <cstdint>

#include "app/text_source/physical_lines.h"
#include "app/text_source/text_source.h"

namespace text_source {

// Where the items of a logical line stand: an item begins at the line's
// start or right after a ','; its key runs to its '=', and an item without
// '=' has none. A line of the readers' buffer has at most kSourceLineSize
// items.
struct LineItems {
  static constexpr uint16_t kNoEqual = UINT16_MAX;
  struct Item {
    uint16_t begin;
    uint16_t equal;
  };
  int32_t count;
  Item item[kSourceLineSize];  // the first count
};

// A load's get_line: the logical line that begins with first, which a cut
// of lines gave as cut, and the lines it joins from lines, into text (of
// kSourceLineSize bytes) with its items.
int32_t WalkLoadLine(cBlockLines& lines, const PhysicalLine& first, Cut cut, char* text, LineItems& items);
// The text that the walk makes of one usual line (usual_line.h), into text
// (of kSourceLineSize bytes).
void WalkUsualText(const char* line, int32_t length, char* text);

bool BeginsWith(const char* line, const char* head);

}  // namespace text_source
