// The directory road: one configuration per process, and per validation a
// service handle that finds the user's entry and a user handle that binds as
// it.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "qfn/safety.h"
#include "ldp1_text.h"
#include "qbs_trace.h"
#include "qbscore/ldap.h"
#include "qbscore/lgn1.h"
#include "qfn/bss1.h"

using qbs::kTraceFlow;
using namespace qbscore;

namespace {

constexpr std::size_t kFilterArea = 4096;

LDP1_config_t g_config;
int32_t g_config_gate = 0;

// Client state, settled once and read by every validation.
enum class Usable { kUnchecked, kNo, kYes };
std::atomic<Usable> g_client{Usable::kUnchecked};
std::atomic<int> g_client_version{-1};

// The decision of LDP1_ValidateLogonID and the type it saw last.
std::mutex g_decision_lock;
std::mutex g_type_lock;  // the configuration's type, changed by the SSL set-up
enum class InUse { kUndecided, kNo, kYes };
InUse g_in_use = InUse::kUndecided;
int32_t g_last_type = LDP1_TYPE_UNREAD;

void read_config(void*) { LDP1_ValidateLDAPTypeConfigInit(&g_config); }

const LDP1_config_t& config() {
  BSS1_InitializeOnce(&g_config_gate, read_config, nullptr, __FILE__, __LINE__);
  return g_config;
}

bool client_usable() {
  Usable state = g_client.load();
  if (state == Usable::kUnchecked) {
    const char* text = ldap_err2string(0);
    if (text)
      QBS_TRACE(kTraceFlow, "LDAP client is %s.\n", text);
    state = text ? Usable::kYes : Usable::kNo;
    g_client.store(state);
  }
  if (state == Usable::kNo) QBS_TRACE(kTraceFlow, "LDAP client is not functional.\n");
  return state == Usable::kYes;
}

int client_version() {
  int version = g_client_version.load();
  if (version < 0) {
    LDAPVersion info{};
    ldap_get_version_info(&info);
    version = info.sdk_version;
    g_client_version.store(version);
    QBS_TRACE(kTraceFlow, "LDAP version %d\n", version);
  }
  return version;
}

const char* shown(const std::string& text) { return text.c_str(); }

// A directory handle released when the validation leaves.
class Handle {
 public:
  explicit Handle(const LDP1_config_t& c) {
    if (c.ssl) {
      QBS_TRACE(kTraceFlow, "calling ldap_ssl_init( %s, %d %s )\n", c.host.c_str(), c.port, c.key_label.c_str());
      ld_ = ldap_ssl_init(c.host.c_str(), c.port, c.key_label.empty() ? nullptr : c.key_label.c_str());
    } else if (c.immediate) {
      QBS_TRACE(kTraceFlow, "calling ldap_open( %s, %d )\n", c.host.c_str(), c.port);
      ld_ = ldap_open(c.host.c_str(), c.port);
    } else {
      QBS_TRACE(kTraceFlow, "calling ldap_init( %s, %d )\n", c.host.c_str(), c.port);
      ld_ = ldap_init(c.host.c_str(), c.port);
    }
  }
  ~Handle() { release(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  LDAP* get() const { return ld_; }
  int release() {
    int rc = 0;
    if (ld_) rc = ldap_unbind(ld_);
    ld_ = nullptr;
    return rc;
  }

 private:
  LDAP* ld_ = nullptr;
};

struct SearchResult {
  LDAPMessage* message = nullptr;
  ~SearchResult() {
    if (message) ldap_msgfree(message);
  }
};

struct DnText {
  char* text = nullptr;
  ~DnText() {
    if (text) ldap_memfree(text);
  }
};

int32_t search_and_bind(const LDP1_config_t& c, const char* user, const char* password) {
  if (c.host.empty()) {
    QBS_TRACE(kTraceFlow, "LDAP host pointer\n");
    return LGN1_FAILED;
  }
  if (!user) {
    QBS_TRACE(kTraceFlow, "User pointer\n");
    return LGN1_FAILED;
  }
  if (!password) {
    QBS_TRACE(kTraceFlow, "Password pointer\n");
    return LGN1_FAILED;
  }
  if (!*password) {
    QBS_TRACE(kTraceFlow, "Password is empty\n");
    return LGN1_BAD_PASSWORD;
  }
  if (!client_usable()) return LGN1_FAILED;
  client_version();
  const int v3 = 3;
  ldap_set_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &v3);

  Handle service(c);
  if (!service.get()) {
    QBS_TRACE(kTraceFlow, "LDAP initialization error.\n");
    return LGN1_FAILED;
  }
  const char* bind_id = c.bind_id.empty() ? nullptr : c.bind_id.c_str();
  const char* bind_password = c.bind_password.empty() ? nullptr : c.bind_password.c_str();
  QBS_TRACE(kTraceFlow, "calling ldap_simple_bind_s( ld_halvex, %s, %s )\n", bind_id ? bind_id : "(null)",
            qfn::MaskSecret(c.bind_password).c_str());
  int rc = ldap_simple_bind_s(service.get(), bind_id, bind_password);
  if (rc != LDAP_SUCCESS) {
    const char* text = ldap_err2string(rc);
    QBS_TRACE(kTraceFlow, "User %s LDAP bind error %s %s (%d): %s.\n", user, bind_id ? bind_id : "(null)",
              qfn::MaskSecret(c.bind_password).c_str(), rc, text ? text : "");
    return LGN1_FAILED;
  }
  char filter[kFilterArea];
  if (int32_t frc = LDP1_CreateFilter(filter, sizeof filter, c.user_filter.c_str(), nullptr, nullptr, nullptr, user,
                                      nullptr);
      frc != 0) {
    QBS_TRACE(kTraceFlow, "User %s LDAP filter error (%d): %s.\n", user, frc, "filter too long");
    QBS_TRACE(kTraceFlow, "calling ldap_unbind( ld_halvex )\n");
    return LGN1_FAILED;
  }
  const int scope = c.base.empty() ? LDAP_SCOPE_BASE : LDAP_SCOPE_SUBTREE;
  QBS_TRACE(kTraceFlow, "calling ldap_search_s( ld_halvex, %s, %d, %s, NULL, 0, &pMsg )\n", c.base.c_str(), scope,
            filter);
  SearchResult result;
  rc = ldap_search_s(service.get(), c.base.c_str(), scope, filter, nullptr, 0, &result.message);
  if (rc != LDAP_SUCCESS) {
    const char* text = ldap_err2string(rc);
    QBS_TRACE(kTraceFlow, "User %s Extract information error (%d): %s.\n", user, rc, text ? text : "");
    return LGN1_BAD_USER;
  }
  if (!result.message) {
    QBS_TRACE(kTraceFlow, "User %s not found in LDAP.\n", user);
    return LGN1_BAD_USER;
  }
  const int entries = ldap_count_entries(service.get(), result.message);
  if (entries == 0) {
    QBS_TRACE(kTraceFlow, "User %s not found in LDAP\n", user);
    return LGN1_BAD_USER;
  }
  if (entries > 1) {
    QBS_TRACE(kTraceFlow, "User %s matched multiple entries in LDAP: %d entries.\n", user, entries);
    return LGN1_BAD_USER;
  }
  LDAPMessage* entry = ldap_first_entry(service.get(), result.message);
  if (!entry) {
    QBS_TRACE(kTraceFlow, "User %s information invalid in LDAP.\n", user);
    return LGN1_BAD_USER;
  }
  std::string dn;
  if (c.base.empty()) {
    // The template names the entry itself: the user id goes in as DN text.
    dn = qbs::logon::fill_template(c.user_filter, nullptr, user, qbs::logon::Escape::kDistinguishedName);
  } else {
    DnText found;
    found.text = ldap_get_dn(service.get(), entry);
    if (found.text) dn = found.text;
  }
  if (dn.empty()) {
    QBS_TRACE(kTraceFlow, "Create %s DN from LDAP information.\n", user);
    return LGN1_BAD_USER;
  }
  // The result is released whatever the client's version: no client frees
  // it on our behalf, and keeping it would lose the memory.
  ldap_msgfree(result.message);
  result.message = nullptr;
  if (int urc = service.release(); urc != LDAP_SUCCESS) {
    const char* text = ldap_err2string(urc);
    QBS_TRACE(kTraceFlow, "User %s LDAP unbind %s (%d): %s.\n", user, dn.c_str(), urc, text ? text : "");
    return LGN1_FAILED;
  }

  Handle user_handle(c);
  if (!user_handle.get()) {
    QBS_TRACE(kTraceFlow, "LDAP initialization error.\n");
    return LGN1_FAILED;
  }
  QBS_TRACE(kTraceFlow, "calling ldap_simple_bind_s( ld_user, %s, %s, %s )\n", c.host.c_str(), dn.c_str(),
            qfn::MaskSecret(password ? password : "").c_str());
  rc = ldap_simple_bind_s(user_handle.get(), dn.c_str(), password);
  if (rc != LDAP_SUCCESS) {
    const char* text = ldap_err2string(rc);
    QBS_TRACE(kTraceFlow, "User %s LDAP bind %s (%d): %s.\n", user, dn.c_str(), rc, text ? text : "");
    QBS_TRACE(kTraceFlow, "calling ldap_unbind( ld_user )\n");
    return LGN1_BAD_PASSWORD;
  }
  return LGN1_VALID;
}

}  // namespace

extern "C" {

int32_t LDP1_ValidateLDAPType() {
  LDP1_config_t& c = const_cast<LDP1_config_t&>(config());
  std::lock_guard guard(g_type_lock);
  if (!client_usable()) return c.type;
  if (c.ssl && (c.type == LDP1_TYPE_LDAP || c.type == LDP1_TYPE_SSL_FAILED)) {
    int reason = 0;
    int rc = ldap_ssl_client_init(c.keyring_file.c_str(), c.keyring_password.c_str(), 0, &reason);
    if (rc == 0) {
      c.type = LDP1_TYPE_LDAP;
    } else if (rc == 1) {
      QBS_TRACE(kTraceFlow, "LDAP SSL is not supported on this platform\n");
      c.type = LDP1_TYPE_SSL_UNSUPPORTED;
    } else {
      QBS_TRACE(kTraceFlow,
                "LDAP SSL initialization (%d), SSL failure reason code (%d): LDP1_Keyring %s, password %s.\n", rc,
                reason, c.keyring_file.c_str(), qfn::MaskSecret(c.keyring_password).c_str());
      c.type = LDP1_TYPE_SSL_FAILED;
    }
  }
  return c.type;
}

int32_t LDP1_ValidateLDAPID(const char* user, const char* password) {
  const LDP1_config_t& c = config();
  QBS_TRACE(kTraceFlow, "calling LDP1_ValidateLDAPSearch( %s, %d, %s, %s, %s, %s, %d, %s, %s, %s )\n",
            shown(c.host), c.port, c.bind_id.empty() ? "(null)" : c.bind_id.c_str(),
            qfn::MaskSecret(c.bind_password).c_str(), shown(c.base), shown(c.user_filter), c.ssl ? 1 : 0,
            shown(c.key_label), user ? user : "(null)", qfn::MaskSecret(password ? password : "").c_str());
  int32_t status = search_and_bind(c, user, password);
  if (status == LGN1_VALID)
    QBS_TRACE(kTraceFlow, "Password Verified for user %s\n", user);
  else
    QBS_TRACE(kTraceFlow, "Password failed for user %s. status = %d\n", user ? user : "(null)", status);
  return status;
}

int32_t LDP1_ValidateLogonID(const char* user, const char* password, void*, void*) {
  bool in_use = false;
  {
    std::lock_guard guard(g_decision_lock);
    // A configuration that cannot work refuses every logon, not only the first.
    if (g_in_use == InUse::kUndecided || g_last_type != LDP1_TYPE_LDAP) {
      g_last_type = LDP1_ValidateLDAPType();
      switch (g_last_type) {
        case LDP1_TYPE_LDAP:
          QBS_TRACE(kTraceFlow, "Validate with LDAP.\n");
          g_in_use = InUse::kYes;
          break;
        case LDP1_TYPE_NO_FILTER:
          QBS_TRACE(kTraceFlow, "LDAP authentication requires a user filter\n");
          g_in_use = InUse::kYes;
          return LGN1_NO_USER_FILTER;
        case LDP1_TYPE_SSL_UNSUPPORTED:
          QBS_TRACE(kTraceFlow, "LDAP SSL is not supported on this platform\n");
          g_in_use = InUse::kYes;
          return LGN1_SSL_UNSUPPORTED;
        case LDP1_TYPE_SSL_FAILED:
          QBS_TRACE(kTraceFlow, "LDAP SSL initialization did not complete successfully\n");
          g_in_use = InUse::kYes;
          return LGN1_SSL_FAILED;
        default:
          QBS_TRACE(kTraceFlow, "LDAP authentication not in effect\n");
          g_in_use = InUse::kNo;
          break;
      }
    }
    in_use = g_in_use == InUse::kYes;
  }
  if (!in_use) return LGN1_FAILED;
  return LDP1_ValidateLDAPID(user, password);
}

}  // extern "C"
