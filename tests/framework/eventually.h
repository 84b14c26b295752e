// Waits (really) until a condition another thread brings about holds.
#pragma once

#include <chrono>
#include <thread>

// True once the condition holds; false when it still does not after five
// seconds (long enough for a loaded machine under ThreadSanitizer).
template <typename Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 5000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return condition();
}
