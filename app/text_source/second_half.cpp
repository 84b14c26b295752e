// The second half of a large schedule file and the thread that reads it.
#include "app/text_source/second_half.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>

#include "framework/os/os_layer.h"

namespace text_source {

class cSecondHalfReader;

}  // namespace text_source

// The room of a second half's read: its blocks, its lines' values and its
// reader.
struct cSecondHalfRoom {
  std::vector<char> blocks;
  std::vector<text_source::ScheduleLine> lines;
  std::unique_ptr<text_source::cSecondHalfReader> reader;  // ends first
};

namespace text_source {

namespace {

// Where the second half of a file of that size may begin: right behind a
// physical line past its middle (and past what the first half's read has
// read) that ends a logical line whatever stood before it, since it joins
// nothing to the next one: it holds no '&' and does not begin with '#'.
// The line that the middle falls into is the first half's whole. 0 when
// the bytes after the middle hold no such line.
uint64_t FindSecondHalf(int32_t file, uint64_t size, uint64_t readAlready) {
  constexpr size_t kWindow = 16384;
  const uint64_t middle = std::max(size / 2, readAlready);
  if (middle >= size) return 0;
  char window[kWindow];
  const int64_t got = OsReadFileAt(file, window, kWindow, middle);
  if (got <= 0) return 0;
  const char* const end = window + got;
  const char* lineEnd = static_cast<const char*>(std::memchr(window, '\n', size_t(got)));
  while (lineEnd != nullptr) {
    const char* const begin = lineEnd + 1;
    lineEnd = static_cast<const char*>(std::memchr(begin, '\n', size_t(end - begin)));
    if (lineEnd == nullptr) break;
    const bool comment = lineEnd > begin && *begin == '#';
    if (!comment && std::memchr(begin, '&', size_t(lineEnd - begin)) == nullptr) {
      const uint64_t at = middle + uint64_t(lineEnd + 1 - window);
      return at < size ? at : 0;
    }
  }
  return 0;
}

// Signalled when ready() says so; it waits in its slot.
template <class Ready>
class cReadyWait : public cWaitable {
 public:
  cReadyWait(Ready ready, cWaiterSlot& slot) : m_ready(ready), m_slot(slot) {}
  bool IsSignalled() override { return m_ready(); }
  bool Block(int32_t ms) override { return m_slot.Wait(*this, ms); }
  // Waits for it however long it takes.
  void Await() {
    while (!IsSignalled()) Block(kLongWaitMs);
  }

 private:
  static constexpr int32_t kLongWaitMs = 1000;
  Ready m_ready;
  cWaiterSlot& m_slot;
};

}  // namespace

// The thread that reads second halves, one at a time; the sleeper and its
// waker side by side: the reader waits in m_work until a half is posted
// (Post rings it), the poster in m_read until the half is read (Run rings
// it).
class cSecondHalfReader {
 public:
  cSecondHalfReader() = default;
  ~cSecondHalfReader() {
    if (!m_pThread) return;
    m_bQuit.store(true, std::memory_order_release);
    m_work.Ring();
    OsJoinPlainThread(m_pThread);
  }
  cSecondHalfReader(const cSecondHalfReader&) = delete;
  cSecondHalfReader& operator=(const cSecondHalfReader&) = delete;

  // Starts the reader's thread: false when none can be started.
  bool Start() {
    m_pThread = OsStartPlainThread([this] { Run(); });
    return m_pThread != nullptr;
  }
  // Reads the half on the reader's thread.
  void Post(cSecondHalf* half) {
    m_pHalf = half;
    m_nPosted.store(m_nPosted.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    m_work.Ring();
  }
  // Waits for the end of the read posted last.
  void AwaitRead() {
    const uint32_t posted = m_nPosted.load(std::memory_order_relaxed);
    cReadyWait([&] { return m_nRead.load(std::memory_order_acquire) == posted; }, m_read).Await();
  }

 private:
  void Run() {
    uint32_t read = 0;
    for (;;) {
      cReadyWait([&] { return m_nPosted.load(std::memory_order_acquire) != read || m_bQuit.load(std::memory_order_acquire); },
                 m_work)
          .Await();
      if (m_bQuit.load(std::memory_order_acquire)) return;
      m_pHalf->Read();
      m_nRead.store(++read, std::memory_order_release);
      m_read.Ring();
    }
  }

  cSecondHalf* m_pHalf = nullptr;  // the half posted last
  std::atomic<uint32_t> m_nPosted{0};
  std::atomic<uint32_t> m_nRead{0};
  std::atomic<bool> m_bQuit{false};
  cWaiterSlot m_work;  // the reader waits here for a half
  cWaiterSlot m_read;  // the poster waits here for its end
  OsPlainThread m_pThread = nullptr;
};

cSecondHalf::cSecondHalf(const char* name, cSourceFile& first, cBasicTrains& trains) {
  OsFileIdentity file;
  if (!first.GetIdentity(file) || file.size == 0 || file.size < trains.splitSize) return;
  const uint64_t at = FindSecondHalf(first.Handle(), file.size, first.BytesRead());
  if (at == 0) return;
  if (!trains.secondRoom) trains.secondRoom = std::make_shared<cSecondHalfRoom>();
  cSecondHalfRoom& room = *trains.secondRoom;
  if (!room.reader) {
    auto reader = std::make_unique<cSecondHalfReader>();
    if (!reader->Start()) return;
    room.reader = std::move(reader);
  }
  m_pRoom = &room;
  room.lines.clear();
  m_file.emplace(name, room.blocks, trains.blockSize, at, trains.paths);
  if (!m_file->IsOpen() || !m_file->IsSameFileAs(first) || !first.HoldTo(at)) {
    m_file.reset();
    return;
  }
  m_bPosted = true;
  room.reader->Post(this);
}

void cSecondHalf::Stop() {
  if (!m_bPosted) return;
  m_bStop.store(true, std::memory_order_relaxed);
  AwaitRead();
}

const std::vector<ScheduleLine>& cSecondHalf::AwaitLines() {
  AwaitRead();
  return m_pRoom->lines;
}

void cSecondHalf::AwaitRead() {
  if (!m_bPosted) return;
  m_pRoom->reader->AwaitRead();
  m_bPosted = false;
}

void cSecondHalf::Read() {
  try {
    cSourceLine line;
    for (;;) {
      if (m_bStop.load(std::memory_order_relaxed)) {
        m_end = End::kStopped;
        return;
      }
      const int32_t rs = m_file->GetLine(line);
      if (rs < 0) {
        m_end = End::kLineError;
        m_nCode = rs;
        m_text = line.text;
        return;
      }
      if (rs == 0) {
        m_end = End::kFileEnd;
        return;
      }
      if (line.BeginsWith(kScheduleEnd)) {
        m_end = End::kEndLine;
        return;
      }
      ScheduleLine& values = m_pRoom->lines.emplace_back();
      if (ReadScheduleValues(line, values) != nullptr) {
        m_pRoom->lines.pop_back();
        m_end = End::kBadLine;
        m_text = line.Text();
        return;
      }
    }
  } catch (...) {
    m_error = std::current_exception();
    m_end = End::kFailed;
  }
}

}  // namespace text_source
