// The SNMP polling source's collection cycle: settings into a manager entry and session,
// then GetNext requests through the manager's queue, one row per answer.
#include "gnxhost_snmp_polling/snmp_query_class.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_manager/snmp_mgr_address.h"
#include "gnxhost_manager/snmp_mgr_build.h"
#include "gnxhost_manager/snmp_mgr_init.h"
#include "gnxhost_manager/snmp_mgr_log.h"
#include "gnxhost_manager/snmp_mgr_send.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/config_file.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/trace.h"
#include "poll_settings.h"

namespace gnxhost {
namespace {

// The settings of a group, in this order.
const char* const kSettings[] = {"SNMP_HOST",          "SNMP_PORT",           "SNMP_VERSION",
                                 "SNMP_COMMUNITY",     "SNMP_USER_NAME",      "SNMP_AUTH_PASSWORD",
                                 "SNMP_PRIV_PASSWORD", "SNMP_SECURITY_LEVEL", "SNMP_AUTH_PROTOCOL",
                                 "SNMP_PRIV_PROTOCOL"};
// The positions follow kSettings, and readSettings stores the values in that same order, so
// s[kPort] is SNMP_PORT. A setting added to one list has to be added at the same place in the
// other.
enum Setting {
  kHost,
  kPort,
  kVersion,
  kCommunity,
  kUser,
  kAuthPassword,
  kPrivPassword,
  kLevel,
  kAuth,
  kPriv
};

// The bounds of a table walk, read once per process.
struct CycleLimits {
  int64_t rows;
  int64_t steps;
  std::chrono::seconds time;
};

const CycleLimits& Limits() {
  // A static local is initialised once even if several groups get here together, and a later
  // change of the settings is not seen by the running process.
  static const CycleLimits limits{
      qfn::ReadSetting(poll_settings::kMaxRows), qfn::ReadSetting(poll_settings::kMaxSteps),
      std::chrono::seconds(qfn::ReadSetting(poll_settings::kCycleSeconds))};
  return limits;
}

// Host names resolve into a buffer of the calling thread, but a name service may still
// not be safe to enter from several groups at once.
std::mutex& ResolutionLock() {
  static std::mutex lock;
  return lock;
}

template <size_t N>
void Store(char (&field)[N], const std::string& text, size_t max) {
  // Clearing the field first leaves no old bytes behind a shorter text. With N of 8, a max of 5
  // and seven characters, five are copied and three zeros remain.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min({text.size(), max, N}));
}

void Wipe(std::string& secret) {
  // Writing through a volatile pointer keeps the compiler from dropping stores to a string that is
  // not read again. The length stays as it was; only the characters become zero.
  volatile char* p = secret.data();
  for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
}

// A password or community, deciphered when it is a cipher tag.
std::string Secret(const std::optional<std::string>& setting) {
  // A missing setting and one for which ClearSecret gives nothing both end up as an empty string,
  // so a caller that needs to tell them apart must test the setting itself.
  if (!setting) return "";
  std::optional<std::string> clear = ClearSecret(*setting);
  return clear ? *clear : "";
}

}  // namespace

int32_t snmpIndexTypeFromKeyword(const char* keyword) {
  // No keyword at all is accepted quietly. The comparison below is exact, so "integer" in small
  // letters is traced as illegal and still gives INTEGER.
  if (!keyword) return SNMP_INDEX_INTEGER;
  struct Keyword {
    const char* text;
    int32_t code;
  };
  static const Keyword kKeywords[] = {{"INTEGER", SNMP_INDEX_INTEGER},
                                      {"FIXED_STRING", SNMP_INDEX_FIXED_STRING},
                                      {"VARIABLE_STRING", SNMP_INDEX_VARIABLE_STRING},
                                      {"IP_ADDRESS", SNMP_INDEX_IP_ADDRESS},
                                      {"OID", SNMP_INDEX_OID}};
  for (const Keyword& k : kKeywords) {
    if (std::strcmp(keyword, k.text) == 0) return k.code;
  }
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kError,
            "Illegal SNMP index type found in configuration %s, defaulting to INTEGER", keyword);
  return SNMP_INDEX_INTEGER;
}

SNMPQueryClass::SNMPQueryClass(const char* application, const char* group, const char* object_name,
                               bool table)
    : ResultsManager(application, group, kObjectType),
      polling_mode_(table ? kWalk : kScalar),
      object_name_(object_name ? object_name : ""),
      indexes_(std::make_shared<std::vector<std::unique_ptr<SnmpIndex>>>()) {}

// A copy starts without a session, manager entry or base list, so its first collection builds its
// own from the subnode's settings.
SNMPQueryClass::SNMPQueryClass(const SNMPQueryClass& parent, const char* subnode_key)
    : ResultsManager(parent, subnode_key),
      polling_mode_(parent.polling_mode_),
      object_name_(parent.object_name_),
      oid_count_(parent.oid_count_),
      indexes_(parent.indexes_) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "New subnode SNMPQueryClass: %s\n", subnode_key ? subnode_key : "");
}

SNMPQueryClass::~SNMPQueryClass() {
  // Requests of this group are answered or given up before a cycle returns, so the queue
  // holds none that names it.
  if (session_) snmpTerminateSession(session_);
  releaseEntry();
  if (base_var_binds_) snmpFreeVarBinds(base_var_binds_);
  clearResultSet();
}

void SNMPQueryClass::releaseEntry() {
  if (!config_entry_) return;
  // It may hold a community or passwords.
  volatile uint8_t* bytes = reinterpret_cast<volatile uint8_t*>(config_entry_);
  for (size_t i = 0; i < sizeof *config_entry_; ++i) bytes[i] = 0;
  delete config_entry_;
  config_entry_ = nullptr;
}

void SNMPQueryClass::printResults() {
  GNX_TRACE_BLOCK();
  if (GNX_TRACE_ON(trace::kDetail)) {
    GNX_TRACE(trace::kDetail, "Instances and Values for SNMP class");
    printResultInstances();
  }
}

ZJClientClass* SNMPQueryClass::subnodeCopy(const char* subnode_key, void*) {
  return new SNMPQueryClass(*this, subnode_key);
}

void SNMPQueryClass::addMetricObject(Metric* metric) {
  // An OID attribute is one that is no index and has an OID. completeInit, requestStep and the
  // response handler apply the same test, and they must agree, because a column is found by its
  // position among these attributes.
  if (auto* snmp = dynamic_cast<SNMPQueryMetric*>(metric);
      snmp && !snmp->isIndex() && snmp->getOID()) {
    ++oid_count_;
  }
  addMetric(metric);
}

void SNMPQueryClass::addIndex(std::unique_ptr<SnmpIndex> index) {
  indexes_->push_back(std::move(index));
}

SnmpIndex* SNMPQueryClass::getIndex(int32_t n) const {
  // A position outside the declarations gives null, which the response handler turns into a
  // default value; an attribute's index position starts as -1.
  if (n < 0 || static_cast<size_t>(n) >= indexes_->size()) return nullptr;
  return (*indexes_)[static_cast<size_t>(n)].get();
}

void SNMPQueryClass::freeIndexes() {
  // Only the decoded strings go; the declarations stay for the next row, and integer values are
  // overwritten when they are decoded again.
  for (auto& index : *indexes_) index->setStringVal(nullptr);
}

int32_t SNMPQueryClass::errorCodeOf(int32_t status) {
  // End of table is the normal way for a walk to finish, so it maps to the same code as 0.
  switch (status) {
    case 0:
    case kSnmpEndOfTable:
      return OBJECT_ACTIVE;
    case -63:
    case -65:
      return AUTHENTICATION_FAILED;
    case -18:
      return NO_RESPONSE_RECEIVED;
    default:
      return GENERIC_ERROR;
  }
}

// Stops the group for good: internalCollectData returns at once in this state and no method here
// leaves it again. Failures that may pass, such as name resolution, set only the error code, so
// that the next cycle tries again.
int32_t SNMPQueryClass::inactive(int32_t error_code, int32_t result) {
  object_status_ = PERF_OBJECT_INACTIVE;
  error_code_ = error_code;
  return result;
}

int32_t SNMPQueryClass::readSettings(std::vector<std::optional<std::string>>* values) {
  GNX_TRACE_BLOCK();
  values->clear();
  if (const char* key = getSubnodeKey()) {
    const std::string pc = getConfigurationProperty(kProductCodeProperty).value_or("");
    const AttributeGroupMeta* meta = getAttributeGroupMeta();
    const char* type = meta ? meta->getSubnodeType() : nullptr;
    // A subnode's settings are stored under a numbered entry, so its key has to be turned into
    // that number first.
    const std::optional<std::string> n = getSubnodeIndex(pc.c_str(), key, type);
    if (!n) {
      GNX_TRACE(trace::kError,
                "ERROR: Could not find config index for subnode AG, pc = %s, key = %s, type = %s",
                pc.c_str(), key, type ? type : "");
      GNX_TRACE(trace::kError, "Disabling this attribute group");
      // The list is still empty on this path, so the caller must not index it after a non-zero
      // result.
      return inactive(SUBNODE_NOT_FOUND_IN_CONFIG, 1);
    }
    for (const char* name : kSettings) {
      values->push_back(getSubnodeConfigurationVariable(pc.c_str(), type, name, n->c_str()));
    }
  } else {
    for (const char* name : kSettings) values->push_back(getConfigurationProperty(name));
  }
  return 0;
}

int32_t SNMPQueryClass::completeInit() {
  GNX_TRACE_BLOCK();
  const bool logFile = std::getenv("SNMP_MGR_LOG_FILE") != nullptr;
  snmpSetLogLevel(logFile || GNX_TRACE_ON(trace::kDetail) ? 7 : 1);
  std::vector<std::optional<std::string>> s;
  // Everything below indexes s by Setting, which is only possible once all the settings have been
  // stored.
  if (readSettings(&s) != 0) return 1;
  if (!s[kHost] || s[kHost]->empty()) {
    GNX_TRACE(trace::kError, "Host Name is null, not collecting data");
    return inactive(NO_HOSTNAME, 1);
  }
  host_ = s[kHost];
  snmpTransportAddress address{};
  {
    std::lock_guard<std::mutex> hold(ResolutionLock());
    const char* numeric = snmp_resolve_to_string(host_->c_str());
    // The host may be a name or an address; it is first brought into numeric text, which is then
    // parsed into the transport address, all under the lock.
    if (!numeric || plfmSnmpStrToAddr(&address, numeric) != 0) {
      GNX_TRACE(trace::kError, "ERROR: Failed to resolve the host address %s", host_->c_str());
      error_code_ = HOST_NAME_RESOLUTION_FAILED;
      // The group stays active here, and as there is still no session the next cycle resolves the
      // name again.
      host_.reset();
      return 1;
    }
  }
  auto entry = std::make_unique<snmpConfigEntry>();
  uint16_t port = 161;
  if (!s[kPort]) {
    GNX_TRACE(trace::kDetail, "Port is null, using 161");
  } else {
    const long value = std::strtol(s[kPort]->c_str(), nullptr, 10);
    // Text that does not start with a number gives 0, so "abc" falls back to 161 just as "70000"
    // does.
    if (value < 1 || value > 65535) {
      GNX_TRACE(trace::kDetail, "Port is invalid, using 161");
    } else {
      port = static_cast<uint16_t>(value);
    }
  }
  const std::string version = s[kVersion].value_or("");
  entry->version = version == "snmpV3" ? 3 : version == "snmpV2" ? 2 : 1;
  if (entry->version != 3) {
    entry->v1v2.target = address;
    entry->v1v2.port = port;
    // Only a missing community becomes "public"; one that is set but empty stays empty.
    std::string community = s[kCommunity] ? Secret(s[kCommunity]) : "public";
    if (!s[kCommunity]) GNX_TRACE(trace::kDetail, "Community Name is null, using public");
    Store(entry->v1v2.community, community, kSnmpCommunityMax);
    Wipe(community);
  } else {
    snmpConfigV3& v3 = entry->v3;
    v3.target = address;
    v3.port = port;
    if (!s[kUser]) GNX_TRACE(trace::kError, "User Name is null, using an empty user name");
    Store(v3.userName, s[kUser].value_or(""), kSnmpUserMax);
    std::string auth = Secret(s[kAuthPassword]), priv = Secret(s[kPrivPassword]);
    // An unknown word is a configuration error, never a quiet drop to less security.
    const std::string level = s[kLevel].value_or("");
    if (!s[kLevel]) {
      GNX_TRACE(trace::kDetail, "Security Level is null, using 0, noauth, nopriv");
      v3.securityLevel = 0;
    } else if (level == "noAuthNoPriv") {
      v3.securityLevel = 0;
    } else if (level == "authNoPriv") {
      v3.securityLevel = 1;
    } else if (level == "authPriv") {
      v3.securityLevel = 2;
    } else {
      GNX_TRACE(trace::kError, "ERROR: unknown SNMP_SECURITY_LEVEL %s, not collecting data",
                level.c_str());
      Wipe(auth);
      Wipe(priv);
      return inactive(GENERIC_ERROR, 1);
    }
    // With authPriv and no privacy password, the authentication password serves for both.
    if (v3.securityLevel == 2 && priv.empty()) priv = auth;
    const std::string authProtocol = s[kAuth].value_or("MD5");
    const std::string privProtocol = s[kPriv].value_or("DES");
    // 0 marks a word that is not known. A missing setting has already become MD5 here, and DES for
    // privacy, so it never counts as unknown.
    v3.authProtocol = authProtocol == "MD5" ? 1 : authProtocol == "SHA" ? 2 : 0;
    v3.privProtocol = privProtocol == "DES"                                      ? 1
                      : (privProtocol == "CBC_DEV" || privProtocol == "CBC_DES") ? 2
                                                                                 : 0;
    // Only protocols that the level uses are checked: with authNoPriv an unknown privacy protocol
    // does no harm, with authPriv it stops the group.
    if ((v3.securityLevel >= 1 && v3.authProtocol == 0) ||
        (v3.securityLevel == 2 && v3.privProtocol == 0)) {
      GNX_TRACE(
          trace::kError,
          "ERROR: unknown SNMP_AUTH_PROTOCOL %s or SNMP_PRIV_PROTOCOL %s, not collecting data",
          authProtocol.c_str(), privProtocol.c_str());
      Wipe(auth);
      Wipe(priv);
      return inactive(GENERIC_ERROR, 1);
    }
    Store(v3.authPassword, auth, kSnmpPasswordMax);
    Store(v3.privPassword, priv, kSnmpPasswordMax);
    Wipe(auth);
    Wipe(priv);
    GNX_TRACE(trace::kDetail, "SNMPv3 entry: user %s, level %d, auth %d, priv %d, passwords xxxx",
              s[kUser].value_or("").c_str(), v3.securityLevel, v3.authProtocol, v3.privProtocol);
  }
  // The entry now holds what is needed, so the settings are overwritten in memory. host_ is a copy
  // of its own and stays readable for messages.
  for (auto& value : s) {
    if (value) Wipe(*value);
  }
  int32_t rc = snmpInitialize(0, nullptr, nullptr);
  if (rc != 0) {
    GNX_TRACE(trace::kError, "Failed to initialize the SNMP stack, rc=%d", rc);
    error_code_ = GENERIC_ERROR;
    return 1;
  }
  // Ownership moves from the local pointer to the member; from here on releaseEntry is what wipes
  // and deletes the entry.
  config_entry_ = entry.release();
  if ((rc = snmpBuildSession(config_entry_, &session_, nullptr)) != 0) {
    GNX_TRACE(trace::kError, "Failed to create the SNMP session, rc=%d.", rc);
    error_code_ = GENERIC_ERROR;
    // internalCollectData takes a null session as the sign that initialisation is still to be
    // done, so a failed build must leave null behind.
    session_ = nullptr;
    releaseEntry();
    return 1;
  }
  int32_t index = 0;
  for (ListCursor c = getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* snmp = dynamic_cast<SNMPQueryMetric*>(static_cast<Metric*>(c.getCurrentElement()));
    if (!snmp || snmp->isIndex() || !snmp->getOID()) continue;
    // The first OID creates the list and later ones are added to it, so slot n belongs to the n-th
    // OID attribute. The handler compares each answer with the base in the same slot.
    rc = base_var_binds_ ? snmpAddVarBind(base_var_binds_, snmp->getOID(), nullptr)
                         : snmpCreateVarBinds(&base_var_binds_, 1, snmp->getOID(), nullptr);
    if (rc != 0) {
      GNX_TRACE(trace::kError, "invalid var bind at index %d found: %s", index, snmp->getOID());
      // A malformed OID comes from the configuration and would fail each time, so the group is
      // switched off instead of being tried again.
      return inactive(GENERIC_ERROR, -9);
    }
    ++index;
  }
  return 0;
}

int32_t SNMPQueryClass::requestStep(bool first) {
  GNX_TRACE_BLOCK();
  snmpVarBinds* list = nullptr;
  for (ListCursor c = getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* snmp = dynamic_cast<SNMPQueryMetric*>(static_cast<Metric*>(c.getCurrentElement()));
    if (!snmp || snmp->isIndex() || !snmp->getOID()) continue;
    std::string oid = snmp->getOID();
    // The first request asks for the bare columns, and GetNext answers with their first row. Later
    // ones add the last row's suffix: column 1.3.6.1.2.1.2.2.1.2 with ".7" asks for whatever
    // follows row 7.
    if (!first && instance_suffix_) oid += *instance_suffix_;
    const int32_t rc = list ? snmpAddVarBind(list, oid.c_str(), nullptr)
                            : snmpCreateVarBinds(&list, 1, oid.c_str(), nullptr);
    if (rc != 0) {
      GNX_TRACE(trace::kError, "invalid var bind found: %s", oid.c_str());
      if (list) snmpFreeVarBinds(list);
      error_code_ = GENERIC_ERROR;
      return rc;
    }
  }
  // Cleared before sending, because the handler sets a suffix only when it makes a row. An old one
  // left here would keep the walk going after an answer without a row.
  instance_suffix_.reset();
  if (!list) return kSnmpEndOfTable;  // no OID attribute: nothing to ask
  // The manager's process-wide counter: two groups never share an id, and ids do not
  // start at a guessable value.
  current_request_id_ = snmpNextRequestId();
  snmpEncodedPdu* pdu = nullptr;
  int32_t rc = snmpBuildPDU(&pdu, session_, SNMP_PDU_GETNEXT, list, 0, 5, &current_request_id_);
  // Only this code is tried again, and only once, after two seconds, with the same list and
  // request id.
  if (rc == -77) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    rc = snmpBuildPDU(&pdu, session_, SNMP_PDU_GETNEXT, list, 0, 5, &current_request_id_);
  }
  if (rc != 0) {
    GNX_TRACE(trace::kError, "Error building pdu, rc=%d", rc);
    error_code_ = GENERIC_ERROR;
    // The list has not been handed to the manager yet, so it is freed here; after snmpSendRequest
    // this method no longer touches it.
    snmpFreeVarBinds(list);
    return rc;
  }
  // The result and the request id must be set before sending, since the answer may be handled on
  // the receiver thread before the send call returns.
  last_response_result_ = 0;
  rc = snmpSendRequest(session_, pdu, list, handle_snmp_response_async, this);
  if (rc != 0) {
    GNX_TRACE(trace::kError, "Failed to send request with id %d, rc=%d",
              static_cast<int>(current_request_id_), rc);
    // The request names this group as its listener, so it is taken out of the queue when the send
    // fails.
    if (snmpAsyncRemoveRequest(current_request_id_) != 0) {
      GNX_TRACE(trace::kError, "Failed to cleanup after send request failed for request %d",
                static_cast<int>(current_request_id_));
    }
    return rc;
  }
  // The collecting thread blocks here, which is why the handler can write to the group while this
  // thread leaves it alone.
  rc = snmpWaitForResponse(current_request_id_);
  if (rc == 0) {
    // A wait that ends with 0 only says that the request is finished; what the answer meant is in
    // the result the handler stored.
    rc = last_response_result_;
    if (rc == kSnmpOtherRequest) {
      GNX_TRACE(trace::kDetail, "This was not the request we are waiting for.");
      rc = 0;
    } else if (rc != 0 && rc != kSnmpEndOfTable) {
      GNX_TRACE(trace::kError, "Error processing response from agent, rc=%d", rc);
    }
  } else if (rc == -18) {
    GNX_TRACE(trace::kError, "Timeout occurred.  No response from agent %s.",
              host_ ? host_->c_str() : "");
  } else {
    GNX_TRACE(trace::kError, "Error while waiting for response from agent, rc=%d", rc);
  }
  return rc;
}

void SNMPQueryClass::internalCollectData(void*) {
  GNX_TRACE_BLOCK();
  if (object_status_ == PERF_OBJECT_INACTIVE) {
    GNX_TRACE(trace::kDetail, "SNMP not active, not collecting data.");
    return;
  }
  last_error_status_ = 0;
  // The session is built on the first cycle and kept for later ones; after a failure that left the
  // group active, the next cycle comes through here again.
  if (!session_ && completeInit() != 0) {
    GNX_TRACE(trace::kError, "Can't create request - not collecting data this cycle.");
    return;
  }
  if (object_status_ == PERF_OBJECT_INACTIVE) return;
  clearNewResultSet(true);
  instance_suffix_.reset();
  error_code_ = OBJECT_ACTIVE;
  const CycleLimits& limits = Limits();
  const auto deadline = std::chrono::steady_clock::now() + limits.time;
  int64_t steps = 1, walked = 0;
  const char* limitReached = nullptr;
  int32_t status = requestStep(true);
  // A scalar group stops after its single request. A table with rows .1, .2 and .3 takes four:
  // three give rows, and the fourth leaves the table and returns 200, so walked ends at 3 and
  // steps at 4.
  while (status == 0 && polling_mode_ == kWalk && instance_suffix_ && !instance_suffix_->empty()) {
    ++walked;  // an answer inside the table is a row
    // Both counts are equal at this point, so the smaller of the two limits ends the walk. With a
    // row limit of 3, a table of exactly three rows also ends here, because its end would only
    // show with a fourth request.
    limitReached = walked >= limits.rows                          ? "row"
                   : steps >= limits.steps                        ? "step"
                   : std::chrono::steady_clock::now() >= deadline ? "time"
                                                                  : nullptr;
    if (limitReached) break;
    status = requestStep(false);
    ++steps;
  }
  instance_suffix_.reset();
  if (limitReached) {
    GNX_TRACE(trace::kError,
              "SNMP walk of %s on %s ended at its %s limit after %lld requests, keeping %lld rows",
              object_name_.c_str(), host_ ? host_->c_str() : "", limitReached,
              static_cast<long long>(steps), static_cast<long long>(walked));
    // "time" is the only limit name starting with t; the row and step limits both report a table
    // that is too big. The rows read so far stay in the result set.
    error_code_ = limitReached[0] == 't' ? TIMEOUT : RESPONSE_TOO_BIG;
    return;
  }
  const bool rows = getNewResultInstanceCursor().hasMoreElements();
  if (status == 0 || status == kSnmpEndOfTable) {
    // An error status other than noSuchName (the SNMPv1 end of a table) names the
    // failure, whether or not rows came before it.
    if (last_error_status_ != 0 && last_error_status_ != 2) {
      error_code_ = last_error_status_ == 1   ? RESPONSE_TOO_BIG
                    : last_error_status_ == 3 ? REQUESTED_A_BAD_VALUE
                                              : GENERAL_RESPONSE_ERROR;
    } else {
      // A walk that ended normally without a single row is reported as such, not as a failure of
      // the agent.
      error_code_ = rows ? OBJECT_ACTIVE : NO_INSTANCES_RETURNED;
    }
  } else {
    // The request itself failed, for example -18 for no answer, which becomes NO_RESPONSE_RECEIVED
    // even when earlier requests of the cycle brought rows.
    error_code_ = errorCodeOf(status);
  }
}

}  // namespace gnxhost
