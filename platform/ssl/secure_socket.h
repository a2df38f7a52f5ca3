// One secure socket: its TLS session over the plain socket operations.
//
// Every TLS call of a socket runs under the socket's lock, so a receive and a transmit
// from two threads take turns; no call blocks while it holds the lock: the sockets are
// non-blocking once negotiated, and the client's handshake waits for its peer with the
// lock given up, so that a shutdown from another thread is never held behind it. Reads and writes
// of the session go through the plain vector of the socket layer (a BIO over it), which keeps the
// socket monitor's readiness current: "would block" from the session is "would block" from the
// socket.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "qtr/qtrb_secure.h"

namespace qtrbe {

class Module;

class SecureSocket {
 public:
  SecureSocket(Module& module, QTRB_asd_t* asd, SSL* ssl, bool server);
  ~SecureSocket();
  SecureSocket(const SecureSocket&) = delete;
  SecureSocket& operator=(const SecureSocket&) = delete;

  // The client's handshake, before the socket is handed back to its owner; the peer must
  // prove `name` (a host name or an address text).
  QTR1_stc_t Connect(const std::string& name);
  // The server's side starts with the peer's first bytes, read by Receive; until then
  // the socket is watched by the handshake deadline.
  void AwaitHandshake();

  QTR1_stc_t Receive(void* buffer, uint32_t length, uint32_t* received);
  QTR1_stc_t Transmit(const void* data, uint32_t length, uint32_t* sent);
  // Sends the close notification once when the sending side shuts down.
  void Shutdown(int how);

  // The BIO's calls: the plain operations, with the last plain failure kept.
  int PlainRead(char* buffer, int length, bool* retry);
  int PlainWrite(const char* buffer, int length, bool* retry);

 private:
  QTR1_stc_t Fail(const char* operation, int error);
  void NoteEstablished();
  bool HandshakeExpired() const;

  Module& module_;
  QTRB_asd_t* asd_;
  SSL* ssl_;
  const bool server_;
  std::mutex lock_;  // one TLS call at a time
  bool established_ = false;
  bool failed_ = false;
  bool close_sent_ = false;
  QTR1_stc_t plain_status_ = 0;  // the last failure of a plain operation under the session
  uint64_t deadline_ticket_ = 0;
  int64_t deadline_ms_ = 0;  // monotonic; 0 once established
  std::string peer_;         // for traces: the peer's address
};

}  // namespace qtrbe
