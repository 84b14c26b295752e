// The serving side of collection: per message kind, the peers that asked
// for copies, and the forwarding of each matching message to them.
//
// A subscription is an entry of the registry: a message type id, a source
// entity (0 any) and a data-style key, with the receivers that asked for
// it. Peers subscribe with MsgCollector (answered with MsgCollectorEcho);
// terminals and servers subscribe whole families at once with data-style
// requests, which the host processor hands to RegisterDataStyle. A
// requester's subscriptions go when its connection is reported closed or
// its messages lost (it then holds an inconsistent copy and must ask
// again); such a status counts only when it comes from the communication
// server or from the process itself.
//
// Forwarding keys the message once and sends it, as received, to the
// receivers of every matching entry, in batches of 128 receivers per send:
// once to each receiver, however many of its entries match (a terminal
// registered for a console and for every console gets one copy). The flag
// of an entry's first receiver decides the source of the copies: not 0,
// the sender of the message; 0, this process; a receiver of several
// entries gets the source of the first. The sends go in the hosting task's
// order and never wait for the link while it holds a cSendHold
// (cOrderedSends::Send).
//
// The processor and its registry live on the thread of the task that hosts
// them; the connection interface serialises the sends.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/task/msg_processor.h"
#include "message/msg_collection.h"
#include "message/msg_package.h"

class MsgDataStyleReq2;
class MsgDataStyleReq3;

// Rewrites a message before it is forwarded; nothing in this system sets
// one.
class cCollectConverter {
 public:
  virtual ~cCollectConverter() = default;
  // The bytes to send for the message (head and bytes as received): true,
  // or false when it cannot be converted.
  virtual bool Convert(const MsgHead& head, const uint8_t* msg, std::vector<uint8_t>& out) = 0;
};

class cCollectRegistry {
 public:
  // The receivers of one send: as many as a descriptor's entity list holds.
  static constexpr int32_t kReceiversPerSend = MSG_PARA_STRUCT::kMaxEntities;
  // The flag of a receiver whose copies carry the sender as source.
  static constexpr uint8_t kKeepSource = 255;

  // capacity entries of receiversPerEntry receivers each, sized once; a
  // negative count is taken as 0.
  cCollectRegistry(int32_t ownEntity, int32_t capacity, int32_t receiversPerEntry);

  // 0 when the receiver is in the entry of the request (made when its first
  // receiver goes in); -1 when the request names another collector or the
  // table or the entry is full (nothing changes).
  int16_t AddReceiver(cTaskInfo* task, uint8_t flag, int32_t requester, const MsgCollector& request);
  // -1 when the request names another collector, else 0.
  int16_t RemoveReceiver(cTaskInfo* task, int32_t requester, const MsgCollector& request);
  // Takes the entity out of every entry. 0.
  int16_t RemoveRequester(cTaskInfo* task, int32_t entity);
  // Sends the message to the receivers of the matching entries, each once.
  // -1 when the message cannot be keyed or converted, else 0.
  int16_t Forward(cTaskInfo* task, int32_t sourceEntity, const MsgHead& head, const uint8_t* msg);
  // The same with the message's key made already.
  int16_t ForwardKeyed(cTaskInfo* task, int32_t sourceEntity, const MsgHead& head, const uint8_t* msg,
                       const uint8_t* key);

  void SetConverter(cCollectConverter* converter) { m_pConverter = converter; }
  int32_t GetCount() const { return m_nCount; }
  int32_t GetCapacity() const { return m_nCapacity; }

  // What the entry at the index holds, for the watcher and tests.
  struct EntryView {
    uint16_t msgId;
    int32_t source;
    const uint8_t* key;
    int32_t receiverCount;
    const int32_t* receivers;
    const uint8_t* flags;
  };
  EntryView GetEntry(int32_t index) const;

 private:
  struct Entry {
    uint16_t msgId = 0;
    int32_t source = 0;
    uint8_t key[MsgCollector::kKeySize] = {};
    int32_t receiverCount = 0;
    std::vector<int32_t> receivers;  // receiversPerEntry places
    std::vector<uint8_t> flags;
  };

  // A receiver of several matching entries, and whether its copy carries
  // the sender as source.
  struct cMerged {
    int32_t receiver;
    bool keepSource;
  };

  bool NamesOtherCollector(const MsgCollector& request) const;
  // Adds the entry's receivers that are not merged yet.
  void Merge(const Entry& e);
  // One copy to each receiver, in batches; a refused batch ends them,
  // logged with the count of receivers.
  void SendTo(cTaskInfo* task, int32_t count, const int32_t* receivers, int32_t length, const uint8_t* bytes,
              int32_t source, uint16_t msgId, int32_t sourceEntity);
  int32_t Find(const MsgCollector& request) const;
  // Takes the receiver out of the entry; true when it was there. An entry
  // left without receivers goes, the later ones moving down.
  bool RemoveFrom(int32_t index, int32_t entity);
  void RemoveEntry(int32_t index);

  int32_t m_nOwnEntity;
  int32_t m_nCapacity;
  int32_t m_nReceivers;
  int32_t m_nCount = 0;
  std::vector<Entry> m_entries;
  cCollectConverter* m_pConverter = nullptr;
  // Scratch of Forward, kept for the next message.
  std::vector<cMerged> m_merged;
  std::vector<int32_t> m_targets;
  std::vector<uint8_t> m_converted;
};

class cCollectProc : public cMsgProcessor {
 public:
  cCollectProc(cMsgTask* owner, int32_t ownEntity);
  ~cCollectProc() override;

  // Creates the registry: -1 when it cannot be.
  int16_t Start() override;
  // Deletes the registry.
  int16_t Stop() override;
  // Requests, statuses and echoes are handled; any other message is
  // forwarded to its subscribers. 0, or -1 for a request or status that
  // does not decode.
  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override;
  // A message of the process's own, at hand both as the object and as its
  // bytes: as ProcessMsg, but an edit is keyed from the object rather than
  // decoded again from the bytes.
  int16_t ProcessOwnMsg(const BaseMsg& object, const uint8_t* msg, const MsgHead& head, int32_t sourceEntity);

  int16_t AddCollector(cTaskInfo* task, uint8_t flag, int32_t requester, const MsgCollector& request);
  int16_t RemoveCollector(cTaskInfo* task, int32_t requester, const MsgCollector& request);
  // Adds or removes the families of every entry of the request: 0, or -1
  // when an add was refused (each refusal logged). The schedule families
  // (train and block edits) are keyed by the console in the low byte of
  // the entry's id, or, for a station-filtered request, by the entry's
  // console in conids; the station families always read id.
  int16_t RegisterDataStyle(int32_t requester, const MsgDataStyleReq2& request);
  int16_t RegisterDataStyle(int32_t requester, const MsgDataStyleReq3& request);
  // The station messages of each station (of station 0 when the count is
  // 0), removed when close is not 0.
  int16_t RegisterStationList(int32_t requester, uint16_t count, const uint16_t* stations, int32_t close);

  // The families; each returns -1 when one of its adds was refused.
  int16_t RegisterStationMsgs(int32_t requester, uint16_t station, bool remove);
  int16_t RegisterReportTime(int32_t requester, uint16_t value, bool remove);
  int16_t RegisterTrainMsgs(int32_t requester, uint8_t conid, uint8_t schd_type, bool remove);
  int16_t RegisterBlockMsgs(int32_t requester, uint8_t conid, uint8_t schd_type, bool remove);
  int16_t RegisterScheduleSet(int32_t requester, uint8_t conid, bool remove);
  int16_t RegisterStringMsgs(int32_t requester, uint16_t value, uint8_t type, bool remove);
  int16_t RegisterStringMsgs2(int32_t requester, uint8_t conid, uint8_t schd_type, uint8_t type, bool remove);

  cCollectRegistry* GetRegistry() const { return m_pRegistry.get(); }

 private:
  // Forwards the message, keyed by key or (null) from its bytes; a failure
  // is logged with the message's first bytes.
  void ForwardLogged(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity, const uint8_t* key);
  // One family: the ids under one key, all added with the flag or all
  // removed.
  int16_t RegisterFamily(int32_t requester, const uint8_t* key, const uint16_t* ids, int count, uint8_t flag,
                         bool remove);
  // conids: the consoles of the schedule families per entry, or null for
  // the low byte of id.
  int16_t RegisterEntries(int32_t requester, const MsgDataStyleReq2& request, const uint8_t* conids);

  int32_t m_nOwnEntity;
  std::unique_ptr<cCollectRegistry> m_pRegistry;
};
