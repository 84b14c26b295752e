// The log server: the receiving side of the comm log. It takes encoded
// records from a server link of the main file ([SERVER] or [UDPSERVER]),
// or from a data channel it is given, writes those whose level reaches its
// threshold under its own root folder (as comm_log.h names the files), and
// passes every record that is not a command on to its TRANS clients.
//
// A TRANS client asks for records with a command record (kind 100) whose
// text is "TRNON [filter]", the filter a list of source addresses joined by
// "&" (none: every source); the server sends it the records of those
// sources as packets to the address and port the command came from, for
// 120 s after its last TRNON. "TRNOFF" ends it. Records go only to the
// hosts the owner listed with SetTransClientHosts: a TRNON from any other
// address is printed and otherwise ignored, and with no list nobody gets
// records.
//
// The server runs on the thread that calls a run loop. A derived server
// ends the loops (IsStopped) and may send records of its own back to its
// peer (GetNextRecord).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "comm/comm_interface.h"
#include "comm/comm_log.h"
#include "comm/txt_file.h"

namespace COMM_IMPL {

class CCommSystem;

struct TRANS_CLIENT_STRUCT {
  int16_t in_use = 0;
  char address[32] = {};
  uint16_t port = 0;
  char filter[64] = {};  // source addresses joined by "&"; empty: all
  IDataInterface* channel = nullptr;
  int32_t last_trnon = 0;  // seconds
};

class CLogServer {
 public:
  static constexpr int kMaxTransClients = 16;
  static constexpr int32_t kTransClientLifetime = 120;  // seconds after the last TRNON
  static constexpr int kMaxPacket = 512;
  static constexpr int kMaxLinkName = 15;
  // How long one pass of a run loop waits for a peer or a packet.
  static constexpr int kPollMs = 20;

  // RunServer's states.
  enum State : int { kOpening = 0, kAccepting = 1, kReceiving = 2 };

  CLogServer() = default;
  virtual ~CLogServer();
  CLogServer(const CLogServer&) = delete;
  CLogServer& operator=(const CLogServer&) = delete;

  void SetCommSystem(CCommSystem* system) { m_system = system; }
  // A root switches file writing on, null switches it off; a root longer
  // than 127 characters switches it off too.
  void SetRootPath(const char* root);
  // Records below the level are not written.
  void SetLevel(int level) { m_level = level; }
  // The server link of the main file that RunServer opens (at most 15
  // characters; a longer name is refused).
  void SetServiceName(const char* link);
  // The addresses that may become TRANS clients.
  void SetTransClientHosts(std::vector<std::string> hosts) { m_transHosts = std::move(hosts); }
  bool IsRunning() const { return m_running; }
  int GetState() const { return m_state; }

  // Opens the link, takes one peer at a time and passes what it sends on
  // to OnData, until IsStopped: the last result, or -1 when the link is
  // missing or no server.
  int RunServer();
  // Receives from channel and sends back what EncodeNextRecord gives, until
  // IsStopped, a receive fails, or a send fails or EncodeNextRecord gives
  // less than 0: the last result, -1 without a channel.
  int RunOnInterface(IDataInterface* channel);
  // The same over the comm system's first connected remote log client; its
  // clients are advanced while none is connected, and a client whose
  // receive fails connects again later.
  int RunOnLogClients();

  void AddTransClient(const char* address, int port, const char* filter);
  void RemoveTransClient(const char* address, int port);
  void ExpireTransClients();
  // Sends the record (length bytes at data) to every TRANS client whose
  // filter lets source through.
  void ForwardToTransClients(const uint8_t* data, int length, const PACKET_HEAD_STRUCT& head, const char* source);
  // Every entry free, each with a datagram channel of its own.
  void ResetTransClients();
  void ReleaseTransClients();
  const TRANS_CLIENT_STRUCT& GetTransClient(int index) const { return m_trans[index]; }

  // Writes the record when file writing is on and its level reaches the
  // threshold: 0 written, -1 not.
  virtual int WriteRecord(const LOG_RECORD_STRUCT& record);
  // Prints the command and acts on TRNON and TRNOFF.
  virtual int OnCommand(const char* text, const char* address, int port);
  // One received packet: its head, and length bytes at data (at most
  // head.data_len of them are the record). 0 when the record cannot be
  // decoded (dropped), else 1.
  virtual int OnData(const uint8_t* data, int length, const PACKET_HEAD_STRUCT& head, const char* address,
                     int port);
  virtual bool IsStopped() { return false; }
  // The next record to send back, encoded into out: its length, 0 for none
  // now, below 0 to end the loop.
  virtual int EncodeNextRecord(uint8_t* out, int size);
  // The next record to send back: above 0 with one, 0 none, below 0 end.
  virtual int GetNextRecord(LOG_RECORD_STRUCT* record) { return 0; }

 private:
  // One packet from channel into OnData: 0, or the receive's result.
  int ReceiveAndPass(IDataInterface* channel);
  // EncodeNextRecord and its send: 0 when nothing failed, below 0 to end.
  int SendNextRecord(IDataInterface* channel);
  bool IsTransHost(const char* address) const;

  CCommSystem* m_system = nullptr;
  char m_root[kMaxConfigPath] = {};
  std::atomic<bool> m_running{false};
  std::atomic<int> m_state{kOpening};
  int m_level = 0;
  bool m_writeFiles = false;
  char m_link[kMaxLinkName + 1] = {};
  TRANS_CLIENT_STRUCT m_trans[kMaxTransClients];
  std::vector<std::string> m_transHosts;
};

}  // namespace COMM_IMPL
