/*
 * Runs the SNMP engine behind a loopback UDP port and keeps a trace of what the engine reports to
 * its host. Start resets the engine's tables, hands the configuration to LoadLine line by line,
 * registers the callbacks, and then opens the port and starts the thread. Serve passes datagrams
 * to the engine, which answers through Send and reports through the handlers that write the trace.
 * The callbacks are plain functions with no object to refer to, so the handle and the trace are
 * globals, and a process can run one host at a time. Start doesn't empty the trace, so a later
 * host adds to it.
 */
#include "engine_host.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "../snmp_test_util.h"
#include "gnxhost/snmp_comm.h"
#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_message.h"
#include "gnxhost/snmp_mib2.h"
#include "gnxhost/snmp_notify_tables.h"
#include "gnxhost/snmp_receive.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_usm.h"
#include "gnxhost/snmp_vacm.h"

using namespace gnxhost;

namespace snmp_test {
namespace {

// The engine id this host configures: the enterprise format with octets of our own.
const uint8_t kEngineId[] = {0x80, 0x00, 0x7e, 0xd9, 0x04, 'q', 'h', 'o', 's', 't'};

// Guards g_trace, which the serving thread may extend while a test reads it through trace().
std::mutex g_trace_mutex;
std::vector<std::string> g_trace;
// A copy of the running host's handle_ for Send, which has no EngineHost to ask.
uint32_t g_handle = 0;

void Record(const std::string& line) {
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  g_trace.push_back(line);
}

// The length decides where the text ends, since the octets need no closing NUL. A null pointer
// gives an empty string.
std::string Community(const uint8_t* octets, uint32_t length) {
  return octets ? std::string(reinterpret_cast<const char*>(octets), length) : "";
}

// The trace line is the kind and the community, for example "trap public". Tests compare these
// texts, so a change of wording here breaks them.
int32_t OnTrap(snmpTrapPdu* t) {
  Record("trap " + Community(t->community, t->community_length));
  return 0;
}
int32_t OnTrapV2(snmpPdu* p) {
  Record("trapv2 " + Community(p->community, p->community_length));
  return 0;
}
int32_t OnInform(snmpPdu* p) {
  Record("inform " + Community(p->community, p->community_length));
  return 0;
}
int32_t OnReport(snmpPdu*) {
  Record("report");
  return 0;
}
// The text made from the OID belongs to this function and is freed once the line is recorded. If
// no text could be made, the line is just "config ".
int32_t OnRemoteChange(const snmpConfigChange* change) {
  char* oid = snmp_oid_to_string(change->oid);
  Record(std::string("config ") + (oid ? oid : ""));
  snmp_free_text(oid);
  return 0;
}
int32_t OnResponse(snmpPdu*) {
  Record("response");
  return 0;
}

// What the host's MIB knows about the objects the engine serves.
int32_t ObjectInfo(const snmpContainer* oid, snmpObjectInfo* info) {
  struct Entry {
    const char* prefix;
    snmpObjectInfo info;
  };
  // An entry covers the prefix and everything below it: the six longer ones stand for one object
  // each, the last for the whole group under 1.3.6.1.2.1.11.
  static const Entry kTable[] = {
      {"1.3.6.1.2.1.1.1", {SNMP_TC_DISPLAY_STRING, SNMP_TYPE_OCTET_STRING, SNMP_REP_OCTETS, 3}},
      {"1.3.6.1.2.1.1.2", {SNMP_TC_NONE, SNMP_TYPE_OID, SNMP_REP_OID, 3}},
      {"1.3.6.1.2.1.1.3", {SNMP_TC_NONE, SNMP_TYPE_TIMETICKS, SNMP_REP_UNSIGNED32, 3}},
      {"1.3.6.1.2.1.1.4", {SNMP_TC_DISPLAY_STRING, SNMP_TYPE_OCTET_STRING, SNMP_REP_OCTETS, 4}},
      {"1.3.6.1.2.1.1.5", {SNMP_TC_DISPLAY_STRING, SNMP_TYPE_OCTET_STRING, SNMP_REP_OCTETS, 4}},
      {"1.3.6.1.2.1.1.6", {SNMP_TC_DISPLAY_STRING, SNMP_TYPE_OCTET_STRING, SNMP_REP_OCTETS, 4}},
      {"1.3.6.1.2.1.11", {SNMP_TC_NONE, SNMP_TYPE_COUNTER32, SNMP_REP_UNSIGNED32, 3}},
  };
  char* text = snmp_oid_to_string(oid);
  if (!text) return SNMP_RC_NOK;
  // Copying the text lets it be freed at once, ahead of the several returns below.
  std::string name = text;
  snmp_free_text(text);
  for (const Entry& e : kTable) {
    std::string prefix = e.prefix;
    // The match must end at a dot or at the end of the name. 1.3.6.1.2.1.1.10.0 also starts with
    // the 15 characters of 1.3.6.1.2.1.1.1, but its next character is '0', so it isn't taken for
    // that object.
    if (name.compare(0, prefix.size(), prefix) == 0 &&
        (name.size() == prefix.size() || name[prefix.size()] == '.')) {
      *info = e.info;
      return SNMP_RC_OK;
    }
  }
  return SNMP_RC_NOT_FOUND;
}

// Answers go back to the sender of the datagram being processed, notifications to their
// target.
int32_t Send(const snmpTDomainAddress* to, const uint8_t* message, uint32_t length) {
  if (!to) return SNMP_RC_NOK;
  snmp_comm_addr destination;
  // The record is initialised first and then given its destination; the other order could lose the
  // address.
  init_snmp_comm_addr(SNMP_COMM_DOMAIN_UDP, &destination);
  destination.destination_address = to->address;
  // The engine's addresses hold the port in host order, the communication layer's in network
  // order. Serve converts the other way.
  destination.destination_port = htons(to->port);
  // Sending on the receiving handle makes an answer come from the port its request went to, where
  // a manager expects it.
  return send_snmp_communication_data_to(g_handle, &destination, message, length) == SNMP_COMM_OK
             ? 0
             : SNMP_RC_NOK;
}

// Any other word, "none" included, gives null, which LoadLine takes as a user without
// authentication.
const char* AuthProtocol(const std::string& name) {
  if (name == "MD5") return "1.3.6.1.6.3.10.1.1.2";
  if (name == "SHA") return "1.3.6.1.6.3.10.1.1.3";
  return nullptr;
}

// Exactly 20 octets in hex.
bool HexKey(const std::string& hex, uint8_t (&key)[20]) {
  // The parameter is a reference to the array, so sizeof gives 20 and the text must have 40
  // digits. With a plain pointer it would give the size of the pointer.
  if (hex.size() != 2 * sizeof key) return false;
  for (size_t i = 0; i < sizeof key; ++i) {
    unsigned value = 0;
    // Each round reads two digits at offset 2 * i: for i = 3 these are characters 6 and 7.
    if (std::sscanf(hex.c_str() + 2 * i, "%2x", &value) != 1) return false;
    key[i] = static_cast<uint8_t>(value);
  }
  return true;
}

// Carries out one configuration line and returns "" when it was accepted or skipped, else the
// message that Start passes on. Fields are split at white space, so no name or password can
// contain a blank.
std::string LoadLine(const std::string& line) {
  std::istringstream in(line);
  std::string kind;
  in >> kind;
  // These pointers lead into the local strings of a branch, so they are valid only until that
  // branch returns. The add call has to be made while the strings still exist.
  auto bytes = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
  auto size = [](const std::string& s) { return static_cast<uint32_t>(s.size()); };
  // A line of blanks leaves kind empty, and that is tested first so that kind[0] is read only when
  // there is a word.
  if (kind.empty() || kind[0] == '#') return "";
  if (kind == "user") {
    std::string name, auth, auth_pass, priv, priv_pass;
    in >> name >> auth >> auth_pass >> priv >> priv_pass;
    snmpUsmUserConfig c{};
    c.engine_id = kEngineId;
    c.engine_id_length = sizeof kEngineId;
    c.user_name = bytes(name);
    c.user_name_length = size(name);
    c.auth_protocol = AuthProtocol(auth);
    // Only a "0x" at the very start marks a key; rfind with position 0 looks nowhere else.
    if (auth_pass.rfind("0x", 0) == 0) {
      // A key already localized to this engine: no password-to-key at load.
      if (!HexKey(auth_pass.substr(2), c.auth_key)) return "user " + name + ": bad key";
      c.auth_key_localized = 1;
    } else {
      c.auth_password = bytes(auth_pass);
      // The fields go by position, so a user without authentication still has some word here. The
      // zero length keeps that word from counting as a password.
      c.auth_password_length = c.auth_protocol ? size(auth_pass) : 0;
    }
    // Any word but DES means no privacy, and the password's length is then zero as above.
    c.priv_protocol = priv == "DES" ? "1.3.6.1.6.3.10.1.2.2" : nullptr;
    c.priv_password = bytes(priv_pass);
    c.priv_password_length = c.priv_protocol ? size(priv_pass) : 0;
    c.storage_type = 2;
    c.row_status = 1;
    return snmp_usm_add_user(&c) == 0 ? "" : "user " + name + " refused";
  }
  if (kind == "group") {
    int32_t model;
    // The storage type is optional: on a line that ends after the group name the read fails and
    // leaves the 2 in place.
    uint32_t storage = 2;
    std::string name, group;
    in >> model >> name >> group >> storage;
    snmpVacmGroupConfig c{model,        size(name), bytes(name),    size(group),
                          bytes(group), storage,    SNMP_ROW_ACTIVE};
    return snmp_group_add(&c) == 0 ? "" : "group " + name + " refused";
  }
  if (kind == "access") {
    std::string group, view, write;
    int32_t model, level;
    in >> group >> model >> level >> view >> write;
    // The view is passed twice, for reading and for notifications. Without a WRITEVIEW on the
    // line, write stays empty and goes in with length 0.
    snmpVacmAccessConfig c{
        size(group),    bytes(group), 0,           nullptr,      model,      level,       1,
        size(view),     bytes(view),  size(write), bytes(write), size(view), bytes(view), 2,
        SNMP_ROW_ACTIVE};
    return snmp_access_add(&c) == 0 ? "" : "access " + group + " refused";
  }
  if (kind == "view") {
    std::string name, subtree, type;
    in >> name >> subtree >> type;
    // Any type other than "excluded", a missing one too, makes an included view.
    int32_t rc =
        snmp_vacm_add_view_text(name.c_str(), subtree.c_str(), nullptr,
                                type == "excluded" ? SNMP_VIEW_EXCLUDED : SNMP_VIEW_INCLUDED, 2);
    return rc == 0 ? "" : "view " + name + " refused";
  }
  if (kind == "vacmtables") {
    // The access-control tables as managed objects, with the change list of their rows.
    int32_t rc = snmp_vacm_init();
    // A duplicate is accepted, so tables that are already registered don't stop the host from
    // starting.
    if (rc != 0 && rc != SNMP_RC_DUPLICATE) return "access-control tables refused";
    // Five kinds of line end in this call. A file with several of them makes it several times, and
    // it has to return 0 each time.
    return snmp_dynconf_init() == 0 ? "" : "change list refused";
  }
  if (kind == "targettables") {
    // The target tables as managed objects.
    if (snmp_target_init() != 0) return "target tables refused";
    return snmp_dynconf_init() == 0 ? "" : "change list refused";
  }
  if (kind == "notifytables") {
    // The notification tables as managed objects.
    if (snmp_notify_init_mib() != 0) return "notification tables refused";
    return snmp_dynconf_init() == 0 ? "" : "change list refused";
  }
  if (kind == "communitytables") {
    // The community table and the address rows' TMask and MMS as managed objects.
    if (snmp_community_init_mib() != 0) return "community table refused";
    return snmp_dynconf_init() == 0 ? "" : "change list refused";
  }
  if (kind == "usmtables") {
    // The user table as managed objects.
    if (snmp_usm_register_user_table() != 0) return "user table refused";
    return snmp_dynconf_init() == 0 ? "" : "change list refused";
  }
  if (kind == "defaultviews") {
    int32_t n = 0;
    in >> n;
    return snmp_vacm_add_default_views(n) == 0 ? "" : "default views refused";
  }
  if (kind == "target") {
    std::string name, tags, params;
    int port = 0;
    in >> name >> port >> tags >> params;
    snmpTDomainAddress address{};
    address.domain = SNMP_TDOMAIN_UDP;
    address.address = snmp_string_to_address("127.0.0.1");
    // Host order here; Send turns it into network order when a notification goes out.
    address.port = static_cast<uint16_t>(port);
    snmpTargetAddrConfig c{size(name),      bytes(name), &address,     1500,          3,
                           size(tags),      bytes(tags), size(params), bytes(params), 2,
                           SNMP_ROW_ACTIVE, 484};
    return snmp_taddr_add(&c) == 0 ? "" : "target " + name + " refused";
  }
  if (kind == "params") {
    std::string name, security_name;
    uint32_t mp, model, level;
    in >> name >> mp >> model >> security_name >> level;
    snmpTargetParamsConfig c{size(name),          bytes(name),          mp,    model,
                             size(security_name), bytes(security_name), level, 2,
                             SNMP_ROW_ACTIVE};
    return snmp_tparams_add(&c) == 0 ? "" : "params " + name + " refused";
  }
  if (kind == "notify") {
    std::string name, tag, type;
    in >> name >> tag >> type;
    // Any type other than "inform" gives a trap.
    snmpNotifyConfig c{size(name),
                       bytes(name),
                       size(tag),
                       bytes(tag),
                       type == "inform" ? SNMP_NOTIFY_INFORM : SNMP_NOTIFY_TRAP,
                       2,
                       SNMP_ROW_ACTIVE};
    return snmp_notify_add(&c) == 0 ? "" : "notify " + name + " refused";
  }
  if (kind == "community") {
    std::string index, name, security_name, tag;
    in >> index >> name >> security_name >> tag;
    // The row carries this host's own engine id, the same one that the user lines and the engine's
    // configuration use.
    snmpCommunityConfig c{size(index),
                          bytes(index),
                          size(name),
                          bytes(name),
                          size(security_name),
                          bytes(security_name),
                          sizeof kEngineId,
                          kEngineId,
                          0,
                          nullptr,
                          size(tag),
                          bytes(tag),
                          2,
                          SNMP_ROW_ACTIVE};
    return snmp_community_add(&c) == 0 ? "" : "community " + index + " refused";
  }
  // An unknown keyword is an error, so a misspelt line stops Start instead of leaving a row out
  // unnoticed.
  return "unknown line: " + line;
}

}  // namespace

std::string EngineHost::Start(const std::string& config_path) {
  std::ifstream file(config_path);
  if (!file) return "cannot read " + config_path;
  {
    // The engine's lock is held for the whole setup, up to the registration of the callbacks. The
    // block ends before the port is opened.
    SnmpEngineLock lock(snmp_engine_mutex());
    // The tables belong to the process, so rows of an earlier host would mix with this file's rows
    // if they weren't cleared before loading.
    snmp_engine_forget();
    snmp_usm_delete_all_users();
    snmp_view_clear();
    snmp_group_clear();
    snmp_access_clear();
    snmp_context_clear();
    snmp_taddr_clear();
    snmp_tparams_clear();
    snmp_notify_clear();
    snmp_community_delete_all();
    if (snmp_test::ConfigureAgentEngine(kEngineId, sizeof kEngineId) != 0)
      return "engine configuration refused";
    if (snmp_init_vortrap() != 0) return "receive state";
    snmp_init_framework_mib();
    snmp_init_system_group();
    snmp_init_snmp_group();
    snmp_init_set_serial_no();
    snmp_init_mpd_stats();
    // Adds the context with the empty name, SNMP's default context, which the clearing above has
    // removed.
    snmp_context_add(0, nullptr);
    std::string line;
    while (std::getline(file, line)) {
      std::string error = LoadLine(line);
      // Loading stops at the first bad line. The thread isn't running yet, so the destructor has
      // nothing to join.
      if (!error.empty()) return error;
    }
    // The braces set every callback to null, so those not assigned below stay unset.
    snmpHostCallbacks host{};
    host.handle_snmp_trap = OnTrap;
    host.handle_snmp_trapv2 = OnTrapV2;
    host.handle_snmp_inform = OnInform;
    host.handle_snmp_report = OnReport;
    host.handle_snmp_response = OnResponse;
    host.snmp_mib_get_object_info = ObjectInfo;
    host.send_snmp_message = Send;
    host.remote_snmp_config_set = OnRemoteChange;
    snmp_register_host(&host);
  }
  if (snmp_comm_init(SNMP_COMM_DOMAIN_UDP) != 0) return "communication layer";
  snmp_comm_addr record;
  if (init_snmp_comm_addr(SNMP_COMM_DOMAIN_UDP, &record) != 0) return "address record";
  // Names an address but no port. The port the handle really got is read back from its record
  // below, and tests ask for it through port().
  record.source_host = "127.0.0.1";
  if (create_snmp_communication_handle(&record, &handle_) != 0) return "no UDP handle";
  snmp_comm_addr bound;
  if (!snmp_comm_handle_record(handle_, &bound)) return "no handle record";
  port_ = ntohs(bound.source_port);
  // Set before the thread starts, because the first datagram may already lead to a call of Send.
  g_handle = handle_;
  thread_ = std::thread([this] { Serve(); });
  return "";
}

void EngineHost::Serve() {
  while (!stop_) {
    // Set again in each round, since the call below gets its address and may change it.
    uint32_t which = handle_;
    uint8_t* buffer = nullptr;
    uint32_t received = 0;
    int32_t rc = await_snmp_communication_data(&which, 1, &buffer, 0, &received);
    // Any other outcome leads back to the test of stop_. The loop can end only when the waiting
    // call returns, so the destructor's join waits for that too.
    if (rc != SNMP_COMM_RECEIVED) continue;
    snmp_comm_addr record;
    if (!snmp_comm_handle_record(handle_, &record)) continue;
    snmpTDomainAddress from{};
    from.domain = SNMP_TDOMAIN_UDP_IPV4;
    // After a receive, the destination fields of the handle's record hold the sender of the
    // datagram. That is the address the engine gets for its answer.
    from.address = record.destination_address;
    from.port = ntohs(record.destination_port);
    snmp_process_received_message(&from, buffer, received);
  }
}

EngineHost::~EngineHost() {
  // The order matters: the thread is told to stop and joined before the handle is closed, because
  // Serve uses the handle until it ends. The callbacks are removed last, when no datagram can
  // reach them through this host.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // Zero means that Start failed before it had a handle.
  if (handle_) close_snmp_communication_handle(handle_);
  snmp_register_host(nullptr);
}

std::string EngineHost::engine_id_hex() const {
  std::string out;
  // Room for two digits and the closing NUL that snprintf writes. The whole id comes out as
  // 80007ed90471686f7374.
  char digits[3];
  for (uint8_t b : kEngineId) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

std::vector<std::string> EngineHost::trace() const {
  // The copy is made under the lock, so the caller can go through it while the serving thread
  // records more.
  std::lock_guard<std::mutex> lock(g_trace_mutex);
  return g_trace;
}

}  // namespace snmp_test
