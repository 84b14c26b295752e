// How long a task sleeps when it has nothing to do.
//
// kPollSleepMs is the poll sleep a task starts with, the time its Sleep
// waits: the main task, the message tasks and the back tasks give it to
// cTaskInfo's constructor. A message task after a pass that read nothing,
// and a back task after a pump that found nothing to do, sleep
// kIdleSleepMs; a Sleep of it makes it their poll sleep.
#pragma once

#include <cstdint>

inline constexpr int32_t kPollSleepMs = 60;
inline constexpr int32_t kIdleSleepMs = 5;
