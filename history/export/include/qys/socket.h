// Client side of the line-oriented text protocols (SMTP, POP3) over the transport. Every
// reply, however slowly it trickles in, is awaited for QYS_SOCKET_TIMEOUT seconds in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qys/base.h"

struct QTR1_ccb_s;

inline constexpr uint32_t QYS_LENGTH_TO_NUL = 4294967295u;

class JQExporterSocket : public virtual JQExporterBase {
 public:
  JQExporterSocket() = default;
  ~JQExporterSocket() override;
  JQExporterSocket(const JQExporterSocket&) = delete;
  JQExporterSocket& operator=(const JQExporterSocket&) = delete;

  virtual JQXCode initInstance();
  JQXCode connectServer(const char* host, uint32_t port);
  JQXCode sendMessagePart(const char* text, uint32_t length);
  JQXCode sendMessagePart(const char* text, uint32_t length, const char* expect, const char* terminator);
  JQXCode sendMessagePartWithNewline(const char* text, uint32_t length);
  JQXCode sendMessagePartWithNewline(const char* text, uint32_t length, const char* expect,
                                     const char* terminator);
  JQXCode sendNewline() { return sendMessagePart(newline_, static_cast<uint32_t>(newlineLength_)); }
  JQXCode sendNewline(const char* expect, const char* terminator) {
    return sendMessagePart(newline_, static_cast<uint32_t>(newlineLength_), expect, terminator);
  }
  // As sendMessagePartWithNewline, but the text (a password) is never traced.
  JQXCode sendSecretWithNewline(const char* text, uint32_t length, const char* expect);
  JQXCode sendAndReceive(const char* text, uint32_t length, char* buffer, uint32_t bufferLength);
  JQXCode sendAndReceive(const char* text, uint32_t length, char* buffer, uint32_t bufferLength,
                         uint32_t expectedLength);
  JQXCode sendAndReceive(const char* text, uint32_t length, char* buffer, uint32_t bufferLength,
                         const char* terminator);
  JQXCode receiveData(char* buffer, uint32_t bufferLength, uint32_t expectedLength, const char* terminator);
  JQXCode socketError(const char* file, const char* function, int line, const char* operation, const char* message);

  // Switches the connected circuit to TLS 1.2 or later. The server's certificate must chain
  // to caFile (the system's store when caFile is null) and name host. 0, or
  // JQX_SocketError with the circuit dropped.
  JQXCode startTLS(const char* host, const char* caFile);
  bool secured() const { return tls_ != nullptr; }

  const char* newline() const { return newline_; }
  int16_t newlineLength() const { return newlineLength_; }
  const char* endOfMessage() const { return endOfMessage_; }
  const char* reply() const { return io_; }
  bool connected() const { return circuit_ != nullptr; }

 protected:
  JQXCode sendBytes(const char* text, uint32_t length);
  JQXCode checkReply(const char* expect, const char* terminator);
  void disconnect();

 private:
  struct Tls;
  struct TlsDeleter {
    void operator()(Tls* tls) const;
  };
  // One piece of what the peer sent, deciphered when TLS is on: the transport's status.
  int receiveSome(char* buffer, uint32_t* got);
  JQXCode sendRaw(const char* text, uint32_t length);
  JQXCode flushTLS();

 protected:
  QTR1_ccb_s* circuit_ = nullptr;
  char newline_[5] = {};
  int16_t newlineLength_ = 0;
  char endOfMessage_[12] = {};
  bool quiet_ = false;  // the bytes being sent are a secret
  char* io_ = nullptr;
  uint32_t ioLength_ = 0;
  std::unique_ptr<Tls, TlsDeleter> tls_;
};
