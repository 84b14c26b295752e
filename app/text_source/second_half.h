// The second half of a large schedule file, read on a thread of its own
// while the load reads the first half: a schedule file of the read's split
// size (kSourceSplitSize) or more takes nearly half as long that way.
//
// The halves meet right behind a physical line past the middle that ends a
// logical line whatever stood before it (FindSecondHalf), so that each
// logical line is read whole by one of them and is the same as in a read of
// the whole file. On the reader's thread the second half's lines are cut
// and their values read and kept in order; once the first half is read,
// the load takes them in order as if it had read them after it
// (trains.cpp). Nothing is logged on the reader's thread: what it met is
// told when its lines are taken.
//
// The reader is one thread per table object, started by the first read that
// splits its file and kept in the trains' room (cSecondHalfRoom) while the
// object lives, so that a read does not wait for a new thread to be placed
// on a processor: it sleeps on its waiter slot between halves.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/text_source/line_keys.h"
#include "app/text_source/source_file.h"
#include "app/text_source/text_source.h"

namespace text_source {

inline constexpr const char* kScheduleEnd = "[BASIC_SCHEDULE_END]";

class cSecondHalf {
 public:
  // How a second half's read ended.
  enum class End { kEndLine, kFileEnd, kLineError, kBadLine, kFailed, kStopped };

  // Starts the read of the second half of the file that first reads (of
  // that name) when the file is large enough, has such a line past its
  // middle, is the same file when opened again, and the reader's thread
  // runs; else first reads the whole file, as ever.
  cSecondHalf(const char* name, cSourceFile& first, cBasicTrains& trains);
  ~cSecondHalf() { Stop(); }
  cSecondHalf(const cSecondHalf&) = delete;
  cSecondHalf& operator=(const cSecondHalf&) = delete;

  // Ends the second half's read, leaving what is left of it unread: the
  // first half ended the section.
  void Stop();
  // Waits for the second half's read: the values of its lines in order.
  // REQUIRES: the read was started (the first half's lines ended where
  // they were held to).
  const std::vector<ScheduleLine>& AwaitLines();
  // How the read ended, once it has: the get_line code for kLineError, the
  // line's text for kLineError and kBadLine, and for kFailed what it threw.
  End Ended() const { return m_end; }
  int32_t Code() const { return m_nCode; }
  const std::string& Text() const { return m_text; }
  [[noreturn]] void Rethrow() const { std::rethrow_exception(m_error); }

  // The reader's part, on its thread: the section's read to its end, each
  // line's values kept.
  void Read();

 private:
  void AwaitRead();

  std::optional<cSourceFile> m_file;
  ::cSecondHalfRoom* m_pRoom = nullptr;
  bool m_bPosted = false;
  std::atomic<bool> m_bStop{false};
  End m_end = End::kStopped;
  int32_t m_nCode = 0;
  std::string m_text;
  std::exception_ptr m_error;
};

}  // namespace text_source
