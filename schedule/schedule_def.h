// What every train and block definition carries besides its records: the
// window of shift ids its time span covers, and a spare word.
#pragma once

#include <cstdint>

// Four days: what a purge keeps ahead of its time.
inline constexpr int32_t kPurgeWindowSeconds = 345600;

struct cPrivateScheduleDef {
  cPrivateScheduleDef() { cPrivateScheduleDef::Init(); }
  // A copy keeps the window and the spare word.
  cPrivateScheduleDef(const cPrivateScheduleDef& other) = default;
  cPrivateScheduleDef& operator=(const cPrivateScheduleDef& other) = default;
  virtual ~cPrivateScheduleDef() = default;
  virtual void Init() {
    window_min = -1;
    window_max = -1;
    spare = -1;
  }

  int32_t window_min = -1;  // shift id of the earliest time
  int32_t window_max = -1;  // shift id of the latest time
  int32_t spare = -1;

  // True when the other definition covers other shifts.
  bool IsWindowChanged(const cPrivateScheduleDef& other) const {
    return window_min != other.window_min || window_max != other.window_max;
  }
};

struct cPrivateTrainDef : cPrivateScheduleDef {};
struct cPrivateBlockDef : cPrivateScheduleDef {
  cPrivateBlockDef() = default;
  cPrivateBlockDef(const cPrivateBlockDef& other) = default;
  cPrivateBlockDef& operator=(const cPrivateBlockDef& other) = default;
};

// 0 when [minTime, maxTime] touches [begin, end] (bounds inclusive), else -1.
inline int16_t spanInWindow(int32_t minTime, int32_t maxTime, int32_t begin, int32_t end) {
  bool touches = (minTime >= begin && minTime <= end) || (maxTime >= begin && maxTime <= end) ||
                 (minTime <= begin && maxTime >= end);
  return touches ? 0 : -1;
}
