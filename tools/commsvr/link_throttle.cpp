/*
 * Meters what is read from each limited entity and turns control text into changes of those
 * limits. Having no bucket means being read freely, so lifting a limit erases the entry. A reader
 * asks MayRead before a packet and reports its size through Took afterwards; WaitMs gives the
 * pause until the next try. Nothing here locks, so callers must take turns.
 */
#include "tools/commsvr/link_throttle.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <utility>

namespace COMM_IMPL {
namespace {

// The most a bucket holds: a tenth of a second of its rate, but at least a
// packet, so that a slow rate still reads whole packets.
constexpr double kBurstSeconds = 0.1;
// 0x10000 is 65536 bytes: at 100000 bytes a second a tenth would be 10000, so this floor applies;
// at 1000000 the tenth is 100000, which stands.
constexpr double kLeastBurst = 0x10000;

}  // namespace

void CLinkThrottle::SetRate(int32_t entity, int64_t bytesPerSecond) {
  if (bytesPerSecond == kUnlimited) {
    m_buckets.erase(entity);
    return;
  }
  Bucket& bucket = m_buckets[entity];
  bucket.rate = std::max<int64_t>(bytesPerSecond, 0);
  // A new rate starts with an empty bucket, dropping both savings and debt.
  bucket.bytes = 0;
  bucket.filled = Clock::now();
}

int64_t CLinkThrottle::GetRate(int32_t entity) const {
  const auto it = m_buckets.find(entity);
  return it == m_buckets.end() ? kUnlimited : it->second.rate;
}

void CLinkThrottle::Refill(Bucket& bucket, Clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - bucket.filled).count();
  bucket.filled = now;
  if (seconds <= 0 || bucket.rate <= 0) return;
  const double most = std::max(kLeastBurst, double(bucket.rate) * kBurstSeconds);
  bucket.bytes = std::min(most, bucket.bytes + seconds * double(bucket.rate));
}

bool CLinkThrottle::MayRead(int32_t entity, Clock::time_point now) {
  const auto it = m_buckets.find(entity);
  if (it == m_buckets.end()) return true;
  Bucket& bucket = it->second;
  if (bucket.rate == kPaused) return false;
  Refill(bucket, now);
  return bucket.bytes > 0;
}

void CLinkThrottle::Took(int32_t entity, int bytes) {
  const auto it = m_buckets.find(entity);
  if (it != m_buckets.end()) it->second.bytes -= bytes;
}

int CLinkThrottle::WaitMs(int32_t entity, Clock::time_point now, int capMs) {
  const auto it = m_buckets.find(entity);
  if (it == m_buckets.end()) return 0;
  Bucket& bucket = it->second;
  if (bucket.rate == kPaused) return capMs;
  Refill(bucket, now);
  if (bucket.bytes > 0) return 0;
  // Waits until the balance reaches 1, as MayRead wants more than 0, and rounds up so as not to
  // wake early: -990 bytes at 1000 a second give 991 ms.
  const double ms = std::ceil((1 - bucket.bytes) * 1000.0 / double(bucket.rate));
  return int(std::min<double>(ms, capMs));
}

std::string CLinkThrottle::ApplyControl(const std::string& text) {
  if (text == m_lastControl) return {};
  m_lastControl = text;
  std::map<int32_t, int64_t> wanted;
  std::istringstream lines(text);
  std::string line;
  std::string changes;
  std::set<std::string> breakLines;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    int64_t entity = 0, rate = 0;
    std::string rest;
    {
      std::istringstream breakWords(line);
      std::string word;
      int64_t ms = 0;
      if (breakWords >> entity >> word >> ms && word == "break" && !(breakWords >> rest) && entity > 0 &&
          entity <= INT32_MAX && ms >= 0) {
        breakLines.insert(line);
        // Compared with the previous text, so a break line that stays while other lines change
        // does not break the link again.
        if (m_breakLines.count(line) != 0) continue;
        m_breaksDue.push_back(int32_t(entity));
        m_refusedUntil[int32_t(entity)] = Clock::now() + std::chrono::milliseconds(ms);
        changes.append("e").append(std::to_string(entity)).append(" break ").append(std::to_string(ms)).append("\n");
        continue;
      }
    }
    if (!(words >> entity >> rate) || (words >> rest) || entity <= 0 || entity > INT32_MAX || rate < kUnlimited)
      continue;
    // The last of several lines for an entity wins.
    wanted[int32_t(entity)] = rate;
  }
  m_breakLines = std::move(breakLines);
  auto change = [&](int32_t entity, int64_t rate) {
    // An unchanged rate keeps its bucket, which SetRate would empty.
    if (GetRate(entity) == rate) return;
    SetRate(entity, rate);
    // Appended piece by piece: a text put in front of a temporary string
    // makes g++ 12 warn of an overlap that cannot happen (-Wrestrict).
    changes.append("e").append(std::to_string(entity)).append(" ").append(std::to_string(rate)).append("\n");
  };
  // Entities the file no longer names are read freely again.
  std::map<int32_t, int64_t> unnamed;
  // Gathered first, because change() erases buckets and would upset a walk over the same map.
  for (const auto& [entity, bucket] : m_buckets)
    if (wanted.count(entity) == 0) unnamed[entity] = kUnlimited;
  for (const auto& [entity, rate] : unnamed) change(entity, rate);
  for (const auto& [entity, rate] : wanted) change(entity, rate);
  return changes;
}

// Leaves the list empty, so each break is handed out once.
std::vector<int32_t> CLinkThrottle::TakeBreaks() { return std::exchange(m_breaksDue, {}); }

bool CLinkThrottle::Refuses(int32_t entity, Clock::time_point now) const {
  const auto it = m_refusedUntil.find(entity);
  return it != m_refusedUntil.end() && now < it->second;
}

}  // namespace COMM_IMPL
