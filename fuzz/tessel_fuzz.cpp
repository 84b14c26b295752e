// Arbitrary bytes into the comm task's text commands and into the record
// reading of its deliver step.
//
// The first byte picks the path: even, the rest is a text datagram as the
// text service hands it on (at most 509 bytes and a terminator); odd, the
// rest is a receive-queue record. A few entities sit in the table so that
// STATUS has lines to list. A record that reads must deliver one event
// whose data lies inside the record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "comm/tessel_task_impl.h"

namespace {

using namespace COMM_IMPL;

const uint8_t* g_begin = nullptr;
const uint8_t* g_end = nullptr;
int g_events = 0;

int CheckEvent(uint32_t, int event, const MSG_PARA_STRUCT* desc, const void* data) {
  ++g_events;
  if (desc->entity_count > MSG_PARA_STRUCT::kMaxEntities) std::abort();
  if (event == EVT_MSG_ARRIVED) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes < g_begin || bytes + desc->data_len > g_end) std::abort();
  } else if (desc->data_len != 0 || data != nullptr) {
    std::abort();
  }
  return 0;
}

CTesselTask& Task() {
  static CTesselTask* task = [] {
    auto* t = new CTesselTask(nullptr);
    for (int i = 0; i < 40; ++i) t->AddEntity(3000 + i, kEntitySequence | kEntityDetect);
    t->SetEventCallback(CheckEvent);
    return t;
  }();
  return *task;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const uint8_t* rest = bytes + 1;
  const size_t length = size - 1;
  if ((bytes[0] & 1) == 0) {
    char text[CTesselTask::kTextBufferSize];
    const size_t n = length < sizeof text - 1 ? length : sizeof text - 1;
    std::memcpy(text, rest, n);
    text[n] = '\0';
    Task().HandleTextCommand("127.0.0.1", 4000, text);
    return 0;
  }
  g_begin = rest;
  g_end = rest + length;
  g_events = 0;
  const int result = Task().DeliverRecord(0, rest, int(length));
  if ((result == 1) != (g_events == 1) || (result != 1 && result != PUMP_STATUS_FATALERROR)) std::abort();
  return 0;
}
