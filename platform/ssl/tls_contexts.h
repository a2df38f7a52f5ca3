// The module's two TLS contexts, built once from its settings: the server's (accepted
// sockets) and the client's (connected sockets). Both speak TLS 1.2 and 1.3 only with
// OpenSSL's default cipher lists, without compression or renegotiation.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <memory>

namespace qtrbe {

struct ContextFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
using ContextPtr = std::unique_ptr<SSL_CTX, ContextFree>;

struct TlsContexts {
  ContextPtr server;  // null without a usable certificate and key: accepts are refused
  ContextPtr client;  // null only when OpenSSL itself failed
  bool verify_peer = true;
  uint32_t handshake_seconds = 10;
};

// Reads the settings and builds both contexts; every refusal is traced.
TlsContexts BuildContexts();

// Whether a key file may be used: a regular file that only its owner may read or write.
// On refusal *why says what is wrong.
bool KeyFileAcceptable(int fd, const char** why);

}  // namespace qtrbe
