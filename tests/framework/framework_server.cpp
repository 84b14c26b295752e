// A server process built from the framework alone, for the end-to-end
// tests: the main task "BASIC" with the service's queue sizes, its
// configuration of [BASE_INFO] only.
//
//   framework_server CONFIG [--subscriber | --server]
//
// Without an option it runs the framework's tasks only. --subscriber hosts
// a collection subscriber in a message task on LOGIC_Q: it asks its EQUIP_TG
// members for MsgStringMessage and logs every copy ("recv collected msgid
// %d text %s from e%d"). --server hosts a collection server there, which
// hands itself a MsgStringMessage "copy <n>" every second, as the schedule
// processor hands its edits, and so forwards it to its subscribers.
//
// No argument prints the usage lines and exits with 255; one argument
// beginning with "-v" prints the version block and exits with 0. Otherwise
// the exit code is Init's result (255 for -1), or 0.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "framework/collection/collect_proc.h"
#include "framework/collection/entity_group_list.h"
#include "framework/collection/tg_register.h"
#include "framework/os/os_layer.h"
#include "framework/process/main_task.h"
#include "framework/process/watch_objects.h"
#include "framework/process/watcher.h"
#include "framework/task/config.h"
#include "framework/task/msg_task.h"
#include "framework/task/version_output.h"
#include "message/desk/msg_text.h"
#include "tests/framework/config_files.h"

namespace {

enum class Role { kNone, kSubscriber, kServer };

// Collects MsgStringMessage from the members of EQUIP_TG.
class cCopySubscriber : public cTgRegister {
 public:
  cCopySubscriber(cMsgTask* owner, const cEntityGroupList* group) : cTgRegister(owner, group, nullptr) {
    set_my_msg();
  }
  void set_my_msg() override {
    const uint16_t ids[] = {MsgStringMessage::getTypeID()};
    append_my_msg(1, ids);
  }
  int16_t ProcessMsg(const uint8_t* msg, const MsgHead& head, int32_t sourceEntity) override {
    if (head.id != MsgStringMessage::getTypeID()) return cTgRegister::ProcessMsg(msg, head, sourceEntity);
    MsgStringMessage copy;
    uint8_t* cursor = const_cast<uint8_t*>(msg);
    if (copy.serializeWithHead(Archive::load, &cursor, head.len).isFailed()) return -1;
    GetOwner()->LogInfo("recv collected msgid %d text %s from e%d", head.id, copy.getText() ? copy.getText() : "",
                        sourceEntity);
    return 1;
  }
};

// Forwards a message of its own every second to its subscribers.
class cCopyServer : public cCollectProc {
 public:
  cCopyServer(cMsgTask* owner, int32_t ownEntity) : cCollectProc(owner, ownEntity), m_nOwnEntity(ownEntity) {}
  int32_t GetTimerInterval() override { return 1; }
  int16_t OnTimer(int32_t now) override {
    char text[32];
    snprintf(text, sizeof text, "copy %d", ++m_nSent);
    MsgStringMessage copy;
    copy.setString("basic", text, MsgStringMessage::kUpToNul);
    Archive ar(Archive::store, 256, 32, 10);
    if (copy.serializeWithHead(ar).isFailed()) return -1;
    MsgHead head;
    head.len = uint16_t(ar.getPosition());
    head.id = MsgStringMessage::getTypeID();
    ProcessMsg(ar.getBuffer(), head, m_nOwnEntity);
    return cCollectProc::OnTimer(now);
  }

 private:
  int32_t m_nOwnEntity;
  int32_t m_nSent = 0;
};

class cServerMain : public cMainTask {
 public:
  cServerMain(const char* configName, Role role)
      : cMainTask("BASIC", 4194304, 4194304, 2097152, 1024, 1024, 2048), m_strConfigName(configName), m_role(role) {}

  int16_t Init() override {
    m_pConfig.reset(new (std::nothrow) cTestConfig(m_strConfigName.GetStr()));
    if (!m_pConfig) return Fail("create config fail");
    if (m_pConfig->Init(this) != 0) return Fail("init config err");
    if (m_pConfig->GetLocalEntity() == 0) {
      LogError("cannot set entity as %d", 0);
      return -1;
    }
    g_pConfig.store(m_pConfig.get());
    OsSetSignals();
    if (m_role == Role::kSubscriber)
      m_pGroup.reset(new (std::nothrow) cEntityGroupList(m_pConfig->Data(), "EQUIP_TG"));
    return cMainTask::Init();
  }

  int16_t MainProcess() override {
    if (m_role != Role::kNone) {
      m_pRoleTask.reset(new (std::nothrow) cMsgTask("BASIC_LOGIC", GetLogicQueue(), nullptr));
      if (!m_pRoleTask) return -1;
      if (m_role == Role::kSubscriber)
        m_pRoleProc.reset(new (std::nothrow) cCopySubscriber(m_pRoleTask.get(), m_pGroup.get()));
      else
        m_pRoleProc.reset(new (std::nothrow) cCopyServer(m_pRoleTask.get(), m_pConfig->GetLocalEntity()));
      if (!m_pRoleProc) return -1;
      m_pRoleTask->SetProcessor(m_pRoleProc.get());
      if (m_pRoleTask->Start(this) != 0) return -1;
      if (GetWatcher()->Register(new (std::nothrow) cQueueSpeedWatcher(m_pRoleTask.get(), "BASIC_LOGIC")) != 0 ||
          GetWatcher()->Register(new (std::nothrow) cTaskStatusWatcher(m_pRoleTask.get(), "BASIC_LOGIC",
                                                                       m_pConfig->GetCheckTaskItvl())) != 0) {
        LogError("register with watcher err, want to shutdown");
        return -1;
      }
    }
    return cMainTask::MainProcess();
  }

  int16_t Exit() override {
    // The role's task uses the group list and the configuration: joined
    // before anything goes.
    Wait();
    m_pRoleTask.reset();
    m_pRoleProc.reset();
    cMainTask::Exit();
    m_pGroup.reset();
    g_pConfig.store(nullptr);
    m_pConfig.reset();
    return 0;
  }

 private:
  int16_t Fail(const char* line) {
    LogError("%s", line);
    return -1;
  }

  cString m_strConfigName;
  Role m_role;
  std::unique_ptr<cTestConfig> m_pConfig;
  std::unique_ptr<cEntityGroupList> m_pGroup;
  std::unique_ptr<cMsgProcessor> m_pRoleProc;
  std::unique_ptr<cMsgTask> m_pRoleTask;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage("pontar config_file_name");
    PrintUsage("pontar -v");
    return 255;
  }
  if (PrintVersion(argc, argv) == 0) return 0;
  Role role = Role::kNone;
  if (argc > 2 && strcmp(argv[2], "--subscriber") == 0) role = Role::kSubscriber;
  if (argc > 2 && strcmp(argv[2], "--server") == 0) role = Role::kServer;

  cServerMain server(argv[1], role);
  int16_t result;
  {
    cTaskRunner runner(&server);
    result = runner.Run();
  }
  return result == 0 ? 0 : uint8_t(result);
}
