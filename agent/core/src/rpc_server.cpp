// The RPC server the agent process ends in: command line, transports to listen on, the
// first connect to the monitoring server, and the listen loop until shutdown.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core_settings.h"
#include "qfn/bss1.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/agent_main.h"
#include "qgn/agent_services.h"
#include "qgn/oplog.h"
#include "qgn/registration.h"
#include "qgn/rpc_remote_manager.h"
#include "qgn/server_messages.h"
#include "qgn/status.h"
#include "qgn/timer.h"

namespace {

int g_standAlone = 0;

// An argument names an option when it is a prefix of it of at least two characters.
bool Matches(const char* argument, const char* option) {
  size_t n = strlen(argument);
  return n >= 2 && n <= strlen(option) && strncmp(argument, option, n) == 0;
}

uint32_t IpPort(uint32_t* range) {
  RAS1_DECLARE("QGN");
  uint32_t port = static_cast<uint32_t>(qfn::ReadSetting(qgn_core_settings::kIpPort));
  *range = 20;
  if (const char* families = qgn::ReadNonEmpty(qgn_core_settings::kFamilies)) {
    std::string all(families);
    size_t at = 0;
    while (at < all.size()) {
      size_t end = all.find_first_of(" \t", at);
      std::string token = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (token.size() >= 5 && token[4] == ':' && strncasecmp(token.c_str(), "pool", 4) == 0) {
        port = 0;
        *range = 0;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  RAS1_TRACE(RAS1_DETAIL, "Register on ip port %d, with range %d", static_cast<int>(port),
             static_cast<int>(*range));
  return port;
}

uint32_t RegisterHandlers() {
  RAS1_DECLARE("QGN");
  uint32_t families = 128;
  uint16_t valid[128] = {};
  status__t st = 0;
  socket__valid_families(&families, valid, &st);
  if (st != 0) {
    RAS1_TRACE(RAS1_ERROR, "socket__valid_families failed: %x", st);
    return st;
  }
  int recorded = 0;
  for (uint32_t i = 0; i < families && i < 128; ++i) {
    uint32_t status = 0;
    if (valid[i] == 2) {
      uint32_t range = 0;
      uint32_t port = IpPort(&range);
      JQRA_reg_add_family_port(2, port, range, &status);
    } else {
      JQRA_reg_add_family(valid[i], &status);
    }
    if (status != 0)
      RAS1_TRACE(RAS1_ERROR, "Error status code: %x occurred registering %d, continuing", status,
                 static_cast<int>(valid[i]));
    else
      ++recorded;
  }
  if (recorded == 0) {
    JQRA_msg_no_transports(0xFFFFFFFF);
    return 0xFFFFFFFF;
  }
  uint32_t status = 0;
  JQRA_reg_load(&status);
  if (status != 0) JQRA_msg_server_reg_failed(status);
  return status;
}

uint32_t UnregisterHandlers() {
  uint32_t status = 0;
  JQRA_reg_unload(&status);
  if (status != 0) JQRA_msg_server_unreg_failed(status);
  return status;
}

uint8_t RemoteShutdownCheck(handle_t handle, status__t* status) {
  *status = 0;
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  rpc__inq_binding(handle, address, &length, &st);
  if (st != 0) return 0;
  char name[101] = {};
  uint32_t nameLength = 100;
  uint32_t port = 0;
  socket__to_numeric_name(address, length, name, &nameLength, &port, &st);
  if (st != 0) return 0;
  name[nameLength < 100 ? nameLength : 100] = '\0';
  return Novem_RemoteShutdownAllowed(name) ? 1 : 0;
}

}  // namespace

int IsStandAloneMode() { return g_standAlone != 0 ? 1 : 0; }

bool Novem_RemoteShutdownAllowed(const char* caller) {
  const char* peers = qgn::ReadNonEmpty(qgn_core_settings::kShutdownPeers);
  if (peers == nullptr || caller == nullptr) return false;
  // Only callers on this host qualify, whatever the setting names.
  if (strncmp(caller, "127.", 4) != 0 && strcmp(caller, "::1") != 0) return false;
  std::string list(peers);
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find_first_of(";, ", at);
    std::string entry = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!entry.empty() && entry == caller) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

Novem_ServerOptions Novem_ParseServerArguments(int argc, char** argv, int defaultCalls) {
  RAS1_DECLARE("QGN");
  Novem_ServerOptions options;
  options.maxCalls = defaultCalls;
  bool familySeen = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (Matches(argument, "-family") && i + 1 < argc) {
      const char* value = argv[++i];
      if (!familySeen) {
        options.tcp = options.udp = options.sna = options.pipe = false;
        familySeen = true;
      }
      if (strcmp(value, "ip") == 0) {
        options.tcp = options.udp = true;
      } else if (strcmp(value, "tcp") == 0) {
        options.tcp = true;
      } else if (strcmp(value, "udp") == 0) {
        options.udp = true;
      } else if (strcmp(value, "sna") == 0) {
        options.sna = true;
      } else if (strcmp(value, "pipe") == 0) {
        options.pipe = true;
      } else {
        JQRA_msg_bad_arg("-family", value, 0);
      }
    } else if (Matches(argument, "-listen") && i + 1 < argc) {
      options.maxCalls = atoi(argv[++i]);
    } else if (Matches(argument, "-remoteshutdown")) {
      options.remoteShutdown = true;
    } else {
      RAS1_TRACE(RAS1_DETAIL, "Argument %s ignored", argument);
    }
  }
  return options;
}

int qbspsrvr(int argc, char** argv) {
  RAS1_DECLARE("QGN");
  uint32_t status = 0;
  uint32_t fault = PFM1_Run([&] {
    int calls = static_cast<int>(qfn::ReadSetting(qgn_core_settings::kListenCalls));
    Novem_ServerOptions options = Novem_ParseServerArguments(argc, argv, calls);
    RAS1_TRACE(RAS1_ERROR,
               "Server arguments: tcp %s udp %s sna %s pipe %s remote shutdown %s calls %d "
               "command %s",
               options.tcp ? "TRUE " : "FALSE", options.udp ? "TRUE " : "FALSE",
               options.sna ? "TRUE " : "FALSE", options.pipe ? "TRUE " : "FALSE",
               options.remoteShutdown ? "TRUE " : "FALSE", options.maxCalls,
               argc > 0 ? argv[0] : "");
    const char* standAlone = qgn::ReadNonEmpty(qgn_core_settings::kStandAlone);
    if (standAlone != nullptr)
      g_standAlone = standAlone[0] != 'N' && standAlone[0] != 'n';
    else
      g_standAlone = qgn::ReadNonEmpty(qgn_core_settings::kServerList) == nullptr &&
                     qgn::ReadNonEmpty(qgn_core_settings::kCellName) == nullptr;
    if (g_standAlone != 0) RAS1_TRACE(RAS1_ERROR, "Starting server in stand-alone mode.");

    status = RegisterHandlers();
    if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "RegisterHandlers() returned error code: %d!", status);
      RAS1_TRACE(RAS1_ERROR, "Ignoring server start-up request!");
      return;
    }
    if (options.remoteShutdown) {
      status__t st = 0;
      rpc__allow_remote_shutdown(1, RemoteShutdownCheck, &st);
    }
    if (g_standAlone == 0) {
      auto* manager = dynamic_cast<RPC_RemoteManager*>(RemoteManager::GetManager());
      status = manager != nullptr
                   ? static_cast<uint32_t>(manager->StartConnectToProxy(VEXO_ST_FIRST_CONNECT))
                   : VEXO_ST_DUPLICATE_TABLE;
      if (status != 0) {
        RAS1_TRACE(RAS1_ERROR, "RemoteManagerConnectToProxy() returned error code: %d!", status);
        RAS1_TRACE(RAS1_ERROR, "Ignoring server start-up request!");
        UnregisterHandlers();
        return;
      }
    }
    while (JQRA_enable_timer() != 0) {
    }
    // The services start what runs with the agent once its mode is known.
    Novem_AgentServices()->AgentStarted();
    RAS1_TRACE(RAS1_ERROR, "Remote server calling rpc__listen with %d call maximum.",
               options.maxCalls);
    status__t st = 0;
    rpc__listen(static_cast<uint32_t>(options.maxCalls > 0 ? options.maxCalls : 1), &st);
    status = UnregisterHandlers();
  });
  if (fault != 0) {
    status = fault;
    UnregisterHandlers();
    JQRA_msg_server_unrecerr(status);
  }
  JQRA_msg_server_exit_status(status);
  Vexo_insert_log("QGNRMN000", "Novem rmt server shutting down.", "qbspsrvr()");
  return static_cast<int>(status);
}
