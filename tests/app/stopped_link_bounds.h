// The bounds of the tests of pontar behind a slow or stopped link (the
// stall and link-stop tests): how long each waits, on a loaded machine,
// for a load, for a case to go on while the link is stopped and for what
// pontar kept to arrive once the link is read again. None is a timing.
#pragma once

#include <cstdint>

#include "message/schedule/msg_train_edit.h"

constexpr int kStallLoadMs = 120000;
constexpr int kWhileStoppedMs = 30000;
constexpr int kOnceReadMs = 30000;
constexpr uint16_t kTrainDataId = MsgTrainData::kTypeId;
