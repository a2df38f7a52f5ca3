// Stand-in for the security toolkit, over OpenSSL.
//
// The key database is a PEM file of trust anchors; connections use TLS 1.2 or
// later, verify the server's chain against those anchors and check the host
// name given as attribute 216.
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <string>

namespace {

// Wraps OpenSSL client connections behind C functions that take opaque handles and return integer
// status codes. An environment collects settings until its init turns them into one SSL_CTX, and
// each connection then makes its own SSL from that context. The needed order is: open the
// environment, set its attributes, init it, open a connection, set its descriptor and host, init
// that, then read, write and close. The environment has to outlive the connection's init, which
// reaches the context through a borrowed pointer.
constexpr int kOk = 0;
constexpr int kInvalidHandle = 1;
constexpr int kInsufficientStorage = 4;
constexpr int kInvalidState = 5;
constexpr int kCertValidation = 8;
constexpr int kKeyringOpenError = 202;
constexpr int kCloseFailed = 301;
constexpr int kErrorIo = 406;
constexpr int kBadMessage = 410;
constexpr int kBadPeer = 415;
constexpr int kInitFailed = 426;
constexpr int kAttrInvalidId = 701;

// Both structs start with their magic, so a void* handle of either kind is told apart by its first
// four bytes. Keep it the first member.
constexpr uint32_t kEnvMagic = 0x57454E56;  // "WENV"
constexpr uint32_t kSocMagic = 0x57534F43;  // "WSOC"

struct Env {
  uint32_t magic = kEnvMagic;
  std::string keydb, keydb_password, stash, label, ciphers;
  int timeout = 43200;
  SSL_CTX* ctx = nullptr;
};

// fd stays -1 until attribute 300 sets it, and ssl stays null until a handshake has succeeded, so
// a non-null ssl means a finished handshake.
struct Soc {
  uint32_t magic = kSocMagic;
  Env* env = nullptr;
  int fd = -1;
  std::string peer_host, label, ciphers, cipher_in_use;
  SSL* ssl = nullptr;
};

// Null and handles of the other kind give null, so the attribute functions can try as_env and
// as_soc in turn.
Env* as_env(void* h) {
  auto* e = static_cast<Env*>(h);
  return (e && e->magic == kEnvMagic) ? e : nullptr;
}
Soc* as_soc(void* h) {
  auto* s = static_cast<Soc*>(h);
  return (s && s->magic == kSocMagic) ? s : nullptr;
}

}  // namespace

extern "C" {

int wdx_environment_open(void** env) {
  if (env == nullptr) return kInvalidHandle;
  *env = new (std::nothrow) Env();
  // The nothrow form turns a failed allocation into a status code instead of an exception leaving
  // a C function.
  return *env ? kOk : kInsufficientStorage;
}

int wdx_environment_close(void** env) {
  if (env == nullptr) return kInvalidHandle;
  Env* e = as_env(*env);
  if (e == nullptr) return kInvalidHandle;
  // SSL_CTX_free accepts null, so an environment that was never initialised closes the same way.
  SSL_CTX_free(e->ctx);
  e->magic = 0;
  delete e;
  *env = nullptr;
  return kOk;
}

// The context is built in a local and stored only after every step has passed, so a failed init
// leaves ctx null and can be repeated with other attributes.
int wdx_environment_init(void* env) {
  Env* e = as_env(env);
  if (e == nullptr) return kInvalidHandle;
  if (e->ctx) return kInvalidState;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == nullptr) return kInitFailed;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  // On a client this makes SSL_connect itself fail when the chain does not verify.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  // The anchors are read here once; changing attribute 201 afterwards does not touch the finished
  // context.
  if (e->keydb.empty() || SSL_CTX_load_verify_locations(ctx, e->keydb.c_str(), nullptr) != 1) {
    ERR_clear_error();
    SSL_CTX_free(ctx);
    return kKeyringOpenError;
  }
  // This list governs TLS 1.2 suites; OpenSSL sets those of TLS 1.3 through a separate call. An
  // empty list keeps the library's default.
  if (!e->ciphers.empty() && SSL_CTX_set_cipher_list(ctx, e->ciphers.c_str()) != 1) {
    ERR_clear_error();
    SSL_CTX_free(ctx);
    return kInitFailed;
  }
  e->ctx = ctx;
  return kOk;
}

int wdx_secure_soc_open(void* env, void** soc) {
  Env* e = as_env(env);
  if (e == nullptr || soc == nullptr) return kInvalidHandle;
  if (e->ctx == nullptr) return kInvalidState;
  auto* s = new (std::nothrow) Soc();
  if (s == nullptr) return kInsufficientStorage;
  s->env = e;
  *soc = s;
  return kOk;
}

int wdx_secure_soc_init(void* soc) {
  Soc* s = as_soc(soc);
  if (s == nullptr || s->fd < 0) return kInvalidHandle;
  if (s->ssl) return kInvalidState;
  SSL* ssl = SSL_new(s->env->ctx);
  if (ssl == nullptr) return kInitFailed;
  // The descriptor remains the caller's: SSL_free does not close a descriptor given this way.
  SSL_set_fd(ssl, s->fd);
  if (!s->ciphers.empty()) SSL_set_cipher_list(ssl, s->ciphers.c_str());
  if (!s->peer_host.empty()) {
    // The name is checked as an IP address when it is one, else as a DNS name.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // The call succeeds only when the text parses as an IP address, so it serves as the test too:
    // "localhost" fails here and takes the DNS branch.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, s->peer_host.c_str()) != 1) {
      // A certificate for "*.example.com" can still match, one for "www*.example.com" cannot.
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      X509_VERIFY_PARAM_set1_host(param, s->peer_host.c_str(), 0);
      // Server name indication carries DNS names only, so it is not sent for an IP address.
      SSL_set_tlsext_host_name(ssl, s->peer_host.c_str());
    }
  }
  int rc = SSL_connect(ssl);
  if (rc != 1) {
    // The verify result lives in the SSL object and has to be fetched before SSL_free.
    long verify = SSL_get_verify_result(ssl);
    ERR_clear_error();
    SSL_free(ssl);
    if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH) return kBadPeer;
    // A failed handshake with a verified or not yet examined chain, such as a dropped connection,
    // gives 410; an untrusted or expired chain gives 8.
    return verify != X509_V_OK ? kCertValidation : kBadMessage;
  }
  s->ssl = ssl;
  const char* name = SSL_get_cipher_name(ssl);
  s->cipher_in_use = name ? name : "";
  return kOk;
}

int wdx_secure_soc_close(void** soc) {
  if (soc == nullptr) return kInvalidHandle;
  Soc* s = as_soc(*soc);
  if (s == nullptr) return kCloseFailed;
  if (s->ssl) {
    // One call sends the close notice without waiting for the peer's; the handle is released
    // whatever it returns.
    SSL_shutdown(s->ssl);
    SSL_free(s->ssl);
  }
  ERR_clear_error();
  s->magic = 0;
  delete s;
  *soc = nullptr;
  return kOk;
}

int wdx_secure_soc_read(void* soc, char* buf, int count, int* got) {
  Soc* s = as_soc(soc);
  if (s == nullptr || s->ssl == nullptr) return kInvalidHandle;
  int n = SSL_read(s->ssl, buf, count);
  // The peer's orderly close and a real error both end here, and *got is left unset, so it may be
  // used only after kOk.
  if (n <= 0) {
    ERR_clear_error();
    return kErrorIo;
  }
  *got = n;
  return kOk;
}

int wdx_secure_soc_write(void* soc, const char* buf, int count, int* wrote) {
  Soc* s = as_soc(soc);
  if (s == nullptr || s->ssl == nullptr) return kInvalidHandle;
  int n = SSL_write(s->ssl, buf, count);
  if (n <= 0) {
    ERR_clear_error();
    *wrote = 0;
    return kErrorIo;
  }
  *wrote = n;
  return kOk;
}

int wdx_attribute_set_buffer(void* handle, int attr, const char* text, int len) {
  // A positive len counts bytes; otherwise the text runs to its terminator. "abcdef" with len 3
  // stores "abc", with len 0 all six characters.
  std::string value = text ? (len > 0 ? std::string(text, static_cast<size_t>(len)) : std::string(text)) : std::string();
  if (Env* e = as_env(handle)) {
    switch (attr) {
      case 201: e->keydb = value; return kOk;
      case 202: e->keydb_password = value; return kOk;
      case 203: e->label = value; return kOk;
      case 204: e->stash = value; return kOk;
      case 206: e->ciphers = value; return kOk;
      case 213: case 214: case 215: return kOk;
      default: return kAttrInvalidId;
    }
  }
  if (Soc* s = as_soc(handle)) {
    switch (attr) {
      case 203: s->label = value; return kOk;
      case 206: s->ciphers = value; return kOk;
      case 216: s->peer_host = value; return kOk;
      default: return kAttrInvalidId;
    }
  }
  return kInvalidHandle;
}

// The text returned is borrowed from the handle: it lasts until that attribute changes or the
// handle is closed.
int wdx_attribute_get_buffer(void* handle, int attr, const char** text, int* len) {
  const std::string* value = nullptr;
  if (Env* e = as_env(handle)) {
    if (attr == 201) value = &e->keydb;
    if (attr == 203) value = &e->label;
    if (attr == 207) value = &e->ciphers;
  } else if (Soc* s = as_soc(handle)) {
    // Ciphers are set as 206 but read as 207, and on a connection 207 is the negotiated cipher,
    // empty before the handshake.
    if (attr == 207) value = &s->cipher_in_use;
    if (attr == 203) value = &s->label;
  } else {
    return kInvalidHandle;
  }
  if (value == nullptr) return kAttrInvalidId;
  *text = value->c_str();
  *len = static_cast<int>(value->size());
  return kOk;
}

int wdx_attribute_set_callback(void* handle, int, void*) { return (as_env(handle) || as_soc(handle)) ? kOk : kInvalidHandle; }

int wdx_attribute_get_cert_info(void* handle, int, void** list, int* count) {
  if (!as_soc(handle)) return kInvalidHandle;
  *list = nullptr;
  *count = 0;
  return kOk;
}

int wdx_attribute_set_numeric_value(void* handle, int attr, int value) {
  if (Env* e = as_env(handle)) {
    if (attr == 302) {
      e->timeout = value;
      return kOk;
    }
    if (attr == 304 || attr == 305) return kOk;
    return kAttrInvalidId;
  }
  if (Soc* s = as_soc(handle)) {
    if (attr == 300) {
      s->fd = value;
      return kOk;
    }
    return kAttrInvalidId;
  }
  return kInvalidHandle;
}

// Attribute 306 reports decrypted bytes held but not yet read.
int wdx_attribute_get_numeric_value(void* handle, int attr, int* value) {
  if (Soc* s = as_soc(handle)) {
    if (attr == 300) {
      *value = s->fd;
      return kOk;
    }
    // Such bytes have already left the socket, so polling the descriptor would not show them.
    if (attr == 306) {
      *value = s->ssl ? SSL_pending(s->ssl) : 0;
      return kOk;
    }
    return kAttrInvalidId;
  }
  if (Env* e = as_env(handle)) {
    if (attr == 302) {
      *value = e->timeout;
      return kOk;
    }
    return kAttrInvalidId;
  }
  return kInvalidHandle;
}

int wdx_attribute_set_enum(void* handle, int, int) { return (as_env(handle) || as_soc(handle)) ? kOk : kInvalidHandle; }

int wdx_attribute_get_enum(void* handle, int, int* value) {
  if (!as_env(handle) && !as_soc(handle)) return kInvalidHandle;
  *value = 0;
  return kOk;
}

int wdx_get_cert_by_label(void* handle, const char*, void** cert) {
  if (!as_env(handle)) return kInvalidHandle;
  *cert = nullptr;
  return 7;
}

}  // extern "C"
