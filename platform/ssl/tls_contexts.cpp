// Building the server and client contexts from the module's settings.

#include "tls_contexts.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qfn/regular_file.h"
#include "settings.h"
#include "ssl_trace.h"

// Turns settings into two independent SSL_CTX objects, one for accepting and one for connecting.
// BuildContexts hands the same certificate, key and authority file to BuildServer and BuildClient,
// which both start from NewContext and load files through LoadIdentity and LoadAuthorities. The
// two sides treat failure differently: the server side gives up and returns null, while the client
// side keeps its context and goes on without what could not be loaded. OpenSslReason empties
// OpenSSL's error queue into the trace, so it is called right after the call that failed.
QTRBE_TRACE_UNIT();

namespace qtrbe {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// What both sides share: versions, no compression, no renegotiation, partial writes.
ContextPtr NewContext(const SSL_METHOD* method) {
  ContextPtr context(SSL_CTX_new(method));
  if (context == nullptr) return context;
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(context.get(), TLS1_3_VERSION);
  SSL_CTX_set_options(context.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // A write may finish in part and be retried with the remaining bytes at another address; without
  // the moving-buffer mode OpenSSL refuses such a retry.
  SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE |
                                      SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                      SSL_MODE_RELEASE_BUFFERS);
  // Read-ahead may take several records from the socket at once, so data can wait inside OpenSSL
  // while the socket itself shows nothing to read.
  SSL_CTX_set_read_ahead(context.get(), 1);
  return context;
}

// The private key, read from a file that only its owner may use. The file is checked
// through the descriptor it is read from, so what was checked is what is read.
std::unique_ptr<EVP_PKEY, KeyFree> ReadKey(const char* path) {
  // Opened without waiting: a FIFO at the path is refused, not waited on.
  int fd = qfn::OpenRegularFile(path, qfn::LinkRule::kRefuse);
  if (fd < 0) {
    QTRBE_TRACE(RAS1_ERROR, "key file %s cannot be opened: secure connections are refused\n", path);
    return nullptr;
  }
  const char* why = nullptr;
  if (!KeyFileAcceptable(fd, &why)) {
    close(fd);
    QTRBE_TRACE(RAS1_ERROR, "key file %s refused: %s; secure connections are refused\n", path, why);
    return nullptr;
  }
  // BIO_CLOSE hands the descriptor to the BIO, so BIO_free closes it; until this succeeds, a path
  // that fails with the file open must close it itself.
  BIO* file = BIO_new_fd(fd, BIO_CLOSE);
  if (file == nullptr) {
    close(fd);
    return nullptr;
  }
  // No password callback: an enciphered key is refused rather than prompted for.
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(
      file, nullptr, [](char*, int, int, void*) { return 0; }, nullptr));
  BIO_free(file);
  if (key == nullptr)
    QTRBE_TRACE(RAS1_ERROR, "key file %s holds no usable key: %s\n", path, OpenSslReason().c_str());
  return key;
}

// Loads this process's certificate chain and key into the context; false when either
// is missing or refused.
bool LoadIdentity(SSL_CTX* context, const char* certificate, const char* key_path) {
  if (SSL_CTX_use_certificate_chain_file(context, certificate) != 1) {
    QTRBE_TRACE(RAS1_ERROR, "certificate file %s not usable: %s\n", certificate,
                OpenSslReason().c_str());
    return false;
  }
  auto key = ReadKey(key_path);
  if (key == nullptr) return false;
  // The certificate must already be loaded, since the key is checked against it. The context takes
  // its own reference to the key, so the one held here can be freed on return.
  if (SSL_CTX_use_PrivateKey(context, key.get()) != 1 || SSL_CTX_check_private_key(context) != 1) {
    QTRBE_TRACE(RAS1_ERROR, "key file %s does not match certificate %s: %s\n", key_path,
                certificate, OpenSslReason().c_str());
    return false;
  }
  return true;
}

bool LoadAuthorities(SSL_CTX* context, const char* authorities) {
  // Without a file the system's default authorities are used; a named file takes their place and
  // is not added to them.
  if (authorities == nullptr) return SSL_CTX_set_default_verify_paths(context) == 1;
  if (SSL_CTX_load_verify_locations(context, authorities, nullptr) == 1) return true;
  QTRBE_TRACE(RAS1_ERROR, "authority file %s not usable: %s; no peer will be trusted\n",
              authorities, OpenSslReason().c_str());
  return false;
}

ContextPtr BuildServer(const char* certificate, const char* key, const char* authorities) {
  if (certificate == nullptr || key == nullptr) {
    QTRBE_TRACE(RAS1_STATE,
                "no certificate and key (QTRBE_CERTIFICATE, QTRBE_KEY): secure connections "
                "are not accepted\n");
    return nullptr;
  }
  ContextPtr context = NewContext(TLS_server_method());
  if (context == nullptr || !LoadIdentity(context.get(), certificate, key)) return nullptr;
  if (!qfn::ReadSetting(kTickets)) {
    // The option stops stateless tickets, but TLS 1.3 would still send stateful ones, so their
    // number is set to zero as well.
    SSL_CTX_set_options(context.get(), SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(context.get(), 0);
  }
  if (qfn::ReadSetting(kVerifyClient)) {
    // A file is required because LoadAuthorities would otherwise fall back to the system's
    // authorities and admit clients holding a certificate from any of them.
    if (authorities == nullptr) {
      QTRBE_TRACE(RAS1_ERROR,
                  "QTRBE_VERIFYCLIENT needs QTRBE_CAFILE: secure connections are not accepted\n");
      return nullptr;
    }
    if (!LoadAuthorities(context.get(), authorities)) return nullptr;
    // This list only tells clients which issuers are acceptable; the check itself uses what
    // LoadAuthorities loaded. The context takes ownership of the list.
    SSL_CTX_set_client_CA_list(context.get(), SSL_load_client_CA_file(authorities));
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  }
  return context;
}

ContextPtr BuildClient(const char* certificate, const char* key, const char* authorities,
                       bool verify) {
  ContextPtr context = NewContext(TLS_client_method());
  if (context == nullptr) return nullptr;
  // A client presents its certificate when it has one, for servers that ask for it.
  if (certificate != nullptr && key != nullptr) LoadIdentity(context.get(), certificate, key);
  if (verify) {
    // The result can be ignored because verification is still switched on below: with no
    // authorities loaded, handshakes fail instead of going unverified.
    LoadAuthorities(context.get(), authorities);
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
  } else {
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  }
  return context;
}

}  // namespace

bool KeyFileAcceptable(int fd, const char** why) {
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    *why = "its status cannot be read";
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    *why = "not a regular file";
    return false;
  }
  // One group or other bit is enough to refuse the file: 0640 leaves 040 under the mask 077, while
  // 0600 leaves 0.
  if (status.st_mode & (S_IRWXG | S_IRWXO)) {
    *why = "others than its owner may use it (mode must be 0600 or 0400)";
    return false;
  }
  return true;
}

TlsContexts BuildContexts() {
  TlsContexts contexts;
  const char* certificate = qfn::ReadSetting(kCertificate);
  const char* key = qfn::ReadSetting(kKey);
  const char* authorities = qfn::ReadSetting(kAuthorities);
  contexts.verify_peer = qfn::ReadSetting(kVerifyPeer);
  contexts.handshake_seconds = static_cast<uint32_t>(qfn::ReadSetting(kHandshakeTime));
  if (!contexts.verify_peer)
    QTRBE_TRACE(RAS1_ERROR,
                "warning: QTRBE_VERIFYPEER is off: servers' certificates are not verified and "
                "any peer may pose as any server\n");
  contexts.server = BuildServer(certificate, key, authorities);
  contexts.client = BuildClient(certificate, key, authorities, contexts.verify_peer);
  return contexts;
}

std::string OpenSslReason() {
  std::string reason;
  // ERR_get_error removes what it returns, oldest first, so errors reported here do not turn up
  // again in a later message.
  while (unsigned long error = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    if (!reason.empty()) reason += "; ";
    reason += text;
  }
  return reason.empty() ? "no reason given" : reason;
}

}  // namespace qtrbe
