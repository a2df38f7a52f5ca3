// The command table and its handlers.
#include "qgn/agent_commands.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/builtin_tables.h"
#include "qgn/client_keys.h"
#include "qgn/configuration.h"
#include "qgn/historical_exporter.h"
#include "qgn/rpc_remote_manager.h"
#include "qgn/status.h"
#include "qgn/text_file.h"

namespace {

RPC_RemoteManager* Connection() {
  return dynamic_cast<RPC_RemoteManager*>(RemoteManager::GetManager());
}

int switchProxy(const char* command) {
  RAS1_DECLARE("QGN");
  RPC_RemoteManager* manager = Connection();
  if (manager == nullptr) return 0;
  std::string name;
  if (ParseSwitchName(command, &name) != 0) {
    if (strchr(command, ')') == nullptr)
      RAS1_TRACE(RAS1_ERROR, "Switch request aborted. Missing right parenthesis.");
    else
      RAS1_TRACE(RAS1_ERROR, "Switch request aborted. Invalid Malvo name length.");
    return 1;
  }
  manager->SetSwitchToServer(name.c_str());
  int result = manager->StartConnectToProxy(VEXO_ST_CONNECTION_LOST);
  if (result == 3)
    RAS1_TRACE(RAS1_ERROR, "Reconnecting already in progress. Request ignored.");
  else if (result != 0)
    RAS1_TRACE(RAS1_ERROR, "Error while reconnecting. Request aborted.");
  manager->Drop();
  return result;
}

// REGISTER( and REGISTER_UMSG(: registration with another server; the send-to
// connection is released afterwards whatever the outcome.
int Register(const char* command, const char* keyword, bool withSubnodes) {
  std::string destination;
  if (!ParseKeywordOption(command, keyword, kDestinationCapacity, &destination))
    return static_cast<int>(VEXO_ST_BAD_TYPE);
  RPC_RemoteManager* sendto = CreateRPC_RemoteManager(destination.c_str());
  if (sendto == nullptr) return 1;
  int status = sendto->RegisterWithProxy();
  if (status == 0 && withSubnodes) Novem_AgentServices()->ResendOnlineSubnodes(sendto);
  sendto->DestroySendtoManager();
  return status;
}
int registerNode(const char* command) { return Register(command, "REGISTER", true); }
int registerNodeUmsg(const char* command) { return Register(command, "REGISTER_UMSG", false); }

int sendMessage(const char* command) {
  std::string text;
  if (ParseKeywordOption(command, "MESSAGE", kMessageCapacity, &text))
    RaiseEvent(nullptr, text.c_str(), nullptr);
  return 0;
}

int resendSubNodeStatus(const char*) {
  RAS1_DECLARE("QGN");
  RemoteManager* manager = RemoteManager::GetManager();
  if (manager == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to get remote manager object.");
    return 1;
  }
  Novem_AgentServices()->ResendOnlineSubnodes(manager);
  manager->Drop();
  return 0;
}

int configCommand(const char* command) {
  RAS1_DECLARE("QGN");
  Configuration* manager = Configuration::getManager();
  if (manager == nullptr) return static_cast<int>(VEXO_ST_NO_CLOSE);
  struct Action {
    const char* keyword;
    int (Configuration::*run)(const char*, const char*);
  };
  static const Action kActions[] = {{"DELETE(", &Configuration::deleteCommand},
                                    {"STOP(", &Configuration::stopCommand},
                                    {"START(", &Configuration::startCommand}};
  ConfigCommandOption option;
  const int parsed = ParseConfigOption(command, &option);
  if (parsed == 1) return static_cast<int>(VEXO_ST_NO_CLOSE);
  if (parsed == 2) {
    RAS1_TRACE(RAS1_ERROR, "Invalid CFG option: %s", command);
    return static_cast<int>(VEXO_ST_NO_CLOSE);
  }
  for (const Action& action : kActions)
    if (strcmp(action.keyword, option.action) == 0)
      return (manager->*action.run)(option.name.c_str(), command);
  return static_cast<int>(VEXO_ST_NO_CLOSE);
}

int sendWarehouseLocation(const char* command) {
  RAS1_DECLARE("QGN");
  std::string location;
  if (!ParseWarehouseLocation(command, &location)) {
    RAS1_TRACE(RAS1_ERROR, "Warehouse Location not found in command string <%s>", command);
    return 0;
  }
  HistoricalExporter::SetNewWarehouseAddress(location.c_str());
  return 0;
}

int writeTextFile(const char* command) {
  RAS1_DECLARE("QGN");
  WriteFileCommand parsed;
  if (!ParseWriteFile(command, &parsed)) {
    RAS1_TRACE(RAS1_ERROR, "Incomplete or invalid WFILE command.");
    return 1;
  }
  TextFile file;
  int status = parsed.append ? file.Append(nullptr, parsed.name.c_str())
                             : file.Create(nullptr, parsed.name.c_str());
  if (status != 0) return status;
  status = file.Write(parsed.text.c_str());
  int closed = file.close();
  return status != 0 ? status : closed;
}

int sendPersistRequestList(const char*) {
  RAS1_DECLARE("QGN");
  RemoteManager* manager = RemoteManager::GetManager();
  if (manager == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to get remote manager object.");
    return 1;
  }
  RAS1_TRACE(RAS1_DETAIL,
             "Proxy autostart now done. Attempting reconnect to send persist request list.");
  manager->sendFailed();
  manager->Drop();
  return 0;
}

struct CommandRow {
  const char* keyword;
  bool exact;
  int (*handler)(const char* command);
};

// Searched in order: "REGISTER_UMSG" stands before "REGISTER" so that it wins.
const CommandRow kCommands[] = {
    {"SW", false, switchProxy},
    {"REGISTER_UMSG", false, registerNodeUmsg},
    {"REGISTER", false, registerNode},
    {"MESSAGE", false, sendMessage},
    {"SUBNODESTS", true, resendSubNodeStatus},
    {"CFG(", false, configCommand},
    {"QYS_LOC", false, sendWarehouseLocation},
    {"WFILE(", false, writeTextFile},
    {"SEND_PSIT_LIST", true, sendPersistRequestList},
};

const CommandRow* FindRow(const char* command) {
  for (const CommandRow& row : kCommands) {
    const bool match = row.exact ? strcmp(command, row.keyword) == 0
                                 : strncmp(command, row.keyword, strlen(row.keyword)) == 0;
    if (match) return &row;
  }
  return nullptr;
}

}  // namespace

const char* FindCommandKeyword(const char* command) {
  const CommandRow* row = FindRow(command != nullptr ? command : "");
  return row != nullptr ? row->keyword : nullptr;
}

bool ParseKeywordOption(const char* command, const char* keyword, size_t capacity,
                        std::string* option) {
  const size_t length = strlen(keyword);
  // The option's "(" stands right behind the keyword; a command that is the keyword alone
  // ends there, and nothing behind its end is read.
  if (strncmp(command, keyword, length) != 0 || command[length] != '(') return false;
  std::vector<char> buffer(capacity);
  if (vexo::ExtractOption(command + length + 1, buffer.data(), static_cast<int>(capacity),
                          nullptr) != 0)
    return false;
  option->assign(buffer.data());
  return true;
}

int ParseConfigOption(const char* command, ConfigCommandOption* option) {
  for (const char* action : {"DELETE(", "STOP(", "START("}) {
    const char* at = strstr(command, action);
    if (at == nullptr) continue;
    char name[kConfigNameCapacity];
    if (vexo::ExtractOption(at + strlen(action), name, sizeof name, nullptr) != 0) return 1;
    option->action = action;
    option->name = name;
    return 0;
  }
  return 2;
}

bool ParseWarehouseLocation(const char* command, std::string* location) {
  const char* open = strchr(command, '(');
  char text[kLocationCapacity];
  if (open == nullptr || vexo::ExtractOption(open + 1, text, sizeof text, nullptr) != 0)
    return false;
  location->assign(text);
  return true;
}

int ExecuteCommand(const char* command) {
  RAS1_DECLARE("QGN");
  if (command == nullptr) command = "";
  RAS1_TRACE(RAS1_DETAIL, "Received command <%s>", Novem_MaskClientKeys(command).c_str());
  if (const CommandRow* row = FindRow(command)) return row->handler(command);
  RAS1_TRACE(RAS1_DETAIL, "Couldn't execute command");
  return 0;
}

int ExecuteRPCCommand(handle_t binding, const char* command) {
  RAS1_DECLARE("QGN");
  const char* registration = command != nullptr ? strstr(command, "REGISTER(") : nullptr;
  if (registration == nullptr) return ExecuteCommand(command);
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  rpc__inq_binding(binding, address, &length, &st);
  char host[101] = {};
  uint32_t hostLength = 100;
  uint32_t port = 0;
  if (st == 0) socket__to_numeric_name(address, length, host, &hostLength, &port, &st);
  if (st != 0) return ExecuteCommand(command);
  host[hostLength < 100 ? hostLength : 100] = '\0';
  if (const char* bracket = strchr(registration, '['))
    port = static_cast<uint32_t>(atoi(bracket + 1));
  char rewritten[256];
  snprintf(rewritten, sizeof rewritten, "%s%s[%u])", "REGISTER(", host, port);
  RAS1_TRACE(RAS1_DETAIL, "Registration address taken from the caller: %s", rewritten);
  return ExecuteCommand(rewritten);
}
