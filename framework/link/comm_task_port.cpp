/*
 * Puts the library's comm task behind the cCommTaskPort interface, so that the back tasks call the
 * port and not the library. CreateCommTaskPort asks an installed factory first and otherwise wraps
 * a new library task. Calls pass straight through with their results unchanged, so the meaning of
 * a return code is left to the caller.
 */
#include "framework/link/comm_task_port.h"

#include <atomic>
#include <new>

namespace {

using COMM_IMPL::ITesselTask;

// The production port: every call goes to the library's comm task, which
// the port owns.
class cTesselTaskPort : public cCommTaskPort {
 public:
  explicit cTesselTaskPort(ITesselTask* task) : m_pTask(task) {}
  // Does not release the links itself: cBackTask's destructor calls ReleaseLinks first, then
  // deletes the port.
  ~cTesselTaskPort() override { delete m_pTask; }
  // A copy would hold the same task pointer and delete it a second time.
  cTesselTaskPort(const cTesselTaskPort&) = delete;
  cTesselTaskPort& operator=(const cTesselTaskPort&) = delete;

  int Start(const char* file, const char* clientSocket, const char* serviceName) override {
    return m_pTask->Start(file, clientSocket, serviceName);
  }
  void SetLockFunction(int link, CommLockCallback lock) override { m_pTask->SetLockFunction(link, lock); }
  void SetUnlockFunction(int link, CommLockCallback unlock) override {
    m_pTask->SetUnlockFunction(link, unlock);
  }
  int SetEventCallback(CommEventCallback callback) override { return m_pTask->SetEventCallback(callback); }
  int SetTextCallback(CommTextCallback callback) override { return m_pTask->SetTextCallback(callback); }
  int Pump(int link) override { return m_pTask->Pump(link); }
  int Wait(int link, int timeoutMs) override { return m_pTask->Wait(link, timeoutMs); }
  void SetWatchHandle(int handle) override { m_pTask->SetWatchHandle(handle); }
  void ResetLinks() override { m_pTask->ResetLinks(); }
  int ReleaseLinks() override { return m_pTask->ReleaseLinks(); }
  // PostWaiting counts only a result of 1 as taken; after any other it looks at the queue's room
  // to choose between retrying, waiting and giving up.
  int PostMessage(const MSG_PARA_STRUCT* desc, const void* data) override {
    return m_pTask->PostMessage(desc, data);
  }
  // A finished line: a percent sign in it stays one.
  int LogMessage(int level, int kind, int code, const char* text) override {
    // A null text becomes an empty line, because %s must not be given a null pointer.
    return m_pTask->LogMessage(level, kind, code, "%s", text ? text : "");
  }
  int SendTextReply(int reserved, const char* address, int port, const char* text) override {
    return m_pTask->SendTextReply(reserved, address, port, text);
  }
  int GetLinkStatistics(int link, uint32_t* delayed, uint32_t* duplicates, uint32_t* received,
                        uint32_t* sent) override {
    return m_pTask->GetLinkStatistics(link, delayed, duplicates, received, sent);
  }
  int GetRecvQueueUsage(int link, int* used, int* free) override {
    return m_pTask->GetRecvQueueUsage(link, used, free);
  }
  int GetSendQueueUsage(int link, int* used, int* free) override {
    return m_pTask->GetSendQueueUsage(link, used, free);
  }
  int GetLogQueueUsage(int* used, int* free) override { return m_pTask->GetLogQueueUsage(used, free); }
  int GetUnsentBytes(int link) override { return m_pTask->GetUnsentBytes(link); }

 private:
  ITesselTask* m_pTask;
};

cCommTaskPort* CreateTesselTaskPort() {
  ITesselTask* task = COMM_IMPL::CreateTesselTaskObject();
  if (!task) return nullptr;
  cCommTaskPort* port = new (std::nothrow) cTesselTaskPort(task);
  // When the allocation yields null no port has taken the task over, so it is deleted here.
  if (!port) delete task;
  return port;
}

std::atomic<CommTaskFactory> g_factory{nullptr};

}  // namespace

cCommTaskPort* CreateCommTaskPort() {
  // One load serves both the test and the call, so a concurrent SetCommTaskFactory cannot put a
  // null between them.
  if (CommTaskFactory factory = g_factory.load()) return factory();
  return CreateTesselTaskPort();
}

// Affects only ports created afterwards; null brings back the library's task.
void SetCommTaskFactory(CommTaskFactory factory) { g_factory.store(factory); }
