// Received-message processing: decode, count, check the version and security, answer
// requests through the command responder and hand notifications to the host.
#include <cstdio>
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

// Takes one received datagram from decoding to answer or host callback.
// snmp_process_received_message decodes into a single static ReceiveState, turns decode failures
// into counters and reports, checks the community or the scoped PDU, and passes on to Dispatch.
// Dispatch hands traps, responses and reports to the host and sends requests to AnswerRequest,
// which builds the answer in the same message and PDU records that held the request. Because that
// state is shared by consecutive messages, the functions that enter it from outside take the
// engine lock. The records must be allocated before the first decode, which happens on demand
// through snmp_init_vortrap.
constexpr uint32_t kLargeMessage = 4096;
constexpr uint32_t kV3BulkOverhead = 232;
constexpr uint32_t kV2cBulkOverhead = 34;
constexpr int32_t kTooBig = 1;
constexpr int32_t kNoSuchName = 2;
constexpr int32_t kBadValue = 3;
constexpr int32_t kGenErr = 5;
constexpr uint32_t kDecodeWithoutSecurity = 1;

// The message holds raw pointers into the other members (PDU, trap, community bytes, address), so
// they must not be replaced or resized while a message is being handled.
struct ReceiveState {
  snmpMessage message{};
  OwnedPdu pdu;
  OwnedTrap trap;
  std::vector<uint8_t> community;
  snmpTDomainAddress address{};
  snmpBuffer buffer{};
  std::vector<uint8_t> octets;  // the datagram, kept for a second decode
  // Set once both records are allocated; until then each received message retries the
  // initialisation.
  bool ready = false;
};
ReceiveState& Receive() {
  static ReceiveState state;
  return state;
}

// INFORM belongs here because it is answered like the others; the community check takes it out
// again by hand.
bool IsRequest(uint8_t type) {
  return type == SNMP_PDU_GET || type == SNMP_PDU_GETNEXT || type == SNMP_PDU_SET ||
         type == SNMP_PDU_GETBULK || type == SNMP_PDU_INFORM;
}

// Replaces an owned octet string and keeps pointer and length in step: no source, zero length or a
// failed allocation leave null and 0. A terminating zero is added but not counted, so a 6-octet
// name takes 7 bytes and reports length 6.
void SetCounted(uint8_t** octets, int32_t* length, const uint8_t* source, uint32_t n) {
  std::free(*octets);
  *octets = nullptr;
  *length = 0;
  if (!source || n == 0) return;
  *octets = static_cast<uint8_t*>(std::malloc(n + 1));
  if (!*octets) return;
  std::memcpy(*octets, source, n);
  (*octets)[n] = 0;
  *length = static_cast<int32_t>(n);
}

// The PDU record takes the header fields of the message it came in.
void FillPduFromMessage(snmpMessage& m, snmpPdu* pdu) {
  pdu->msg_id = m.msg_id;
  pdu->msg_max_size = static_cast<uint32_t>(m.msg_max_size);
  pdu->security_model = m.security_model;
  pdu->security_level = static_cast<uint32_t>(m.security_level);
  // These strings are copied because the message is cleared for the next datagram while the PDU
  // record lives on; SetCounted releases the copies left by the previous message.
  SetCounted(&pdu->security_name, &pdu->security_name_length, m.user_name, m.user_name_length);
  SetCounted(&pdu->context_engine_id, &pdu->context_engine_id_length, m.context_engine_id,
             m.context_engine_id_length);
  SetCounted(&pdu->context_name, &pdu->context_name_length, m.context_name, m.context_name_length);
  pdu->version = m.version;
  pdu->type = m.pdu_type;
}

// Community-based messages: the community is the security name in the default context.
void CommunitySecurity(snmpMessage& m) {
  m.context_name_length = 0;
  m.security_level = SNMP_SEC_NOAUTH;
  m.security_model = m.version == SNMP_VERSION_1 ? SNMP_SECURITY_MODEL_V1 : SNMP_SECURITY_MODEL_V2C;
  // A community longer than the name buffer is cut to the buffer's size. The name is not
  // zero-terminated, so user_name_length must always go with it.
  uint32_t n = m.community_length < sizeof m.user_name_buffer ? m.community_length
                                                              : sizeof m.user_name_buffer;
  std::memcpy(m.user_name_buffer, m.community, n);
  m.user_name = m.user_name_buffer;
  m.user_name_length = n;
}

// RFC 3584 (5.2.1): a request whose community names no active group is counted in
// snmpInBadCommunityNames and dropped unanswered, so that guessing communities learns
// nothing and forged senders get nothing sent their way. Notifications are the host's
// to judge.
bool KnownCommunity(const snmpMessage& m) {
  // Searches by the model and name that CommunitySecurity fills in, so that function has to run
  // first. A row that exists but is not active counts as unknown.
  const snmpVacmGroup* group = snmp_group_lookup(m.security_model, m.user_name_length, m.user_name);
  return group != nullptr && group->row_status == SNMP_ROW_ACTIVE;
}

// The scoped PDU of an SNMPv3 request must address this engine and a known context.
int32_t CheckScopedPdu(const snmpMessage& m) {
  // Fetches the verdict the security step left during decoding and at once puts the failing
  // default back, so that one message's success cannot carry over to the next.
  int32_t stored = snmp_usm_last_result();
  snmp_usm_set_last_result(SNMP_RC_NOT_AUTHENTICATED);
  if (stored != 0) return stored;
  switch (m.pdu_type) {
    // These types skip the engine and context comparison below, which concerns requests this
    // engine has to serve itself.
    case SNMP_PDU_RESPONSE:
    case SNMP_PDU_INFORM:
    case SNMP_PDU_TRAP_V2:
    case SNMP_PDU_REPORT:
      return SNMP_RC_OK;
    case SNMP_PDU_TRAP_V1:
      return SNMP_RC_NOK;
    default:
      break;
  }
  uint32_t local_length = 0;
  const uint8_t* local = snmp_local_engine_id(&local_length);
  // The lengths are compared first, so memcmp runs only over two identifiers of equal length.
  if (m.context_engine_id_length != local_length ||
      std::memcmp(m.context_engine_id, local, local_length) != 0)
    return SNMP_RC_MPD_UNKNOWN_PDU_HANDLER;
  if (!snmp_context_lookup(m.context_name_length, m.context_name))
    return SNMP_RC_APPL_UNKNOWN_CONTEXT;
  return SNMP_RC_OK;
}

void CountSecurityFailure(int32_t rc) {
  switch (rc) {
    case SNMP_RC_MPD_UNKNOWN_PDU_HANDLER:
      snmp_mpd_increment(SNMP_UNKNOWN_PDU_HANDLERS);
      break;
    case SNMP_RC_APPL_UNKNOWN_CONTEXT:
      snmp_target_increment(SNMP_UNKNOWN_CONTEXTS);
      break;
    default:
      // Return codes are negative, so the range runs from the unknown user name down to the
      // decryption error. Other codes, such as SNMP_RC_NOT_AUTHENTICATED, raise no counter here.
      if (rc <= SNMP_RC_USM_UNKNOWN_USERNAME && rc >= SNMP_RC_USM_DECRYPTION_ERROR)
        snmp_usm_count(rc);
      break;
  }
}

// Answers with status 1, index 0 and no bindings, reusing the request's own PDU. The count is set
// to 0 only for the send and then restored: a request with 5 bindings goes out with none and has 5
// again afterwards.
int32_t SendTooBig(snmpMessage& m) {
  snmpPdu* pdu = m.pdu;
  uint32_t kept = pdu->binding_count;
  pdu->error_status = kTooBig;
  pdu->error_index = 0;
  pdu->binding_count = 0;
  pdu->type = m.pdu_type = SNMP_PDU_RESPONSE;
  int32_t rc = snmp_send_message(&m);
  pdu->binding_count = kept;
  return rc;
}

// Runs the request, settles the error status, sends the response and, if it does not fit, sends
// something smaller. Expects the PDU header to be filled already by FillPduFromMessage.
int32_t AnswerRequest(ReceiveState& s) {
  snmpMessage& m = s.message;
  snmpPdu* pdu = s.pdu.get();
  pdu->error_status = 0;
  pdu->error_index = 0;
  // Kept aside because m.pdu_type becomes SNMP_PDU_RESPONSE before sending, while the GETBULK test
  // after the send still needs the original type.
  uint8_t type = m.pdu_type;
  // SNMPv1 has neither of these PDU types, so such a message is refused without an answer.
  if (type == SNMP_PDU_GETBULK || type == SNMP_PDU_INFORM) {
    if (m.version == SNMP_VERSION_1) return SNMP_RC_NOK;
  }
  if (type == SNMP_PDU_GETBULK) {
    if (m.version == SNMP_VERSION_3) {
      // The limit is the smaller of the requester's maximum size and 4096, less the overhead: 1500
      // gives 1268, while 65507 gives 3864.
      uint32_t size = static_cast<uint32_t>(m.msg_max_size);
      snmp_set_bulk_response_limit(size < kLargeMessage ? size - kV3BulkOverhead
                                                        : kLargeMessage - kV3BulkOverhead);
    } else {
      // Community messages carry no maximum size, so 4096 is the base; a 6-octet community leaves
      // 4056.
      snmp_set_bulk_response_limit(kLargeMessage - (m.community_length + kV2cBulkOverhead));
    }
  }
  int32_t result;
  if (type == SNMP_PDU_INFORM) {
    auto handler = snmp_host().handle_snmp_inform;
    result = handler ? handler(pdu) : SNMP_RC_OK;
  } else {
    result = snmp_process_request(pdu, pdu->binding_capacity);
  }
  // The name table in render.cpp lists code 22 as SNMP_RC_NEED_RESPONSE; nothing is sent from here
  // in that case.
  if (result == -22) return SNMP_RC_OK;  // the host answers itself
  // SNMP_RC_NOK and SNMP_RC_NOT_IN_VIEW keep the status that processing left in the PDU; other
  // failures are overwritten with genErr at the first binding.
  if (result != SNMP_RC_OK && result != SNMP_RC_NOK && result != SNMP_RC_NOT_IN_VIEW) {
    pdu->error_status = kGenErr;
    pdu->error_index = 1;
  }
  // Has to come before the status test below, since it can turn a successful result into
  // noSuchName, for instance when a value is a Counter64.
  if (m.version == SNMP_VERSION_1) snmp_map_v1_errors(pdu);
  if (pdu->error_status != 0) {
    // The answer carries the bindings as they came in.
    int32_t status = pdu->error_status, index = pdu->error_index;
    // Decoding the kept datagram again into the same records replaces what processing wrote into
    // the bindings. Status and index are saved before it and put back after it.
    s.buffer = {s.octets.data(), static_cast<uint32_t>(s.octets.size()), kDecodeWithoutSecurity};
    if (int32_t rc = snmp_decode_message(&m, &s.buffer)) return rc;
    pdu->error_status = status;
    pdu->error_index = index;
  }
  pdu->type = m.pdu_type = SNMP_PDU_RESPONSE;
  int32_t sent = snmp_send_message(&m);
  auto too_big = [](int32_t rc) {
    return rc == SNMP_RC_OUT_OF_MEMORY || rc == SNMP_RC_OUT_OF_BUFFER ||
           rc == SNMP_RC_EXCEEDED_LIMITS;
  };
  if (type == SNMP_PDU_GETBULK && pdu->error_status == 0) {
    // A bulk answer may be shortened, so the last binding is dropped until the message fits. With
    // 3 bindings it tries 3, 2 and 1; if one is still too much, tooBig is sent instead.
    while (too_big(sent) && pdu->binding_count >= 2) {
      pdu->binding_count--;
      sent = snmp_send_message(&m);
    }
  }
  if (too_big(sent)) sent = SendTooBig(m);
  // A response that went out does not hide a failed request: the caller still gets the processing
  // result.
  if (sent == SNMP_RC_OK && result != SNMP_RC_OK) return result;
  return sent;
}

int32_t Dispatch(ReceiveState& s) {
  snmpMessage& m = s.message;
  const snmpHostCallbacks& host = snmp_host();
  if (m.pdu_type == SNMP_PDU_TRAP_V1) {
    snmpTrapPdu* trap = s.trap.get();
    // The trap record borrows the community and address from the shared state, which the next
    // message overwrites.
    trap->community = m.community;
    trap->community_length = m.community_length;
    trap->address = &s.address;
    return host.handle_snmp_trap ? host.handle_snmp_trap(trap) : SNMP_RC_OK;
  }
  snmpPdu* pdu = s.pdu.get();
  FillPduFromMessage(m, pdu);
  std::free(pdu->community);
  // Unlike the trap, the PDU owns its community, so the previous copy is freed first. If the copy
  // fails, the length stays 0 to match the null pointer.
  pdu->community = m.community_length ? snmp_dup_bytes(m.community, m.community_length) : nullptr;
  pdu->community_length = pdu->community ? m.community_length : 0;
  pdu->address = nullptr;
  switch (m.pdu_type) {
    case SNMP_PDU_GET:
    case SNMP_PDU_GETNEXT:
    case SNMP_PDU_SET:
    case SNMP_PDU_GETBULK:
    case SNMP_PDU_INFORM: {
      int32_t rc = AnswerRequest(s);
      return rc;
    }
    case SNMP_PDU_RESPONSE:
      // A callback the host has not set counts as success, here and for the other notification
      // types.
      return host.handle_snmp_response ? host.handle_snmp_response(pdu) : SNMP_RC_OK;
    case SNMP_PDU_TRAP_V2:
      return host.handle_snmp_trapv2 ? host.handle_snmp_trapv2(pdu) : SNMP_RC_OK;
    case SNMP_PDU_REPORT:
      return host.handle_snmp_report ? host.handle_snmp_report(pdu) : SNMP_RC_OK;
    default:
      return SNMP_RC_NOK;
  }
}

}  // namespace

// Can be called repeatedly: the records are allocated only while not ready, and after a partial
// failure the next call allocates both anew. The originator is initialised on each call, and its
// error takes precedence over the allocation result.
int32_t snmp_init_vortrap() {
  SnmpEngineLock lock(snmp_engine_mutex());
  // The debug switches only decide whether the version text is printed.
  int64_t print = qfn::ReadSetting(kSnmpPrintfSetting);
  int64_t error = qfn::ReadSetting(kSnmpErrorSetting);
  int64_t dump = qfn::ReadSetting(kSnmpDumpSetting);
  if (print != 0 || dump != 0 || error > 1) {
    std::printf("%s\n", kSnmpEngineVersion);
    std::fflush(stdout);
  }
  ReceiveState& s = Receive();
  int32_t receive = SNMP_RC_OK;
  if (!s.ready) {
    snmp_reset_snmp_group_counters();
    s.pdu.reset(snmp_alloc_pdu(SNMP_VERSION_2C, kSnmpMaxBindings));
    s.trap.reset(snmp_alloc_trap_pdu(kSnmpMaxBindings));
    s.community.assign(kSnmpCommunityCapacity, 0);
    if (!s.pdu || !s.trap)
      receive = SNMP_RC_OUT_OF_MEMORY;
    else
      s.ready = true;
  }
  int32_t originator = snmp_init_originator();
  return originator != SNMP_RC_OK ? originator : receive;
}

// Types 1 and 2 both clear the SNMP group, dispatcher, target and user security counters; type 3
// clears the SNMP group alone. Other values change nothing.
int32_t snmp_engine_reset(int32_t type) {
  SnmpEngineLock lock(snmp_engine_mutex());
  switch (type) {
    case 1:
    case 2:
      snmp_reset_snmp_group_counters();
      snmp_mpd_reset();
      snmp_target_reset_counters();
      snmp_usm_reset_stats();
      return SNMP_RC_OK;
    case 3:
      snmp_reset_snmp_group_counters();
      return SNMP_RC_OK;
    default:
      return SNMP_RC_INVALID_RESET_TYPE;
  }
}

// Reduces the newer error codes to the 0 to 5 that SNMPv1 knows, so 17 becomes 2, 10 becomes 3 and
// 13 becomes 5. It then looks for values SNMPv1 cannot carry.
void snmp_map_v1_errors(snmpPdu* pdu) {
  int32_t& status = pdu->error_status;
  switch (status) {
    case 6:
    case 11:
    case 16:
    case 17:
    case 18:
      status = kNoSuchName;
      break;
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
      status = kBadValue;
      break;
    default:
      if (status > 5) status = kGenErr;
      break;
  }
  // Without an error index the whole list is searched, otherwise only the bindings up to that
  // index, capped at the count. With index 0 and a Counter64 in the second of three bindings, the
  // result is status 2 at index 2.
  uint32_t last =
      pdu->error_index > 0 ? static_cast<uint32_t>(pdu->error_index) : pdu->binding_count;
  if (last > pdu->binding_count) last = pdu->binding_count;
  for (uint32_t i = 0; i < last; ++i) {
    const snmpContainer* v = pdu->bindings[i].value;
    if (!v) continue;
    uint8_t t = v->smi_type;
    if (t == SNMP_TYPE_COUNTER64 || t == SNMP_TYPE_NO_SUCH_OBJECT ||
        t == SNMP_TYPE_NO_SUCH_INSTANCE || t == SNMP_TYPE_END_OF_MIB_VIEW) {
      status = kNoSuchName;
      pdu->error_index = static_cast<int32_t>(i + 1);
      return;
    }
  }
}

int32_t snmp_process_received_message(const snmpTDomainAddress* from, const uint8_t* octets,
                                      uint32_t length) {
  SnmpEngineLock lock(snmp_engine_mutex());
  ReceiveState& s = Receive();
  // The nested call takes the engine lock again on the same thread, so the lock must stay
  // re-entrant. Whatever made the initialisation fail is returned as out of memory.
  if (!s.ready && snmp_init_vortrap() != SNMP_RC_OK) return SNMP_RC_OUT_OF_MEMORY;
  if (!from || !octets) return SNMP_RC_NULL_PTR;

  snmpMessage& m = s.message;
  // The message is static, so it is cleared first; the pointers to the shared buffers have to be
  // set again after that and before decoding.
  m = snmpMessage{};
  snmp_init_message(&m);
  s.address = *from;
  m.address = &s.address;
  m.community = s.community.data();
  m.community_capacity = kSnmpCommunityCapacity;
  m.pdu = s.pdu.get();
  m.trap = s.trap.get();
  m.pdu_capacity = kSnmpMaxBindings;
  m.trap_capacity = kSnmpMaxBindings;
  s.pdu->address = nullptr;
  // Counted before decoding, so datagrams that turn out to be malformed are included.
  snmp_group_increment(SNMP_IN_PKTS);
  s.octets.assign(octets, octets + length);
  s.buffer = {s.octets.data(), length, 0};

  // Failure is the starting assumption: CheckScopedPdu accepts an SNMPv3 message only if decoding
  // has replaced this value with 0.
  snmp_usm_set_last_result(SNMP_RC_NOT_AUTHENTICATED);
  int32_t rc = snmp_decode_message(&m, &s.buffer);
  // An authenticated scoped PDU that does not parse once decrypted was decrypted with the
  // wrong key: the sender learns of a decryption error, not of a malformed message.
  if (m.version == SNMP_VERSION_3 && (m.msg_flags & 2) != 0 &&
      snmp_usm_last_result() == SNMP_RC_OK &&
      (rc == SNMP_RC_DECODE_ERROR ||
       (rc <= SNMP_RC_MPD_INVALID_HDR_DATA && rc >= SNMP_RC_MPD_INVALID_SECPARMS)))
    rc = SNMP_RC_USM_DECRYPTION_ERROR;
  // Tested after the rewrite above, so a parse failure that was turned into a decryption error is
  // not counted as an ASN.1 error as well.
  if (rc == SNMP_RC_DECODE_ERROR) snmp_group_increment(SNMP_IN_ASN_PARSE_ERRS);
  if (rc != SNMP_RC_OK) {
    // The header codes in this range share one counter and are reported under one common code,
    // while the caller still receives the specific one.
    if (rc <= SNMP_RC_MPD_INVALID_HDR_DATA && rc >= SNMP_RC_MPD_INVALID_SECPARMS) {
      snmp_mpd_increment(SNMP_INVALID_MSGS);
      snmp_send_report(&m, SNMP_RC_MPD_INVALID_MESSAGE);
    } else if (rc == SNMP_RC_MPD_UNKNOWN_SECMODEL) {
      snmp_mpd_increment(SNMP_UNKNOWN_SECURITY_MODELS);
      snmp_send_report(&m, rc);
    } else if (rc == SNMP_RC_USM_DECRYPTION_ERROR || rc == SNMP_RC_USM_UNKNOWN_ENGINEID ||
               rc == SNMP_RC_USM_UNSUPPORTED_SECLEVEL || rc == SNMP_RC_USM_UNKNOWN_USERNAME) {
      snmp_usm_count(rc);
      snmp_send_report(&m, rc);
    } else if ((rc == SNMP_RC_OUT_OF_VARBINDS || rc == SNMP_RC_OUT_OF_BUFFER ||
                rc == SNMP_RC_OUT_OF_MEMORY) &&
               IsRequest(m.pdu_type) &&
               (m.version == SNMP_VERSION_2C || m.version == SNMP_VERSION_1 ||
                m.version == SNMP_VERSION_3)) {
      // Decoding stopped early, so the security fields and the PDU header are filled here;
      // SendTooBig needs both.
      if (m.version != SNMP_VERSION_3) CommunitySecurity(m);
      FillPduFromMessage(m, s.pdu.get());
      if (SendTooBig(m) == SNMP_RC_OK) return SNMP_RC_OK;
      // Only a request for which even the tooBig answer could not be sent counts as a silent drop.
      snmp_group_increment(SNMP_SILENT_DROPS);
    }
    return rc;
  }

  switch (m.version) {
    case SNMP_VERSION_1:
    case SNMP_VERSION_2C:
      CommunitySecurity(m);
      // Runs after CommunitySecurity, which sets the name being looked up. INFORM passes unchecked
      // because the host decides on notifications.
      if (IsRequest(m.pdu_type) && m.pdu_type != SNMP_PDU_INFORM && !KnownCommunity(m)) {
        snmp_group_increment(SNMP_IN_BAD_COMMUNITY_NAMES);
        return SNMP_RC_NOT_AUTHENTICATED;
      }
      break;
    case SNMP_VERSION_3: {
      int32_t security = CheckScopedPdu(m);
      // These two codes end processing without a counter, a report or a notification.
      if (security == SNMP_RC_NULL_PTR || security == SNMP_RC_INCORRECT_LENGTH) return security;
      if (security != SNMP_RC_OK) {
        CountSecurityFailure(security);
        if (security == SNMP_RC_APPL_UNKNOWN_CONTEXT ||
            (security <= SNMP_RC_MPD_UNKNOWN_PDU_HANDLER &&
             security >= SNMP_RC_USM_DECRYPTION_ERROR))
          snmp_send_report(&m, security);
        // Failed authentication is also announced by a notification. For SNMP_RC_NOT_AUTHENTICATED
        // that is the only outward sign, since the code lies outside the reported range.
        if (security == SNMP_RC_NOT_AUTHENTICATED || security == SNMP_RC_USM_WRONG_DIGEST) {
          snmpNotificationRequest failure{nullptr, SNMP_TRAP_AUTHENTICATION_FAILURE, 0, 0, 0,
                                          nullptr};
          snmp_send_notification(&failure);
        }
        return security;
      }
      break;
    }
    default:
      snmp_group_increment(SNMP_IN_BAD_VERSIONS);
      return SNMP_RC_NOK;
  }
  return Dispatch(s);
}

}  // namespace gnxhost
