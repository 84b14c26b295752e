// The edit messages of a schedule, in their fixed order: what a requester
// of a schedule is registered for, what the group processor subscribes to
// and serves, what the edit operators take, and what is keyed by its
// stamp's schedule. Each of those runs over the two lists here; a class
// added to a list is registered, subscribed, served and keyed with the
// others, and an operator or handler that has no overload for it does not
// compile.
#pragma once

#include <cstdint>
#include <type_traits>

#include "message/schedule/msg_block.h"
#include "message/schedule/msg_train_edit.h"

// Message classes in a fixed order: their type ids, and a call made with
// the class of a type id.
template <class... Msgs>
struct MsgClassList {
  static constexpr int kCount = sizeof...(Msgs);
  static constexpr uint16_t kIds[kCount] = {Msgs::kTypeId...};

  static constexpr bool Has(uint16_t id) { return ((id == Msgs::kTypeId) || ...); }
  // call(std::type_identity<Msg>{}) for the class Msg whose type id is id:
  // false, and no call, when none of them has it.
  template <class Call>
  static bool ForId(uint16_t id, Call&& call) {
    return ((id == Msgs::kTypeId && (call(std::type_identity<Msgs>{}), true)) || ...);
  }
};

// The classes of one list, then those of another.
template <class First, class Second>
struct JoinedMsgClassList;
template <class... First, class... Second>
struct JoinedMsgClassList<MsgClassList<First...>, MsgClassList<Second...>> {
  using type = MsgClassList<First..., Second...>;
};

struct ScheduleMsgIdList {
  using TrainEdits = MsgClassList<MsgTrainUpdateRecord, MsgTrainUpdate, MsgTrainAdd, MsgTrainDelete,
                                  MsgTrainUpdateInfo, MsgTrainUpdateEngine>;
  using BlockEdits = MsgClassList<MsgSchdBlockUpdate, MsgSchdBlockAdd, MsgSchdBlockDelete>;
  using Edits = JoinedMsgClassList<TrainEdits, BlockEdits>::type;

  static constexpr int kTrainRoom = 8;
  static constexpr int kTrainCount = TrainEdits::kCount;
  static constexpr int kBlockCount = BlockEdits::kCount;
  static_assert(kTrainCount <= kTrainRoom);

  ScheduleMsgIdList() {
    for (int i = 0; i < kTrainCount; ++i) train_ids[i] = TrainEdits::kIds[i];
    for (int i = 0; i < kBlockCount; ++i) block_ids[i] = BlockEdits::kIds[i];
  }

  uint16_t train_ids[kTrainRoom] = {};
  uint16_t block_ids[kBlockCount] = {};

  static constexpr bool IsTrainEdit(uint16_t id) { return TrainEdits::Has(id); }
  static constexpr bool IsBlockEdit(uint16_t id) { return BlockEdits::Has(id); }
};
