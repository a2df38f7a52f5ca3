// The line protocol client. Replies are read into a bounded buffer; a peer that stops
// answering, or trickles, ends the wait QYS_SOCKET_TIMEOUT seconds after the reply was
// first awaited, with JQX_SocketIOError.
#include "qys/socket.h"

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

uint32_t Timeout() { return TheGlobalParms ? static_cast<uint32_t>(TheGlobalParms->getSocketTimeout()) : 60; }
}  // namespace

JQExporterSocket::~JQExporterSocket() {
  disconnect();
  JQFree(io_);
}

void JQExporterSocket::disconnect() {
  if (circuit_ == nullptr) return;
  QTR1_Abandon(circuit_);
  if (QTR1_Drop(circuit_) != QTR1_STC_OK) socketError(__FILE__, __func__, __LINE__, "QTR1_Drop", nullptr);
  circuit_ = nullptr;
}

JQXCode JQExporterSocket::initInstance() {
  if (io_ == nullptr) io_ = static_cast<char*>(JQMalloc(kIoSize));
  if (io_ == nullptr) {
    setError(JQX_NoMemory, JQX_Error, __func__, __LINE__, "Unable to Allocate Storage");
    return 0;
  }
  ioLength_ = kIoSize;
  return 0;
}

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
  if (io_ == nullptr || host == nullptr) return socketError(__FILE__, __func__, __LINE__, "QTR1_StringToAddress", nullptr);
  uint8_t address[128];
  uint32_t addressLength = sizeof address;
  if (QTR1_StringToAddress(kTcpProtseq, host, static_cast<uint32_t>(std::strlen(host)), port, address,
                           &addressLength) != QTR1_STC_OK)
    return socketError(__FILE__, __func__, __LINE__, "QTR1_StringToAddress", nullptr);
  QTR1_ccb_t* circuit = nullptr;
  if (QTR1_Call(&circuit, address, addressLength, 0) != QTR1_STC_OK || circuit == nullptr)
    return socketError(__FILE__, __func__, __LINE__, "QTR1_Call", nullptr);
  circuit_ = circuit;
  JQXCode status = receiveData(io_, ioLength_, 0, nullptr);
  if (status != 0) return status;
  size_t length = std::strlen(io_);
  size_t start = length;
  while (start > 0 && static_cast<unsigned char>(io_[start - 1]) < 32) --start;
  size_t run = length - start;
  if (run == 0 || run >= 5) return socketError(__FILE__, __func__, __LINE__, "newline", io_);
  std::memcpy(newline_, io_ + start, run);
  newline_[run] = '\0';
  newlineLength_ = static_cast<int16_t>(run);
  std::snprintf(endOfMessage_, sizeof endOfMessage_, "%s.%s", newline_, newline_);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) RAS1_Dump(&RAS1__EPB_, __LINE__, newline_, run, "newlineChars\n");
  return 0;
}

JQXCode JQExporterSocket::sendBytes(const char* text, uint32_t length) {
  RAS1_DECLARE("QYS");
  if (text == nullptr || length == 0) return 0;
  if (length == QYS_LENGTH_TO_NUL) length = static_cast<uint32_t>(std::strlen(text));
  if (circuit_ == nullptr) return socketError(__FILE__, __func__, __LINE__, "send", nullptr);
  if (quiet_)
    RAS1_TRACE(RAS1_OUTPUT, "Sending %u bytes not traced", length);
  else if (RAS1_Sync(&RAS1__EPB_) & RAS1_OUTPUT)
    RAS1_Dump(&RAS1__EPB_, __LINE__, text, length, "Sending:");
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

JQXCode JQExporterSocket::checkReply(const char* expect, const char* terminator) {
  if (expect == nullptr) return 0;
  std::memset(io_, ' ', ioLength_);
  if (receiveData(io_, ioLength_, 0, terminator) != 0)
    return socketError(__FILE__, __func__, __LINE__, "recv", nullptr);
  size_t n = std::strlen(expect);
  if (std::strncmp(io_, expect, n) != 0) return socketError(__FILE__, __func__, __LINE__, "recv", io_);
  return 0;
}

JQXCode JQExporterSocket::sendMessagePart(const char* text, uint32_t length) { return sendBytes(text, length); }

JQXCode JQExporterSocket::sendMessagePart(const char* text, uint32_t length, const char* expect,
                                          const char* terminator) {
  if (JQXCode status = sendBytes(text, length)) return status;
  return checkReply(expect, terminator);
}

JQXCode JQExporterSocket::sendMessagePartWithNewline(const char* text, uint32_t length) {
  if (JQXCode status = sendBytes(text, length)) return status;
  return sendBytes(newline_, static_cast<uint32_t>(newlineLength_));
}

JQXCode JQExporterSocket::sendMessagePartWithNewline(const char* text, uint32_t length, const char* expect,
                                                     const char* terminator) {
  if (JQXCode status = sendMessagePartWithNewline(text, length)) return status;
  return checkReply(expect, terminator);
}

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

JQXCode JQExporterSocket::sendAndReceive(const char* text, uint32_t length, char* buffer, uint32_t bufferLength,
                                         uint32_t expectedLength) {
  if (JQXCode status = sendBytes(text, length)) return status;
  return receiveData(buffer, bufferLength, expectedLength, nullptr);
}

JQXCode JQExporterSocket::sendAndReceive(const char* text, uint32_t length, char* buffer, uint32_t bufferLength,
                                         const char* terminator) {
  if (JQXCode status = sendBytes(text, length)) return status;
  return receiveData(buffer, bufferLength, 0, terminator);
}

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
    if (filled >= room) return expectedLength ? 0u : static_cast<JQXCode>(JQX_SocketBufferOverflow);
    if (circuit_ == nullptr) return socketError(__FILE__, __func__, __LINE__, "QTR1_ReceiveOn", nullptr);
    uint32_t got = room - filled;
    QTR1_stc_t status = QTR1_ReceiveOn(circuit_, buffer + filled, &got);
    if (status == QTR1_STC_NOTREADY) {
      // Whole seconds left, rounded up, so the last wait still gets its remainder.
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
      if (ms <= 0 || QTR1_Wait(circuit_, QTR1_WAIT_RECEIVE,
                               static_cast<uint32_t>((ms + 999) / 1000)) != QTR1_STC_OK)
        return socketError(__FILE__, __func__, __LINE__, "QTR1_ReceiveOn", "no reply from the peer in time");
      continue;
    }
    if (status == QTR1_STC_DISCONNECTED) got = 0;
    else if (status != QTR1_STC_OK) return socketError(__FILE__, __func__, __LINE__, "QTR1_ReceiveOn", nullptr);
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
    if (expectedLength) continue;
    if (terminator != nullptr) {
      if (filled >= terminatorLength && std::memcmp(buffer + filled - terminatorLength, terminator, terminatorLength) == 0)
        return 0;
      continue;
    }
    if (lineDone) return 0;
  }
}
