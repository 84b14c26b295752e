// The message processor in front of the shared schedule group: it serves
// schedule loads from memory as bulk transfers, registers every requester
// for the later edits of the schedules it asked for, and subscribes to the
// schedule messages at the train-graph servers.
//
// The schedule types it serves, each with the data-style bits that ask for
// its trains and for its blocks, are added right after construction. A
// request entry is served by the first type whose train (or block) mask
// shares a bit with the entry's data_style.
//
// The processor takes no lock of its own: the caller holds the group lock
// around ProcessMsg and the load handlers. The collection registry lives
// between Start and Stop and is used from the task's thread only.
//
// Handlers are added in two places: the message id to set_my_msg (all ids
// behind the two of cTgRegister are collected from the train-graph
// servers), and a case to ProcessMsg that decodes into the message class
// and calls proc_msg. Ids without a case go to cTgRegister::ProcessMsg.
#pragma once

#include <cstdint>
#include <memory>

#include "framework/collection/collect_proc.h"
#include "framework/collection/tg_register.h"
#include "message/schedule/schedule_msg_ids.h"

class cBlockInfo;
class cScheduleGroup;
class cTgDBItem;
class cTrainInfo;
class MsgSchdStamp;
class MsgDataStyleReq2;
class MsgDataStyleReq3;
class MsgSchdLoad;
class MsgSchdBlockAdd;
class MsgSchdBlockDelete;
class MsgSchdBlockUpdate;
class MsgTrainAdd;
class MsgTrainDelete;
class MsgTrainUpdate;
class MsgTrainUpdateEngine;
class MsgTrainUpdateInfo;
class MsgTrainUpdateRecord;

class cSchdGroupProc : public cTgRegister {
 public:
  static constexpr int kMaxSchdTypes = 4;
  static constexpr int32_t kTimerInterval = 180;

  // trainGraphServers: the EQUIP_TG group the subscriptions go to (the
  // process's g_pEquipTgList). The output queue is the one the derived
  // processor forwards into; the group and item table are shared, not
  // owned.
  cSchdGroupProc(cMsgTask* owner, const cEntityGroupList* trainGraphServers, cQueue* outputQueue,
                 cScheduleGroup* group, cTgDBItem* items, int32_t ownEntity);
  ~cSchdGroupProc() override;

  // cTgRegister's ids, then the loads and the nine edits of
  // ScheduleMsgIdList, all collected.
  void set_my_msg() override;
  // cTgRegister's start, then the collection registry: 0 or -1.
  int16_t Start() override;
  int16_t Stop() override;
  int32_t GetTimerInterval() override { return kTimerInterval; }
  // Edit ids: one request per served type, keyed by the schedule key of
  // (every console, that type); -1 with no served type. Other ids: the
  // all key.
  int16_t GetCollectKey(MsgCollector& request, uint16_t msgId, int32_t& cursor) override;
  // Decodes and routes: 0 handled, -1 a message that does not decode;
  // other ids go to cTgRegister::ProcessMsg.
  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override;

  // -1 when the table already holds kMaxSchdTypes.
  int16_t AddSchdType(uint8_t schdType, uint32_t trainMask, uint32_t blockMask);
  // 0 when the type is served, else -1.
  int16_t CheckSchdType(uint8_t schdType) const;
  int32_t GetSchdTypeCount() const { return m_nSchdTypeCount; }

  // Answers every open entry of the request from the group with the
  // trains and blocks its bits and window select, then registers the
  // requester: RegisterRequest's result.
  int16_t proc_msg(int32_t sourceEntity, const MsgDataStyleReq2& request);
  // Answers every open entry with the station records of its console's
  // trains at its station (no blocks), then registers the requester.
  int16_t proc_msg(int32_t sourceEntity, const MsgDataStyleReq3& request);
  // A one-entry MsgDataStyleReq2 for the console with the masks of the
  // message's schedule type (none when the type is not served); its
  // stations do not narrow it.
  int16_t proc_msg(int32_t sourceEntity, const MsgSchdLoad& msg);
  // The requester's registrations for the request's entries: 0, or -1
  // when the registry refused one of them (each refusal logged by it). A
  // station-filtered request registers its edits under its consoles.
  int16_t RegisterRequest(int32_t sourceEntity, const MsgDataStyleReq2& request);
  int16_t RegisterRequest(int32_t sourceEntity, const MsgDataStyleReq3& request);

  // The edits, each applied by an operator on the stack to the store of
  // the stamp's schedule: the operator's result (0 applied or echoed), 0
  // for a schedule type not served here (ignored, not logged), -1 when
  // the schedule has no store (an add or update first takes a slot for
  // it), logged and echoed to the sender: 1002 for a delete, header,
  // engine or record update, 1 for the others.
  int16_t proc_msg(int32_t sourceEntity, MsgTrainAdd& msg);
  int16_t proc_msg(int32_t sourceEntity, MsgTrainUpdate& msg);
  int16_t proc_msg(int32_t sourceEntity, MsgTrainDelete& msg);
  int16_t proc_msg(int32_t sourceEntity, MsgTrainUpdateInfo& msg);
  int16_t proc_msg(int32_t sourceEntity, MsgTrainUpdateEngine& msg);
  int16_t proc_msg(int32_t sourceEntity, MsgTrainUpdateRecord& msg);
  int16_t proc_msg(int32_t sourceEntity, MsgSchdBlockAdd& msg);
  int16_t proc_msg(int32_t sourceEntity, MsgSchdBlockUpdate& msg);
  int16_t proc_msg(int32_t sourceEntity, MsgSchdBlockDelete& msg);

  cScheduleGroup* GetGroup() const { return m_pGroup; }
  cTgDBItem* GetItems() const { return m_pItems; }
  cCollectProc* GetCollector() const { return m_pCollector.get(); }

 protected:
  struct SchdType {
    uint8_t schd_type = 255;
    uint32_t train_mask = 0;
    uint32_t block_mask = 0;
  };
  // The first served type whose mask shares a bit with the bits; null when
  // none.
  const SchdType* FindTrainType(uint32_t dataStyle) const;
  const SchdType* FindBlockType(uint32_t dataStyle) const;
  // The line of a registration the registry refused, for the schedule of
  // the request's first entry.
  void LogRegisterErr(uint8_t conid, uint32_t dataStyle);

 private:
  // An edit of a served schedule type, run by a group operator built on
  // the stack for the store findStore gives: -1 when it gives none, the
  // sender echoed with noStoreResult.
  // Whether the task's kept sends could take the edit's copies now (see
  // cHeldSends::CanKeep): false, logged, when an edit must be refused
  // before it is applied. A task not on its own thread keeps nothing.
  bool HasRoomForCopies(const BaseMsg& msg);
  // The bytes of an edit's head and a send's entity list beside its body.
  static constexpr int64_t kEditHeadRoom = 64;
  template <class GroupOperator, class Message, class Operator, class FindStore>
  int16_t ServeEdit(int32_t sourceEntity, Message& msg, int16_t (Operator::*operation)(int32_t, Message&),
                    FindStore findStore, int32_t noStoreResult);
  // Decodes one of the nine edits and calls its handler: 1 when that
  // returned 1, else 0; -1 for an edit that does not decode.
  int16_t ProcessEditMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity);
  // The store of an edit's schedule that must be held already: null, with
  // "<operation> err search ..." logged, when there is none.
  cTrainInfo* HeldTrainStore(int32_t sourceEntity, const MsgSchdStamp& stamp, const char* operation);
  cBlockInfo* HeldBlockStore(int32_t sourceEntity, const MsgSchdStamp& stamp, const char* operation);
  // The train store of an add or update, in a slot taken for it when
  // needed: null, logged, when no slot is free.
  cTrainInfo* PreparedTrainStore(int32_t sourceEntity, const MsgSchdStamp& stamp, bool add);
  cBlockInfo* PreparedBlockStore(int32_t sourceEntity, const MsgSchdStamp& stamp);

  cScheduleGroup* m_pGroup;
  cTgDBItem* m_pItems;
  std::unique_ptr<cCollectProc> m_pCollector;
  SchdType m_schdTypes[kMaxSchdTypes];
  int32_t m_nSchdTypeCount = 0;
};
