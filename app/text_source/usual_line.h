// The usual line: most lines of a file are one physical line of items
// whose blanks all go (after a ',', around a '=', after a value) and whose
// comments close on the line. The text that the walk makes of such a line
// is the line without its blanks and comments, so its keys and values can
// be read where they stand in the line, and its text is made only when
// something asks for it.
//
// Two ways read it, both faster than the walk (logical_lines.h):
//   TakeUsualLine   classifies the line a look at a time (line_characters.h)
//                   and finds its items in the bits: a line whose lines
//                   before it had other keys, separators or comments
//   cLineShape      matches a line against the shape of the file's last
//                   usual line, reading only its values: the lines of a file
//                   mostly differ from each other in their values alone
// A line that neither reads is walked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/text_source/text_source.h"

namespace text_source {

// A key and its value as a usual line holds them.
struct UsualItem {
  const char* key;
  uint32_t keyLength;
  const char* value;
  uint32_t valueLength;  // of the run of copied characters that is the value; 0 for an empty value
};
// A line of at most kMaxPhysicalLine characters has at most this many.
inline constexpr int32_t kMostUsualItems = kSourceLineSize / 2;
// A shape's match compares its bytes this many at a time: it may read a
// step past the line's terminator and past the skeleton's end.
inline constexpr size_t kStep = 16;

// Reads a physical line that begins a logical line (NUL-terminated at its
// length, a look of room behind it) as a usual line into items: false when
// it is not one (a tab, '&' or NUL in it, a comment left open, runs that
// differ from the text's, a key without a character, a second '=' in an
// item, no text, or a text that may be a section line), and the walk is to
// make its text.
bool TakeUsualLine(const char* line, int32_t length, UsualItem* items, int32_t& count);

// The shape of the last usual line of a file: the line less the runs of
// copied characters that were its values (its skeleton), where those runs
// stood, and where each item's key and empty value stood. A line of the
// same shape is the skeleton with a run of copied characters, none of them
// a '/', in the place of each of those runs. It is a usual line with the
// same items: its separators, blanks, comments and other runs are the
// skeleton's, and each value run stands between the characters that stood
// around the old one (none of them copied, none a '/' that could open a
// comment with it), so the looks, the comments and the runs read as they
// did, and only the values differ. Such a line is read without a look at
// its characters' classes, and its keys are the ones found before.
struct cLineShape {
  struct Item {
    uint16_t key;        // in the skeleton
    uint16_t keyLength;
    uint16_t keyRuns;    // value runs before the key
    int16_t valueRun;    // the value's run, or -1 for an empty value
    uint16_t value;      // an empty value's place in the skeleton
    uint16_t valueRuns;  // value runs before it
  };

  // Takes the shape of a usual line and its items.
  void Take(const char* line, int32_t lineLength, const UsualItem* lineItems, int32_t count);
  // Reads a physical line as a line of this shape: false when it is not
  // one. Its items are then ItemOf and ValueOf. REQUIRES: the line is
  // NUL-terminated at its length, with a step of room behind it.
  bool Match(const char* line, int32_t lineLength);
  // The value of item i of the line matched last.
  const char* ValueOf(int32_t i) const {
    const Item& shaped = items[i];
    return shaped.valueRun >= 0 ? runStart[shaped.valueRun] : matched + shaped.value + addedBefore[shaped.valueRuns];
  }
  // Item i of the line matched last.
  UsualItem ItemOf(int32_t i) const {
    const Item& shaped = items[i];
    const uint32_t valueLength =
        shaped.valueRun >= 0 ? uint32_t(addedBefore[shaped.valueRun + 1] - addedBefore[shaped.valueRun]) : 0;
    return {matched + shaped.key + addedBefore[shaped.keyRuns], shaped.keyLength, ValueOf(i), valueLength};
  }

  bool valid = false;
  uint32_t generation = 0;  // changes with every shape taken
  int32_t length = 0;       // of the skeleton
  int32_t runCount = 0;
  int32_t itemCount = 0;
  uint16_t runAt[kMostUsualItems];  // where each run stood in the skeleton
  Item items[kMostUsualItems];
  char text[kSourceLineSize + kStep] = {};  // the skeleton
  // The line matched last, where its runs begin and the characters that
  // its runs before each add to the skeleton's.
  const char* matched = nullptr;
  const char* runStart[kMostUsualItems];
  int32_t addedBefore[kMostUsualItems + 1];
};

}  // namespace text_source
