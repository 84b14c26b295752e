// A bounded wait for a condition that nothing rings: for a test that waits
// on another thread or process.
#pragma once

#include <chrono>
#include <thread>

// True once the condition holds, looked at every stepMs for at most
// timeoutMs.
template <class Condition>
bool HoldsWithin(Condition condition, int timeoutMs = 20000, int stepMs = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
  return true;
}
