/*
 * Holds the process-wide comm task factory in an atomic, so installing and calling it may happen
 * on different threads.
 */
#include "framework/comm_task_port.h"

#include <atomic>

namespace {

std::atomic<CommTaskFactory> g_factory{nullptr};

}  // namespace

cCommTaskPort* CreateCommTaskPort() {
  if (CommTaskFactory factory = g_factory.load()) return factory();
  return nullptr;
}

void SetCommTaskFactory(CommTaskFactory factory) { g_factory.store(factory); }
