// LDAP handles: creation, the default connection, options and the lock pattern.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "client/client_internal.h"
#include "client/ldap_settings.h"

namespace qbscore {

namespace {

constexpr const char kEyecatcher[] = "LDAP HDL";
constexpr const char kLibIdent[] = "@(#) QBSCORE LDAP client, 6.00, qbs600, 2026";

const char* env_version() { return ReadLdapSetting(settings::kLdapVersion); }

int fill_mutexes(LDAP* ld) {
  ld->ld_lock = new (std::nothrow) std::mutex();
  if (!ld->ld_lock) {
    ldap_debug_printf(LDBG_ERROR, "Error - ldap_init: CreateMutex, rc= %d\n", LDAP_NO_MEMORY);
    return -1;
  }
  ld->ld_resultmutex = new (std::nothrow) std::recursive_mutex();
  if (!ld->ld_resultmutex) {
    ldap_debug_printf(LDBG_ERROR, "Error - ldap_init: CreateMutex: ld->ld_resultmutex, rc= %d\n", LDAP_NO_MEMORY);
    return -1;
  }
  ld->ld_requestmutex = new (std::nothrow) std::mutex();
  if (!ld->ld_requestmutex) {
    ldap_debug_printf(LDBG_ERROR, "Error - ldap_init: CreateMutex: ld->ld_requestmutex, rc= %d\n", LDAP_NO_MEMORY);
    return -1;
  }
  return 0;
}

void free_partial(LDAP* ld) {
  ber_sockbuf_free(ld->ld_sb);
  select_sets_free(ld->ld_selectinfo);
  free(ld->ld_defhost);
  delete ld->ld_lock;
  delete ld->ld_resultmutex;
  delete ld->ld_requestmutex;
  free(ld);
}

void lower_case(char* s) {
  for (; *s; ++s) *s = static_cast<char>(tolower(static_cast<unsigned char>(*s)));
}

// The process-wide location request: its suffix filter stays for later calls.
std::mutex g_locate_lock;
std::string g_locate_suffix;

void set_locate_suffix(const char* dn) {
  std::lock_guard<std::mutex> guard(g_locate_lock);
  g_locate_suffix = dn;
}

}  // namespace

// Builds "host:port host ..." from the located servers of the wanted security kind.
char* auto_server_locate(int ssl) {
  LDAPLocateRequest req{};
  std::string suffix;
  {
    std::lock_guard<std::mutex> guard(g_locate_lock);
    suffix = g_locate_suffix;
  }
  req.timeout = 10;
  req.suffix_filter = suffix.empty() ? nullptr : suffix.c_str();
  LDAPServerEntry* list = nullptr;
  int rc = ldap_server_locate(&req, &list);
  if (rc != 0 && rc != 134) {
    ldap_debug_printf(LDBG_ERROR, "Error - auto_server_locate: ldap_server_locate rc=%d\n", rc);
    return nullptr;
  }
  std::string hosts;
  for (LDAPServerEntry* e = list; e; e = e->next) {
    if ((ssl == 1 && e->sec_flag == 1) || (ssl == 0 && e->sec_flag == 2)) continue;
    if (!hosts.empty()) hosts += ' ';
    hosts += e->host;
    if (e->port) hosts += ":" + std::to_string(e->port);
  }
  ldap_debug_printf(LDBG_TRACE, "auto_server_locate: hosts list=%s\n", hosts.c_str());
  ldap_server_free_list(list);
  return hosts.empty() ? nullptr : ldap_strdup(hosts.c_str());
}

// The error number is cleared only once the lock is held: another thread's result stays
// readable until its own call has returned it.
int handle_lock(LDAP* ld) {
  ld->ld_lock->lock();
  ld->ld_errno = 0;
  return 0;
}

void handle_unlock(LDAP* ld) { ld->ld_lock->unlock(); }

void ldap_lock_handle(LDAP* ld, int* status) {
  int rc = LDAP_PARAM_ERROR;
  if (ld) rc = handle_lock(ld);
  if (status) *status = rc;
}

void ldap_unlock_handle(LDAP* ld) {
  if (ld) handle_unlock(ld);
}

LDAP* ldap_default_handle() {
  static LDAP* def = [] {
    auto* ld = static_cast<LDAP*>(calloc(1, sizeof(LDAP)));
    memcpy(ld->ld_eyecatcher, kEyecatcher, sizeof kEyecatcher);
    ld->ld_options = kOptReferrals;
    ld->ld_version = 3;
    ld->ld_lberoptions = 1;
    ld->ld_refhoplimit = 10;
    ld->ld_utf8 = 1;
    ld->ld_lock = new std::mutex();
    return ld;
  }();
  return def;
}

// The process environment is left alone: NLXDIR is not set here.
LDAP* ldap_init(const char* defhost, int defport) {
  ldap_debug_init();
  ldap_debug_printf(LDBG_TRACE, "ldap_init: defhost=%s, defport=%d\n", defhost ? defhost : "(null)", defport);
  std::string host;
  if (defhost) {
    ldap_debug_printf(LDBG_TRACE, "ldap_init: parsing the passing hostname\n");
    std::string text(defhost);
    char* lowered = ldap_strdup(defhost);
    if (!lowered) return nullptr;
    lower_case(lowered);
    text = lowered;
    free(lowered);
    if (text.find("ldap://") != std::string::npos || text.find("ldaps://") != std::string::npos) {
      LDAPURLDesc* url = nullptr;
      if (ldap_url_parse(text.c_str(), &url) != 0) return nullptr;
      if (url->lud_host) {
        ldap_debug_printf(LDBG_TRACE, "ldap_init: Found host (%s) in URL\n", url->lud_host);
        host = url->lud_host;
        if (url->lud_port > 0) defport = url->lud_port;
      } else {
        if (url->lud_dn) {
          ldap_debug_printf(LDBG_TRACE, "ldap_init: Found DN (%s) in URL\n", url->lud_dn);
          set_locate_suffix(url->lud_dn);
        }
        char* located = auto_server_locate(text.find("ldaps://") != std::string::npos ? 1 : 0);
        if (located == nullptr) {
          ldap_debug_printf(LDBG_TRACE, "ldap_init: failed to get hostname\n");
          ldap_free_urldesc(url);
          return nullptr;
        }
        host = located;
        free(located);
      }
      ldap_free_urldesc(url);
    } else {
      host = text;
    }
  } else {
    ldap_debug_printf(LDBG_TRACE, "ldap_init: using local host name\n");
    char name[257] = {0};
    if (gethostname(name, sizeof name - 1) != 0) {
      ldap_debug_printf(LDBG_TRACE, "ldap_init: can't get hostname\n");
      ldap_debug_printf(LDBG_TRACE, "ldap_init: failed to get hostname\n");
      return nullptr;
    }
    host = name;
  }
  if (host.empty()) {
    ldap_debug_printf(LDBG_TRACE, "ldap_init: invalid hostname (blank) is used\n");
    return nullptr;
  }
  auto* ld = static_cast<LDAP*>(calloc(1, sizeof(LDAP)));
  if (ld == nullptr) return nullptr;
  ld->ld_pluginlevel = 1;
  ld->ld_sb = ber_sockbuf_alloc();
  ld->ld_selectinfo = select_sets_new();
  ld->ld_options = kOptReferrals;
  ld->ld_utf8 = 1;
  ld->ld_defhost = ldap_strdup(host.c_str());
  ld->ld_defport = defport == 0 ? LDAP_PORT : defport;
  const char* v = env_version();
  ld->ld_version = (v && strcmp(v, "2") == 0) ? 2 : 3;
  ld->ld_lberoptions = 1;
  ld->ld_refhoplimit = 10;
  if (!ld->ld_sb || !ld->ld_selectinfo || !ld->ld_defhost || fill_mutexes(ld) != 0) {
    free_partial(ld);
    return nullptr;
  }
  memcpy(ld->ld_eyecatcher, kEyecatcher, sizeof kEyecatcher);
  ld->sslInUse = 0;
  return ld;
}

LDAP* ldap_open(const char* host, int port) {
  ldap_debug_init();
  ldap_debug_printf(LDBG_TRACE, "ldap_open: host=%s, port=%d\n", host ? host : "(null)", port);
  LDAP* ld = ldap_init(host, port);
  if (ld == nullptr) return nullptr;
  const char* v = env_version();
  ld->ld_version = (v && strcmp(v, "3") == 0) ? 3 : 2;
  if (open_default_connection(ld) != 0) {
    ld->ld_lock->lock();  // freeing ends with the handle lock, as from ldap_unbind
    ldap_ld_free(ld, 0);
    return nullptr;
  }
  ldap_debug_printf(LDBG_TRACE, "ldap_open: successful, ld_host is %s\n", ld->ld_host ? ld->ld_host : "(null)");
  return ld;
}

int open_default_connection(LDAP* ld) {
  ldap_debug_printf(LDBG_TRACE, "open_default_connection\n");
  auto* srv = static_cast<LDAPServer*>(calloc(1, sizeof(LDAPServer)));
  if (srv == nullptr || (srv->srv_host = ldap_strdup(ld->ld_defhost)) == nullptr) {
    free(srv);
    ld->ld_errno = LDAP_NO_MEMORY;
    return -1;
  }
  srv->srv_port = ld->ld_defport;
  LDAPServer* list = srv;
  LDAPConn* lc = new_connection(ld, &list, 1, 1);
  release_server_list(list);
  if (lc == nullptr) return -1;
  ++lc->lc_refcount;
  ld->ld_defconn = lc;
  ld->ld_connected = 1;
  return 0;
}

// Host texts hold blank-separated entries; each is host, host:port or [v6]:port.
int open_ldap_connection(LDAP* ld, Sockbuf* sb, const char* hosts, int defport, char** krb_instance, int async) {
  ldap_debug_printf(LDBG_TRACE, "open_ldap_connection\n");
  int rc = -1;
  if (hosts) {
    const char* p = hosts;
    while (*p) {
      while (*p == ' ') ++p;
      if (!*p) break;
      const char* end = strchr(p, ' ');
      size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
      std::string entry(p, n);
      p += n;
      if (entry.size() > 511) {
        ldap_debug_printf(LDBG_ERROR, "open_ldap_connection: host entry longer than 511 characters refused\n");
        ld->ld_errno = LDAP_PARAM_ERROR;
        continue;
      }
      std::string host = entry;
      int port = defport;
      size_t colons = static_cast<size_t>(std::count(entry.begin(), entry.end(), ':'));
      if (colons >= 2) {
        size_t close = entry.find(']');
        if (close != std::string::npos) {
          host = entry.substr(0, close);
          if (close + 1 < entry.size() && entry[close + 1] == ':') port = atoi(entry.c_str() + close + 2);
        }
        if (!host.empty() && host[0] == '[') host.erase(0, 1);
      } else if (colons == 1) {
        size_t c = entry.find(':');
        host = entry.substr(0, c);
        port = atoi(entry.c_str() + c + 1);
      }
      int connecting = 0;
      int crc = connect_to_host(sb, host.c_str(), port, async, &connecting);
      if (crc == 0) {
        rc = 0;
        if (ld->sslInUse) {
          int src = open_ssl_connection(ld, sb, host.c_str());
          if (src != 0) {
            ldap_debug_printf(LDBG_ERROR, "Error - open_ldap_connection: failed with rc=%d\n", src);
            ld->ld_errno = src;
            sockbuf_close(sb);
            rc = -1;
          }
        }
        free(ld->ld_host);
        ld->ld_host = ldap_strdup(host.c_str());
        if (!ld->ld_host) ld->ld_errno = LDAP_NO_MEMORY;
        break;
      }
      ld->ld_errno = crc;
    }
  } else {
    int connecting = 0;
    rc = connect_to_host(sb, "127.0.0.1", defport, async, &connecting) == 0 ? 0 : -1;
    if (rc == 0 && ld->sslInUse) {
      int src = open_ssl_connection(ld, sb, "127.0.0.1");
      if (src != 0) {
        ldap_debug_printf(LDBG_ERROR, "Error - open_ldap_connection failed with rc=%d\n", src);
        ld->ld_errno = src;
        sockbuf_close(sb);
        rc = -1;
      }
    }
  }
  if (rc == 0 && krb_instance) *krb_instance = nullptr;
  return rc;
}

namespace {

bool reads_integer(LDAP* ld, int option) {
  if (option == LDAP_OPT_PROTOCOL_VERSION) return true;
  if (ld->ld_version < 3) return false;
  switch (option) {
    case 0: case 1: case 3: case 4: case 5: case 6: case 8: case 53: case 54: case 64: case 65: case 66:
      return true;
    default:
      return false;
  }
}

int set_option_locked(LDAP* ld, int option, const void* value) {
  intptr_t v = 0;
  if (reads_integer(ld, option)) {
    if (value == nullptr) return LDAP_PARAM_ERROR;
    v = *static_cast<const int*>(value);
  } else {
    if (ld->ld_version >= 3 && (option == LDAP_OPT_API_INFO || option == LDAP_OPT_API_FEATURE_INFO))
      return LDAP_PARAM_ERROR;
    v = reinterpret_cast<intptr_t>(value);
  }
  switch (option) {
    case LDAP_OPT_SIZELIMIT: if (v < 0) return LDAP_PARAM_ERROR; ld->ld_sizelimit = static_cast<int32_t>(v); return 0;
    case LDAP_OPT_TIMELIMIT: if (v < 0) return LDAP_PARAM_ERROR; ld->ld_timelimit = static_cast<int32_t>(v); return 0;
    case LDAP_OPT_REFERRALS:
      if (v != 0 && v != 1) return LDAP_PARAM_ERROR;
      ld->ld_options = v ? (ld->ld_options | kOptReferrals) : (ld->ld_options & ~kOptReferrals);
      return 0;
    case LDAP_OPT_DEREF: if (v < 0 || v > 3) return LDAP_PARAM_ERROR; ld->ld_deref = static_cast<int32_t>(v); return 0;
    case LDAP_OPT_RESTART:
      if (v != 0 && v != 1) return LDAP_PARAM_ERROR;
      ld->ld_options = v ? (ld->ld_options | kOptRestart) : (ld->ld_options & ~kOptRestart);
      return 0;
    case LDAP_OPT_REFHOPLIMIT:
    case LDAP_OPT_REFHOPLIMIT2:
      if (v < 0) return LDAP_PARAM_ERROR;
      ld->ld_refhoplimit = static_cast<int32_t>(v);
      return 0;
    case LDAP_OPT_DEBUG: if (v < 0 || v > 65535) return LDAP_PARAM_ERROR; ldap_set_debug_mask(static_cast<uint32_t>(v)); return 0;
    case LDAP_OPT_SSL_CIPHER: return setSSLCipher(ld, reinterpret_cast<const char*>(v));
    case LDAP_OPT_SSL_TIMEOUT: if (v < 0 || v > 86400) return LDAP_PARAM_ERROR; ld->ld_ssltimeout = static_cast<int32_t>(v); return 0;
    case LDAP_OPT_REBIND_FN: ld->ld_rebindproc = reinterpret_cast<LDAP_REBINDPROC_CALLBACK>(v); return 0;
    case LDAP_OPT_PROTOCOL_VERSION: if (v != 2 && v != 3) return LDAP_PARAM_ERROR; ld->ld_version = static_cast<int32_t>(v); return 0;
    case LDAP_OPT_SERVER_CONTROLS:
    case LDAP_OPT_CLIENT_CONTROLS: {
      auto* list = reinterpret_cast<LDAPControl**>(v);
      if (option == LDAP_OPT_CLIENT_CONTROLS && controls_have_critical(list)) return LDAP_UNAVAILABLE_CRITICAL_EXTENSION;
      LDAPControl** copy = nullptr;
      if (ldap_copy_controls(&copy, list) != 0) return LDAP_PARAM_ERROR;
      LDAPControl**& slot = option == LDAP_OPT_SERVER_CONTROLS ? ld->ld_servercontrols : ld->ld_clientcontrols;
      ldap_controls_free(slot);
      slot = copy;
      return 0;
    }
    case LDAP_OPT_FLAG52: if (v != 0 && v != 1) return LDAP_PARAM_ERROR; ld->ld_flag52 = static_cast<int32_t>(v); return 0;
    case LDAP_OPT_PLUGIN_LEVEL: if (v != 2 && v != 3) return LDAP_PARAM_ERROR; ld->ld_pluginlevel = static_cast<int32_t>(v); return 0;
    case LDAP_OPT_UTF8_IO: if (v != 0 && v != 1) return LDAP_PARAM_ERROR; ld->ld_utf8 = static_cast<int32_t>(v); return 0;
    default:
      return LDAP_PARAM_ERROR;
  }
}

int get_option_locked(LDAP* ld, int option, void* out) {
  auto as_int = [out](int value) { *static_cast<int*>(out) = value; return 0; };
  bool ssl_session = ld->ld_sb && ld->ld_sb->sb_sslconn;
  switch (option) {
    case LDAP_OPT_SIZELIMIT: return as_int(ld->ld_sizelimit);
    case LDAP_OPT_TIMELIMIT: return as_int(ld->ld_timelimit);
    case LDAP_OPT_REFERRALS: return as_int((ld->ld_options & kOptReferrals) ? 1 : 0);
    case LDAP_OPT_DEREF: return as_int(ld->ld_deref);
    case LDAP_OPT_RESTART: return as_int((ld->ld_options & kOptRestart) ? 1 : 0);
    case LDAP_OPT_REFHOPLIMIT:
    case LDAP_OPT_REFHOPLIMIT2: return as_int(ld->ld_refhoplimit);
    case LDAP_OPT_DEBUG: return as_int(static_cast<int>(ldap_debug_mask()));
    case LDAP_OPT_SSL_CIPHER: {
      if (!ld->ssl_cipher) return LDAP_PARAM_ERROR;
      char* copy = ldap_strdup(ld->ssl_cipher);
      if (!copy) return LDAP_PARAM_ERROR;
      *static_cast<char**>(out) = copy;
      return 0;
    }
    case LDAP_OPT_SSL_TIMEOUT: return as_int(ld->ld_ssltimeout);
    case LDAP_OPT_REBIND_FN: *static_cast<LDAP_REBINDPROC_CALLBACK*>(out) = ld->ld_rebindproc; return 0;
    case LDAP_OPT_SSL: if (ssl_session) as_int(ld->sslInUse != 0); return 0;
    case LDAP_OPT_NOT_SSL: if (ssl_session) as_int(ld->sslInUse == 0); return 0;
    case LDAP_OPT_SSL_CONNECTED: if (ssl_session) as_int(1); return 0;
    case LDAP_OPT_PROTOCOL_VERSION: return as_int(ld->ld_version);
    case LDAP_OPT_SERVER_CONTROLS:
    case LDAP_OPT_CLIENT_CONTROLS: {
      LDAPControl** copy = nullptr;
      if (ldap_copy_controls(&copy, option == LDAP_OPT_SERVER_CONTROLS ? ld->ld_servercontrols : ld->ld_clientcontrols) != 0)
        return LDAP_PARAM_ERROR;
      *static_cast<LDAPControl***>(out) = copy;
      return 0;
    }
    case LDAP_OPT_API_INFO: {
      LDAPAPIInfo* info = *static_cast<LDAPAPIInfo**>(out);
      if (info == nullptr) return LDAP_PARAM_ERROR;
      if (info->ldapai_info_version != 1) {
        info->ldapai_info_version = 1;
        return LDAP_PARAM_ERROR;
      }
      info->ldapai_api_version = 2004;
      info->ldapai_protocol_version = 3;
      info->ldapai_extensions = nullptr;
      info->ldapai_vendor_name = "Helmora";
      info->ldapai_vendor_version = 510;
      return 0;
    }
    case LDAP_OPT_API_FEATURE_INFO: {
      LDAPAPIFeatureInfo* info = *static_cast<LDAPAPIFeatureInfo**>(out);
      if (info == nullptr) return LDAP_PARAM_ERROR;
      if (info->ldapaif_info_version != 1) {
        info->ldapaif_info_version = 1;
        return LDAP_PARAM_ERROR;
      }
      info->ldapaif_name = nullptr;
      info->ldapaif_version = 0;
      return 0;
    }
    case LDAP_OPT_HOST_NAME: {
      const char* h = ld->ld_host ? ld->ld_host : ld->ld_defhost;
      char* copy = nullptr;
      if (h && (copy = ldap_strdup(h)) == nullptr) return LDAP_PARAM_ERROR;
      *static_cast<char**>(out) = copy;
      return 0;
    }
    case LDAP_OPT_ERROR_NUMBER: return as_int(ld->ld_errno);
    case LDAP_OPT_ERROR_STRING: {
      char* copy = nullptr;
      if (ld->ld_error && (copy = ldap_strdup(ld->ld_error)) == nullptr) return LDAP_PARAM_ERROR;
      *static_cast<char**>(out) = copy;
      return 0;
    }
    case LDAP_OPT_EXT_ERROR: return as_int(ld->extError);
    case LDAP_OPT_FLAG52: return as_int(ld->ld_flag52);
    case LDAP_OPT_PLUGIN_LEVEL: return as_int(ld->ld_pluginlevel);
    case LDAP_OPT_PLUGIN_STATUS: return as_int(ld->ld_pluginstatus);
    case LDAP_OPT_UTF8_IO: return as_int(ld->ld_utf8);
    case 56:
    case 57: {
      if (!ssl_session) return LDAP_PARAM_ERROR;
      *static_cast<char**>(out) = getSSLCertAltName(*ld->ld_sb->sb_sslconn, option == 56 ? 610 : 673);
      return 0;
    }
    case 64:
    case 65:
    case 66: {
      if (ld->ld_sslenv == nullptr) return LDAP_PARAM_ERROR;
      const char* text = ssl_environment_text(ld, option);
      char* copy = text ? ldap_strdup(text) : nullptr;
      if (text && copy == nullptr) return LDAP_PARAM_ERROR;
      *static_cast<char**>(out) = copy;
      return 0;
    }
    default:
      return LDAP_PARAM_ERROR;
  }
}

}  // namespace

int ldap_set_option(LDAP* ld, int option, const void* value) {
  if (ld == nullptr) ld = ldap_default_handle();
  if (handle_lock(ld) != 0) return LDAP_LOCAL_ERROR;
  int rc = set_option_locked(ld, option, value);
  ld->ld_errno = rc;
  handle_unlock(ld);
  return rc;
}

int ldap_get_option(LDAP* ld, int option, void* out) {
  if (ld == nullptr) ld = ldap_default_handle();
  // The last result stays readable through LDAP_OPT_ERROR_NUMBER: no clearing before the get.
  ld->ld_lock->lock();
  int rc;
  if (out == nullptr || option >= 225) {
    rc = LDAP_PARAM_ERROR;
  } else {
    rc = get_option_locked(ld, option, out);
  }
  ld->ld_errno = rc;
  handle_unlock(ld);
  return rc;
}

int ldap_get_version_info(LDAPVersion* version) {
  if (version) {
    memset(version, 0, sizeof *version);
    version->sdk_version = 600;
    version->protocol_version = 300;
    version->SSL_version = 300;
    version->security_level = 128;
    strncpy(version->build_level, "qbs600", sizeof version->build_level - 1);
    version->build_date = __DATE__;
  }
  return 600;
}

const char* ldap_get_lib_build_name() {
  static std::string name = [] {
    std::string ident(kLibIdent);
    if (ident.find("%W%") != std::string::npos) return std::string("Unknown");
    size_t first = ident.find(',');
    if (first == std::string::npos) return std::string("Unknown");
    size_t second = ident.find(',', first + 1);
    if (second == std::string::npos) return std::string("Unknown");
    size_t third = ident.find(',', second + 1);
    std::string word = ident.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    if (!word.empty() && word[0] == ' ') word.erase(0, 1);
    return word;
  }();
  return name.c_str();
}

}  // namespace qbscore
