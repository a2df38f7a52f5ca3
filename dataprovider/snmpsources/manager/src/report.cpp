// SNMPv3 reports: the agent's engine id and clock learnt, the USM user made for that
// engine, and the request rebuilt under its id; or the failure a report names.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "call_trace.h"
#include "gnxhost/snmp_engine.h"
#include "gnxhost/snmp_usm.h"
#include "gnxhost_manager/snmp_mgr_build.h"
#include "gnxhost_manager/snmp_mgr_send.h"
#include "gnxhost_manager/snmp_mgr_status.h"
#include "manager_state.h"

namespace gnxhost {
namespace {

constexpr const char* kMd5 = "1.3.6.1.6.3.10.1.1.2";
constexpr const char* kSha = "1.3.6.1.6.3.10.1.1.3";
constexpr const char* kDes = "1.3.6.1.6.3.10.1.2.2";

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0 &&
         (text[std::strlen(prefix)] == '\0' || text[std::strlen(prefix)] == '.');
}

// Key bytes from the hexadecimal text of an entry field.
int32_t KeyBytes(const char* text, int32_t length, uint8_t* out) {
  const int32_t rc = snmp_convert_string_to_hex(out, text, length);
  if (rc != 0) {
    return LogResult(SNMP_LOG_ERROR,
                     "Error converting string to hex: Input string and length did not match\n",
                     SNMP_MGR_ENGINE_FAILED);
  }
  return SNMP_MGR_OK;
}

// The report's verdict: its first binding's identifier.
enum class ReportKind { kUnknownEngine, kNotInTime, kFailure, kOther };

ReportKind Classify(const char* oid, int32_t* code, const char** text) {
  if (StartsWith(oid, "1.3.6.1.6.3.15.1.1.4")) return ReportKind::kUnknownEngine;
  if (StartsWith(oid, "1.3.6.1.6.3.15.1.1.2")) return ReportKind::kNotInTime;
  struct Failure {
    const char* oid;
    int32_t code;
    const char* text;
  };
  static const Failure kFailures[] = {
      {"1.3.6.1.6.3.15.1.1.3", SNMP_MGR_UNKNOWN_USER, "Report received: unknown userName"},
      {"1.3.6.1.6.3.15.1.1.1", SNMP_MGR_UNSUPPORTED_SECLEVEL,
       "Report received: unsupported secLevel"},
      {"1.3.6.1.6.3.15.1.1.5", SNMP_MGR_WRONG_DIGEST, "Report received: wrong digest"},
      {"1.3.6.1.6.3.15.1.1.6", SNMP_MGR_DECRYPTION_ERROR, "Report received: decryption error"},
  };
  for (const Failure& f : kFailures) {
    if (StartsWith(oid, f.oid)) {
      *code = f.code;
      *text = f.text;
      return ReportKind::kFailure;
    }
  }
  return ReportKind::kOther;
}

int32_t Rebuild(snmpSession session, snmpEncodedPdu* pdu) {
  const int level = plfmSnmpLogLevel();
  if (level == 4 || level == 7) dumpSession(session);
  snmpEncodedPdu* made = nullptr;
  const uint32_t id = pdu->requestId;
  int32_t rc = pdu->pduType == SNMP_PDU_INFORM
                   ? snmpBuildV2TrapOrInformPDU(&made, session, pdu->pduType, pdu->varBinds, &id)
                   : snmpBuildPDU(&made, session, pdu->pduType, pdu->varBinds, pdu->nonRepeaters,
                                  pdu->maxRepetitions, &id);
  if (rc != SNMP_MGR_OK) return rc;
  std::free(pdu->bytes);
  pdu->bytes = made->bytes;
  pdu->length = made->length;
  pdu->msgId = made->msgId;
  made->bytes = nullptr;
  if ((rc = snmpFreePDU(made)) != SNMP_MGR_OK) {
    LogFormat(SNMP_LOG_ERROR, "Could not free newPdu: RC is %d", rc);
  }
  return SNMP_MGR_OK;
}

}  // namespace

int32_t add_configured_USM_users(snmpSession session) {
  CallTrace trace("add_configured_USM_users");
  if (!session || !*session) {
    return LogResult(SNMP_LOG_ERROR, "session is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  const snmpSessionRecord& s = **session;
  if (s.entry.version != 3) return SNMP_MGR_OK;
  const snmpConfigV3& v3 = s.entry.v3;
  snmpUsmUserConfig user{};
  uint8_t engineId[kSnmpMaxIdLength] = {};
  {
    snmpSessionEngineLock lock(const_cast<snmpSessionRecord&>(s));
    user.engine_id_length = s.engineId ? std::min<uint32_t>(s.engineIdLength, kSnmpMaxIdLength) : 0;
    if (user.engine_id_length) std::memcpy(engineId, s.engineId, user.engine_id_length);
  }
  user.engine_id = engineId;
  const std::string name(v3.userName, strnlen(v3.userName, kSnmpUserMax));
  user.user_name = reinterpret_cast<const uint8_t*>(name.data());
  user.user_name_length = static_cast<uint32_t>(name.size());
  int32_t keyLength = 0;
  if (v3.authProtocol == 1) {
    user.auth_protocol = kMd5;
    keyLength = 16;
  } else if (v3.authProtocol == 2) {
    user.auth_protocol = kSha;
    keyLength = 20;
  }
  // DES-CBC is the only privacy protocol here: "DES" and "CBC-DES" both name it.
  if ((v3.privProtocol == 1 || v3.privProtocol == 2) && user.auth_protocol)
    user.priv_protocol = kDes;
  const std::string authPassword(v3.authPassword, strnlen(v3.authPassword, kSnmpPasswordMax));
  const std::string privPassword(v3.privPassword, strnlen(v3.privPassword, kSnmpPasswordMax));
  int32_t rc = SNMP_MGR_OK;
  if (user.auth_protocol && authPassword.empty() && v3.authKey[0]) {
    rc = KeyBytes(v3.authKey, keyLength, user.auth_key);
    user.auth_key_localized = 1;
  }
  if (rc == SNMP_MGR_OK && user.priv_protocol && privPassword.empty() && v3.privKey[0]) {
    rc = KeyBytes(v3.privKey, keyLength, user.priv_key);
    user.priv_key_localized = 1;
  }
  if (rc == SNMP_MGR_OK) {
    user.auth_password = reinterpret_cast<const uint8_t*>(authPassword.data());
    user.auth_password_length = static_cast<uint32_t>(authPassword.size());
    user.priv_password = reinterpret_cast<const uint8_t*>(privPassword.data());
    user.priv_password_length = static_cast<uint32_t>(privPassword.size());
    user.storage_type = 2;
    user.row_status = 1;
    const int32_t added = snmp_usm_add_user(&user);
    if (added == -3 || added == -47) {
      plfmSnmpLogMessage(SNMP_LOG_TRACE, "Duplicate entry for same user name ignored.\n");
    } else if (added != 0) {
      LogFormat(SNMP_LOG_TRACE, "Could not add the USM user: RC = %d", added);
      rc = SNMP_MGR_FAILED;
    }
  }
  // The copies of the passwords and keys go with the strings and the record.
  volatile uint8_t* wipe = reinterpret_cast<volatile uint8_t*>(&user);
  for (size_t i = 0; i < sizeof user; ++i) wipe[i] = 0;
  for (const std::string* secret : {&authPassword, &privPassword}) {
    volatile char* text = const_cast<char*>(secret->data());
    for (size_t i = 0; i < secret->size(); ++i) text[i] = 0;
  }
  return rc;
}

int32_t handleSNMPReport(snmpSession session, snmpEncodedPdu* pdu, snmpDecodedPdu report,
                         const snmpTDomainAddress* origin) {
  CallTrace trace("handleSNMPReport");
  if (!session || !*session) {
    return LogResult(SNMP_LOG_ERROR, "session is NULL", SNMP_MGR_MISSING_ARGUMENT);
  }
  if (!pdu) return LogResult(SNMP_LOG_ERROR, "pdu is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (!report) return LogResult(SNMP_LOG_ERROR, "report is NULL", SNMP_MGR_MISSING_ARGUMENT);
  if (!origin) return LogResult(SNMP_LOG_ERROR, "origin is NULL", SNMP_MGR_MISSING_ARGUMENT);
  snmpVarBind first{};
  char* oid = nullptr;
  if (snmpGetVarBind(report, 0, &first) != SNMP_MGR_OK || snmpGetOID(&first, &oid) != SNMP_MGR_OK) {
    return SNMP_MGR_OK;  // a report without bindings changes nothing
  }
  int32_t code = 0;
  const char* failure = nullptr;
  const ReportKind kind = Classify(oid, &code, &failure);
  snmpFreeOID(oid);
  const snmpMessage& message = *snmpDecodedMessageOf(report);
  snmpSessionRecord& s = **session;
  switch (kind) {
    case ReportKind::kUnknownEngine: {
      if (message.engine_id_length == 0 || message.engine_id_length > kSnmpMaxIdLength) {
        return SNMP_MGR_OK;
      }
      auto* copy = static_cast<uint8_t*>(std::malloc(message.engine_id_length));
      if (!copy) return LogResult(SNMP_LOG_ERROR, "Out of memory", SNMP_MGR_NO_MEMORY);
      std::memcpy(copy, message.engine_id, message.engine_id_length);
      // The engine learns a remote clock only from authenticated messages: discovery
      // records the agent's engine id here, with boots and time 0 until the agent's
      // authenticated usmStatsNotInTimeWindows report gives the real ones.
      const int32_t added =
          snmp_add_remote_engine(origin, message.engine_id, message.engine_id_length, 0,
                                 snmp_engine_now(), 0, message.msg_max_size);
      if (added != SNMP_RC_OK && added != SNMP_RC_DUPLICATE) {
        std::free(copy);
        return LogResult(SNMP_LOG_ERROR, "Could not record the agent's engine id", SNMP_MGR_FAILED);
      }
      {
        snmpSessionEngineLock lock(s);
        std::free(s.engineId);
        s.engineId = copy;
        s.engineIdLength = message.engine_id_length;
      }
      const int32_t rc = add_configured_USM_users(session);
      if (rc != SNMP_MGR_OK) return rc;
      return Rebuild(session, pdu);
    }
    case ReportKind::kNotInTime: {
      // Only an authenticated report may move the clock (RFC 3414): a forged one would
      // put every later request out of the agent's window.
      const int32_t verdict = snmpDecodedSecurityResult(report);
      const bool authentic = message.security_level >= SNMP_SEC_AUTH &&
                             (verdict == 0 || verdict == SNMP_RC_USM_NOT_IN_WINDOW);
      // The agent signs this report with the user's key: when the digest does not verify
      // here, the configured password differs from the agent's (discovery sends boots and
      // time 0, which the agent answers with this report before it tells a wrong digest).
      if (message.security_level >= SNMP_SEC_AUTH && verdict == SNMP_RC_USM_WRONG_DIGEST) {
        return LogResult(SNMP_LOG_ERROR, "Report received: wrong digest", SNMP_MGR_WRONG_DIGEST);
      }
      if (!authentic) {
        plfmSnmpLogMessage(SNMP_LOG_TRACE,
                           "Unauthenticated usmStatsNotInTimeWindows report ignored");
        return Rebuild(session, pdu);
      }
      {
        snmpSessionEngineLock lock(s);
        s.engineBoots = message.engine_boots;
        s.engineTime = message.engine_time;
      }
      return Rebuild(session, pdu);
    }
    case ReportKind::kFailure:
      return LogResult(SNMP_LOG_ERROR, failure, code);
    case ReportKind::kOther:
      break;
  }
  return SNMP_MGR_OK;
}

}  // namespace gnxhost
