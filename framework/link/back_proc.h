// The link processor: the part of a link's back task that speaks to the
// communication server and takes everything the comm task delivers.
//
// When the link comes up it logs the process in (MsgLogin to the
// communication server, a reset of the links when no reply comes within
// 4 s); once logged in, link 0 asks the communication server for the state
// of the peer entities that are due. Received data are wrapped into a
// package frame and written into the process's input queue (LOGIC_Q); link
// and peer events update the peer entity table and the link's counters and
// reach the application as MsgEntityConnStatus in the same queue. With
// CommRecord ON every packet sent and received is also written raw to the
// link's network record, <LogPath><back task name in lower case>_net.log.
//
// Everything read from the wire is untrusted: a login reply or a status
// message counts only when it comes from the communication server; data
// shorter than the head they begin with are logged and dropped; nothing is
// ever answered to the sender of bad data.
//
// The comm task calls OnCommEvent and OnCommAgentRequest on the thread that
// pumps the link; they find the link's objects through a process-wide
// per-link table, which only the processors' constructors and destructors
// write.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/link/link_status.h"
#include "framework/task/lock.h"
#include "message/msg_login.h"
#include "message/msg_package.h"

class BaseMsg;
class MsgLogin;
class cBackTask;
class cLocalFile;
class cQueue;
class cQueueHandle;
class cWatchItem;

class cBackProc {
 public:
  // A login not answered within this many seconds resets the links.
  static constexpr int32_t kLoginReplySeconds = 4;
  static constexpr int16_t kEntitiesPerOrder = MsgEntityConnStatusOrder::kMaxEntities;

  // Fills the link's row of the per-link table (one processor per link).
  cBackProc(cBackTask* backTask, cWatchItem* watchItem);
  // The login of this process: itself as the one entity, and the link
  // flag of its link when it keeps two links. Returns the own entity.
  virtual int32_t FillLogin(MsgLogin& login);
  // Closes the network record and clears the link's row.
  virtual ~cBackProc();
  // The login state machine, after every idle pump. -1, so that the back
  // task sleeps.
  virtual int16_t CheckLogin();
  cBackProc(const cBackProc&) = delete;
  cBackProc& operator=(const cBackProc&) = delete;

  // 0 the broken counter, 1 the skip counter, else null.
  cEventCounter* GetEventCounter(int32_t index);
  cLinkStatus* GetLinkStatus() { return &m_linkStatus; }
  cBackTask* GetBackTask() const { return m_pBackTask; }
  int32_t GetLink() const { return m_nLink; }
  // The time the pending login was sent, -1 when none is pending.
  int32_t GetLoginTime() const { return m_nLoginTime.load(); }

  int16_t SendLogin(int32_t commSvrEntity);
  // Asks for the state of every peer entity that is due, in messages of up
  // to 2048 entities sent as one block. 0.
  int16_t RequestEntityStatus(int32_t commSvrEntity);
  int16_t IsLoggedIn() const { return m_linkStatus.GetStatus() == cLinkStatus::kLoggedIn ? 0 : -1; }
  int16_t IsLinkUp() const;

  // The comm task's callbacks.
  static int OnCommEvent(uint32_t context, int event, const MSG_PARA_STRUCT* desc, const void* data);
  static int OnCommAgentRequest(uint32_t context, int reserved, const char* address, int port, const char* text);

  // One frame into the input queue of the descriptor's link: an envelope of
  // the descriptor whose own words are the context and the event, then the
  // data (the descriptor's data length) or the encoded message.
  static int16_t WriteCommData(uint32_t context, int32_t event, const MSG_PARA_STRUCT& desc, const void* data);
  static int16_t WriteCommMsg(uint32_t context, int32_t event, const MSG_PARA_STRUCT& desc, BaseMsg& msg);
  // One packet into the network record of the descriptor's link, when
  // CommRecord is ON; opening the file and each record are done under the
  // link's record lock, so records of several threads never interleave.
  static void RecordNetLog(const MSG_PARA_STRUCT& desc, const void* data, bool sent);
  static const char* GetCommErrorName(int code);

 protected:
  // Publishes the link's input queue port in the per-link table.
  void SetInputPort(cQueueHandle* port);

 private:
  // The link's share of OnCommEvent.
  int16_t OnReceived(uint32_t context, int event, const MSG_PARA_STRUCT& desc, const uint8_t* data);
  int16_t OnLoginReply(const MSG_PARA_STRUCT& desc, const uint8_t* data);
  // 0 when the status is to be passed on, -1 when it is dropped.
  int16_t OnStatusMessage(const MSG_PARA_STRUCT& desc, const uint8_t* data, uint16_t msgLength);
  int16_t OnLinkStatus(uint32_t context, int event, const MSG_PARA_STRUCT& desc);
  int16_t OnEntityStatus(uint32_t context, int event, const MSG_PARA_STRUCT& desc);
  int16_t OnMessagesLost(uint32_t context, int event, const MSG_PARA_STRUCT& desc);
  // A failed connect of the link, the address in data: see
  // ConnectFailures.
  int16_t OnConnectFailed(const MSG_PARA_STRUCT& desc, const void* data);
  // A status built from an event, into the input queue as the own entity's.
  int16_t WriteStatus(uint32_t context, int event, const MSG_PARA_STRUCT& desc, int32_t entity, int32_t status);
  // True (and the line logged) when the source is not the communication
  // server.
  bool NotFromCommSvr(const MSG_PARA_STRUCT& desc, uint16_t msgId);
  void WriteNetRecord(const MSG_PARA_STRUCT& desc, const void* data, bool sent);

  // The link's failed connects since it was last up. The first is told
  // with host, port and the system's reason ("link 0 cannot connect to
  // 127.0.0.1 port 7300: Connection refused"), so is one of another host,
  // port or reason, and while the same failure lasts one line a minute
  // counts the tries since the last ("link 0 still cannot connect ...,
  // 6 tries in 60 s"), on the process clock. Touched by the link's pump
  // thread alone.
  struct ConnectFailures {
    static constexpr int64_t kQuietSeconds = 60;
    bool failing = false;
    std::string address;
    uint16_t port = 0;
    int32_t result = 0;
    int64_t toldAt = 0;
    int32_t triesSinceTold = 0;
  };
  ConnectFailures m_connectFailures;

  std::atomic<int32_t> m_nLoginTime{-1};
  cBackTask* m_pBackTask;
  int32_t m_nLink;
  cEventCounter m_broken;
  cEventCounter m_skip;
  cLinkStatus m_linkStatus;
  cLock m_netLock;
  std::unique_ptr<cLocalFile> m_pNetFile;  // under m_netLock
  bool m_bNetFileTried = false;            // under m_netLock
};

// The link processor of a server process: its input queue is the
// process's LOGIC_Q, reached through a port of the back task.
class cTransBackProc : public cBackProc {
 public:
  cTransBackProc(cBackTask* backTask, cWatchItem* watchItem, cQueue* inputQueue);
  ~cTransBackProc() override;

 private:
  std::unique_ptr<cQueueHandle> m_pInput;
};
