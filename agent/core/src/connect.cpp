// Finding the monitoring server: the server list (through each host's location broker or
// directly), the global broker, and the loop that retries until one registers.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "broker_lookup.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/oplog.h"
#include "qgn/registration.h"
#include "qgn/rpc_remote_manager.h"
#include "qgn/table_manager.h"

void Novem_WaitConnectEvent(int seconds);

namespace {

const char* Setting(const char* name) {
  const char* value = BSS1_GetEnv(name, nullptr);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

uint32_t FamilyOf(const uint8_t* address, uint32_t length) {
  return length >= 2 ? static_cast<uint32_t>(address[0]) | (static_cast<uint32_t>(address[1]) << 8)
                     : 0;
}

// Whether this agent listens on the family of a server's address: the server could not
// call it back on any other.
bool ListensOnFamilyOf(const uint8_t* address, uint32_t length) {
  RAS1_DECLARE("QGN");
  uint32_t family = FamilyOf(address, length);
  uint32_t st = 0;
  if (JQRA_reg_get_port(family, &st) != 0 && st == 0) return true;
  char name[64] = {};
  uint32_t nameLength = sizeof name - 1;
  status__t nst = 0;
  socket__family_to_name(family, name, &nameLength, &nst);
  if (nst != 0) nameLength = static_cast<uint32_t>(snprintf(name, sizeof name, "%u", family));
  RAS1_TRACE(RAS1_ERROR, "Unable to find registered socket for family %.*s, Skipping LB entry.",
             static_cast<int>(nameLength < sizeof name ? nameLength : sizeof name - 1), name);
  return false;
}

// Registers with the server at an address found by a lookup; true when it took.
bool TryServer(RPC_RemoteManager* manager, const uint8_t* address, uint32_t length,
               const char* name) {
  RAS1_DECLARE("QGN");
  if (!ListensOnFamilyOf(address, length)) return false;
  manager->SetServer(address, length, name);
  char text[101] = {};
  uint32_t textLength = 100;
  uint32_t port = 0;
  status__t st = 0;
  socket__to_name(address, length, text, &textLength, &port, &st);
  if (st == 0)
    RAS1_TRACE(RAS1_DETAIL, "Connecting to %.*s[%d]", static_cast<int>(textLength), text,
               static_cast<int>(port));
  else
    RAS1_TRACE(RAS1_DETAIL, "socket__to_name failed, stcode = %x", st);
  return manager->RegisterWithProxy() == 0;
}

bool LookupProxy(RPC_RemoteManager* manager, const uint8_t* location, uint32_t locationLength,
                 const char* cell) {
  RAS1_DECLARE("QGN");
  uint32_t handle = 0;
  for (;;) {
    std::vector<Novem_ServerEntry> entries;
    uint32_t st = Novem_LookupServers(location, locationLength, &handle, &entries);
    if (st != 0) {
      RAS1_TRACE(RAS1_DETAIL, st == 0x1C020003 ? "No MALVO's registered with broker, status %x"
                                               : "Unable to connect to broker: %x",
                 st);
      return false;
    }
    for (const Novem_ServerEntry& entry : entries) {
      if (Novem_QueryShutdown() != 0) return false;
      status__t fst = 0;
      if (!socket__valid_family(FamilyOf(entry.address, entry.length), &fst)) continue;
      // Server names compare without regard to case.
      size_t cellLength = cell != nullptr ? strlen(cell) : 0;
      if (cell != nullptr && (strlen(entry.annotation) != cellLength ||
                              BSS1_Match(cell, entry.annotation, cellLength) != 0)) {
        RAS1_TRACE(RAS1_DETAIL, "MALVO Cellname %s doesn't match %s, skipping.",
                   entry.annotation, cell);
        continue;
      }
      if (TryServer(manager, entry.address, entry.length, entry.annotation)) return true;
    }
    if (handle == 0 || entries.empty()) return false;
  }
}

// Tries one server-list entry (or switch-to name): through the location broker of its
// host, or with JQ_MALVODIRECT the server itself; true when a server registered.
bool TryEntry(RPC_RemoteManager* manager, const std::string& entry, bool direct) {
  RAS1_DECLARE("QGN");
  uint8_t address[104];
  uint32_t length = sizeof address;
  status__t st = 0;
  socket__from_name(0, entry.c_str(), static_cast<uint32_t>(entry.size()), 0, address, &length,
                    &st);
  if (st != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to create socket to host %.*s, status = %x",
               static_cast<int>(entry.size()), entry.c_str(), st);
    return false;
  }
  if (!direct) return LookupProxy(manager, address, length, nullptr);
  // An entry that names its port is called there; others at the well-known port.
  if (entry.find('[') == std::string::npos) {
    socket__set_wk_port(address, &length, 0, &st);
    if (st != 0) {
      RAS1_TRACE(RAS1_ERROR,
                 "Unable to set the port number in the host socket address %.*s, status = %x",
                 static_cast<int>(entry.size()), entry.c_str(), st);
      return false;
    }
  }
  return TryServer(manager, address, length, "");
}

// The servers of the list (may be null), after a pending switch-to server that is tried
// first and only once.
bool FindProxyUsingLocalLookup(RPC_RemoteManager* manager, const char* list) {
  RAS1_DECLARE("QGN");
  std::string switchTo = manager->SwitchToServer();
  bool direct = Setting("JQ_MALVODIRECT") != nullptr;
  if (list == nullptr && switchTo.empty()) return false;
  std::vector<std::string> entries;
  std::string item;
  for (const char* p = list != nullptr ? list : "";; ++p) {
    if (*p == ';' || *p == '\0') {
      size_t first = item.find_first_not_of(' ');
      size_t last = item.find_last_not_of(' ');
      if (first != std::string::npos) entries.push_back(item.substr(first, last - first + 1));
      item.clear();
      if (*p == '\0') break;
    } else {
      item += *p;
    }
  }
  if (list != nullptr && entries.empty()) {
    RAS1_TRACE(RAS1_ERROR, "Invalid JQ_MALVOLIST <%s>. JQ_MALVOLIST ignored.", list);
    return false;
  }
  if (!switchTo.empty() && Novem_QueryShutdown() == 0) {
    manager->SetSwitchToServer("");
    if (TryEntry(manager, switchTo, direct)) {
      manager->SetCurrentHost(switchTo.c_str());
      return true;
    }
  }
  // The servers are taken in turn, starting after the one used last.
  char last[141] = {};
  size_t start = 0;
  if (!entries.empty() && manager->CurrentHost(last, sizeof last) == 0) {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i] == last) start = (i + 1) % entries.size();
  }
  for (size_t n = 0; n < entries.size() && Novem_QueryShutdown() == 0; ++n) {
    const std::string& entry = entries[(start + n) % entries.size()];
    if (TryEntry(manager, entry, direct)) {
      manager->SetCurrentHost(entry.c_str());
      return true;
    }
  }
  if (list == nullptr)
    RAS1_TRACE(RAS1_ERROR, "Unable to switch to requested MALVO.");
  else
    RAS1_TRACE(RAS1_ERROR, "Unable to find running MALVO on JQ_MALVOLIST <%s>", list);
  return false;
}

}  // namespace

int RPC_RemoteManager::ConnectToProxy() {
  RAS1_DECLARE("QGN");
  const char* triesText = BSS1_GetEnv("VEXO_MAX_RECONNECT_TRIES", "720");
  const char* waitText = BSS1_GetEnv("VEXO_RECONNECT_WAIT", "600");
  long tries = strtol(triesText != nullptr ? triesText : "720", nullptr, 10);
  long wait = strtol(waitText != nullptr ? waitText : "600", nullptr, 10);
  const char* list = Setting("JQ_MALVOLIST");
  const char* cell = nullptr;
  char cellName[33] = {};
  if (list == nullptr) {
    if (Setting("JQ_MALVODIRECT") != nullptr) {
      const char* text = "No MALVO IP address has been provided in JQ_MALVOLIST for direct connection.";
      Vexo_insert_log("QGNREG002", text, "Novem Manager");
      RAS1_TRACE(RAS1_ERROR, "%s", text);
      return 1;
    }
    RAS1_TRACE(RAS1_DETAIL, "No JQ_MALVOLIST specified, doing MALVO lookup at HUB.");
    const char* value = Setting("VEXO_CELL_NAME");
    if (value == nullptr) {
      RAS1_TRACE(RAS1_DETAIL, "No %s specified.  Will attempt to connect to first MALVO found.",
                 "VEXO_CELL_NAME");
    } else {
      snprintf(cellName, sizeof cellName, "%s", value);
      for (size_t n = strlen(cellName); n > 0 && cellName[n - 1] == ' '; --n) cellName[n - 1] = 0;
      cell = cellName;
    }
  }
  for (long attempt = 0; Novem_QueryShutdown() == 0 && attempt < tries; ++attempt) {
    // A switch-to server asked for by an agent command is tried first, with or without
    // a list; without one the global broker follows.
    bool found = list != nullptr || !SwitchToServer().empty()
                     ? FindProxyUsingLocalLookup(this, list)
                     : false;
    if (!found && list == nullptr) found = LookupProxy(this, nullptr, 0, cell);
    if (found) {
      char text[120];
      snprintf(text, sizeof text, "Connecting to MALVO %s.", server_.annotation);
      Vexo_insert_log("QGNREG000", text, "Novem Manager");
      RAS1_TRACE(RAS1_DETAIL, "Successfully connected to MALVO %s", server_.annotation);
      return 0;
    }
    RAS1_TRACE(RAS1_DETAIL, "MALVO lookup: try #%d failed.\n", static_cast<int>(attempt + 1));
    RAS1_TRACE(RAS1_DETAIL, "Sleeping %d seconds.\n", static_cast<int>(wait));
    if (wait > 1800 || wait <= 0 || attempt % (1800 / wait) == 0) {
      char text[120];
      if (cell != nullptr)
        snprintf(text, sizeof text, "MALVO lookup failed for cell name \"%s\".", cell);
      else
        snprintf(text, sizeof text, "MALVO lookup failed.");
      Vexo_insert_log("QGNREG001", text, "Novem Manager");
    }
    if (Novem_QueryShutdown() == 0) Novem_WaitConnectEvent(static_cast<int>(wait > 0 ? wait : 1));
  }
  return 1;
}
