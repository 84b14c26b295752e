// Making a message for one request.
//
// Messages come from the C heap through their noexcept operator new, which
// gives null when memory runs out, and then nothing is constructed. NewMsg
// makes one with the given constructor arguments; when it cannot, it logs
// "create <class> err no memory" through the task (on the standard error
// stream without one) and gives null, and the caller fails that one
// request: nothing is written to a message that is not there.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "framework/task/task.h"
#include "message/basemsg.h"

// The line of a message of that type that could not be made.
inline void LogNoMemoryForMsg(cTaskInfo* task, uint16_t typeId) {
  const char* name = BaseMsgFactory::getClassName(typeId);
  if (name)
    LogThrough(task, LOG_LEVEL_ERROR, "create %s err no memory", name);
  else
    LogThrough(task, LOG_LEVEL_ERROR, "create msgid %d err no memory", typeId);
}

template <class Msg, class... Args>
std::unique_ptr<Msg> NewMsg(cTaskInfo* task, Args&&... args) {
  std::unique_ptr<Msg> msg(new Msg(std::forward<Args>(args)...));
  if (!msg) LogNoMemoryForMsg(task, Msg::kTypeId);
  return msg;
}
