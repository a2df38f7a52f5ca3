// The module's entry and the vector of secure sockets.
//
// The method table the socket layer keeps is this vector: its alter slot makes a plain
// socket secure (option 6) and installs the vector on it. On a secure socket, transmit
// and receive go through the TLS session; the operations that do not carry data are the
// plain ones; datagram operations are refused, as a session is a stream.

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include <cstring>
#include <memory>

#include "module.h"
#include "secure_socket.h"
#include "ssl_trace.h"

QTRBE_TRACE_UNIT();

namespace qtrbe {

namespace {

// The module's anchor, made by the entry and kept until the process ends.
Module* the_module = nullptr;

SecureSocket* state_of(QTRB_asd_t* asd) {
  return static_cast<SecureSocket*>(the_module->host().secure_state(asd));
}
const QTRB_svt_t& plain() { return *the_module->host().base_vector; }

// The BIO of a session: reads and writes through the socket's plain operations.
int bio_write(BIO* bio, const char* data, int length) {
  BIO_clear_retry_flags(bio);
  bool retry = false;
  int result = static_cast<SecureSocket*>(BIO_get_data(bio))->PlainWrite(data, length, &retry);
  if (retry) BIO_set_retry_write(bio);
  return result;
}

int bio_read(BIO* bio, char* buffer, int length) {
  BIO_clear_retry_flags(bio);
  bool retry = false;
  int result = static_cast<SecureSocket*>(BIO_get_data(bio))->PlainRead(buffer, length, &retry);
  if (retry) BIO_set_retry_read(bio);
  return result;
}

long bio_control(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH ? 1 : 0;  // writes go out as they are made
}

QTR1_stc_t make_secure(QTRB_asd_t* asd, const void* value, int option) {
  if (option != QTRB_OPTION_SECURE) return plain().alter(asd, value, option);
  int on = 0;
  std::memcpy(&on, value, sizeof on);
  if (on == 0 || state_of(asd) != nullptr) return 0;
  const QTRB_secure_host_t& host = the_module->host();
  const bool client = host.connected(asd);
  SSL_CTX* context =
      client ? the_module->contexts().client.get() : the_module->contexts().server.get();
  if (context == nullptr) {
    QTRBE_TRACE(RAS1_ERROR, "%s refused: no %s context\n",
                client ? "secure connect" : "secure accept", client ? "client" : "server");
    return QTR1_STC_SSLFAILURE;
  }
  SSL* ssl = SSL_new(context);
  BIO* bio = BIO_new(the_module->bio_method());
  if (ssl == nullptr || bio == nullptr) {
    SSL_free(ssl);
    BIO_free(bio);
    return QTR1_STC_NOMEMORY;
  }
  auto* secure = new SecureSocket(*the_module, asd, ssl, !client);
  BIO_set_data(bio, secure);
  BIO_set_init(bio, 1);
  SSL_set_bio(ssl, bio, bio);
  // From here the socket's close frees the session, whatever happens next.
  host.set_vector(asd, the_module->vector(), secure);
  if (!client) {
    secure->AwaitHandshake();
    return 0;
  }
  const char* name = host.peer_name();
  return secure->Connect(name != nullptr ? name : "");
}

QTR1_stc_t secure_shutdown(QTRB_asd_t* asd, int how) {
  if (SecureSocket* secure = state_of(asd)) secure->Shutdown(how);
  return plain().shutdown(asd, how);
}

QTR1_stc_t secure_close(QTRB_asd_t* asd) {
  delete state_of(asd);
  the_module->host().set_vector(asd, &plain(), nullptr);
  return plain().close(asd);
}

QTR1_stc_t secure_transmit(QTRB_asd_t* asd, const void* data, uint32_t length, uint32_t* sent) {
  SecureSocket* secure = state_of(asd);
  if (secure == nullptr) return plain().transmit(asd, data, length, sent);
  return secure->Transmit(data, length, sent);
}

QTR1_stc_t secure_receive(QTRB_asd_t* asd, void* buffer, uint32_t length, uint32_t* received) {
  SecureSocket* secure = state_of(asd);
  if (secure == nullptr) return plain().receive(asd, buffer, length, received);
  return secure->Receive(buffer, length, received);
}

QTR1_stc_t secure_send_to(QTRB_asd_t*, const void*, uint32_t, const void*, uint32_t) {
  return QTR1_STC_FUNCTIONUNAVAILABLE;
}

QTR1_stc_t secure_recv_from(QTRB_asd_t*, void*, uint32_t, uint32_t* received, void*, uint32_t,
                            uint32_t*) {
  *received = 0;
  return QTR1_STC_FUNCTIONUNAVAILABLE;
}

QTR1_stc_t plain_bind(QTRB_asd_t* a, void* b, uint32_t c) { return plain().bind(a, b, c); }
QTR1_stc_t plain_get_local(QTRB_asd_t* a, void* b, uint32_t c, uint32_t* d) {
  return plain().get_local(a, b, c, d);
}
QTR1_stc_t plain_get_remote(QTRB_asd_t* a, void* b, uint32_t c, uint32_t* d) {
  return plain().get_remote(a, b, c, d);
}
QTR1_stc_t plain_query(QTRB_asd_t* a, void* b, int c) { return plain().query(a, b, c); }
QTR1_stc_t plain_connect(QTRB_asd_t* a, const void* b, uint32_t c) {
  return plain().connect(a, b, c);
}
QTR1_stc_t plain_accept(QTRB_asd_t** a, QTRB_asd_t* b, void* c, uint32_t d, uint32_t* e) {
  return plain().accept(a, b, c, d, e);
}
QTR1_stc_t plain_listen(QTRB_asd_t* a, int b) { return plain().listen(a, b); }
uint32_t no_readiness(QTRB_asd_t*, uint32_t, uint32_t) { return 0; }
uint32_t no_readiness_drop(QTRB_asd_t*, uint32_t) { return 0; }

constexpr QTRB_svt_t SECURE_VECTOR = {
    plain_bind,     plain_get_local,  plain_get_remote, secure_shutdown,
    secure_close,   plain_query,      make_secure,      plain_connect,
    plain_accept,   plain_listen,     secure_transmit,  secure_receive,
    secure_send_to, secure_recv_from, no_readiness,     no_readiness_drop,
};

}  // namespace

Module::Module(const QTRB_secure_host_t& host, TlsContexts contexts)
    : host_(host), contexts_(std::move(contexts)) {
  bio_method_ = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "qtrb socket");
  BIO_meth_set_write(bio_method_, bio_write);
  BIO_meth_set_read(bio_method_, bio_read);
  BIO_meth_set_ctrl(bio_method_, bio_control);
}

Module::~Module() { BIO_meth_free(bio_method_); }

const QTRB_svt_t* Module::vector() const { return &SECURE_VECTOR; }

}  // namespace qtrbe

// Fills the socket layer's SSL method table; called once, while its anchor is built.
extern "C" __attribute__((visibility("default"))) int secure_methods(const QTRB_secure_host_t* host,
                                                                     QTRB_svt_t* table) {
  RAS1_FUNCTION("QTRBE");
  using namespace qtrbe;
  if (host == nullptr || table == nullptr || host->size != sizeof(QTRB_secure_host_t))
    RAS1_RETURN(1);
  if (the_module == nullptr) {
    // Sessions run on the transport's threads, some of them detached until the process
    // ends. The library's exit-time cleanup would free its tables under those threads and
    // drop the key that frees a thread's error state when it ends, so a thread ending
    // after it keeps that state for good: the library stays up until the process ends.
    if (OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1) {
      RAS1_TRACE(RAS1_ERROR, "TLS unavailable: %s\n", OpenSslReason().c_str());
      RAS1_RETURN(2);
    }
    TlsContexts contexts = BuildContexts();
    if (contexts.client == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "TLS unavailable: %s\n", OpenSslReason().c_str());
      RAS1_RETURN(2);
    }
    the_module = new Module(*host, std::move(contexts));
  }
  *table = SECURE_VECTOR;
  RAS1_RETURN(0);
}
