// The SSL module's one anchor: what the socket layer handed it, the two TLS contexts, the
// handshake deadlines and the BIO method that carries sessions over plain sockets.
#pragma once

#include <openssl/bio.h>

#include "handshake_deadlines.h"
#include "qtr/qtrb_secure.h"
#include "tls_contexts.h"

namespace qtrbe {

class Module {
 public:
  Module(const QTRB_secure_host_t& host, TlsContexts contexts);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  const QTRB_secure_host_t& host() const { return host_; }
  const TlsContexts& contexts() const { return contexts_; }
  HandshakeDeadlines& deadlines() { return deadlines_; }
  const BIO_METHOD* bio_method() const { return bio_method_; }
  // The vector installed on every secure socket.
  const QTRB_svt_t* vector() const;

 private:
  const QTRB_secure_host_t& host_;
  TlsContexts contexts_;
  HandshakeDeadlines deadlines_;
  BIO_METHOD* bio_method_;
};

}  // namespace qtrbe
