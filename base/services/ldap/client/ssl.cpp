// SSL through the security toolkit: loading it, the process environment,
// and the SSL layer of each connection.
#include <dlfcn.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "client/client_internal.h"
#include "client/env.h"
#include "client/ldap_settings.h"
#include "util/registry.h"

namespace qbscore {

namespace {

// Toolkit attribute numbers and values.
constexpr int kAttrKeyDb = 201, kAttrKeyDbPw = 202, kAttrLabel = 203, kAttrStash = 204, kAttrCipherSpecs = 206,
              kAttrCipherInUse = 207, kAttrPkcs11Driver = 213, kAttrPkcs11Label = 214, kAttrPkcs11Pw = 215,
              kAttrPeerHost = 216, kAttrSocket = 300, kAttrPending = 306, kAttrTimeout = 302, kAttrV2Cache = 304, kAttrV3Cache = 305,
              kAttrSslV2 = 403, kAttr407 = 407, kAttrFips = 415, kAttrCrypto = 416, kAttr420 = 420;

using EnvOpen = int (*)(void**);
using EnvClose = int (*)(void**);
using EnvInit = int (*)(void*);
using SocOpen = int (*)(void*, void**);
using SocInit = int (*)(void*);
using SocClose = int (*)(void**);
using SocRead = int (*)(void*, char*, int, int*);
using SocWrite = int (*)(void*, const char*, int, int*);
using SetBuffer = int (*)(void*, int, const char*, int);
using GetBuffer = int (*)(void*, int, const char**, int*);
using SetCallback = int (*)(void*, int, void*);
using GetCertInfo = int (*)(void*, int, void**, int*);
using SetNumeric = int (*)(void*, int, int);
using GetNumeric = int (*)(void*, int, int*);
using SetEnum = int (*)(void*, int, int);
using GetEnum = int (*)(void*, int, int*);
using CertByLabel = int (*)(void*, const char*, void**);

// Entry points of the toolkit, which is loaded at run time instead of linked. loadVrakShared fills
// the table in full or leaves it empty, so a non-null module means that every pointer is usable.
struct Toolkit {
  void* module = nullptr;
  EnvOpen environment_open;
  EnvClose environment_close;
  EnvInit environment_init;
  SocOpen secure_soc_open;
  SocInit secure_soc_init;
  SocClose secure_soc_close;
  SocRead secure_soc_read;
  SocWrite secure_soc_write;
  SetBuffer attribute_set_buffer;
  GetBuffer attribute_get_buffer;
  SetCallback attribute_set_callback;
  GetCertInfo attribute_get_cert_info;
  SetNumeric attribute_set_numeric_value;
  GetNumeric attribute_get_numeric_value;
  SetEnum attribute_set_enum;
  GetEnum attribute_get_enum;
  CertByLabel get_cert_by_label;
};

// Static storage starts the pointers at null, so the null tests in the read, write and close
// functions also work before anything has been loaded.
Toolkit g_tk;
// Counts successful initialisations and is guarded by the SSL mutex. ldap_ssl_init refuses to
// create handles while it is zero.
int g_init_count = 0;
// Read while an environment is being prepared, so a change affects environments initialised later
// and not those already running.
int g_fips = 0;
// Once switched on this stays on for the life of the process. The token label is read at the same
// moment and kept with it.
bool g_pkcs11 = false;
std::string g_pkcs11_label;

}  // namespace

// A toolkit environment shared by several connections. The count is the number of handles using
// it; being the current environment is not counted, so a fresh one starts at 0 and is still kept.
struct WdxEnvRef {
  int32_t count;
  void* env;
};

namespace {

// The environment that new handles attach to. When it is replaced, the old one lives on until its
// last handle lets go. Pointer and counts change under the SSL mutex.
WdxEnvRef* g_current = nullptr;

struct RcName {
  int code;
  const char* name;
};
constexpr RcName kToolkitCodes[] = {
    {1, "WDX_INVALID_HANDLE"}, {2, "WDX_API_NOT_AVAILABLE"}, {3, "WDX_INTERNAL_ERROR"}, {4, "WDX_INSUFFICIENT_STORAGE"},
    {5, "WDX_INVALID_STATE"}, {6, "WDX_KEY_LABEL_NOT_FOUND"}, {7, "WDX_CERTIFICATE_NOT_AVAILABLE"},
    {8, "WDX_ERROR_CERT_VALIDATION"}, {9, "WDX_ERROR_CRYPTO"}, {10, "WDX_ERROR_ASN"}, {11, "WDX_ERROR_LDAP"},
    {12, "WDX_ERROR_UNKNOWN_ERROR"}, {101, "WDX_OPEN_CIPHER_ERROR"}, {102, "WDX_KEYFILE_IO_ERROR"},
    {103, "WDX_KEYFILE_INVALID_FORMAT"}, {104, "WDX_KEYFILE_DUPLICATE_KEY"}, {105, "WDX_KEYFILE_DUPLICATE_LABEL"},
    {106, "WDX_BAD_FORMAT_OR_INVALID_PASSWORD"}, {107, "WDX_KEYFILE_CERT_EXPIRED"}, {108, "WDX_ERROR_LOAD_WDXLIB"},
    {201, "WDX_NO_KEYFILE_PASSWORD"}, {202, "WDX_KEYRING_OPEN_ERROR"}, {203, "WDX_RSA_TEMP_KEY_PAIR"},
    {301, "WDX_CLOSE_FAILED"}, {401, "WDX_ERROR_BAD_DATE"}, {402, "WDX_ERROR_NO_CIPHERS"},
    {403, "WDX_ERROR_NO_CERTIFICATE"}, {404, "WDX_ERROR_BAD_CERTIFICATE"},
    {405, "WDX_ERROR_UNSUPPORTED_CERTIFICATE_TYPE"}, {406, "WDX_ERROR_IO"}, {407, "WDX_ERROR_BAD_KEYFILE_LABEL"},
    {408, "WDX_ERROR_BAD_KEYFILE_PASSWORD"}, {409, "WDX_ERROR_BAD_KEY_LEN_FOR_EXPORT"}, {410, "WDX_ERROR_BAD_MESSAGE"},
    {411, "WDX_ERROR_BAD_MAC"}, {412, "WDX_ERROR_UNSUPPORTED"}, {413, "WDX_ERROR_BAD_CERT_SIG"},
    {414, "WDX_ERROR_BAD_CERT"}, {415, "WDX_ERROR_BAD_PEER"}, {416, "WDX_ERROR_PERMISSION_DENIED"},
    {417, "WDX_ERROR_SELF_SIGNED"}, {418, "WDX_ERROR_NO_READ_FUNCTION"}, {419, "WDX_ERROR_NO_WRITE_FUNCTION"},
    {420, "WDX_ERROR_SOCKET_CLOSED"}, {421, "WDX_ERROR_BAD_V2_CIPHER"}, {422, "WDX_ERROR_BAD_V3_CIPHER"},
    {423, "WDX_ERROR_BAD_SEC_TYPE"}, {424, "WDX_ERROR_BAD_SEC_TYPE_COMBINATION"},
    {425, "WDX_ERROR_HANDLE_CREATION_FAILED"}, {426, "WDX_ERROR_INITIALIZATION_FAILED"},
    {427, "WDX_ERROR_LDAP_NOT_AVAILABLE"}, {428, "WDX_ERROR_NO_PRIVATE_KEY"}, {501, "WDX_INVALID_BUFFER_SIZE"},
    {502, "WDX_WOULD_BLOCK"}, {601, "WDX_ERROR_NOT_SSLV3"}, {602, "WDX_MISC_INVALID_ID"},
    {701, "WDX_ATTRIBUTE_INVALID_ID"}, {702, "WDX_ATTRIBUTE_INVALID_LENGTH"},
    {703, "WDX_ATTRIBUTE_INVALID_ENUMERATION"}, {704, "WDX_ATTRIBUTE_INVALID_SID_CACHE"},
    {705, "WDX_ATTRIBUTE_INVALID_NUMERIC_VALUE"}};

// The toolkit's directory: the registry's "LibPath" when set, else the
// product's library directory beside this library. The directory is used to
// build the load path; the process's PATH is never changed.
std::string library_directory();

std::string toolkit_directory() {
  std::string dir;
  int rc = ldap_reg_machine_text("SOFTWARE\\Helmora\\WDX7\\CurrentVersion", "LibPath", &dir);
  if (rc == 0 && !dir.empty()) return dir;
  // Only a failed registry read is logged. A successful read of an empty value falls back without
  // a message.
  if (rc != 0)
    ldap_debug_printf(LDBG_TRACE, "Error - regGetWDXPath: A problem occured accessing the registry. rc=%d\n", rc);
  return library_directory();
}

std::string library_directory() {
  Dl_info info{};
  // Looking up this function's own address yields the path of the module that contains it:
  // /opt/app/lib/libx.so gives /opt/app/lib. An empty result makes loadVrakShared report SSL as
  // not available.
  if (dladdr(reinterpret_cast<void*>(&library_directory), &info) == 0 || info.dli_fname == nullptr) return "";
  std::string path(info.dli_fname);
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

void clearLoadVrak(const char* missing) {
  if (g_tk.module) dlclose(g_tk.module);
  // Resetting the whole table drops pointers into the unloaded library and makes module null
  // again, so a later initialisation retries the load from the start.
  g_tk = Toolkit{};
  ldap_debug_printf(LDBG_ERROR, "clearLoadVrak: Failed to find symbol %s\n", missing);
}

// The slot is a reference into g_tk. After a miss clearLoadVrak has wiped that table, including
// slots bound earlier, so the caller must stop binding at the first false.
template <typename F>
bool bind_symbol(F& slot, const char* name) {
  slot = reinterpret_cast<F>(dlsym(g_tk.module, name));
  if (slot == nullptr) {
    clearLoadVrak(name);
    return false;
  }
  return true;
}

int loadVrakShared() {
  // Loading happens once and the library then stays in place. environment_init calls this with the
  // SSL mutex held, which keeps two threads from filling the table together.
  if (g_tk.module) return 0;
  std::string dir = toolkit_directory();
  if (dir.empty()) return LDAP_SSL_NOT_AVAILABLE;
  std::string path = dir + "/libwdx7ssl.so";
  // RTLD_NOW makes unresolved references fail here instead of at a first call during a connection.
  // RTLD_LOCAL keeps the toolkit's symbols from serving libraries loaded later.
  g_tk.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (g_tk.module == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "Error - loadVrakShared: Failed to load %s\n", "wdx7ssl.dll");
    return LDAP_SSL_NOT_AVAILABLE;
  }
  // The && chain is essential: after a missing symbol the module handle is null, and no further
  // dlsym call may be made with it.
  bool ok = bind_symbol(g_tk.environment_open, "wdx_environment_open") &&
            bind_symbol(g_tk.environment_close, "wdx_environment_close") &&
            bind_symbol(g_tk.environment_init, "wdx_environment_init") &&
            bind_symbol(g_tk.secure_soc_open, "wdx_secure_soc_open") &&
            bind_symbol(g_tk.secure_soc_init, "wdx_secure_soc_init") &&
            bind_symbol(g_tk.secure_soc_close, "wdx_secure_soc_close") &&
            bind_symbol(g_tk.secure_soc_read, "wdx_secure_soc_read") &&
            bind_symbol(g_tk.secure_soc_write, "wdx_secure_soc_write") &&
            bind_symbol(g_tk.attribute_set_buffer, "wdx_attribute_set_buffer") &&
            bind_symbol(g_tk.attribute_get_buffer, "wdx_attribute_get_buffer") &&
            bind_symbol(g_tk.attribute_set_callback, "wdx_attribute_set_callback") &&
            bind_symbol(g_tk.attribute_get_cert_info, "wdx_attribute_get_cert_info") &&
            bind_symbol(g_tk.attribute_set_numeric_value, "wdx_attribute_set_numeric_value") &&
            bind_symbol(g_tk.attribute_get_numeric_value, "wdx_attribute_get_numeric_value") &&
            bind_symbol(g_tk.attribute_set_enum, "wdx_attribute_set_enum") &&
            bind_symbol(g_tk.attribute_get_enum, "wdx_attribute_get_enum") &&
            bind_symbol(g_tk.get_cert_by_label, "wdx_get_cert_by_label");
  return ok ? 0 : LDAP_SSL_NOT_AVAILABLE;
}

// Does not look at the count; callers must be sure that no handle uses the reference. A failed
// close is logged and the memory released anyway.
void freeWdxEnvRef(WdxEnvRef* ref) {
  if (ref == nullptr) return;
  if (ref->env && g_tk.environment_close) {
    int rc = g_tk.environment_close(&ref->env);
    if (rc != 0) ldap_debug_printf(LDBG_ERROR, "Error - freeWdxEnvRef: wdx_environment_close() rc=%d %s\n", rc, ssl_rc_text(rc));
  }
  free(ref);
}

int createWdxEnvRef() {
  // The previous environment is freed here if no handle uses it. Otherwise only the pointer is
  // replaced, and deleteWdxEnvRef frees the old one when its last handle goes.
  if (g_current && g_current->count == 0) freeWdxEnvRef(g_current);
  g_current = static_cast<WdxEnvRef*>(calloc(1, sizeof(WdxEnvRef)));
  return g_current ? 0 : LDAP_NO_MEMORY;
}

int regGetLdapHome(std::string* home) { return ldap_home(home); }

// With a home of /opt/ldap, the name ldapkey.kdb gives /opt/ldap/etc/ldapkey.kdb. The output is
// written only on success.
int getLdapEtcPath(const char* name, std::string* path) {
  if (name == nullptr) return LDAP_PARAM_ERROR;
  std::string home;
  int rc = regGetLdapHome(&home);
  if (rc != 0) return rc;
  if (home.empty()) return LDAP_LOCAL_ERROR;
  *path = home + "/etc/" + name;
  return 0;
}

// Sets the attributes of the opened environment, which must happen before initSekvarEnv starts it.
// The return value is an LDAP code, while *reason receives the toolkit's own code. The keyring
// argument is a key database path, or the device driver path when PKCS11 is in use.
int prepare_wdx_init_data(const char* keyring, const char* password, int timeout, int* reason) {
  void* env = g_current->env;
  if (!g_pkcs11 && ReadLdapSetting(settings::kKeysOnPkcs11) != nullptr) {
    g_pkcs11 = true;
    const char* label = ReadLdapSetting(settings::kPkcs11TokenLabel);
    g_pkcs11_label = label ? label : "";
  }
  // Values above 86400 are refused and 0 selects the default of 43200.
  if (timeout > 86400) return LDAP_PARAM_ERROR;
  if (timeout == 0) timeout = 43200;
  int rc = g_tk.attribute_set_numeric_value(env, kAttrTimeout, timeout);
  if (rc != 0) {
    *reason = rc;
    return LDAP_SSL_PARAM_ERROR;
  }
  // Failing to set either session cache size is logged and does not stop the setup.
  if ((rc = g_tk.attribute_set_numeric_value(env, kAttrV2Cache, 0)) != 0)
    ldap_debug_printf(LDBG_ERROR, "prepare_wdx_init_data: WDX_V2_SIDCACHE_SIZE rc=%d %s\n", rc, ssl_rc_text(rc));
  if ((rc = g_tk.attribute_set_numeric_value(env, kAttrV3Cache, 0)) != 0)
    ldap_debug_printf(LDBG_ERROR, "prepare_wdx_init_data: WDX_V3_SIDCACHE_SIZE rc=%d %s\n", rc, ssl_rc_text(rc));
  // These settings are mandatory, unlike the cache sizes. Each step runs only if rc is still 0, so
  // the first failure is the one reported.
  rc = g_tk.attribute_set_enum(env, kAttr407, 518);
  if (rc == 0 && g_fips) rc = g_tk.attribute_set_enum(env, kAttrCrypto, 547);
  if (rc == 0) {
    ldap_debug_printf(LDBG_TRACE, "prepare_wdx_init_data: setting %s\n",
                      g_fips ? "WDX_FIPS_MODE_PROCESSING_ON" : "WDX_FIPS_MODE_PROCESSING_OFF");
    rc = g_tk.attribute_set_enum(env, kAttrFips, g_fips ? 544 : 545);
  }
  if (rc != 0) {
    *reason = rc;
    // The global pointer is cleared before the free so that it never refers to released memory.
    // The local env is dead after this, and the caller must not use g_current either.
    WdxEnvRef* ref = g_current;
    g_current = nullptr;
    freeWdxEnvRef(ref);
    return LDAP_SSL_INITIALIZE_FAILED;
  }
  // A configured label of "none", in upper or lower case, counts as no label.
  if (g_pkcs11 && !g_pkcs11_label.empty() && strcasecmp(g_pkcs11_label.c_str(), "none") != 0) {
    if ((rc = g_tk.attribute_set_buffer(env, kAttrPkcs11Label, g_pkcs11_label.c_str(), 0)) != 0) {
      *reason = rc;
      return LDAP_SSL_PARAM_ERROR;
    }
  }
  // Points the toolkit at the default key database. Both failures return the same LDAP code, but
  // *reason is set only when the toolkit refused the path.
  auto set_default_keydb = [&]() -> int {
    std::string path;
    if (getLdapEtcPath("ldapkey.kdb", &path) != 0) return LDAP_SSL_KEYRING_NOT_FOUND;
    int r = g_tk.attribute_set_buffer(env, kAttrKeyDb, path.c_str(), 0);
    if (r != 0) {
      *reason = r;
      return LDAP_SSL_KEYRING_NOT_FOUND;
    }
    return 0;
  };
  // A missing keyring means the default key database. With PKCS11 it is an error, because nothing
  // else supplies the driver path.
  if (keyring == nullptr) {
    if (g_pkcs11) {
      ldap_debug_printf(LDBG_ERROR, "Error - prepare_wdx_init_data: PKCS11 device driver path cannot be NULL\n");
      *reason = -1;
      return LDAP_SSL_PARAM_ERROR;
    }
    if ((rc = set_default_keydb()) != 0) return rc;
  } else if (g_pkcs11) {
    // The keyring names the driver here, so the key database is still needed and is set to the
    // default one as well.
    if ((rc = g_tk.attribute_set_buffer(env, kAttrPkcs11Driver, keyring, 0)) != 0) {
      *reason = rc;
      return LDAP_SSL_PARAM_ERROR;
    }
    if ((rc = set_default_keydb()) != 0) return rc;
  } else if ((rc = g_tk.attribute_set_buffer(env, kAttrKeyDb, keyring, 0)) != 0) {
    *reason = rc;
    return LDAP_SSL_PARAM_ERROR;
  }
  if (password && *password) {
    rc = g_tk.attribute_set_buffer(env, g_pkcs11 ? kAttrPkcs11Pw : kAttrKeyDbPw, password, 0);
    if (rc != 0) {
      *reason = rc;
      return LDAP_SSL_PASSWORD_NOT_SPECIFIED;
    }
    // A password for the key database ends the setup, as no stash file is needed. With PKCS11 the
    // password was for the token, so the key database still needs its stash file and control goes
    // on.
    if (!g_pkcs11) return 0;
  } else if (g_pkcs11) {
    ldap_debug_printf(LDBG_ERROR, "Error - prepare_wdx_init_data: PKCS11 token password cannot be NULL or empty string\n");
    *reason = -1;
    return LDAP_SSL_PASSWORD_NOT_SPECIFIED;
  }
  // The path is read back from the toolkit because it may have come from the caller or from the
  // default.
  const char* kdb = nullptr;
  int len = 0;
  if ((rc = g_tk.attribute_get_buffer(env, kAttrKeyDb, &kdb, &len)) != 0) {
    *reason = rc;
    return LDAP_SSL_KEYRING_NOT_FOUND;
  }
  std::string stash = kdb ? kdb : "ldapkey.kdb";
  // The stash file sits beside the key database with another extension: /opt/ldap/etc/ldapkey.kdb
  // gives /opt/ldap/etc/ldapkey.sth. A path with no dot gets .sth appended.
  size_t dot = stash.rfind('.');
  stash = (dot == std::string::npos ? stash : stash.substr(0, dot)) + ".sth";
  if ((rc = g_tk.attribute_set_buffer(env, kAttrStash, stash.c_str(), 0)) != 0) {
    *reason = rc;
    return LDAP_SSL_KEYRING_NOT_FOUND;
  }
  return 0;
}

int initSekvarEnv(void* env, const char* password) {
  int rc = g_tk.environment_init(env);
  // This one code gets a single second attempt after some attributes, including the password, have
  // been set again. Those calls are not checked; the second initialisation decides the result.
  if (rc == 207) {
    g_tk.attribute_set_enum(env, kAttrFips, 545);
    g_tk.attribute_set_enum(env, kAttr420, 573);
    if (password) g_tk.attribute_set_buffer(env, g_pkcs11 ? kAttrPkcs11Pw : kAttrKeyDbPw, password, 0);
    rc = g_tk.environment_init(env);
  }
  if (rc != 0) ldap_debug_printf(LDBG_ERROR, "Error - initSekvarEnv: wdx_environment_init() rc=%d %s\n", rc, ssl_rc_text(rc));
  return rc;
}

// Runs the fixed sequence behind both public initialisers: load the toolkit, create the reference,
// open the environment, set its attributes, start it. The counter goes up only when all of it has
// worked.
int environment_init(const char* keyring, const char* password, int timeout, int* reason, bool once) {
  ldap_debug_init();
  if (reason) *reason = 0;
  int dummy = 0;
  // A null reason is redirected to a local, so the code below can store through it without
  // testing.
  if (reason == nullptr) reason = &dummy;
  if (ldap_create_mutexes() != 0) return LDAP_MUTEX_ERROR;
  ldap_mutex_lock(ldap_ssl_mutex());
  // The destructor unlocks the mutex on every return below. It must be declared after the lock is
  // taken, or it would release a mutex that is not held.
  struct Release {
    ~Release() { ldap_mutex_unlock(ldap_ssl_mutex()); }
  } release;
  // Only ldap_ssl_client_init passes once. ldap_ssl_environment_init may run again, and each run
  // makes a new current environment for handles created afterwards.
  if (once && g_init_count != 0) {
    ldap_debug_printf(LDBG_TRACE, "ldap_ssl_client_init: Multiple calls have been made.  Attempt %d.\n", g_init_count);
    return LDAP_SSL_ALREADY_INITIALIZED;
  }
  int rc = loadVrakShared();
  if (rc != 0) {
    *reason = rc;
    return rc;
  }
  if (createWdxEnvRef() != 0) return LDAP_NO_MEMORY;
  rc = g_tk.environment_open(&g_current->env);
  if (rc != 0) {
    *reason = rc;
    // The open failed, so there is no environment to close and the structure is freed directly.
    free(g_current);
    g_current = nullptr;
    return LDAP_SSL_INITIALIZE_FAILED;
  }
  rc = prepare_wdx_init_data(keyring, password, timeout, reason);
  // Preparation may have released g_current and set it to null, so a failure has to return before
  // the next line uses it.
  if (rc != 0) return rc;
  rc = initSekvarEnv(g_current->env, password);
  if (rc != 0) {
    *reason = rc;
    return LDAP_SSL_INITIALIZE_FAILED;
  }
  ++g_init_count;
  return 0;
}

}  // namespace

const char* ssl_rc_text(int rc) {
  // The buffer belongs to the thread and is overwritten by its next call, so the text must be used
  // at once. Code 406 gives "WDX_ERROR_IO: RC=406".
  static thread_local char text[80];
  for (const RcName& r : kToolkitCodes) {
    if (r.code == rc) {
      snprintf(text, sizeof text, "%s: RC=%d", r.name, rc);
      return text;
    }
  }
  // This fixed text carries no number, which is why the log lines print rc separately.
  return "Unknown Sekvar Error: ";
}

// Succeeds once per process; later calls get LDAP_SSL_ALREADY_INITIALIZED, which ldap_ssl_start
// accepts as good.
int ldap_ssl_client_init(const char* keyring, const char* password, int timeout, int* reason) {
  return environment_init(keyring, password, timeout, reason, true);
}

int ldap_ssl_environment_init(const char* keyring, const char* password, int timeout, int* reason) {
  return environment_init(keyring, password, timeout, reason, false);
}

// Has to be called before the environment is initialised to have an effect on it. Nonzero values
// are stored as 1.
int ldap_ssl_set_fips_mode_np(int on) {
  g_fips = on ? 1 : 0;
  return 0;
}

// Needs a successful SSL initialisation first and returns null otherwise. It creates the handle
// and ties it to the current environment; the SSL connection itself is opened by ssl_open_direct.
LDAP* ldap_ssl_init(const char* host, int port, const char* label) {
  if (ldap_create_mutexes() != 0) return nullptr;
  ldap_mutex_lock(ldap_ssl_mutex());
  int count = g_init_count;
  ldap_mutex_unlock(ldap_ssl_mutex());
  if (count == 0) return nullptr;
  char* copy = nullptr;
  // The label is copied before the handle exists, so running out of memory here leaves no handle
  // to tear down.
  if (label && (copy = ldap_strdup(label)) == nullptr) return nullptr;
  LDAP* ld = ldap_init(host, port);
  if (ld == nullptr) {
    free(copy);
    return nullptr;
  }
  // The handle now owns the copy, and ssl_open_direct frees it when a new label replaces it.
  ld->ld_certlabel = copy;
  ld->sslInUse = 1;
  ldap_mutex_lock(ldap_ssl_mutex());
  // Taking the pointer and raising the count must be one step under the mutex. Otherwise another
  // thread could replace and free the environment in between.
  ld->ld_sslenv = g_current;
  if (g_current) ++g_current->count;
  ldap_mutex_unlock(ldap_ssl_mutex());
  return ld;
}

// Gives up one handle's use; ref must not be null. The current environment is kept even at count 0
// because later handles may attach to it, and createWdxEnvRef frees it when it is replaced.
void deleteWdxEnvRef(WdxEnvRef* ref) {
  ldap_mutex_lock(ldap_ssl_mutex());
  if (--ref->count <= 0 && ref != g_current) freeWdxEnvRef(ref);
  ldap_mutex_unlock(ldap_ssl_mutex());
}

// The expected host name goes to the toolkit, which checks it against the certificate.
int open_ssl_connection(LDAP* ld, Sockbuf* sb, const char* host) {
  ld->extError = 0;
  if (g_tk.module == nullptr) {
    ldap_debug_printf(LDBG_ERROR, "Error - open_ssl_connection(): Could not open ssl connection because Sekvar was not loaded\n");
    return LDAP_SSL_NOT_AVAILABLE;
  }
  if (ld->ld_sslenv == nullptr) return LDAP_SSL_INITIALIZE_FAILED;
  // The toolkit's open and close calls take the address of its handle, so the handle lives in a
  // small heap cell. A non-null sb_sslconn marks the socket as having an SSL layer.
  sb->sb_sslconn = static_cast<void**>(calloc(1, sizeof(void*)));
  if (sb->sb_sslconn == nullptr) return LDAP_NO_MEMORY;
  int rc = g_tk.secure_soc_open(ld->ld_sslenv->env, sb->sb_sslconn);
  if (rc != 0) {
    ldap_debug_printf(LDBG_ERROR, "Error - open_ssl_connection: wdx_secure_soc_open() rc=%d %s\n", rc, ssl_rc_text(rc));
    // Nothing was opened, so the cell is freed directly. From here on failures go through
    // ssl_close_direct, which also closes the toolkit handle.
    free(sb->sb_sslconn);
    sb->sb_sslconn = nullptr;
    return LDAP_SSL_INITIALIZE_FAILED;
  }
  // The settings below must all be made before secure_soc_init, because that call carries out the
  // handshake with them.
  void* soc = *sb->sb_sslconn;
  if (g_tk.attribute_set_numeric_value(soc, kAttrSocket, sb->sb_socket) != 0 ||
      (host && g_tk.attribute_set_buffer(soc, kAttrPeerHost, host, 0) != 0)) {
    ssl_close_direct(ld, sb);
    return LDAP_SSL_PARAM_ERROR;
  }
  // A rejected label returns the toolkit's own code, not an LDAP one. The handle also gets 407 as
  // extended error, the table's WDX_ERROR_BAD_KEYFILE_LABEL.
  if (ld->ld_certlabel && (rc = g_tk.attribute_set_buffer(soc, kAttrLabel, ld->ld_certlabel, 0)) != 0) {
    ld->ld_errno = rc;
    ld->extError = 407;
    ssl_close_direct(ld, sb);
    return rc;
  }
  if (ld->ssl_cipher && g_tk.attribute_set_buffer(soc, kAttrCipherSpecs, ld->ssl_cipher, 0) != 0) {
    ssl_close_direct(ld, sb);
    return LDAP_SSL_PARAM_ERROR;
  }
  if ((rc = g_tk.attribute_set_enum(soc, kAttrSslV2, 511)) != 0)
    ldap_debug_printf(LDBG_ERROR, "open_ssl_connection: SSL V2 off rc=%d %s\n", rc, ssl_rc_text(rc));
  rc = g_tk.secure_soc_init(soc);
  if (rc != 0) {
    ldap_debug_printf(LDBG_ERROR, "Error - open_ssl_connection: wdx_secure_soc_init() rc=%d %s\n", rc, ssl_rc_text(rc));
    // The toolkit's exact code is kept in extError, while ld_errno and the return value give the
    // general handshake failure.
    ld->extError = rc;
    ld->ld_errno = LDAP_SSL_HANDSHAKE_FAILED;
    ssl_close_direct(ld, sb);
    return LDAP_SSL_HANDSHAKE_FAILED;
  }
  const char* cipher = nullptr;
  int len = 0;
  rc = g_tk.attribute_get_buffer(soc, kAttrCipherInUse, &cipher, &len);
  // Two characters are printed, so the length is checked first.
  if (rc == 0 && cipher && len >= 2) ldap_debug_printf(LDBG_TRACE, "In open_ssl_connection(): cipher used %c%c\n", cipher[0], cipher[1]);
  return rc;
}

void ssl_close_direct(LDAP* ld, Sockbuf* sb) {
  // A repeated close does nothing, because a successful one leaves sb_sslconn null.
  if (ld == nullptr || sb == nullptr || sb->sb_sslconn == nullptr) return;
  int rc = g_tk.secure_soc_close ? g_tk.secure_soc_close(sb->sb_sslconn) : 0;
  if (rc != 0) {
    ldap_debug_printf(LDBG_ERROR, "In ssl_close_direct(): wdx_secure_soc_close() rc=%d %s\n", rc, ssl_rc_text(rc));
    return;
  }
  free(sb->sb_sslconn);
  sb->sb_sslconn = nullptr;
}

// Texts of the SSL environment and session; the caller copies what it keeps.
const char* ssl_environment_text(LDAP* ld, int which) {
  if (ld->ld_sslenv == nullptr || ld->ld_sslenv->env == nullptr || g_tk.attribute_get_buffer == nullptr) return nullptr;
  // 64 selects the cipher, 65 the key database and other values the certificate label.
  int attr = which == 64 ? kAttrCipherInUse : which == 65 ? kAttrKeyDb : kAttrLabel;
  const char* text = nullptr;
  int len = 0;
  if (g_tk.attribute_get_buffer(ld->ld_sslenv->env, attr, &text, &len) != 0) {
    ldap_debug_printf(LDBG_ERROR, "Error - getSSL: attribute %d not available\n", attr);
    return nullptr;
  }
  return text;
}

// The text of the first certificate entry of the kind asked for (610 and 673 are the fixed forms).
char* getSSLCertAltName(void* soc, int kind) {
  if (soc == nullptr || g_tk.attribute_get_cert_info == nullptr) return nullptr;
  // Describes the records the toolkit's list points to. The cast below relies on this order and
  // these sizes, so the fields must not be rearranged.
  struct Item {
    int32_t kind;
    const char* text;
    int32_t extra;
  };
  void* list = nullptr;
  int count = 0;
  if (g_tk.attribute_get_cert_info(soc, 700, &list, &count) != 0 || list == nullptr) return nullptr;
  const auto* items = static_cast<const Item*>(list);
  for (int i = 0; i < count; ++i) {
    if (items[i].kind == kind) {
      // The caller owns the returned copy. Null can mean no matching entry, no certificate
      // information or no memory.
      char* copy = ldap_strdup(items[i].text);
      if (copy == nullptr) ldap_debug_printf(LDBG_ERROR, "Error - getSSLCertAltName: Unable to allocate memory\n");
      return copy;
    }
  }
  return nullptr;
}

int ssl_open_direct(LDAP* ld, Sockbuf* sb, const char* label) {
  if (label) {
    // The new label is copied before the old one is freed, so a failed allocation leaves the
    // handle's label as it was. A null label keeps the existing one.
    char* copy = ldap_strdup(label);
    if (copy == nullptr) {
      ld->ld_errno = LDAP_NO_MEMORY;
      return LDAP_NO_MEMORY;
    }
    free(ld->ld_certlabel);
    ld->ld_certlabel = copy;
  }
  return open_ssl_connection(ld, sb, ld->ld_host);
}

int ldap_ssl_start(LDAP* ld, const char* keyring, const char* password, const char* label) {
  if (ld == nullptr) return LDAP_PARAM_ERROR;
  ldap_debug_printf(LDBG_TRACE, "In ldap_ssl_start(): this is a deprecated function.\n");
  // The handle lock is taken before the SSL mutex here. Code that needs both must keep that order,
  // or two threads could block each other.
  handle_lock(ld);
  int rc = ldap_ssl_client_init(keyring, password, ld->ld_ssltimeout, nullptr);
  ldap_debug_printf(LDBG_TRACE, "In ldap_ssl_start_direct(): ldap_ssl_client_init() rc=%d\n", rc);
  // An earlier initialisation is as good as a new one for this call, so both results go on to open
  // the connection.
  if (rc == 0 || rc == LDAP_SSL_ALREADY_INITIALIZED) {
    ldap_mutex_lock(ldap_ssl_mutex());
    // A handle from ldap_ssl_init already counts as a user of its environment. Counting it twice
    // would keep that environment from being released.
    if (ld->ld_sslenv == nullptr) {
      ld->ld_sslenv = g_current;
      if (g_current) ++g_current->count;
    }
    // Released before the connection is opened, so a slow handshake does not hold up other threads
    // that need the mutex.
    ldap_mutex_unlock(ldap_ssl_mutex());
    rc = ssl_open_direct(ld, ld->ld_sb, label);
  }
  handle_unlock(ld);
  return rc;
}

// The string is used when open_ssl_connection sets up the socket, so it must be set before
// connecting. A null cipher keeps a string that is already there.
int setSSLCipher(LDAP* ld, const char* cipher) {
  if (cipher) {
    char* copy = ldap_strdup(cipher);
    if (copy == nullptr) {
      ld->ld_errno = LDAP_NO_MEMORY;
      return LDAP_NO_MEMORY;
    }
    free(ld->ssl_cipher);
    ld->ssl_cipher = copy;
    return 0;
  }
  if (ld->ssl_cipher) return 0;
  ld->ld_errno = LDAP_NO_MEMORY;
  return LDAP_NO_MEMORY;
}

int ber_ssl_read(void* ssl_handle, char* buf, int count, int* got) {
  // Without a loaded toolkit the result is 406, the table's WDX_ERROR_IO. Callers can therefore
  // treat the return value as a toolkit code in either case.
  if (g_tk.secure_soc_read == nullptr) return 406;
  return g_tk.secure_soc_read(ssl_handle, buf, count, got);
}

// Decrypted bytes the toolkit holds but has not handed out yet.
int ber_ssl_pending(void* ssl_handle) {
  int pending = 0;
  // These bytes have already left the socket, so waiting on the socket would not report them. A
  // missing toolkit, a null handle or a failed query counts as nothing pending.
  if (g_tk.attribute_get_numeric_value == nullptr || ssl_handle == nullptr) return 0;
  if (g_tk.attribute_get_numeric_value(ssl_handle, kAttrPending, &pending) != 0) return 0;
  return pending;
}

int ber_ssl_write(void* ssl_handle, const char* buf, int count, int* wrote) {
  // Same convention as ber_ssl_read: a toolkit code is returned and the byte count comes back
  // through the pointer.
  if (g_tk.secure_soc_write == nullptr) return 406;
  return g_tk.secure_soc_write(ssl_handle, buf, count, wrote);
}

}  // namespace qbscore
