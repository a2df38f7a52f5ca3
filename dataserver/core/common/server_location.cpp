// Data servers found in the location brokers, and registered there by a data-server host.
#include <cstdio>
#include <cstring>
#include <string>

#include "qfn/bytes.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qlbcore/dsr_messages.h"
#include "qlbcore/global_store.h"
#include "qlbcore/host.h"
#include "qlbcore/location.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/sockets_anchor.h"
#include "qrp/status.h"

namespace {

constexpr char kHubType[] = "5e3d780a8a39.02.81.00.e7.48.00.00.00";
constexpr char kEibType[] = "5e3d78125901.02.81.00.e7.48.00.00.00";
constexpr char kInterface[] = "684152a852f9.02.c6.d2.2d.fd.00.00.00";
constexpr uint32_t kMaxEntries = 128;
constexpr uint32_t kKindType = 0x01;
constexpr uint32_t kKindHub = 0x80;
constexpr uint32_t kKindEib = 0x40;
constexpr uint32_t kKindRefresh = 0x8000;
constexpr int32_t kNotRegistered = 171;
constexpr int32_t kUnavailable = 172;

// The object types, decoded once per process; both writes are idempotent.
struct ObjectTypes {
  uuid__t hub{};
  uuid__t eib{};
  bool decoded = false;
};
ObjectTypes& Types() {
  static ObjectTypes types;
  return types;
}

status__t DecodeTypes() {
  ObjectTypes& types = Types();
  if (types.decoded) return 0;
  status__t status = 0;
  uuid__decode(kHubType, &types.hub, &status);
  if (status == 0) uuid__decode(kEibType, &types.eib, &status);
  if (status == 0) types.decoded = true;
  return status;
}

bool BrokerReachable() {
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  return store != nullptr && qlbcore::BrokerReachable(store);
}

void NoteBroker(bool reachable) {
  SQL1_GlobalStore* store = qlbcore::GlobalStore();
  if (store != nullptr) qlbcore::NoteBrokerReachable(store, reachable);
}

bool UsableAddress(RAS1_EPB* trace, const lb__entry_t& entry) {
  const bool usable = qlbcore::UsableBrokerAddress(entry);
  if (!usable && (qfn::RAS1_Level(trace) & RAS1_ERROR))
    RAS1_Printf(trace, __LINE__, "Broker entry skipped: address family %u, length %u",
                qfn::LoadNative<uint16_t>(entry.saddr), entry.saddr_len);
  return usable;
}

std::string UuidText(const uuid__t& uuid) {
  char text[40] = {};
  uuid__encode(&uuid, text);
  return text;
}

void PrintLBEntry(RAS1_EPB* trace, const lb__entry_t& entry) {
  if (!(qfn::RAS1_Level(trace) & RAS1_DETAIL)) return;
  if (!uuid__equal(&entry.object, &uuid__nil))
    RAS1_Printf(trace, __LINE__, "Object UUID ............. %s", UuidText(entry.object).c_str());
  if (!uuid__equal(&entry.type, &uuid__nil))
    RAS1_Printf(trace, __LINE__, "Object type UUID ........ %s", UuidText(entry.type).c_str());
  RAS1_Printf(trace, __LINE__, "Object interface UUID ... %s", UuidText(entry.interface).c_str());
  RAS1_Printf(trace, __LINE__, "Location Broker flags ... %d", static_cast<int>(entry.flags));
  char annotation[sizeof entry.annotation + 1] = {};
  std::memcpy(annotation, entry.annotation, sizeof entry.annotation);
  if (char* end = static_cast<char*>(std::memchr(annotation, 0, sizeof entry.annotation)))
    *end = ' ';
  RAS1_Printf(trace, __LINE__, "Annotation .............. %s", annotation);
  char name[JQDSIP_SOCKET_TEXT_SIZE] = {};
  uint32_t length = sizeof name - 1;
  uint32_t port = 0;
  status__t status = 0;
  socket__to_numeric_name(entry.saddr, entry.saddr_len, name, &length, &port, &status);
  if (status == 0) {
    name[length < sizeof name ? length : sizeof name - 1] = '\0';
    RAS1_Printf(trace, __LINE__, "Socket address .......... %s", name);
    RAS1_Printf(trace, __LINE__, "Port number ............. %d", static_cast<int>(port));
  } else {
    RAS1_Printf(trace, __LINE__, "socket__to_name status .. %d", static_cast<int>(status));
  }
}

struct Lookup {
  bool byType = false;
  uint32_t kind = 0;
  const uuid__t* type = nullptr;
  std::string annotation;
};

struct Scan {
  const char* protocol;
  const uuid__t* server;  // null: any server
  char* socketText;
  char* portText;
  char* serverName;
  bool byType;
};

// The first usable entry, in the given direction; 5 when none passes.
int32_t ScanEntries(RAS1_EPB* trace, const lb__entry_t* entries, uint32_t count, bool backwards,
                    const Scan& scan, int32_t* conversionStatus) {
  for (uint32_t n = 0; n < count; ++n) {
    const lb__entry_t& entry = entries[backwards ? count - 1 - n : n];
    if (!UsableAddress(trace, entry)) continue;
    uint32_t length = JQDSIP_SOCKET_TEXT_SIZE - 1;
    uint32_t port = 0;
    status__t status = 0;
    socket__to_numeric_name(entry.saddr, entry.saddr_len, scan.socketText, &length, &port, &status);
    if (status != 0) {
      *conversionStatus = vdm1nem(qlbcore::DsrMessage(35), status);
      continue;
    }
    scan.socketText[length < JQDSIP_SOCKET_TEXT_SIZE ? length : JQDSIP_SOCKET_TEXT_SIZE - 1] = '\0';
    if (scan.server != nullptr && !uuid__equal(&entry.object, scan.server)) continue;
    if (scan.protocol != nullptr) {
      const size_t p = std::strlen(scan.protocol);
      if (std::strncmp(scan.socketText, scan.protocol, p) != 0 || scan.socketText[p] != ':')
        continue;
    }
    std::snprintf(scan.portText, JQDSIP_PORT_TEXT_SIZE, "%u", port);
    if (scan.serverName[0] == '\0') {
      if (JQDSIP_LookupServerID(scan.serverName, &entry.object) != 0) return 1002;
      if (scan.byType) {
        char* after = scan.serverName + std::strlen(scan.serverName) + 1;
        std::memcpy(after, entry.annotation, sizeof entry.annotation);
        after[sizeof entry.annotation - 1] = '\0';
      }
    }
    return 0;
  }
  return 5;
}

status__t BrokerLookup(const Lookup& lookup, uint32_t* handle, uint32_t* count,
                       lb__entry_t* entries) {
  status__t status = 0;
  if (lookup.byType) {
    lb__lookup_type(lookup.type, handle, kMaxEntries, count, entries, &status);
  } else {
    // A node name may be longer than a broker's annotation field: the broker refuses it.
    lb__lookup_annotation(lookup.annotation.c_str(), handle, kMaxEntries, count, entries, &status);
  }
  return status;
}

int32_t LookupAddress(RAS1_EPB* trace, const char* name, const char* protocol, char* socketText,
                      char* portText, char* serverName) {
  if (status__t status = DecodeTypes(); status != 0)
    return vdm1nem(qlbcore::DsrMessage(51), status);
  Lookup lookup;
  const std::string text(name);
  if (text == "HUB" || text == "*HUB" || text == "**HUB") {
    lookup = {true, kKindType | kKindHub | (text == "**HUB" ? kKindRefresh : 0), &Types().hub, ""};
  } else if (text == "EIB" || text == "*EIB" || text == "**EIB") {
    lookup = {true, kKindType | kKindEib | (text == "**EIB" ? kKindRefresh : 0), &Types().eib, ""};
  }
  uuid__t server{};
  bool serverInForce = false;
  bool defaultRetry = false;
  if (!lookup.byType) {
    std::string node = text.substr(0, 79);
    std::string serverText;
    if (const size_t bar = node.find('|'); bar != std::string::npos) {
      serverText = node.substr(bar + 1, 39);
      node.resize(bar);
      if (serverName[0] == '\0')
        std::snprintf(serverName, JQDSIP_SERVER_NAME_SIZE, "%s", serverText.c_str());
      else if (serverText != serverName)
        return 6;
    } else if (serverName[0] != '\0') {
      serverText = serverName;
    } else {
      serverText = "SRVR01";
      defaultRetry = true;
    }
    if (JQDSIP_LookupServerUUID(serverText.c_str(), static_cast<uint16_t>(serverText.size()),
                                &server) != 0)
      return 5;
    serverInForce = true;
    lookup.annotation = node;
  }
  const char* shown = lookup.byType ? name : lookup.annotation.c_str();
  uint32_t handle = (lookup.kind & kKindRefresh) != 0 ? LB_HANDLE_RESTART : 0;
  static thread_local lb__entry_t entries[kMaxEntries];
  uint32_t count = 0;
  status__t status = 0;
  const bool detail = (qfn::RAS1_Level(trace) & RAS1_DETAIL) != 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (detail) {
      if (attempt == 0 && handle == 0)
        RAS1_Printf(trace, __LINE__, "lb__lookup %.32s type 0x%.08X lbHandle = %d", shown,
                    lookup.kind, static_cast<int>(handle));
      else
        RAS1_Printf(trace, __LINE__,
                    "Refresh lb__lookup %.32s type 0x%.08X LbHdl %d LbStatus 0x%.08X", shown,
                    lookup.kind, static_cast<int>(handle), status);
    }
    count = 0;
    status = BrokerLookup(lookup, &handle, &count, entries);
    if (attempt == 0 && status == 0 && count == 0 && (lookup.kind & kKindRefresh) != 0) {
      handle = 0;
      NoteBroker(true);
      continue;
    }
    if (attempt == 0 && status == QRP1_STC_SERVER_UNAVAILABLE && BrokerReachable()) {
      NoteBroker(false);
      continue;
    }
    NoteBroker(status == 0 || status == QRP1_STC_NOT_REGISTERED);
    break;
  }
  if (detail) {
    if (status == 0)
      RAS1_Printf(trace, __LINE__, "lb__lookup %.32s executed OK, entries=%d ", shown,
                  static_cast<int>(count));
    else
      RAS1_Printf(trace, __LINE__, "lb__lookup %.32s return  status 0x%.08X retry = %d", shown,
                  status, defaultRetry ? 1 : 0);
  }
  if (status == 0 && count > 0) {
    if (count > kMaxEntries) count = kMaxEntries;
    int32_t conversion = 0;
    Scan scan{protocol,     serverInForce ? &server : nullptr, socketText, portText, serverName,
              lookup.byType};
    int32_t result = ScanEntries(trace, entries, count, false, scan, &conversion);
    if (result != 0 && defaultRetry) {
      scan.server = nullptr;
      result = ScanEntries(trace, entries, count, true, scan, &conversion);
    }
    if (result != 0) {
      if (conversion != 0)
        result = conversion;
      else if (result == 5)
        result = kNotRegistered;
    }
    return result;
  }
  if (status == QRP1_STC_NOT_REGISTERED) return kNotRegistered;
  return vdm1nem(lookup.byType ? qlbcore::DsrMessage(52) : qlbcore::DsrMessage(40), status);
}

// Before a registration: the entries of the type (the hub type when none is given) are
// asked for afresh, and with a type given, removed.
int32_t CleanupStateLBEntry(RAS1_EPB* trace, const uuid__t* type) {
  const bool detail = (qfn::RAS1_Level(trace) & RAS1_DETAIL) != 0;
  try {
    const uuid__t* asked = type != nullptr ? type : &Types().hub;
    uint32_t handle = LB_HANDLE_RESTART;
    if (detail)
      RAS1_Printf(trace, __LINE__, "Calling refresh lb__lookup_type Hub/Eib hdl = %d",
                  static_cast<int>(handle));
    static thread_local lb__entry_t entries[kMaxEntries];
    uint32_t count = 0;
    status__t status = 0;
    lb__lookup_type(asked, &handle, kMaxEntries, &count, entries, &status);
    NoteBroker(status == 0 || status == QRP1_STC_NOT_REGISTERED);
    if (status == QRP1_STC_NOT_REGISTERED) {
      if (detail) RAS1_Printf(trace, __LINE__, "lb__lookup_type return  status 0x%.08X", status);
      return kNotRegistered;
    }
    if (status != 0) {
      if (detail) RAS1_Printf(trace, __LINE__, "lb__lookup_type return  status 0x%.08X", status);
      return JQDSIP_RecordException("RPC015", "lb__lookup_type", status);
    }
    if (detail) RAS1_Printf(trace, __LINE__, "lb__lookup_type executed OK");
    int32_t result = 0;
    if (type != nullptr) {
      if (count > kMaxEntries) count = kMaxEntries;
      for (uint32_t i = 0; i < count && result != kUnavailable; ++i) {
        lb__unregister(&entries[i], &status);
        if (status != 0) {
          result = JQDSIP_RecordException("RPC013", "lb__unregister", status);
        } else if (detail) {
          RAS1_Printf(trace, __LINE__, "lb__unregister executed OK");
        }
      }
    }
    return result;
  } catch (...) {
    RAS1_Printf(trace, __LINE__, "abnormal termination detected");
    return 1002;
  }
}

}  // namespace

namespace qlbcore {

// An entry a broker hands out is used only when its address family is one the RPC layer
// knows and its length fits its field.
bool UsableBrokerAddress(const lb__entry_t& entry) {
  status__t status = 0;
  return entry.saddr_len >= 2 && entry.saddr_len <= sizeof entry.saddr &&
         socket__valid_family(qfn::LoadNative<uint16_t>(entry.saddr), &status) != 0;
}

}  // namespace qlbcore

extern "C" {

int32_t JQDSIP_LookupServerAddress(const char* name, const char* protocol, char* socketText,
                                   char* portText, char* serverName) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (name == nullptr || socketText == nullptr || portText == nullptr || serverName == nullptr)
    return flow.Exit(__LINE__, 1);
  try {
    return flow.Exit(__LINE__,
                     LookupAddress(&trace, name, protocol, socketText, portText, serverName));
  } catch (const PFM1_Fault& fault) {
    return flow.Exit(__LINE__, vdm1nem(qlbcore::DsrMessage(41), fault.Status()));
  } catch (...) {
    return flow.Exit(__LINE__, vdm1nem(qlbcore::DsrMessage(41), 0x10020009));
  }
}

int32_t JQDSIP_RecordException(const char* code, const char* callName, uint32_t rpcStatus) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  try {
    const int32_t converted = qlbnccns(rpcStatus);
    RAS1_Printf(&trace, __LINE__, "QLBRPXRV Exception %.6s - status: %d returned by %s", code,
                static_cast<int>(converted), callName != nullptr ? callName : "");
    return converted;
  } catch (...) {
    RAS1_Printf(&trace, __LINE__, "QLBRPXRV RecordException abnormal termination");
    return 1002;
  }
}

int32_t JQDSIP_RegisterJQDSwithLB(int32_t replaceCheck, int32_t asEib, int32_t asHub, int32_t plain,
                                  const uuid__t* object, const char* annotation,
                                  const uint8_t* socketAddress, uint32_t socketLength,
                                  lb__entry_t* entries, int32_t* count) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (object == nullptr || entries == nullptr || count == nullptr) return flow.Exit(__LINE__, 1);
  struct Role {
    bool wanted;
    const char* decodeCode;
    const char* registerCode;
    const char* typeText;
  };
  const Role roles[] = {{asEib == 1, "RPC011", "RPC010", kEibType},
                        {asHub == 1, "RPC009", "RPC008", kHubType},
                        {plain == 1, nullptr, "RPC012", nullptr}};
  const int32_t first = *count;
  int32_t result = 0;
  bool typelessDone = false;
  const bool detail = (flow.Level() & RAS1_DETAIL) != 0;
  try {
    if (DecodeTypes() != 0) {
      // The roles' own decodes below report it.
    }
    for (const Role& role : roles) {
      if (!role.wanted) continue;
      uuid__t type = uuid__nil;
      if (role.typeText != nullptr) {
        status__t status = 0;
        uuid__decode(role.typeText, &type, &status);
        if (status != 0) {
          result = JQDSIP_RecordException(role.decodeCode, "uuid__decode", status);
          break;
        }
      }
      int32_t cleanup = 0;
      bool cleaned = false;
      if (replaceCheck == 1) {
        const bool fto = qlbcore::HostSettingIs("FTO", "YES");
        if (!fto && role.typeText != nullptr) {
          cleanup = CleanupStateLBEntry(&trace, &type);
          cleaned = true;
        } else if (!typelessDone) {
          cleanup = CleanupStateLBEntry(&trace, nullptr);
          typelessDone = true;
          cleaned = true;
        }
      }
      if (cleaned) result = cleanup;
      if (cleanup == kUnavailable) {
        if (detail) RAS1_Printf(&trace, __LINE__, "Location broker gone. lb__register bypassed");
        break;
      }
      uuid__t interface {};
      status__t status = 0;
      uuid__decode(kInterface, &interface, &status);
      if (status == 0)
        lb__register(object, &type, &interface, 0, annotation != nullptr ? annotation : "",
                     socketAddress, socketLength, &entries[*count], &status);
      if (status != 0) {
        result = JQDSIP_RecordException(role.registerCode, "lb__register", status);
        break;
      }
      if (detail) RAS1_Printf(&trace, __LINE__, "lb__register executed OK");
      PrintLBEntry(&trace, entries[*count]);
      ++*count;
    }
  } catch (...) {
    if (result == 0) result = 1002;
    while (*count > first) {
      --*count;
      status__t status = 0;
      lb__unregister(&entries[*count], &status);
    }
  }
  return flow.Exit(__LINE__, result);
}

int32_t JQDSIP_UnregisterJQDSwithLB(const lb__entry_t* entry) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (entry == nullptr) return flow.Exit(__LINE__, 1);
  try {
    status__t status = 0;
    lb__unregister(entry, &status);
    if (status != 0)
      return flow.Exit(__LINE__, JQDSIP_RecordException("RPC013", "lb_unregister", status));
    if (flow.Level() & RAS1_DETAIL) RAS1_Printf(&trace, __LINE__, "lb_unregister executed OK");
  } catch (...) {
    RAS1_Printf(&trace, __LINE__, "abnormal termination detected");
  }
  return flow.Exit(__LINE__, 0);
}

int32_t qlbnccla(const char* socketText) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  void** block = _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr;
  const auto* list = block != nullptr
                         ? static_cast<const unsigned char*>(block[SQL1_SLOT_LOCAL_SOCKETS])
                         : nullptr;
  if (list == nullptr || socketText == nullptr) return flow.Exit(__LINE__, 5);
  namespace anchor = qlbcore::sockets_anchor;
  const uint32_t records = qfn::LoadNative<uint32_t>(list + anchor::kCount);
  for (uint32_t i = 0; i < records; ++i) {
    const char* text = reinterpret_cast<const char*>(anchor::Record(list, i) + anchor::kName);
    if (std::strncmp(text, socketText, anchor::kNameSize) == 0) return flow.Exit(__LINE__, 0);
  }
  return flow.Exit(__LINE__, 5);
}

}  // extern "C"
