// The subscribing side of collection: a processor that asks other servers
// to pass it copies of the messages it wants.
//
// A processor derived from cTgRegister appends, in its own set_my_msg, the
// type ids it wants collected (its own ids, behind the two that cTgRegister
// itself takes: MsgEntityConnStatus and MsgCollectorEcho). At its start it
// lets those ids through its task's input filter and enters the train-graph
// servers of its group and the transfer server into the peer entity table,
// so that the link processor reports their state. Whenever one of those
// servers is reported connected, it sends that server one MsgCollector per
// own id (and per key that GetCollectKey gives), and marks them requested;
// an echo marks a request echoed; the timer sends every request not yet
// echoed again every 15 s, one send per run of requests to one server.
//
// Status messages count only when they come from the communication server
// or from the process itself (the link processor's own).
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "framework/task/msg_processor.h"
#include "framework/task/new_msg.h"
#include "message/msg_collection.h"

class cEntityGroupList;
class MsgEntityConnStatus;

// The requests sent, with their state and destination.
class cCollectRequestList {
 public:
  enum State : int16_t { kRequested = 1, kEchoed = 2 };

  struct Entry {
    MsgCollector request;
    int16_t state = kRequested;
    int32_t destination = 0;
  };

  explicit cCollectRequestList(int32_t capacity);

  // The entry of the request to the destination becomes (or is made)
  // requested: its index, or -1 when the list is full.
  int32_t SetRequested(const MsgCollector& request, int32_t destination);
  // The index of the entry, -1 when none.
  int32_t Find(const MsgCollector& request, int32_t destination) const;
  static bool SameRequest(const MsgCollector& a, const MsgCollector& b);

  int32_t GetCapacity() const { return m_nCapacity; }
  int32_t GetCount() const { return int32_t(m_entries.size()); }
  Entry& At(int32_t index) { return m_entries[size_t(index)]; }

 private:
  int32_t m_nCapacity;
  std::vector<Entry> m_entries;
};

class cTgRegister : public cMsgProcessor {
 public:
  // Resending interval while a request is not echoed.
  static constexpr int32_t kResendSeconds = 15;

  // The group list may be null (or unread): then only the transfer server
  // is asked.
  cTgRegister(cMsgTask* owner, const cEntityGroupList* groupList, cQueue* outputQueue);
  ~cTgRegister() override;

  // Appends MsgEntityConnStatus and MsgCollectorEcho; the ids appended
  // after them are the own collected ids.
  void set_my_msg() override;
  // The filters, the group and the peer table: 0, or -1 with the reason
  // logged.
  int16_t Start() override;
  int16_t Stop() override { return 0; }
  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override;
  int16_t OnTimer(int32_t now) override;
  // kResendSeconds while a request may be outstanding, else the base's.
  int32_t GetTimerInterval() override;
  // Fills one request for an own id. The cursor starts at 0; the call sets
  // it to -1 when the id needs no further request (it must get there). The
  // base asks for every message of the id: source 0, receiver 0, the all
  // key, and no further request. -1 fails.
  virtual int16_t GetCollectKey(MsgCollector& request, uint16_t msgId, int32_t& cursor);

  // Lets every id of the list through the owner task's input filter.
  int16_t Register();
  // 0 when the id is an own collected id, else -1.
  int16_t IsCollectId(uint16_t msgId) const;
  // -1 while requests may be outstanding, 0 once a pass found none.
  int16_t GetEchoedFlag() const { return m_nEchoed; }
  const cCollectRequestList* GetRequestList() const { return m_pRequests.get(); }

 private:
  int16_t OnConnStatus(const MsgEntityConnStatus& status, int32_t sourceEntity);
  int16_t OnEcho(const MsgCollector& echo, int32_t sourceEntity);
  // One pass of the timer over the request list.
  void ResendUnechoed();
  bool IsCollectedServer(int32_t entity) const;
  int32_t GroupCount() const;

  const cEntityGroupList* m_pGroupList;
  std::unique_ptr<cCollectRequestList> m_pRequests;
  int16_t m_nEchoed = -1;
  cMsgTask* m_pOwnerTask;
  int32_t m_nFirstOwnId = -1;
  int32_t m_nOwnIdCount = -1;
};

// True when a status message may be acted on: it comes from the
// communication server or from the process itself.
bool IsTrustedStatusSource(int32_t sourceEntity);

// Decodes one message of a frame (head.len bytes) for a collection
// processor: 0, or -1 with "<class> serialize err msgid %d msglen %d from
// e%d" logged through the task.
int16_t DecodeCollectionMsg(cTaskInfo* task, BaseMsg& msg, const char* className, const uint8_t* bytes,
                            const MsgHead& head, int32_t sourceEntity);

// A message of class Msg made on the heap (an edit carries arrays of
// records), decoded by DecodeCollectionMsg and handed to handler: -1 when it
// cannot be made or does not decode, 1 when the handler returned 1, else 0.
template <class Msg, class Handler>
int16_t DecodeCollectionMsgAndRun(cTaskInfo* task, const uint8_t* bytes, const MsgHead& head, int32_t sourceEntity,
                                  Handler&& handler) {
  std::unique_ptr<Msg> msg = NewMsg<Msg>(task);
  if (!msg || DecodeCollectionMsg(task, *msg, Msg::kClassName, bytes, head, sourceEntity) != 0) return -1;
  return handler(*msg) == 1 ? 1 : 0;
}

// The same for a message of one of the classes of a MsgClassList
// (message/schedule/schedule_msg_ids.h), the handler called with it as its
// class: true with that result in *result, or false, and nothing decoded,
// for an id of none of them.
template <class List, class Handler>
bool DecodeListedCollectionMsg(cTaskInfo* task, const uint8_t* bytes, const MsgHead& head, int32_t sourceEntity,
                               int16_t* result, Handler&& handler) {
  return List::ForId(head.id, [&]<class Msg>(std::type_identity<Msg>) {
    *result = DecodeCollectionMsgAndRun<Msg>(task, bytes, head, sourceEntity, handler);
  });
}
