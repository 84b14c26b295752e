// A comm task for the tests of the back tasks and the link processor.
//
// It records what the framework asks of it (posts with their descriptor and
// bytes, log texts, text replies, resets, releases and pumps), answers
// Start, Pump and PostMessage from scripts, and raises events and text
// requests through the callbacks it was given. A pump beyond its script
// raises the shutdown counter and answers busy, so a pump loop ends there
// without a further sleep; an endless fake answers idle instead and leaves
// the ending to the test. A wait ends once something was posted, logged or
// reset since the last one (counted in wakes), at once when it was before,
// or after its time of real time.
// Posts may come from several threads; the lock callbacks of the post's
// link are taken around each, as the comm task does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "framework/link/comm_task_port.h"
#include "framework/os/clock.h"
#include "framework/os/os_layer.h"

class cFakeCommTask : public cCommTaskPort {
 public:
  struct Post {
    MSG_PARA_STRUCT desc;
    std::vector<uint8_t> bytes;
  };
  struct TextReply {
    int reserved;
    std::string address;
    int port;
    std::string text;
  };
  struct Pumped {
    int link;
    int64_t ms;  // the process clock when it was pumped
  };

  // Set by the test; each outlives the fake.
  int* releases = nullptr;
  bool* deleted = nullptr;

  ~cFakeCommTask() override {
    if (deleted) *deleted = true;
  }

  int Start(const char* file, const char* clientSocket, const char* serviceName) override {
    startFile = file ? file : "";
    startClient = clientSocket;
    startService = serviceName ? serviceName : "";
    return startResult;
  }
  void SetLockFunction(int link, CommLockCallback lock) override { locks[link & 1] = lock; }
  void SetUnlockFunction(int link, CommLockCallback unlock) override { unlocks[link & 1] = unlock; }
  int SetEventCallback(CommEventCallback callback) override {
    event = callback;
    return 1;
  }
  int SetTextCallback(CommTextCallback callback) override {
    text = callback;
    return 1;
  }
  int Pump(int link) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    pumps.push_back({link, GetClock().NowMilliseconds()});
    if (pumpScript.empty()) {
      if (endless) return COMM_PUMP_IDLE;
      OsShutdown();
      return COMM_PUMP_BUSY;
    }
    const int rs = pumpScript.front();
    pumpScript.pop_front();
    return rs;
  }
  int Wait(int link, int timeoutMs) override {
    std::unique_lock<std::mutex> guard(m_mutex);
    if (timeoutMs > 0)
      m_workGiven.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_bGiven || OsIsShutdown(); });
    const bool given = m_bGiven;
    m_bGiven = false;
    if (given) ++wakes;
    return given ? 1 : 0;
  }
  void SetWatchHandle(int handle) override { watchHandle = handle; }
  void ResetLinks() override {
    std::lock_guard<std::mutex> guard(m_mutex);
    ++resets;
    GiveWork();
  }
  int ReleaseLinks() override {
    if (releases) ++*releases;
    return 1;
  }
  int PostMessage(const MSG_PARA_STRUCT* desc, const void* data) override {
    const int link = desc->link & 1;
    if (locks[link]) locks[link](0);
    int rs = 1;
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      if (!postScript.empty()) {
        rs = postScript.front();
        postScript.pop_front();
      }
      if (rs == 1) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        posts.push_back({*desc, std::vector<uint8_t>(bytes, bytes + (desc->data_len > 0 ? desc->data_len : 0))});
        GiveWork();
      }
    }
    if (unlocks[link]) unlocks[link](0);
    if (afterPost) afterPost();
    return rs;
  }
  int LogMessage(int level, int kind, int code, const char* line) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    logTexts.push_back(line);
    GiveWork();
    return logResult;
  }
  int SendTextReply(int reserved, const char* address, int port, const char* line) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    replies.push_back({reserved, address ? address : "", port, line ? line : ""});
    return 1;
  }
  int GetLinkStatistics(int link, uint32_t* delayed, uint32_t* duplicates, uint32_t* received,
                        uint32_t* sent) override {
    if (delayed) *delayed = 11;
    if (duplicates) *duplicates = 12;
    if (received) *received = 13;
    if (sent) *sent = 14;
    return 1;
  }
  int GetRecvQueueUsage(int link, int* used, int* free) override { return Usage(used, free); }
  int GetSendQueueUsage(int link, int* used, int* free) override {
    int freeNow = sendFree;
    if (!sendFreeScript.empty()) {
      freeNow = sendFreeScript.front();
      sendFreeScript.pop_front();
    }
    if (freeNow < 0) return Usage(used, free);
    *used = sendUsed;
    *free = freeNow;
    return usageResult;
  }
  int GetLogQueueUsage(int* used, int* free) override { return Usage(used, free); }
  int GetUnsentBytes(int link) override { return unsent; }

  // The event callback the framework gave, called as the comm task would.
  int Raise(int eventCode, const MSG_PARA_STRUCT& desc, const void* data = nullptr) {
    return event ? event(0, eventCode, &desc, data) : -1;
  }
  int RaiseText(int reserved, const char* address, int port, const char* line) {
    return text ? text(0, reserved, address, port, line) : -1;
  }

  std::vector<Post> Posts() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return posts;
  }
  std::vector<Pumped> Pumps() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return pumps;
  }
  int Resets() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return resets;
  }
  void ClearPosts() {
    std::lock_guard<std::mutex> guard(m_mutex);
    posts.clear();
  }
  int Wakes() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return wakes;
  }

  bool endless = false;
  int startResult = 0;
  int logResult = 1;
  int usageResult = 1;
  std::string startFile;
  const char* startClient = "unset";
  std::string startService;
  std::deque<int> pumpScript;
  std::deque<int> postScript;  // results of the next posts; 1 beyond
  std::function<void()> afterPost;  // called after each post, unlocked
  // The send queue's figures when sendFree is 0 or more; the fixed 300
  // used and 700 free of every queue otherwise.
  int sendUsed = 0;
  int unsent = 0;  // what the channel holds or the socket has not had acknowledged
  int sendFree = -1;
  std::deque<int> sendFreeScript;  // the free bytes of the next looks, one each, in place of sendFree
  CommEventCallback event = nullptr;
  CommTextCallback text = nullptr;
  CommLockCallback locks[2] = {};
  CommLockCallback unlocks[2] = {};
  std::vector<std::string> logTexts;
  std::vector<TextReply> replies;
  int watchHandle = -2;  // unset

 private:
  // Under m_mutex.
  void GiveWork() {
    m_bGiven = true;
    m_workGiven.notify_all();
  }
  int Usage(int* used, int* free) {
    *used = 300;
    *free = 700;
    return usageResult;
  }

  std::mutex m_mutex;
  std::vector<Post> posts;
  std::vector<Pumped> pumps;
  int resets = 0;
  int wakes = 0;
  bool m_bGiven = false;
  std::condition_variable m_workGiven;
};

// Hands the next fake to the back task that asks for a comm task; installed
// for the life of a scope.
class cFakeCommTaskFactory {
 public:
  explicit cFakeCommTaskFactory(cFakeCommTask* next) {
    s_next = next;
    SetCommTaskFactory(&Create);
  }
  // A fake that nobody took is deleted.
  ~cFakeCommTaskFactory() {
    SetCommTaskFactory(nullptr);
    delete s_next;
    s_next = nullptr;
  }

 private:
  static cCommTaskPort* Create() {
    cCommTaskPort* next = s_next;
    s_next = nullptr;
    return next;
  }
  static inline cFakeCommTask* s_next = nullptr;
};
