// Fuzz entry of received-message processing: every datagram goes the whole way through
// decoding, counting, the access decision, the command responder and the answer or
// report, with users at every security level, the engine's scalar groups registered,
// access rows for communities and users, and notification targets of every message
// model (snmpEnableAuthenTraps is on, so failed authentications send notifications).
// The access-control, user, target, notification and community tables are registered as managed
// objects with their change list, so Set requests of the users create, change and destroy rows;
// unfinished rows are aged away after every datagram.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_mib2.h"
#include "gnxhost/snmp_notify_tables.h"
#include "gnxhost/snmp_receive.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_usm.h"
#include "gnxhost/snmp_vacm.h"

using namespace gnxhost;

namespace {

// The engine, the users and the community row all take this one id, and SNMPv3 keys are localized
// to it. It must stay an array, as its length is taken with sizeof.
const uint8_t kEngineId[] = {0x80, 0x00, 0x7e, 0xd9, 0x05, 0x7f,
                             0x00, 0x00, 0x01, 0x00, 0x00, 0x01};

const uint8_t* Bytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }
uint32_t Length(const char* s) { return static_cast<uint32_t>(std::strlen(s)); }

// Besides the user, this adds a group of the same name for security model 3 (USM) and an access
// row for that group. The level is the least the row asks for, so it should agree with the
// protocols: 1 with neither, 2 with authentication, 3 with privacy too.
void AddUser(const char* name, const char* auth, const char* auth_password, const char* priv,
             const char* priv_password, int32_t level) {
  snmpUsmUserConfig c{};
  c.engine_id = kEngineId;
  c.engine_id_length = sizeof kEngineId;
  c.user_name = Bytes(name);
  c.user_name_length = Length(name);
  c.auth_password = Bytes(auth_password);
  c.auth_password_length = Length(auth_password);
  c.priv_password = Bytes(priv_password);
  c.priv_password_length = Length(priv_password);
  c.auth_protocol = auth;
  c.priv_protocol = priv;
  c.storage_type = 2;
  c.row_status = 1;
  snmp_usm_add_user(&c);
  snmpVacmGroupConfig g{3, Length(name),   Bytes(name), Length(name), Bytes(name),
                        2, SNMP_ROW_ACTIVE};
  snmp_group_add(&g);
  // The same view is named for read, write and notify, which is what lets a user's Set request
  // reach the tables. The 8s are the length of "internet", counted by hand.
  snmpVacmAccessConfig a{Length(name),
                         Bytes(name),
                         0,
                         nullptr,
                         3,
                         level,
                         1,
                         8,
                         Bytes("internet"),
                         8,
                         Bytes("internet"),
                         8,
                         Bytes("internet"),
                         2,
                         SNMP_ROW_ACTIVE};
  snmp_access_add(&a);
}

// Answers, reports and notifications end here: zero is returned and nothing reaches a socket.
int32_t Discard(const snmpTDomainAddress*, const uint8_t*, uint32_t) { return 0; }

// One notification target per message model, all selected by one trap row.
void AddTargets() {
  // The rows are tied by name: the notify row selects the tag "all", each address row carries that
  // tag and names the parameters row called like itself, such as "t3", which gives the message
  // model, user and level.
  snmpTDomainAddress manager{};
  manager.domain = SNMP_TDOMAIN_UDP;
  manager.address.family = SNMP_FAMILY_IPV4;
  manager.address.address[0] = 127;
  manager.address.address[3] = 1;
  manager.port = 162;
  struct Target {
    const char* name;
    uint32_t mp, model;
    const char* security_name;
    uint32_t level;
  };
  // The names must keep two characters, because the rows below pass a length of 2. "md5user" has
  // both protocols, as level 3 requires, and "public" is the security name the community row maps
  // to.
  const Target targets[] = {
      {"t1", 0, 1, "public", 1}, {"t2", 1, 2, "public", 1}, {"t3", 3, 3, "md5user", 3}};
  for (const Target& t : targets) {
    snmpTargetParamsConfig p{
        2, Bytes(t.name),  t.mp, t.model, Length(t.security_name), Bytes(t.security_name), t.level,
        2, SNMP_ROW_ACTIVE};
    snmp_tparams_add(&p);
    snmpTargetAddrConfig a{2, Bytes(t.name),   &manager, 1500, 3, 3, Bytes("all"), 2, Bytes(t.name),
                           2, SNMP_ROW_ACTIVE, 484};
    snmp_taddr_add(&a);
  }
  snmpNotifyConfig n{5, Bytes("traps"), 3, Bytes("all"), SNMP_NOTIFY_TRAP, 2, SNMP_ROW_ACTIVE};
  snmp_notify_add(&n);
  snmpCommunityConfig c{
      1, Bytes("c"), 6, Bytes("public"), 6, Bytes("public"), sizeof kEngineId, kEngineId,
      0, nullptr,    0, nullptr,         2, SNMP_ROW_ACTIVE};
  snmp_community_add(&c);
  int32_t enabled = 1;
  // This goes through the managed object itself, so the snmp group has to be registered by then.
  // The 4 is the size of enabled, and both containers are still the caller's to free after the
  // set.
  snmpBinding on{0, snmp_create_oid_container("1.3.6.1.2.1.11.30.0"),
                 snmp_create_value_container(&enabled, 4, SNMP_TYPE_INTEGER, 0)};
  snmp_local_set(&on);
  snmp_free_container(on.oid);
  snmp_free_container(on.value);
}

// Order matters: the engine gets its id first, then the groups and tables are registered, and only
// then are views, users and targets filled in. The value returned is always true and exists to
// initialize the static in the entry point.
bool Setup() {
  snmpEngineConfig config{};
  config.flags = SNMP_ROLE_AUTHORITATIVE;
  config.engine_id_length = sizeof kEngineId;
  std::memcpy(config.engine_id, kEngineId, sizeof kEngineId);
  config.max_message_size = 8192;
  config.boots = 1;
  snmp_engine_configure(&config);
  snmp_init_vortrap();
  snmp_init_framework_mib();
  snmp_init_system_group();
  snmp_init_snmp_group();
  snmp_init_set_serial_no();
  snmp_init_mpd_stats();
  snmp_vacm_init();
  snmp_usm_register_user_table();
  snmp_target_init();
  snmp_notify_init_mib();
  snmp_community_init_mib();
  snmp_dynconf_init();
  snmp_vacm_add_default_views(2);
  // Models 1 and 2 are SNMPv1 and SNMPv2c. Both map "public" to the group "all", whose access row
  // has an empty write view between the two "restricted" ones, so communities may read but not
  // set.
  for (int32_t model : {1, 2}) {
    snmpVacmGroupConfig g{model, 6, Bytes("public"), 3, Bytes("all"), 2, SNMP_ROW_ACTIVE};
    snmp_group_add(&g);
    snmpVacmAccessConfig a{3,
                           Bytes("all"),
                           0,
                           nullptr,
                           model,
                           1,
                           1,
                           10,
                           Bytes("restricted"),
                           0,
                           nullptr,
                           10,
                           Bytes("restricted"),
                           2,
                           SNMP_ROW_ACTIVE};
    snmp_access_add(&a);
  }
  AddUser("noauth", nullptr, "", nullptr, "", 1);
  AddUser("md5auth", "1.3.6.1.6.3.10.1.1.2", "md5password", nullptr, "", 2);
  AddUser("md5user", "1.3.6.1.6.3.10.1.1.2", "md5password", "1.3.6.1.6.3.10.1.2.2", "md5privpass",
          3);
  AddUser("shauser", "1.3.6.1.6.3.10.1.1.3", "shapassword", "1.3.6.1.6.3.10.1.2.2", "shaprivpass",
          3);
  AddTargets();
  snmpHostCallbacks host{};
  host.send_snmp_message = Discard;
  snmp_register_host(&host);
  return true;
}

}  // namespace

// Setup runs once, and rows changed by a Set request stay for later inputs, so a result can depend
// on the datagrams that came before.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  if (size > 65536) return 0;
  snmpTDomainAddress from{};
  from.domain = SNMP_TDOMAIN_UDP_IPV4;
  from.address.family = SNMP_FAMILY_IPV4;
  from.address.address[0] = 127;
  from.address.address[3] = 1;
  from.port = 16200;
  snmp_process_received_message(&from, data, static_cast<uint32_t>(size));
  // Aging comes after the processing so that it also visits rows this datagram has just left
  // unfinished.
  snmp_vacm_age();
  snmp_usm_age_users();
  snmp_target_age();
  snmp_notify_age();
  snmp_community_age();
  return 0;
}
