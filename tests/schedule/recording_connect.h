// A connection interface that records every send (its receivers and its
// messages, each with its head) instead of sending, and a configuration
// that names the process's own entity: what the senders of bulk transfers
// and the processors over them are tested with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "framework/link/connect_inf.h"
#include "framework/task/config.h"
#include "message/basemsg.h"
#include "message/msg_terminal.h"

// The process's own entity, as its configuration names it, and a terminal
// that asks it for schedules.
constexpr int32_t kOwn = 1100;
constexpr int32_t kTerminal = 2001;

struct cRecordedSend {
  std::vector<int32_t> entities;
  std::vector<std::vector<uint8_t>> messages;
  size_t bytes = 0;
};

inline uint16_t IdOfMessage(const std::vector<uint8_t>& message) { return uint16_t(message[2] | message[3] << 8); }

class cRecordingConnect : public cConnectInf {
 public:
  explicit cRecordingConnect(int32_t maxLength = 4096) : cConnectInf(maxLength) {}
  int16_t SendRaw(cTaskInfo*, int32_t count, const int32_t* entities, int32_t length, const void* data,
                  int32_t) override {
    cRecordedSend send;
    send.entities.assign(entities, entities + count);
    send.bytes = size_t(length);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (int32_t at = 0; at + 4 <= length;) {
      const int32_t size = bytes[at] | bytes[at + 1] << 8;
      if (size < 4 || at + size > length) {
        ADD_FAILURE() << "a send that is no run of whole messages";
        break;
      }
      send.messages.emplace_back(bytes + at, bytes + at + size);
      at += size;
    }
    sends.push_back(std::move(send));
    const int32_t made = int32_t(sends.size());
    return failFrom >= 0 && made > failFrom && (failTo < 0 || made <= failTo) ? -1 : 0;
  }
  // Sends that do not wait answer from the script first: kNoRoom refuses,
  // anything else sends; after the script, noRoom refuses them all.
  int16_t TrySendRaw(cTaskInfo* task, int32_t count, const int32_t* entities, int32_t length, const void* data,
                     int32_t source) override {
    if (!tryScript.empty()) {
      const int16_t rs = tryScript.front();
      tryScript.pop_front();
      if (rs == kNoRoom) return kNoRoom;
    } else if (noRoom) {
      return kNoRoom;
    }
    return SendRaw(task, count, entities, length, data, source);
  }
  // The link breaks once that many sends were made (never for -1).
  int32_t GetLinkBreaks() const override {
    return breakAfter >= 0 && int32_t(sends.size()) >= breakAfter ? 1 : 0;
  }
  bool HasLeftQueue(uint64_t) const override { return queueDrains; }
  // Every message sent, in order.
  std::vector<std::vector<uint8_t>> Messages() const {
    std::vector<std::vector<uint8_t>> all;
    for (const cRecordedSend& s : sends) all.insert(all.end(), s.messages.begin(), s.messages.end());
    return all;
  }
  // The messages of that type id.
  std::vector<std::vector<uint8_t>> MessagesOf(uint16_t id) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& m : Messages())
      if (IdOfMessage(m) == id) out.push_back(m);
    return out;
  }

  std::vector<cRecordedSend> sends;
  int32_t failFrom = -1;  // the sends after this many fail,
  int32_t failTo = -1;    // up to this many sends (all for -1)
  std::deque<int16_t> tryScript;
  bool noRoom = false;
  int32_t breakAfter = -1;
  bool queueDrains = true;
};

// The own entity, and the size of the collection registry when given.
class cOwnEntityConfig : public cConfig {
 public:
  explicit cOwnEntityConfig(int32_t own, int32_t collectIds = -1)
      : cConfig("own.cfg", new cConfigData("basic_config", -1)), m_nOwn(own), m_nCollectIds(collectIds) {}
  int16_t Init(cTaskInfo*) override { return 0; }
  int32_t GetLocalEntity() override { return m_nOwn; }
  int32_t GetCollectMsgIdCount() override {
    return m_nCollectIds >= 0 ? m_nCollectIds : cConfig::GetCollectMsgIdCount();
  }

 private:
  int32_t m_nOwn;
  int32_t m_nCollectIds;
};

template <class Message>
bool DecodeMessage(const std::vector<uint8_t>& bytes, Message& msg) {
  Archive ar(Archive::load, uint32_t(bytes.size()), const_cast<uint8_t*>(bytes.data()));
  return !msg.serializeWithHead(ar).isFailed();
}

inline MsgHugeDataCtrl ControlOf(const std::vector<uint8_t>& bytes) {
  MsgHugeDataCtrl control;
  EXPECT_TRUE(DecodeMessage(bytes, control));
  return control;
}
