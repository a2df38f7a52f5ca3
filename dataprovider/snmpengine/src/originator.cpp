// The messages the engine originates: notifications to the targets the rows select,
// responses to received requests and reports on faulty SNMPv3 messages. Every one goes
// out through snmp_send_message and the host's send callback.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine_settings.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_mib2.h"
#include "gnxhost/snmp_notify.h"
#include "gnxhost/snmp_receive.h"
#include "gnxhost/snmp_responder.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_usm.h"
#include "gnxhost/snmp_vacm.h"
#include "owned.h"

namespace gnxhost {
namespace {

constexpr uint32_t kSendBufferSize = 4096;
// The caller's bindings, the two leading ones and the enterprise binding must all fit the
// notification PDU record.
constexpr uint32_t kNotificationCapacity = kSnmpMaxBindings;
constexpr uint32_t kMaxCallerBindings = kNotificationCapacity - 3;
constexpr size_t kMaxEnterpriseText = 496;
constexpr uint8_t kReportable = 4;

constexpr uint32_t kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
constexpr uint32_t kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
constexpr uint32_t kSnmpTrapEnterprise[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 3, 0};
constexpr uint32_t kSnmpTraps[] = {1, 3, 6, 1, 6, 3, 1, 1, 5};

struct OriginatorState {
  OwnedPdu pdu;  // the notification PDU
  OwnedTrap trap;
  std::vector<uint8_t> send_buffer;
  bool message_ids_started = false;
  uint32_t next_message_id = 0;
  uint32_t next_request_id = 1;
  snmpTransportAddress local_address{};
  bool ready = false;
};
OriginatorState& Originator() {
  static OriginatorState state;
  return state;
}

template <size_t N>
bool OidIs(const snmpContainer* oid, const uint32_t (&words)[N]) {
  return oid && oid->size_in_use == N && std::memcmp(snmp_words(oid), words, sizeof words) == 0;
}

bool IsOid(const snmpContainer* v) { return v && v->value_rep == SNMP_REP_OID; }

// The PDU owns its target address (freed with the PDU).
bool SetTarget(snmpPdu* pdu, const snmpTDomainAddress& target) {
  if (!pdu->address)
    pdu->address = static_cast<snmpTDomainAddress*>(std::malloc(sizeof(snmpTDomainAddress)));
  if (!pdu->address) return false;
  *pdu->address = target;
  return true;
}

void SetCounted(uint8_t** octets, int32_t* length, const uint8_t* source, uint32_t n) {
  std::free(*octets);
  *octets = n ? snmp_dup_bytes(source, n) : nullptr;
  *length = *octets ? static_cast<int32_t>(n) : 0;
}

uint32_t NextMessageId() {
  OriginatorState& s = Originator();
  if (!s.message_ids_started) {
    s.next_message_id = snmp_engine_boots() << 16;
    s.message_ids_started = true;
  }
  return s.next_message_id++ & 0x7FFFFFFF;
}

bool SetBinding(snmpBinding* b, const uint32_t* oid, uint32_t n, const void* value, uint32_t length,
                uint8_t type) {
  snmpContainer* o =
      b->oid ? snmp_oid_set_array(b->oid, oid, n) : snmp_create_oid_container_from_array(oid, n);
  if (!o) return false;
  b->oid = o;
  snmpContainer* v = b->value ? snmp_set_value_container(b->value, value, length, type, 0)
                              : snmp_create_value_container(value, length, type, 0);
  if (!v) return false;
  b->value = v;
  return true;
}

// Whether the access entry's notify view lets every binding through; for snmpTrapOID.0
// its value, the trap OID, is checked first.
bool NotifyViewHolds(const snmpVacmAccess* access, const snmpPdu* pdu) {
  const snmpOctets& view = access->notify_view;
  auto holds = [&](const snmpContainer* oid) {
    return oid && snmp_vacm_in_view(view.length, view.octets, oid, 0) == SNMP_RC_OK;
  };
  for (uint32_t i = 0; i < pdu->binding_count; ++i) {
    const snmpBinding& b = pdu->bindings[i];
    if (i == 1 && !(IsOid(b.value) && holds(b.value))) return false;
    if (!holds(b.oid)) return false;
  }
  return true;
}

// The message record of one outgoing PDU.
void PrepareMessage(snmpMessage* m, snmpPdu* pdu) {
  *m = snmpMessage{};
  snmp_init_message(m);
  m->version = pdu->version;
  m->address = pdu->address;
  m->pdu = pdu;
  m->trap = Originator().trap.get();
  m->pdu_type = pdu->type;
  m->pdu_capacity = pdu->binding_capacity;
}

// An SNMPv2 trap as the SNMPv1 trap of the trap record (RFC 3584 3.2). The record borrows
// the PDU's bindings; `enterprise` keeps the enterprise OID for the send.
int32_t ConvertToV1(snmpPdu* pdu, snmpTrapPdu* trap, OwnedContainer* enterprise) {
  if (pdu->binding_count < 2 || !OidIs(pdu->bindings[0].oid, kSysUpTime) ||
      !OidIs(pdu->bindings[1].oid, kSnmpTrapOid) || !IsOid(pdu->bindings[1].value) ||
      pdu->bindings[1].value->size_in_use < 2)
    return SNMP_RC_NOK;
  const snmpContainer* trap_oid = pdu->bindings[1].value;
  const uint32_t* words = snmp_words(trap_oid);
  uint32_t n = trap_oid->size_in_use;
  uint32_t last = words[n - 1];
  // A standard trap lies directly under snmpTraps, compared sub-identifier by sub-identifier.
  bool standard = n == std::size(kSnmpTraps) + 1 &&
                  std::memcmp(words, kSnmpTraps, sizeof kSnmpTraps) == 0 && last >= 1;
  uint32_t count = pdu->binding_count;
  const snmpContainer* trailing = nullptr;
  if (count > 2 && OidIs(pdu->bindings[count - 1].oid, kSnmpTrapEnterprise)) {
    trailing = pdu->bindings[count - 1].value;
    --count;
  }
  if (standard) {
    trap->generic_trap = static_cast<int32_t>(last - 1);
    trap->specific_trap = 0;
    enterprise->reset(
        IsOid(trailing) ? snmp_copy_container(nullptr, trailing)
                        : snmp_create_oid_container_from_array(kSnmpTraps, std::size(kSnmpTraps)));
  } else {
    trap->generic_trap = SNMP_TRAP_ENTERPRISE_SPECIFIC;
    trap->specific_trap = static_cast<int32_t>(last);
    uint32_t keep = n - 1;
    if (keep > 1 && words[keep - 1] == 0) --keep;
    enterprise->reset(snmp_create_oid_container_from_array(words, keep));
  }
  if (!*enterprise) return SNMP_RC_OUT_OF_MEMORY;
  trap->enterprise = enterprise->get();
  const snmpContainer* stamp = pdu->bindings[0].value;
  trap->time_stamp = stamp && stamp->size_in_use ? snmp_words(stamp)[0] : 0;
  trap->agent_address = Originator().local_address;
  trap->community = pdu->community;
  trap->community_length = pdu->community_length;
  trap->address = pdu->address;
  trap->bindings = pdu->bindings + 2;
  trap->binding_count = count - 2;
  return SNMP_RC_OK;
}

// The counter a report names for a failure code, and its current value; false for a
// code that gets no report.
bool ReportCounter(int32_t code, std::string* oid, uint32_t* value) {
  switch (code) {
    case SNMP_RC_APPL_UNAVAILABLE_CONTEXT:
      *oid = "1.3.6.1.6.3.12.1.4.0";
      *value = snmp_target_counter(SNMP_UNAVAILABLE_CONTEXTS);
      return true;
    case SNMP_RC_APPL_UNKNOWN_CONTEXT:
      *oid = "1.3.6.1.6.3.12.1.5.0";
      *value = snmp_target_counter(SNMP_UNKNOWN_CONTEXTS);
      return true;
    case SNMP_RC_USM_DECRYPTION_ERROR:
      *oid = "1.3.6.1.6.3.15.1.1.6.0";
      *value = snmp_usm_stat(6);
      return true;
    case SNMP_RC_USM_UNKNOWN_ENGINEID:
      *oid = "1.3.6.1.6.3.15.1.1.4.0";
      *value = snmp_usm_stat(4);
      return true;
    case SNMP_RC_USM_NOT_IN_WINDOW:
      *oid = "1.3.6.1.6.3.15.1.1.2.0";
      *value = snmp_usm_stat(2);
      return true;
    case SNMP_RC_USM_WRONG_DIGEST:
      *oid = "1.3.6.1.6.3.15.1.1.5.0";
      *value = snmp_usm_stat(5);
      return true;
    case SNMP_RC_USM_UNSUPPORTED_SECLEVEL:
      *oid = "1.3.6.1.6.3.15.1.1.1.0";
      *value = snmp_usm_stat(1);
      return true;
    case SNMP_RC_USM_UNKNOWN_USERNAME:
      *oid = "1.3.6.1.6.3.15.1.1.3.0";
      *value = snmp_usm_stat(3);
      return true;
    case SNMP_RC_MPD_UNKNOWN_PDU_HANDLER:
      *oid = "1.3.6.1.6.3.11.2.1.3.0";
      *value = snmp_mpd_value(SNMP_UNKNOWN_PDU_HANDLERS);
      return true;
    case SNMP_RC_MPD_INVALID_MESSAGE:
      *oid = "1.3.6.1.6.3.11.2.1.2.0";
      *value = snmp_mpd_value(SNMP_INVALID_MSGS);
      return true;
    case SNMP_RC_MPD_UNKNOWN_SECMODEL:
      *oid = "1.3.6.1.6.3.11.2.1.1.0";
      *value = snmp_mpd_value(SNMP_UNKNOWN_SECURITY_MODELS);
      return true;
    default:
      return false;
  }
}

}  // namespace

int32_t snmp_init_originator() {
  SnmpEngineLock lock(snmp_engine_mutex());
  OriginatorState& s = Originator();
  if (s.ready) return SNMP_RC_OK;
  s.pdu.reset(snmp_alloc_pdu(SNMP_VERSION_2C, kNotificationCapacity));
  s.trap.reset(snmp_alloc_trap_pdu(kSnmpMaxBindings));
  s.send_buffer.assign(kSendBufferSize, 0);
  if (!s.pdu || !s.trap) return SNMP_RC_OUT_OF_MEMORY;
  s.ready = true;
  return SNMP_RC_OK;
}

int32_t snmp_set_local_address(const snmpTransportAddress* address) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!address || address->family != SNMP_FAMILY_IPV4) return SNMP_RC_NOK;
  Originator().local_address = *address;
  return SNMP_RC_OK;
}

int32_t snmp_get_local_address(snmpTransportAddress* address) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!address) return SNMP_RC_NULL_PTR;
  *address = Originator().local_address;
  return SNMP_RC_OK;
}

int32_t snmp_send_notification(const snmpNotificationRequest* request) {
  SnmpEngineLock lock(snmp_engine_mutex());
  OriginatorState& s = Originator();
  if (!s.ready) return SNMP_RC_NOK;
  if (!request) return SNMP_RC_NULL_PTR;
  snmpPdu* pdu = s.pdu.get();
  if (!pdu) return SNMP_RC_OUT_OF_MEMORY;
  if (request->generic_trap == SNMP_TRAP_AUTHENTICATION_FAILURE && !snmp_authen_traps_enabled())
    return SNMP_RC_OK;
  if (request->generic_trap < 0 || request->generic_trap > 6 ||
      (request->specific_trap != 0 && request->generic_trap < SNMP_TRAP_ENTERPRISE_SPECIFIC))
    return SNMP_RC_INVALID_TRAP_TYPE;
  uint32_t count = request->binding_count;
  if (count > kMaxCallerBindings || (count && !request->bindings)) return SNMP_RC_EXCEEDED_LIMITS;

  for (uint32_t i = 0; i < count; ++i)
    if (!CopyBinding(&pdu->bindings[i + 2], &request->bindings[i])) return SNMP_RC_OUT_OF_MEMORY;
  std::string enterprise;
  if (request->enterprise) {
    char* text = snmp_oid_to_string(request->enterprise);
    if (!text) return SNMP_RC_OUT_OF_MEMORY;
    enterprise = text;
    snmp_free_text(text);
  } else {
    enterprise = snmp_sys_object_id();
  }
  if (enterprise.empty()) return SNMP_RC_OUT_OF_MEMORY;
  if (enterprise.size() >= kMaxEnterpriseText) return SNMP_RC_INVALID_OID;
  if (!SetBinding(&pdu->bindings[count + 2], kSnmpTrapEnterprise, std::size(kSnmpTrapEnterprise),
                  enterprise.c_str(), 0, SNMP_TYPE_OID))
    return SNMP_RC_OUT_OF_MEMORY;
  uint32_t ticks = request->time_stamp ? request->time_stamp : snmp_sys_uptime();
  if (!SetBinding(&pdu->bindings[0], kSysUpTime, std::size(kSysUpTime), &ticks, 4,
                  SNMP_TYPE_TIMETICKS))
    return SNMP_RC_OUT_OF_MEMORY;
  std::string trap_oid =
      request->generic_trap < SNMP_TRAP_ENTERPRISE_SPECIFIC
          ? "1.3.6.1.6.3.1.1.5." + std::to_string(request->generic_trap + 1)
          : enterprise + ".0." + std::to_string(static_cast<uint32_t>(request->specific_trap));
  if (!SetBinding(&pdu->bindings[1], kSnmpTrapOid, std::size(kSnmpTrapOid), trap_oid.c_str(), 0,
                  SNMP_TYPE_OID))
    return SNMP_RC_OUT_OF_MEMORY;
  pdu->binding_count = count + 3;
  pdu->type = SNMP_PDU_TRAP_V2;
  SetCounted(&pdu->context_engine_id, &pdu->context_engine_id_length, nullptr, 0);
  SetCounted(&pdu->context_name, &pdu->context_name_length, nullptr, 0);
  return snmp_generate_notification(pdu);
}

int32_t snmp_generate_notification(snmpPdu* pdu) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!pdu) return SNMP_RC_NULL_PTR;
  pdu->error_status = 0;
  pdu->error_index = 0;
  uint32_t local_length = 0;
  const uint8_t* local = snmp_local_engine_id(&local_length);
  if (pdu->context_engine_id_length <= 0 || !pdu->context_engine_id)
    SetCounted(&pdu->context_engine_id, &pdu->context_engine_id_length, local, local_length);
  bool local_context = static_cast<uint32_t>(pdu->context_engine_id_length) == local_length &&
                       std::memcmp(pdu->context_engine_id, local, local_length) == 0;
  snmpOctets context{
      static_cast<uint32_t>(pdu->context_name_length > 0 ? pdu->context_name_length : 0),
      pdu->context_name};

  int32_t result = SNMP_RC_OK;
  for (const snmpNotifyEntry* row = snmp_notify_next(nullptr); row; row = snmp_notify_next(row)) {
    if (row->row_status != SNMP_ROW_ACTIVE || row->tag.length == 0) continue;
    const snmpTargetAddr* target = nullptr;
    while ((target = snmp_taddr_next_by_tag(target ? &target->name : nullptr, row->tag.length,
                                            row->tag.octets))) {
      if (target->row_status != SNMP_ROW_ACTIVE) continue;
      const snmpTargetParams* params =
          snmp_tparams_lookup(target->params.length, target->params.octets);
      if (!params || params->row_status != SNMP_ROW_ACTIVE || !local_context) continue;
      const snmpVacmGroup* group =
          snmp_group_lookup(static_cast<int32_t>(params->security_model),
                            params->security_name.length, params->security_name.octets);
      if (!group) continue;
      const snmpVacmAccess* access = snmp_access_lookup(
          &group->group_name, &context, static_cast<int32_t>(params->security_model),
          static_cast<int32_t>(params->security_level));
      if (!access || !NotifyViewHolds(access, pdu)) continue;

      if (!SetTarget(pdu, target->address)) return SNMP_RC_OUT_OF_MEMORY;
      pdu->version = static_cast<int32_t>(params->mp_model);
      pdu->security_model = params->security_model;
      pdu->security_level = params->security_level;
      SetCounted(&pdu->security_name, &pdu->security_name_length, params->security_name.octets,
                 params->security_name.length);
      if (params->mp_model == SNMP_VERSION_1 || params->mp_model == SNMP_VERSION_2C) {
        if (snmp_community_for_target(pdu) != SNMP_RC_OK) continue;
      }
      if (row->type != SNMP_NOTIFY_TRAP) continue;  // informs are not generated
      pdu->type = SNMP_PDU_TRAP_V2;
      pdu->request_id = Originator().next_request_id++;
      if (int32_t rc = snmp_send_pdu(pdu)) result = rc;
    }
  }
  return result;
}

int32_t snmp_send_pdu_with_community(const snmpTDomainAddress* target, const uint8_t* community,
                                     uint32_t community_length, snmpPdu* pdu) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!Originator().ready || !pdu || !target) return SNMP_RC_NOK;
  pdu->version = SNMP_VERSION_1;
  if (!SetTarget(pdu, *target)) return SNMP_RC_OUT_OF_MEMORY;
  std::free(pdu->community);
  pdu->community = community_length ? snmp_dup_bytes(community, community_length) : nullptr;
  pdu->community_length = pdu->community ? community_length : 0;
  return snmp_send_pdu(pdu);
}

int32_t snmp_send_pdu(snmpPdu* pdu) {
  SnmpEngineLock lock(snmp_engine_mutex());
  OriginatorState& s = Originator();
  if (!s.ready || !pdu || !pdu->address) return SNMP_RC_NOK;
  if (s.send_buffer.empty()) return SNMP_RC_OUT_OF_MEMORY;
  snmpMessage m;
  PrepareMessage(&m, pdu);
  switch (pdu->version) {
    case SNMP_VERSION_1:
    case SNMP_VERSION_2C:
      if (pdu->community) {
        m.community = pdu->community;
        m.community_length = pdu->community_length;
      } else {
        // No hard-coded community: the setting's value (by default "public").
        const char* fallback = qfn::ReadSetting(kSnmpDefaultCommunitySetting);
        m.community = reinterpret_cast<uint8_t*>(const_cast<char*>(fallback ? fallback : ""));
        m.community_length = static_cast<uint32_t>(std::strlen(fallback ? fallback : ""));
      }
      break;
    case SNMP_VERSION_3: {
      auto fits = [](int32_t n) { return n >= 0 && static_cast<uint32_t>(n) <= kSnmpMaxIdLength; };
      if (!fits(pdu->security_name_length) || !fits(pdu->context_engine_id_length) ||
          !fits(pdu->context_name_length))
        return SNMP_RC_NOK;
      if (pdu->msg_max_size) m.msg_max_size = static_cast<int32_t>(pdu->msg_max_size);
      m.security_model = pdu->security_model;
      m.user_name_length = static_cast<uint32_t>(pdu->security_name_length);
      if (m.user_name_length)
        std::memcpy(m.user_name_buffer, pdu->security_name, m.user_name_length);
      m.context_engine_id_length = static_cast<uint32_t>(pdu->context_engine_id_length);
      if (m.context_engine_id_length)
        std::memcpy(m.context_engine_id_buffer, pdu->context_engine_id, m.context_engine_id_length);
      m.context_name_length = static_cast<uint32_t>(pdu->context_name_length);
      if (m.context_name_length)
        std::memcpy(m.context_name_buffer, pdu->context_name, m.context_name_length);
      switch (pdu->security_level) {
        case SNMP_SEC_NOAUTH:
          m.msg_flags = 0;
          break;
        case SNMP_SEC_AUTH:
          m.msg_flags = 1;
          break;
        case SNMP_SEC_PRIV:
          m.msg_flags = 3;
          break;
        default:
          return SNMP_RC_NOK;
      }
      m.security_level = static_cast<int32_t>(pdu->security_level);
      break;
    }
    default:
      return SNMP_RC_NOK;
  }
  if (pdu->type < SNMP_PDU_GET || pdu->type > SNMP_PDU_TRAP_V2 || pdu->type == SNMP_PDU_TRAP_V1)
    return SNMP_RC_INVALID_PDU_TYPE;

  OwnedContainer enterprise;
  snmpTrapPdu* trap = s.trap.get();
  snmpBinding* own_bindings = trap->bindings;
  if (pdu->type == SNMP_PDU_TRAP_V2 && pdu->version == SNMP_VERSION_1) {
    int32_t rc = ConvertToV1(pdu, trap, &enterprise);
    if (rc != SNMP_RC_OK) {
      trap->bindings = own_bindings;
      return rc;
    }
    m.pdu_type = SNMP_PDU_TRAP_V1;
  }
  int32_t rc = snmp_send_message(&m);
  // The trap record lends nothing out beyond the send.
  trap->bindings = own_bindings;
  trap->binding_count = 0;
  trap->enterprise = nullptr;
  pdu->request_id = pdu->version == SNMP_VERSION_3 ? m.msg_id : pdu->request_id;
  return rc;
}

int32_t snmp_send_message(snmpMessage* m) {
  SnmpEngineLock lock(snmp_engine_mutex());
  OriginatorState& s = Originator();
  if (!s.ready || !m) return SNMP_RC_NOK;
  const uint8_t type = m->pdu_type;
  const int32_t level = m->security_level;
  const uint8_t flags = m->msg_flags;
  const uint32_t pdu_level = m->pdu ? m->pdu->security_level : 0;
  const uint32_t pdu_count = m->pdu ? m->pdu->binding_count : 0;
  if (m->version == SNMP_VERSION_3) {
    if (type < SNMP_PDU_GET || type > SNMP_PDU_REPORT) return SNMP_RC_NOK;
    if (type == SNMP_PDU_RESPONSE || type == SNMP_PDU_REPORT) {
      m->msg_flags &= static_cast<uint8_t>(~kReportable);
    } else if (type == SNMP_PDU_TRAP_V2) {
      m->msg_flags &= static_cast<uint8_t>(~kReportable);
      m->msg_id = NextMessageId();
    } else {
      m->msg_flags |= kReportable;
      m->msg_id = NextMessageId();
    }
    if (m->msg_max_size == 0) m->msg_max_size = snmp_engine_max_message_size();
    m->engine_id = m->engine_id_buffer;
    if (type == SNMP_PDU_RESPONSE || type == SNMP_PDU_TRAP_V1 || type == SNMP_PDU_TRAP_V2 ||
        type == SNMP_PDU_REPORT) {
      // This engine is authoritative.
      uint32_t local_length = 0;
      const uint8_t* local = snmp_local_engine_id(&local_length);
      std::memcpy(m->engine_id_buffer, local, local_length);
      m->engine_id_length = local_length;
      m->engine_boots = static_cast<int32_t>(snmp_engine_boots());
      m->engine_time = snmp_engine_time();
    } else if (const snmpRemoteEngine* remote = snmp_comm_find_address(m->address)) {
      std::memcpy(m->engine_id_buffer, remote->engine_id, remote->engine_id_length);
      m->engine_id_length = remote->engine_id_length;
      bool timed = m->security_level != SNMP_SEC_NOAUTH;
      m->engine_boots = timed ? remote->boots : 0;
      m->engine_time = timed ? static_cast<int32_t>(snmp_engine_now() - remote->base_time) : 0;
      if ((m->context_engine_id_length == 0 || !m->context_engine_id) && type != SNMP_PDU_INFORM) {
        std::memcpy(m->context_engine_id_buffer, remote->engine_id, remote->engine_id_length);
        m->context_engine_id = m->context_engine_id_buffer;
        m->context_engine_id_length = remote->engine_id_length;
      }
    } else {
      m->engine_id_length = 0;  // discovery
    }
  }
  snmpSendBuffer out{s.send_buffer.data(), static_cast<uint32_t>(s.send_buffer.size()), nullptr, 0};
  int32_t rc = snmp_encode_message(&out, m);
  // An answer that does not fit the requester's message size counts as too big.
  if (rc == SNMP_RC_OK && m->version == SNMP_VERSION_3 && m->msg_max_size > 0 &&
      out.length > static_cast<uint32_t>(m->msg_max_size))
    rc = SNMP_RC_EXCEEDED_LIMITS;
  if (rc == SNMP_RC_OK) {
    auto send = snmp_host().send_snmp_message;
    rc = send ? send(m->address, out.start, out.length) : SNMP_RC_OK;
  }
  m->security_level = level;
  m->msg_flags = flags;
  if (m->pdu) {
    m->pdu->security_level = pdu_level;
    m->pdu->binding_count = pdu_count;
  }
  return rc;
}

int32_t snmp_send_report(const snmpMessage* received, int32_t code) {
  SnmpEngineLock lock(snmp_engine_mutex());
  if (!received || received->version != SNMP_VERSION_3 || (received->msg_flags & kReportable) == 0)
    return SNMP_RC_OK;
  uint8_t type = received->pdu_type;
  if (type == SNMP_PDU_RESPONSE || type == SNMP_PDU_TRAP_V1 || type == SNMP_PDU_TRAP_V2 ||
      type == SNMP_PDU_REPORT)
    return SNMP_RC_NOK;
  if (!Originator().ready) return SNMP_RC_OK;
  std::string oid;
  uint32_t value = 0;
  if (!ReportCounter(code, &oid, &value)) return SNMP_RC_NOK;

  OwnedPdu pdu(snmp_alloc_pdu(SNMP_VERSION_3, 1));
  if (!pdu) return SNMP_RC_OUT_OF_MEMORY;
  pdu->bindings[0].oid = snmp_create_oid_container(oid.c_str());
  pdu->bindings[0].value = snmp_create_value_container(&value, 4, SNMP_TYPE_COUNTER32, 0);
  if (!pdu->bindings[0].oid || !pdu->bindings[0].value) return SNMP_RC_OUT_OF_MEMORY;
  pdu->binding_count = 1;
  pdu->type = SNMP_PDU_REPORT;
  pdu->request_id = received->pdu ? received->pdu->request_id : 0;

  snmpMessage report{};
  snmp_init_message(&report);
  report.version = SNMP_VERSION_3;
  report.address = received->address;
  report.msg_id = received->msg_id;
  report.security_model =
      received->security_model ? received->security_model : SNMP_SECURITY_MODEL_USM;
  bool timed = code == SNMP_RC_USM_NOT_IN_WINDOW;
  report.security_level = timed ? SNMP_SEC_AUTH : SNMP_SEC_NOAUTH;
  report.msg_flags = timed ? 1 : 0;
  uint32_t n =
      received->user_name_length <= sizeof report.user_name_buffer ? received->user_name_length : 0;
  if (n) std::memcpy(report.user_name_buffer, received->user_name, n);
  report.user_name_length = n;
  n = received->context_name_length <= sizeof report.context_name_buffer
          ? received->context_name_length
          : 0;
  if (n) std::memcpy(report.context_name_buffer, received->context_name, n);
  report.context_name_length = n;
  uint32_t local_length = 0;
  const uint8_t* local = snmp_local_engine_id(&local_length);
  std::memcpy(report.context_engine_id_buffer, local, local_length);
  report.context_engine_id_length = local_length;
  report.pdu = pdu.get();
  report.pdu_type = SNMP_PDU_REPORT;
  pdu->security_level = static_cast<uint32_t>(report.security_level);
  return snmp_send_message(&report);
}

}  // namespace gnxhost
