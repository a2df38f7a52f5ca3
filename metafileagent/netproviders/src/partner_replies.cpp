// What the socket server sends back to partners outside the request step: the //CONFIRM
// acknowledgement and take-action commands, and the code-page translation of partner
// buffers.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "qlctext/nls2.h"
#include "socket_support.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/codepage.h"
#include "xdpudp/model.h"
#include "xdpudp/socket_provider.h"
#include "xdpudp/socket_records.h"
#include "xdpudp/trace_component.h"

namespace {

// Sends acknowledgements and commands to partners over the session or address held in their I/O
// entry, and converts buffers between a partner's code page and UTF-8. Both senders build their
// text first, convert it when the source has CodeTransRequired set, and pass it to SendToPartner,
// which does not wait for room. The two converters work in place and return the new length, or the
// length they started with when no conversion was possible.
RAS1_EPB replies_trace = {"partner_replies", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr uint32_t kUtf8 = 1208;
constexpr int32_t kWorkArea = 16384;

// The same sockaddr_in6 storage also holds IPv4 addresses, and sendto is given the length that
// fits the family.
socklen_t AddressLength(const sockaddr_in6& address) {
  return address.sin6_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// One datagram, or the bytes on a TCP session, without waiting for room.
ssize_t SendToPartner(IOEntry* io, const char* data, size_t length) {
  int socket = static_cast<int>(io->sock);
  if (io->TCPconnection != 0) return send(socket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  return sendto(socket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT,
                reinterpret_cast<const sockaddr*>(&io->sourceAddr), AddressLength(io->sourceAddr));
}

// Translates length bytes between two code pages into buffer (capacity bytes beside the
// terminator); the new length, or -1 when the translation failed (the buffer unchanged).
int Translate(uint32_t target, uint32_t source, char* buffer, int length, int capacity,
              const char* fromName, const char* toName) {
  std::vector<char> work(kWorkArea + 1);
  int32_t consumed = 0;
  int32_t status = 0;
  // The result goes to a work area first, so a failed translation leaves the caller's buffer as it
  // was.
  int32_t written = NLS2_TranslateString(target, work.data(), kWorkArea, source, buffer, length,
                                         &consumed, 0, &status);
  if (written < 1 || (status != 0 && status != 15)) {
    SOCK_ERROR(replies_trace, "***Error: Unable to convert string from %s to %s. Error <%d>\n",
               fromName, toName, status);
    return -1;
  }
  if (written > capacity)
    SOCK_ERROR(replies_trace,
               "Unable to convert entire buffer to network format. size needed: %d size "
               "available: %d\n",
               written, capacity);
  int kept = written < capacity ? written : capacity;
  // Clears capacity + 1 bytes, so the caller's buffer must be one byte larger than the capacity it
  // passes. With capacity 256 and 300 bytes written, 256 are kept and byte 256 is the terminator.
  memset(buffer, 0, static_cast<size_t>(capacity) + 1);
  memcpy(buffer, work.data(), static_cast<size_t>(kept));
  return kept;
}

uint32_t CodepageId(const char* codepage) {
  int32_t status = 0;
  uint32_t id = NLS2_GetCodepageId(codepage, &status);
  if (status != 0 || id == 0) {
    SOCK_ERROR(replies_trace, "***Error: unable to get Codepage ID for <%s> error <%d>\n", codepage,
               status);
    return 0;
  }
  return id;
}

}  // namespace

int QAVP_ConvertBufferToLocal(const char* codepage, const char* /*locale*/, char* buffer,
                              int length, int capacity) {
  // Data that is ASCII already is left alone, so a buffer converted earlier can pass through here
  // again.
  if (buffer == nullptr || length <= 0 || QAV0_IsASCIIdata(buffer, length)) return length;
  if (length > capacity) length = capacity;
  // Without a code page the bytes are converted one for one, and the length stays the same.
  if (codepage == nullptr || *codepage == '\0') {
    QAV0_ConvertEBCDICtoASCII(buffer, length);
    return length;
  }
  uint32_t id = CodepageId(codepage);
  if (id == 0) return length;
  int converted = Translate(kUtf8, id, buffer, length, capacity, codepage, "UTF-8");
  return converted < 0 ? length : converted;
}

int QAVP_ConvertBufferToNetwork(const char* codepage, const char* /*locale*/, char* buffer,
                                int length, int capacity) {
  if (buffer == nullptr || length <= 0 || codepage == nullptr || *codepage == '\0') return length;
  if (length > capacity) length = capacity;
  uint32_t id = CodepageId(codepage);
  if (id == 0) return length;
  // On failure the caller gets its own length back and goes on with the unconverted bytes.
  int converted = Translate(id, kUtf8, buffer, length, capacity, "UTF-8", codepage);
  return converted < 0 ? length : converted;
}

void QAVP_SendReceivedDataAck(IOEntry* io, int length) {
  if (io == nullptr || io->sock == 0) return;
  // The source now in use on the entry decides the confirm mode; the entry's own source stands in
  // when there is none.
  SourceEntry* source = io->pCurrentSource != nullptr ? io->pCurrentSource : io->pSSE;
  TableEntry* table = source != nullptr ? source->pOwnTable : nullptr;
  if (table == nullptr || table->ConfirmMode == 0) return;
  std::string ack =
      xdpudp::BuildAcknowledgement(table->ConfirmMode, table->pConfirm, &io->AckSequenceNumber,
                                   static_cast<uint32_t>(length > 0 ? length : 0));
  if (table->ConfirmMode == 3 && source->CodeTransRequired != 0 && !ack.empty()) {
    // Translation can lengthen the text, so the area leaves room: a 40-byte acknowledgement gets
    // 256 bytes, one of 300 gets 1200, each with one more for the terminator.
    int capacity = ack.size() < 256 ? 256 : static_cast<int>(ack.size()) * 4;
    std::vector<char> area(static_cast<size_t>(capacity) + 1);
    memcpy(area.data(), ack.data(), ack.size());
    int converted = QAVP_ConvertBufferToNetwork(source->pCodepage, source->pLocale, area.data(),
                                                static_cast<int>(ack.size()), capacity);
    ack.assign(area.data(), static_cast<size_t>(converted));
  }
  if (ack.empty()) return;
  if (SendToPartner(io, ack.data(), ack.size()) < 0)
    SOCK_ERROR(replies_trace, "***** data acknowledgment sendto failed, errno %d\n", errno);
}

void QAVP_SendSocketCommand(SourceEntry* source, ActionEntry* action) {
  if (source == nullptr || action == nullptr || source->pIOEntry == nullptr) return;
  IOEntry* io = source->pIOEntry;
  const char* name = action->ActionName != nullptr ? action->ActionName : "";
  const char* parameter = action->ActionParm != nullptr ? action->ActionParm : "";
  // The separating blank is sent even when the action has no parameter.
  std::string text = std::string(name) + " " + parameter;
  if (source->CodeTransRequired != 0) {
    // The partner reads EBCDIC: the command goes through the network converter.
    QAV0_ConvertDataToNetwork(text.data(), static_cast<int>(text.size()));
  }
  // ProcessFirstRead sets the socket and FlowEnable under this same lock, so a command sees a
  // session either complete or not at all. The send does not block, which keeps the hold short.
  xdpudp::sock::LockHold hold(&io->EntryLock);
  if (io->sock == 0 || io->FlowEnable == 0) {
    SOCK_ERROR(replies_trace, "***** no session to send socket command <%s %s>\n", name, parameter);
    return;
  }
  if (SendToPartner(io, text.data(), text.size()) < 0)
    SOCK_ERROR(replies_trace, "***** socket command sendto failed, errno %d\n", errno);
}

void QAVP_SetSocketCommandEnabled(const char* record, IOEntry* io) {
  if (record == nullptr || io == nullptr) return;
  SourceEntry* source = io->pCurrentSource != nullptr ? io->pCurrentSource : io->pSSE;
  if (source == nullptr) return;
  const char* equals = strchr(record, '=');
  // The first character behind the equals sign decides: "=Y" and "=yes" enable, "=N" or any other
  // character disables, and a record that ends there is reported and disables as well.
  char value = equals != nullptr ? equals[1] : '\0';
  if (value == '\0' || value == '\n' || value == '\r') {
    SOCK_ERROR(replies_trace,
               "Incomplete //SOCKET-COMMAND-ENABLED string received from partner at <%s>, "
               "disabling Socket Command support\n",
               source->pSourceNodeName != nullptr ? source->pSourceNodeName : "");
    source->SocketCommandEnabled = 0;
    return;
  }
  source->SocketCommandEnabled = value == 'Y' || value == 'y' ? 1 : 0;
}
