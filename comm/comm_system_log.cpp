// The comm system's own log: [LOGCFG], the records it makes, the files it
// writes them to and the remote receivers it sends them to.
//
// [LOGCFG] of the main file:
//   ROOT_PATH    the folder of the log files; none: no local logging
//   LOCAL        above 0 switches local logging on (with a ROOT_PATH)
//   LOG_CLIENTn  n 0 to 3: "link kinds [format]", a client link of the
//                main file; kinds a word of S (sys), T (train), D (debug),
//                A (all); format "rfc" (any case) makes a syslog receiver,
//                anything else a record receiver
// A syslog receiver gets the syslog line of each record of its kinds as
// one send; a record receiver gets every record encoded, as a packet to
// the log server's entity. Clients connect at once; one that fails
// connects again later, one step per logged record.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/comm_result.h"
#include "comm/comm_system.h"
#include "comm/ini_file.h"
#include "comm/text_copy.h"

namespace COMM_IMPL {
namespace {

constexpr char kSection[] = "LOGCFG";
constexpr int kLogTextSize = 256;  // 255 characters formatted
constexpr int kSyslogLineSize = 1024;

void DropChannel(LOG_CLIENT_STRUCT& slot) {
  if (slot.data != nullptr) slot.data->Release();
  slot.data = nullptr;
  slot.connecting = 0;
}

}  // namespace

int CCommSystem::LoadLogConfig() {
  CIniFile file;
  if (file.Open(m_mainFile) != 0) return SOCKET_ERR_CFG_FAIL;
  char root[kLineSize];
  if (file.GetString(kSection, "ROOT_PATH", root, sizeof root) == nullptr) root[0] = '\0';
  // A root cut short would be another folder: none then.
  if (std::strlen(root) >= size_t(kMaxConfigPath)) root[0] = '\0';
  const int local = file.GetInt(kSection, "LOCAL");

  std::lock_guard hold(m_logMutex);
  CopyText(m_logRoot, kMaxConfigPath, root);
  m_localLog = local > 0 && m_logRoot[0] != '\0';
  m_remoteLog = false;
  ReleaseLogClients();
  for (int n = 0; n < kMaxLogClients; ++n) {
    char value[kLineSize];
    if (file.GetString(kSection, ("LOG_CLIENT" + std::to_string(n)).c_str(), value, sizeof value) == nullptr)
      continue;
    const std::vector<std::string> words = SplitWholeWords(value, ' ');
    ICommInterface* made = nullptr;
    if (words.size() < 2 || CreateInterface(words[0].c_str(), &made) != SOCKET_SUCCESS) continue;
    // Only a client link can be a receiver's: any other object goes.
    auto* client = made->GetType() == kClientInterface ? dynamic_cast<IClientInterface*>(made) : nullptr;
    if (client == nullptr) {
      made->Release();
      continue;
    }
    LOG_CLIENT_STRUCT& slot = m_logClients[n];
    slot.client = client;
    slot.rfc = words.size() > 2 && strcasecmp(words[2].c_str(), "rfc") == 0 ? 1 : 0;
    slot.kinds = LogKindsOfWord(words[1].c_str());
    m_remoteLog = true;
    if (client->Connect(&slot.data) != SOCKET_SUCCESS) slot.data = nullptr;
  }
  m_logClientCount = m_remoteLog ? kMaxLogClients : 0;
  return m_localLog || m_remoteLog ? 0 : 1;
}

void CCommSystem::ReleaseLogClients() {
  for (LOG_CLIENT_STRUCT& slot : m_logClients) {
    DropChannel(slot);
    if (slot.client != nullptr) slot.client->Release();
    slot = LOG_CLIENT_STRUCT{};
  }
  m_logClientCount = 0;
}

int CCommSystem::LogRecord(int local, int remote, int32_t source, int32_t time, int kind, int level, int id,
                           const char* name, const char* text, IDataInterface* channel) {
  LOG_RECORD_STRUCT record;
  record.source_entity = source != 0 ? source : m_localEntity;
  record.time = time != 0 ? time : GetTime(nullptr);
  record.kind = uint8_t(kind);
  record.level = uint8_t(level);
  record.id = uint16_t(id);
  CopyText(record.source_name, sizeof record.source_name, name);
  CopyText(record.text, sizeof record.text, text);

  std::lock_guard hold(m_logMutex);
  record.sequence = m_logSequence;
  m_logSequence = (m_logSequence + 1) % 100;

  PACKET_HEAD_STRUCT head = ClearedHead();
  head.dest_entity = kLogServerEntity;
  head.source_entity = record.source_entity;
  uint8_t encoded[256];
  const int length = EncodeLogRecord(record, encoded, sizeof encoded);
  head.data_len = uint16_t(length);

  // Without a root there is no folder to write under.
  if (local && m_logRoot[0] != '\0') {
    Lock();
    WriteLogLine(m_logRoot, record);
    Unlock();
  }
  if (!remote || m_localEntity == kLogServerEntity) return 1;
  if (channel != nullptr) return channel->SendData(encoded, &head) == SOCKET_SUCCESS ? 1 : 0;
  const bool toSyslog = SendSyslog(record) != 0;
  const bool toServer = ServeLogClientsLocked(&head, encoded, length) != 0;
  return toSyslog || toServer ? 1 : 0;
}

int CCommSystem::SendSyslog(const LOG_RECORD_STRUCT& record) {
  char line[kSyslogLineSize];
  const int length = FormatSyslogLine(record, line, sizeof line);
  if (length <= 0) return 0;
  bool took = false;
  for (LOG_CLIENT_STRUCT& slot : m_logClients) {
    if (!slot.rfc || slot.client == nullptr || slot.data == nullptr || !LogKindPasses(slot.kinds, record.kind))
      continue;
    int n = length;
    if (slot.data->SendBytes(line, &n) == SOCKET_SUCCESS) took = true;
    else DropChannel(slot);
  }
  return took ? 1 : 0;
}

int CCommSystem::ServeLogClients(const PACKET_HEAD_STRUCT* head, const uint8_t* record, int length) {
  std::lock_guard hold(m_logMutex);
  return ServeLogClientsLocked(head, record, length);
}

int CCommSystem::ServeLogClientsLocked(const PACKET_HEAD_STRUCT* head, const uint8_t* record, int length) {
  bool reached = false;
  for (LOG_CLIENT_STRUCT& slot : m_logClients) {
    if (slot.client == nullptr) continue;
    bool failed = false;
    if (slot.data == nullptr) {
      if (!slot.connecting) {
        slot.client->BeginConnect();
        slot.connecting = 1;
      } else {
        IDataInterface* made = nullptr;
        const int result = slot.client->ContinueConnect(&made);
        if (result == SOCKET_SUCCESS) {
          slot.data = made;
          slot.connecting = 0;
        } else if (result != SOCKET_ERR_NO_DATA) {
          failed = true;
        }
      }
    }
    // Record receivers take every record, whatever their kinds.
    if (!failed && slot.data != nullptr && !slot.rfc && head != nullptr && record != nullptr) {
      PACKET_HEAD_STRUCT sent = *head;
      sent.data_len = uint16_t(length);
      if (slot.data->SendData(record, &sent) == SOCKET_SUCCESS) reached = true;
      else failed = true;
    }
    if (failed) DropChannel(slot);
  }
  return reached ? 1 : 0;
}

IDataInterface* CCommSystem::GetLogClientChannel() {
  std::lock_guard hold(m_logMutex);
  for (const LOG_CLIENT_STRUCT& slot : m_logClients)
    if (slot.data != nullptr) return slot.data;
  return nullptr;
}

void CCommSystem::DropLogClientChannel(IDataInterface* channel) {
  std::lock_guard hold(m_logMutex);
  for (LOG_CLIENT_STRUCT& slot : m_logClients)
    if (channel != nullptr && slot.data == channel) DropChannel(slot);
}

int CCommSystem::FormatLog(int local, int remote, int kind, int level, int id, IDataInterface* channel,
                           const char* format, va_list args) {
  char text[kLogTextSize] = {};
  if (format != nullptr) std::vsnprintf(text, sizeof text, format, args);
  return LogRecord(local, remote, id, 0, kind, level, id, "", text, channel);
}

int CCommSystem::LogToInterface(IDataInterface* channel, int kind, int level, int id, int local, int remote, int,
                                const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatLog(local, remote, kind, level, id, channel, format, args);
  va_end(args);
  return result;
}

int CCommSystem::LogWithFlags(int kind, int level, int id, int local, int remote, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatLog(local, remote, kind, level, id, nullptr, format, args);
  va_end(args);
  return result;
}

int CCommSystem::Log(int kind, int level, int id, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatLog(m_localLog, m_remoteLog, kind, level, id, nullptr, format, args);
  va_end(args);
  return result;
}

int CCommSystem::LogText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatLog(m_localLog, m_remoteLog, kLogDebug, 1, 0, nullptr, format, args);
  va_end(args);
  return result;
}

}  // namespace COMM_IMPL
