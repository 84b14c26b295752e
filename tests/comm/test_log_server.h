// A log server for tests: it keeps what it receives, sends back the
// records a test queues, stops when told, and can run RunServer on a
// thread of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/comm_log.h"
#include "comm/log_server.h"

namespace COMM_IMPL {

class CTestLogServer : public CLogServer {
 public:
  struct Received {
    PACKET_HEAD_STRUCT head;
    LOG_RECORD_STRUCT record;
    std::string address;
  };

  bool IsStopped() override { return stop; }
  int OnData(const uint8_t* data, int length, const PACKET_HEAD_STRUCT& head, const char* address,
             int port) override {
    Received got{head, {}, address != nullptr ? address : ""};
    if (DecodeLogRecord(data, std::min(length, int(head.data_len)), &got.record) >= 0) {
      std::lock_guard<std::mutex> hold(m_mutex);
      m_received.push_back(got);
    }
    return CLogServer::OnData(data, length, head, address, port);
  }
  // The queued records, then -1 (the loop ends) when endWhenDone, else 0.
  int GetNextRecord(LOG_RECORD_STRUCT* record) override {
    std::lock_guard<std::mutex> hold(m_mutex);
    if (outgoing.empty()) return endWhenDone ? -1 : 0;
    *record = outgoing.front();
    outgoing.pop_front();
    return 1;
  }

  std::vector<Received> GetReceived() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_received;
  }
  // Waits up to 10 s until count records have come.
  bool WaitReceived(size_t count) {
    for (int i = 0; i < 2000; ++i) {
      if (GetReceived().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  std::atomic<bool> stop{false};
  std::deque<LOG_RECORD_STRUCT> outgoing;
  bool endWhenDone = true;

 private:
  std::mutex m_mutex;
  std::vector<Received> m_received;
};

// RunServer of a CTestLogServer on a thread, stopped and joined at the end.
struct RunningLogServer {
  RunningLogServer(CCommSystem& system, const char* link, const char* root = nullptr) {
    server.SetCommSystem(&system);
    server.SetServiceName(link);
    server.SetRootPath(root);
    thread = std::thread([this] { result = server.RunServer(); });
  }
  ~RunningLogServer() { Stop(); }
  // Waits up to 10 s until the server takes peers.
  bool WaitAccepting() {
    for (int i = 0; i < 2000; ++i) {
      if (server.GetState() != CLogServer::kOpening) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void Stop() {
    server.stop = true;
    if (thread.joinable()) thread.join();
  }
  CTestLogServer server;
  std::thread thread;
  int result = 0;
};

}  // namespace COMM_IMPL
