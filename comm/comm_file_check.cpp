#include "comm/comm_file_check.h"

#include "comm/ini_file.h"
#include "comm/ini_key_check.h"
#include "comm/link_config.h"

namespace COMM_IMPL {
namespace {

// What the library reads of its main file: the keys of [COMMCFG] (the comm
// system), of [COMMTASK] (the comm task) and of [LOGCFG] (its log), and
// every key of the link sections, [NET_DEF] and [PING].
void ListMainFile(CIniKeyCheck& check) {
  for (const char* key : {"SERVICE", "HOST", "ENTITY", "SERIAL", "ENTITY_ID", "LOCAL_HOST_NAME", "CONN_CNT",
                          "MAX_DELAY", "HOTEL_SIZE", "SEND_BUFSIZE", "RECV_BUFSIZE", "NOBLOCK_MODE", "CHECK_GW"})
    check.AddKey("COMMCFG", key);
  for (const char* key : {"QUEUE_SIZE", "ENABLE_LOG", "ENABLE_SNMP", "COMSVR_ID", "COMSVR_ID2", "NETBR_TIME",
                          "NETRC_TIME", "INT_NAME", "CLIENT_SOCKET", "CLIENT_SOCKET2", "MSG_SERVICE"})
    check.AddKey("COMMTASK", key);
  for (const char* key : {"ROOT_PATH", "LOCAL", "LOG_CLIENT*"}) check.AddKey("LOGCFG", key);
  for (const char* section : kLinkSections) check.AddOpenSection(section);
  check.AddOpenSection("NET_DEF");
  check.AddOpenSection("PING");
}

// The file the main file names under key, relative to it; "" when none.
std::string NamedFile(CIniFile& main, const char* mainFile, const char* key) {
  char value[kLineSize];
  char path[kMaxConfigPath];
  if (main.GetString("COMMCFG", key, value, sizeof value) == nullptr ||
      JoinRelativePath(path, sizeof path, value, mainFile) != 0)
    return "";
  return path;
}

void Warn(std::vector<CommFileFinding>& findings, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) findings.push_back({false, line});
}

// The link that [COMMTASK] key names, followed to its service's port.
void CheckLink(std::vector<CommFileFinding>& findings, CIniFile& main, const char* mainFile,
               const std::string& serviceFile, const char* key) {
  char link[kLineSize];
  if (main.GetString("COMMTASK", key, link, sizeof link) == nullptr) return;
  const std::string at = std::string("config ") + mainFile + " ";
  std::string section;
  std::string line;
  if (!FindLinkLine(main, link, &section, &line)) {
    findings.push_back({true, at + "COMMTASK-" + key + ": '" + link + "' names no link of " + mainFile});
    return;
  }
  const std::vector<std::string> words = SplitWholeWords(line.c_str(), ' ');
  const std::string service = words.empty() ? "" : words[0];
  SERVICE_CFG_STRUCT entry;
  std::string written;
  const int found = ReadService(serviceFile.c_str(), service.c_str(), &entry, &written);
  if (found == 0) {
    findings.push_back({true, at + section + "-" + link + ": '" + line + "' names the service " + service + ", which " +
                                  serviceFile + " does not hold"});
  } else if (found == -1 || entry.port == 0) {
    findings.push_back({true, "config " + serviceFile + " SERVICE-" + service + ": '" + written +
                                  "' is not \"port frame-length frame-type\" with a port from 1 to 65535"});
  }
}

}  // namespace

std::vector<CommFileFinding> CheckCommFiles(const char* mainFile) {
  std::vector<CommFileFinding> findings;
  CIniFile main;
  if (mainFile == nullptr || main.Open(mainFile) != 0) return findings;
  CIniKeyCheck mainKeys;
  ListMainFile(mainKeys);
  Warn(findings, mainKeys.Check(mainFile, mainFile));

  const std::string serviceFile = NamedFile(main, mainFile, "SERVICE");
  // Each named file with the sections the library reads of it, every key
  // of which is a name of the file's own.
  const struct {
    const char* key;
    std::vector<const char*> sections;
  } named[] = {
      {"SERVICE", {"SERVICE"}},
      {"HOST", {"HOSTS"}},
      {"ENTITY", {"GROUP", "ENTITY"}},
      {"SERIAL", {"PORT_CFG", "PORT_DEVICE"}},
  };
  for (const auto& file : named) {
    const std::string path = NamedFile(main, mainFile, file.key);
    if (path.empty()) continue;
    CIniKeyCheck keys;
    for (const char* section : file.sections) keys.AddOpenSection(section);
    Warn(findings, keys.Check(path.c_str(), path.c_str()));
  }
  for (const char* key : {"CLIENT_SOCKET", "CLIENT_SOCKET2"}) CheckLink(findings, main, mainFile, serviceFile, key);
  return findings;
}

}  // namespace COMM_IMPL
