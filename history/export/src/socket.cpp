// The line protocol client. Replies are read into a bounded buffer; a peer that stops
// answering, or trickles, ends the wait QYS_SOCKET_TIMEOUT seconds after the reply was
// first awaited, with JQX_SocketIOError.
#include "qys/socket.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "qfn/ras1.h"
#include "qtr/driver.h"
#include "qtr/qtr.h"
#include "qys/settings.h"

namespace {
constexpr uint16_t kTcpProtseq = 0x12;
constexpr uint32_t kIoSize = 4096;

// What receiveSome gives for a TLS failure: none of the transport's statuses.
constexpr int kTlsFailed = -1;

// Seconds, not milliseconds. Without global parameters the value is 60. The same figure bounds a
// whole reply, a whole handshake and each single wait to send.
uint32_t Timeout() { return TheGlobalParms ? static_cast<uint32_t>(TheGlobalParms->getSocketTimeout()) : 60; }
}  // namespace

// TLS over the circuit: OpenSSL works on two memory buffers that this client fills from,
// and empties into, the transport.
struct JQExporterSocket::Tls {
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  BIO* in = nullptr;   // bytes from the peer, owned by ssl
  BIO* out = nullptr;  // bytes for the peer, owned by ssl
  // SSL_free also releases in and out, which SSL_set_bio handed to ssl, so they must not be freed
  // here. Either pointer may still be null when startTLS gave up early.
  ~Tls() {
    if (ssl != nullptr) SSL_free(ssl);
    if (context != nullptr) SSL_CTX_free(context);
  }
};

// Tls is complete only once its definition above has been seen, so the delete has to be here for
// its destructor to run.
void JQExporterSocket::TlsDeleter::operator()(Tls* tls) const { delete tls; }

JQExporterSocket::~JQExporterSocket() {
  disconnect();
  JQFree(io_);
}

// Can be called repeatedly: once circuit_ is null nothing more happens. startTLS relies on this
// when it disconnects after a failure and the destructor later does so again.
void JQExporterSocket::disconnect() {
  tls_.reset();
  if (circuit_ == nullptr) return;
  QTR1_Abandon(circuit_);
  // A failed drop is recorded, but circuit_ is cleared all the same, so the drop is not tried
  // again.
  if (QTR1_Drop(circuit_) != QTR1_STC_OK) socketError(__FILE__, __func__, __LINE__, "QTR1_Drop", nullptr);
  circuit_ = nullptr;
}

// Must run before connectServer, which reads the greeting into io_. A second call keeps the buffer
// that is already there.
JQXCode JQExporterSocket::initInstance() {
  if (io_ == nullptr) io_ = static_cast<char*>(JQMalloc(kIoSize));
  if (io_ == nullptr) {
    setError(JQX_NoMemory, JQX_Error, __func__, __LINE__, "Unable to Allocate Storage");
    return 0;
  }
  ioLength_ = kIoSize;
  return 0;
}

// Callers pass their own file, function and line, so the recorded error points at the failing
// operation and not at this helper. They hand its result straight back as their own status.
JQXCode JQExporterSocket::socketError(const char* file, const char* function, int line, const char* operation,
                                      const char* message) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_DETAIL, "Error executing %s\n", operation);
  return setError(JQX_SocketIOError, JQX_Error, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, file, function,
                  line, message, operation);
}

JQXCode JQExporterSocket::connectServer(const char* host, uint32_t port) {
  RAS1_DECLARE("QYS");
  circuit_ = nullptr;
  if (io_ != nullptr) std::memset(io_, 0, ioLength_);
  RAS1_TRACE(RAS1_FLOW, "Connecting to \"%s\"", host ? host : "");
  // A null io_ means initInstance has not run or got no storage; there would be nowhere to put the
  // greeting.
  if (io_ == nullptr || host == nullptr) return socketError(__FILE__, __func__, __LINE__, "QTR1_StringToAddress", nullptr);
  uint8_t address[128];
  uint32_t addressLength = sizeof address;
  if (QTR1_StringToAddress(kTcpProtseq, host, static_cast<uint32_t>(std::strlen(host)), port, address,
                           &addressLength) != QTR1_STC_OK)
    return socketError(__FILE__, __func__, __LINE__, "QTR1_StringToAddress", nullptr);
  QTR1_ccb_t* circuit = nullptr;
  if (QTR1_Call(&circuit, address, addressLength, 0) != QTR1_STC_OK || circuit == nullptr)
    return socketError(__FILE__, __func__, __LINE__, "QTR1_Call", nullptr);
  // Stored before the greeting is read because receiveData works on circuit_. If a later step
  // fails, the circuit stays open until disconnect or the destructor.
  circuit_ = circuit;
  // The server speaks first: the greeting is one line, so neither a length nor a terminator is
  // given.
  JQXCode status = receiveData(io_, ioLength_, 0, nullptr);
  if (status != 0) return status;
  size_t length = std::strlen(io_);
  // Learns the peer's line ending from the control characters that close the greeting. With "+OK
  // ready\r\n" length is 11, start moves back to 9 and run is 2, so newline_ becomes "\r\n". The
  // unsigned cast keeps bytes above 127 from counting as negative and so as control characters.
  size_t start = length;
  while (start > 0 && static_cast<unsigned char>(io_[start - 1]) < 32) --start;
  size_t run = length - start;
  // One to four characters are accepted as a line ending. No run at all means the greeting did not
  // end as a line, and the text received goes into the error.
  if (run == 0 || run >= 5) return socketError(__FILE__, __func__, __LINE__, "newline", io_);
  std::memcpy(newline_, io_ + start, run);
  newline_[run] = '\0';
  newlineLength_ = static_cast<int16_t>(run);
  // A line holding a single dot, in the peer's own line ending: "\r\n.\r\n" for the example above.
  std::snprintf(endOfMessage_, sizeof endOfMessage_, "%s.%s", newline_, newline_);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) RAS1_Dump(&RAS1__EPB_, __LINE__, newline_, run, "newlineChars\n");
  return 0;
}

// Every send method ends up here, which is where plain and TLS traffic part. Null text or zero
// length succeeds without sending, so callers may pass an absent part. QYS_LENGTH_TO_NUL asks for
// the length to be measured up to the NUL.
JQXCode JQExporterSocket::sendBytes(const char* text, uint32_t length) {
  RAS1_DECLARE("QYS");
  if (text == nullptr || length == 0) return 0;
  if (length == QYS_LENGTH_TO_NUL) length = static_cast<uint32_t>(std::strlen(text));
  if (circuit_ == nullptr) return socketError(__FILE__, __func__, __LINE__, "send", nullptr);
  // While sendSecretWithNewline has quiet_ set, only the byte count reaches the trace, never the
  // text.
  if (quiet_)
    RAS1_TRACE(RAS1_OUTPUT, "Sending %u bytes not traced", length);
  else if (RAS1_Sync(&RAS1__EPB_) & RAS1_OUTPUT)
    RAS1_Dump(&RAS1__EPB_, __LINE__, text, length, "Sending:");
  if (tls_ != nullptr) {
    // SSL_write only places encrypted records in the out buffer. Nothing reaches the peer until
    // flushTLS passes them to the transport.
    if (SSL_write(tls_->ssl, text, static_cast<int>(length)) != static_cast<int>(length))
      return socketError(__FILE__, __func__, __LINE__, "SSL_write", nullptr);
    return flushTLS();
  }
  return sendRaw(text, length);
}

// Sends until everything is accepted, since the transport may take only part. Of 10000 bytes with
// 4096 taken, the next call starts at text + 4096 with 5904 left. Each wait gets a full timeout of
// its own, so a slow peer that keeps accepting data is not cut off.
JQXCode JQExporterSocket::sendRaw(const char* text, uint32_t length) {
  uint32_t done = 0;
  while (done < length) {
    uint32_t sent = 0;
    QTR1_stc_t status = QTR1_SendStream(circuit_, text + done, length - done, &sent);
    if (status == QTR1_STC_NOTREADY) {
      if (QTR1_Wait(circuit_, QTR1_WAIT_SEND, Timeout()) != QTR1_STC_OK)
        return socketError(__FILE__, __func__, __LINE__, "send", "peer not accepting data");
      continue;
    }
    if (status != QTR1_STC_OK) return socketError(__FILE__, __func__, __LINE__, "send", nullptr);
    done += sent;
  }
  return 0;
}

// A null expect means no reply is read, which lets a message go out in several parts with only the
// last one checked.
JQXCode JQExporterSocket::checkReply(const char* expect, const char* terminator) {
  if (expect == nullptr) return 0;
  // Wipes the previous reply, so that an old answer still in io_ cannot be matched against expect.
  std::memset(io_, ' ', ioLength_);
  if (receiveData(io_, ioLength_, 0, terminator) != 0)
    return socketError(__FILE__, __func__, __LINE__, "recv", nullptr);
  // Only the start of the reply is compared: expect "+OK" accepts "+OK 12 messages". On a mismatch
  // the reply itself becomes the error's message.
  size_t n = std::strlen(expect);
  if (std::strncmp(io_, expect, n) != 0) return socketError(__FILE__, __func__, __LINE__, "recv", io_);
  return 0;
}

JQXCode JQExporterSocket::sendMessagePart(const char* text, uint32_t length) { return sendBytes(text, length); }

// A failed send returns at once, without waiting for a reply that cannot come.
JQXCode JQExporterSocket::sendMessagePart(const char* text, uint32_t length, const char* expect,
                                          const char* terminator) {
  if (JQXCode status = sendBytes(text, length)) return status;
  return checkReply(expect, terminator);
}

// Uses the line ending learned from the greeting, so connectServer must have succeeded first. Text
// and line ending go out as two sends.
JQXCode JQExporterSocket::sendMessagePartWithNewline(const char* text, uint32_t length) {
  if (JQXCode status = sendBytes(text, length)) return status;
  return sendBytes(newline_, static_cast<uint32_t>(newlineLength_));
}

JQXCode JQExporterSocket::sendMessagePartWithNewline(const char* text, uint32_t length, const char* expect,
                                                     const char* terminator) {
  if (JQXCode status = sendMessagePartWithNewline(text, length)) return status;
  return checkReply(expect, terminator);
}

// quiet_ covers the text alone. It is cleared before the status is looked at, so a failed send
// cannot leave later traffic untraced. The reply is read as a single line and traced as usual.
JQXCode JQExporterSocket::sendSecretWithNewline(const char* text, uint32_t length,
                                                const char* expect) {
  quiet_ = true;
  JQXCode status = sendBytes(text, length);
  quiet_ = false;
  if (status == 0) status = sendBytes(newline_, static_cast<uint32_t>(newlineLength_));
  if (status != 0) return status;
  return checkReply(expect, nullptr);
}

JQXCode JQExporterSocket::sendAndReceive(const char* text, uint32_t length, char*, uint32_t) {
  return sendBytes(text, length);
}

// The reply ends after expectedLength bytes. With 0 it ends at a line end, because no terminator
// is passed on.
JQXCode JQExporterSocket::sendAndReceive(const char* text, uint32_t length, char* buffer, uint32_t bufferLength,
                                         uint32_t expectedLength) {
  if (JQXCode status = sendBytes(text, length)) return status;
  return receiveData(buffer, bufferLength, expectedLength, nullptr);
}

// The reply ends with the terminator; a null one makes it end at the first chunk that closes with
// a line feed.
JQXCode JQExporterSocket::sendAndReceive(const char* text, uint32_t length, char* buffer, uint32_t bufferLength,
                                         const char* terminator) {
  if (JQXCode status = sendBytes(text, length)) return status;
  return receiveData(buffer, bufferLength, 0, terminator);
}

// Collects one reply and NUL-terminates it after each chunk. Its end is decided by the first rule
// that applies: expectedLength bytes when that is not zero, else the terminator, else a line feed
// as the last byte received. A peer that closes also ends it.
JQXCode JQExporterSocket::receiveData(char* buffer, uint32_t bufferLength, uint32_t expectedLength,
                                      const char* terminator) {
  RAS1_DECLARE("QYS");
  if (expectedLength > bufferLength) return JQX_InvalidSocketBufferLength;
  if (buffer == nullptr || bufferLength == 0) return JQX_InvalidSocketBufferLength;
  // One byte always stays free for the terminating NUL.
  uint32_t room = (expectedLength ? expectedLength : bufferLength);
  if (room >= bufferLength) room = bufferLength - 1;
  uint32_t filled = 0;
  size_t terminatorLength = terminator ? std::strlen(terminator) : 0;
  // One deadline for the whole reply, so a peer that trickles cannot hold the caller.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Timeout());
  for (;;) {
    // A full buffer is success when a length was asked for, else an overflow. A reply whose end
    // arrives with the very last free byte has already returned from the checks below.
    if (filled >= room) return expectedLength ? 0u : static_cast<JQXCode>(JQX_SocketBufferOverflow);
    if (circuit_ == nullptr) return socketError(__FILE__, __func__, __LINE__, "QTR1_ReceiveOn", nullptr);
    // In and out: the space left goes in, the number of bytes stored comes back.
    uint32_t got = room - filled;
    int status = receiveSome(buffer + filled, &got);
    if (status == static_cast<int>(QTR1_STC_NOTREADY)) {
      // Whole seconds left, rounded up, so the last wait still gets its remainder.
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
      // With 1500 ms left the wait is (1500 + 999) / 1000 = 2 seconds. Rounding down would turn
      // the last 500 ms into a wait of 0.
      if (ms <= 0 || QTR1_Wait(circuit_, QTR1_WAIT_RECEIVE,
                               static_cast<uint32_t>((ms + 999) / 1000)) != QTR1_STC_OK)
        return socketError(__FILE__, __func__, __LINE__, "QTR1_ReceiveOn", "no reply from the peer in time");
      continue;
    }
    // A disconnect is folded into the zero-byte case, so what arrived before the close is still
    // handed over.
    if (status == static_cast<int>(QTR1_STC_DISCONNECTED))
      got = 0;
    else if (status != static_cast<int>(QTR1_STC_OK))
      return socketError(__FILE__, __func__, __LINE__, "QTR1_ReceiveOn", nullptr);
    if (got == 0) {
      // The peer is gone: the reply ends with what arrived.
      buffer[filled] = '\0';
      if (filled == 0) return socketError(__FILE__, __func__, __LINE__, "QTR1_ReceiveOn", "connection closed");
      return 0;
    }
    filled += got;
    buffer[filled] = '\0';
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_INPUT) {
      RAS1_Dump(&RAS1__EPB_, __LINE__, buffer, filled, "Received:");
      RAS1_Printf(&RAS1__EPB_, __LINE__, "Received: \"%s\"", buffer);
    }
    bool lineDone = buffer[filled - 1] == '\n';
    if (lineDone) RAS1_TRACE(RAS1_DETAIL, "Completed message");
    // A requested length overrides both other rules, so line feeds inside counted data do not end
    // the reply.
    if (expectedLength) continue;
    if (terminator != nullptr) {
      // Compared with the end of all the bytes so far, not of the last chunk, so a terminator
      // split over two reads is still found.
      if (filled >= terminatorLength && std::memcmp(buffer + filled - terminatorLength, terminator, terminatorLength) == 0)
        return 0;
      continue;
    }
    // Only the last byte counts: after "abc\nde" reading goes on, after "abc\nde\n" it stops.
    if (lineDone) return 0;
  }
}

// Gives receiveData one set of statuses for plain and TLS circuits. It does not wait:
// QTR1_STC_NOTREADY goes back to receiveData, which holds the deadline.
int JQExporterSocket::receiveSome(char* buffer, uint32_t* got) {
  if (tls_ == nullptr) return QTR1_ReceiveOn(circuit_, buffer, got);
  uint32_t room = *got;
  *got = 0;
  for (;;) {
    // Asked before the transport, because one TLS record can hold more than the caller had room
    // for. The rest sits decrypted inside ssl, and waiting on the circuit for it could time out.
    int n = SSL_read(tls_->ssl, buffer, static_cast<int>(room));
    if (n > 0) {
      *got = static_cast<uint32_t>(n);
      return QTR1_STC_OK;
    }
    int error = SSL_get_error(tls_->ssl, n);
    // The peer closed the TLS session in the regular way, which counts as a disconnect.
    if (error == SSL_ERROR_ZERO_RETURN) return QTR1_STC_DISCONNECTED;
    // Only a need for more input is worth another turn; it means the in buffer does not hold a
    // complete record yet.
    if (error != SSL_ERROR_WANT_READ) return kTlsFailed;
    char raw[4096];
    uint32_t rawLength = sizeof raw;
    int status = QTR1_ReceiveOn(circuit_, raw, &rawLength);
    if (status != QTR1_STC_OK) return status;
    if (rawLength == 0) return QTR1_STC_DISCONNECTED;
    BIO_write(tls_->in, raw, static_cast<int>(rawLength));
  }
}

// Must follow each OpenSSL call that may produce output, or the peer waits for bytes still sitting
// in memory. A result of zero or less from BIO_read means that the buffer is empty.
JQXCode JQExporterSocket::flushTLS() {
  char chunk[4096];
  for (;;) {
    int n = BIO_read(tls_->out, chunk, sizeof chunk);
    if (n <= 0) return 0;
    if (JQXCode status = sendRaw(chunk, static_cast<uint32_t>(n))) return status;
  }
}

// Turns the open plain circuit into a TLS one; a second call on the same circuit is refused.
// Except for that refusal of bad arguments, each failure drops the circuit, so sendBytes then
// fails instead of carrying on unencrypted.
JQXCode JQExporterSocket::startTLS(const char* host, const char* caFile) {
  RAS1_DECLARE("QYS");
  if (circuit_ == nullptr || host == nullptr || tls_ != nullptr)
    return socketError(__FILE__, __func__, __LINE__, "STLS", "no circuit to secure");
  // Kept local until the setup is complete, so tls_ never refers to a half-built session.
  std::unique_ptr<Tls, TlsDeleter> tls(new Tls);
  tls->context = SSL_CTX_new(TLS_client_method());
  bool ready =
      tls->context != nullptr && SSL_CTX_set_min_proto_version(tls->context, TLS1_2_VERSION) == 1;
  if (ready) {
    // With this mode the client's handshake itself fails when the certificate chain or the name
    // does not verify.
    SSL_CTX_set_verify(tls->context, SSL_VERIFY_PEER, nullptr);
    // A given caFile is the only source of trusted roots; without one OpenSSL's default locations
    // are used.
    ready = caFile != nullptr && *caFile != '\0'
                ? SSL_CTX_load_verify_locations(tls->context, caFile, nullptr) == 1
                : SSL_CTX_set_default_verify_paths(tls->context) == 1;
  }
  if (ready) ready = (tls->ssl = SSL_new(tls->context)) != nullptr;
  if (ready) {
    tls->in = BIO_new(BIO_s_mem());
    tls->out = BIO_new(BIO_s_mem());
    // An empty buffer must read as "try again", which surfaces as SSL_ERROR_WANT_READ. With 0
    // OpenSSL would take it for the end of the stream.
    BIO_set_mem_eof_return(tls->in, -1);
    SSL_set_bio(tls->ssl, tls->in, tls->out);
    SSL_set_connect_state(tls->ssl);
    // The name the caller asked for is the name the certificate must carry.
    unsigned char address[16];
    X509_VERIFY_PARAM* param = SSL_get0_param(tls->ssl);
    // A literal IP address is matched against the certificate's address entries and sent without a
    // server name, since that extension carries host names only. The parsed bytes are not used;
    // only whether parsing worked matters.
    if (inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1) {
      ready = X509_VERIFY_PARAM_set1_ip_asc(param, host) == 1;
    } else {
      ready = SSL_set1_host(tls->ssl, host) == 1 && SSL_set_tlsext_host_name(tls->ssl, host) == 1;
    }
  }
  if (!ready) {
    disconnect();
    return socketError(__FILE__, __func__, __LINE__, "STLS", "TLS could not be set up");
  }
  tls_ = std::move(tls);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Timeout());
  for (;;) {
    int rc = SSL_do_handshake(tls_->ssl);
    // Flushed before rc is judged: the step that completes the handshake may itself leave a last
    // message for the peer, and a failing step may leave an alert.
    if (flushTLS() != 0) break;
    if (rc == 1) {
      RAS1_TRACE(RAS1_FLOW, "TLS %s with \"%s\"", SSL_get_version(tls_->ssl), host);
      return 0;
    }
    if (SSL_get_error(tls_->ssl, rc) != SSL_ERROR_WANT_READ) break;
    char raw[4096];
    uint32_t rawLength = sizeof raw;
    QTR1_stc_t status = QTR1_ReceiveOn(circuit_, raw, &rawLength);
    if (status == QTR1_STC_NOTREADY) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
      if (ms <= 0 || QTR1_Wait(circuit_, QTR1_WAIT_RECEIVE,
                               static_cast<uint32_t>((ms + 999) / 1000)) != QTR1_STC_OK)
        break;
      continue;
    }
    if (status != QTR1_STC_OK || rawLength == 0) break;
    BIO_write(tls_->in, raw, static_cast<int>(rawLength));
  }
  // Read before disconnect, which frees the session that holds the result.
  long verify = tls_->ssl != nullptr ? SSL_get_verify_result(tls_->ssl) : 0;
  char reason[160];
  std::snprintf(reason, sizeof reason, "TLS handshake failed: %s",
                X509_verify_cert_error_string(verify));
  // SSL_get_error also looks at the thread's error queue, so entries left here could distort the
  // result of a later TLS call.
  ERR_clear_error();
  disconnect();
  return socketError(__FILE__, __func__, __LINE__, "STLS", reason);
}
