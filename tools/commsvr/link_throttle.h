// How fast the stand-in reads what a client sends: the links of an entity
// are read at a set rate of bytes a second, or not at all while they are
// paused, so that a test sees a slow or stopped link without a sleep. A
// client whose links are not read fills its socket and then its own send
// queue, as it would behind a long line or a stopped server.
//
// The rate is a bucket of bytes that fills at the rate, up to a tenth of a
// second's worth or one packet: a channel is read while the bucket holds
// something, and every packet read is taken from it (which may leave it
// below 0). The data socket reads up to its read-ahead from the kernel at a
// time, so over a short span a little more may leave the client's socket;
// over seconds the rate holds.
//
// The state of every entity comes from the text of a control file whose
// lines are "ENTITY RATE": RATE bytes a second, 0 paused, -1 without limit;
// an entity that no line names is read without limit. A line "ENTITY break
// MS" breaks the entity's links once, when it appears: the stand-in closes
// them and refuses the entity's connections for MS milliseconds, as a
// relay that has lost both sides would.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace COMM_IMPL {

class CLinkThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int64_t kUnlimited = -1;
  static constexpr int64_t kPaused = 0;

  // The rate of an entity's links, in bytes a second (kUnlimited, kPaused).
  void SetRate(int32_t entity, int64_t bytesPerSecond);
  int64_t GetRate(int32_t entity) const;
  // Whether any entity is read at a rate: without, every channel is read.
  bool Limits() const { return !m_buckets.empty(); }
  // Whether the entity's channel may be read now.
  bool MayRead(int32_t entity, Clock::time_point now);
  // A packet of that many bytes was read from the entity's channel.
  void Took(int32_t entity, int bytes);
  // How long until an entity that may not be read now may be, at most
  // capMs; capMs for a paused one.
  int WaitMs(int32_t entity, Clock::time_point now, int capMs);

  // Applies the control file's text when it differs from the last one
  // applied: the entities whose rate changed, as "eENTITY RATE" lines, or
  // an empty text. A line that is not two numbers is left out.
  std::string ApplyControl(const std::string& text);
  // The entities whose break a control text has asked for since the last
  // call; each is refused until its time has passed.
  std::vector<int32_t> TakeBreaks();
  bool Refuses(int32_t entity, Clock::time_point now) const;

 private:
  struct Bucket {
    int64_t rate = kUnlimited;
    double bytes = 0;  // what may be read before the next refill
    Clock::time_point filled{};
  };
  void Refill(Bucket& bucket, Clock::time_point now) const;

  std::map<int32_t, Bucket> m_buckets;
  std::string m_lastControl;
  std::set<std::string> m_breakLines;  // of the last text applied
  std::vector<int32_t> m_breaksDue;
  std::map<int32_t, Clock::time_point> m_refusedUntil;
};

}  // namespace COMM_IMPL
