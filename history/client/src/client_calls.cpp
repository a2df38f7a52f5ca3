/*
 * Makes the client's side of the export calls: each one encodes a request body, sends it through
 * the RPC runtime and decodes the answer. Small bodies are built on the stack and larger ones in a
 * packet of the runtime, while rows already laid in a SendDataPacket are sent from where they are.
 * A failure of the transport is raised as a condition; the server's own result is returned, with
 * its status in an output argument. The output arguments are filled only after an answer has been
 * decoded.
 */
#include "client_calls.h"

#include <atomic>
#include <functional>

#include "qfn/pfm1.h"

namespace qyslink {

namespace {

// Counts the requests that did not fit on the stack; a SendDataPacket is not included. Relaxed
// order is enough, as no other data depends on the number.
std::atomic<uint32_t> g_allocated{0};

// A packet from the runtime, freed when its owner goes.
struct Packet {
  uint8_t* bytes = nullptr;
  bool owned = false;
  ~Packet() {
    if (owned && bytes) rpc__free_pkt(bytes);
  }
};

using Encode = std::function<uint32_t(uint8_t* out, uint32_t capacity)>;
using Decode = std::function<void(const uint8_t* body, uint32_t length, uint32_t drep)>;

// The call of a request body laid at the header reserve of packet, and its answer.
void Exchange(handle_t h, uint32_t opnum, uint8_t* packet, uint32_t length, const Decode& decode) {
  uint32_t reserve = h ? static_cast<QRP_handle_head_t*>(h)->data_offset : QRP_PACKET_HEADER;
  uint8_t replyBuffer[1024];
  Packet reply;
  uint32_t replyLength = 0, drep = 0;
  uint8_t mustFree = 0;
  status__t st = 0;
  rpc__sar(h, 0, &ExportInterfaceSpec(), opnum, packet, length, replyBuffer, sizeof replyBuffer,
           &reply.bytes, &replyLength, &drep, &mustFree, &st);
  // The runtime says through mustFree whether the reply is a packet to release or lies in
  // replyBuffer. Both are gone when this function returns, so decode has to copy what it keeps.
  reply.owned = mustFree != 0;
  // Checked before decode, because a failed call leaves no reply to read.
  if (st != 0) PFM1__Raise(st);
  decode(reply.bytes + reserve, replyLength, drep);
}

// The common procedure of every call: a request of at most bound bytes of body, on
// the stack when it fits beside the header reserve, else in a packet of the runtime.
void Call(handle_t h, uint32_t opnum, uint32_t bound, const Encode& encode, const Decode& decode) {
  uint32_t reserve = h ? static_cast<QRP_handle_head_t*>(h)->data_offset : QRP_PACKET_HEADER;
  uint8_t stack[1024];
  Packet request;
  uint8_t* packet = stack;
  if (!FitsOnStack(reserve, bound)) {
    request.bytes = rpc__alloc_pkt(bound);
    request.owned = true;
    packet = request.bytes;
    g_allocated.fetch_add(1, std::memory_order_relaxed);
  }
  uint32_t length = encode(packet + reserve, bound);
  Exchange(h, opnum, packet, length, decode);
}

}  // namespace

uint32_t AllocatedRequests() { return g_allocated.load(); }

// The version of the request selects the operation as well as the layout written by WriteCreate,
// and the server reads the body by the operation number. A new version has to be added in both
// places.
uint32_t QYS_CreateExportRequest(handle_t h, const CreateRequest& request,
                                 uint32_t* requestHandle, uint32_t* status) {
  uint32_t opnum = request.version == PropertyVersion::k610   ? kOpCreateV610
                   : request.version == PropertyVersion::k101 ? kOpCreateV101
                                                              : kOpCreate;
  CreateResponse answer;
  Call(
      h, opnum, CreateBound(request),
      [&](uint8_t* out, uint32_t capacity) { return WriteCreate(request, out, capacity); },
      [&](const uint8_t* body, uint32_t length, uint32_t drep) {
        answer = ReadCreateResponse(body, length, drep);
      });
  *requestHandle = answer.requestHandle;
  *status = answer.status;
  return answer.result;
}

// Copies the rows into the request. The overload that takes a SendDataPacket avoids this copy for
// rows already in place.
uint32_t QYS_SendData(handle_t h, const SendBuffer& buffer, uint32_t* status) {
  StatusResponse answer;
  Call(
      h, kOpSendData, SendDataBound(buffer),
      [&](uint8_t* out, uint32_t capacity) { return WriteSendData(buffer, out, capacity); },
      [&](const uint8_t* body, uint32_t length, uint32_t drep) {
        answer = ReadStatusResponse(body, length, drep);
      });
  *status = answer.status;
  return answer.result;
}

// Lays out one packet as header reserve, then kSendDataHead bytes for the head, then the rows, so
// that the head can later be written directly in front of them.
SendDataPacket::SendDataPacket(handle_t h, uint32_t capacity)
    : reserve_(h ? static_cast<QRP_handle_head_t*>(h)->data_offset : QRP_PACKET_HEADER),
      capacity_(capacity) {
  // The runtime's packets have room for its own header; a larger reserve takes the rest.
  uint32_t beyond = reserve_ > QRP_PACKET_HEADER ? reserve_ - QRP_PACKET_HEADER : 0;
  bytes_ = rpc__alloc_pkt(beyond + kSendDataHead + capacity);
}

SendDataPacket::~SendDataPacket() {
  if (bytes_ != nullptr) rpc__free_pkt(bytes_);
}

uint32_t QYS_SendData(handle_t h, SendDataPacket& packet, const SendBuffer& buffer,
                      uint32_t* status) {
  // The rows must lie at the packet's own row area and fit its capacity, since nothing is copied
  // here. An empty buffer may point anywhere, because none of its data is sent.
  if (packet.rows() == nullptr || buffer.length > packet.capacity() ||
      (buffer.length > 0 && buffer.data != packet.rows()))
    PFM1__Raise(kInvalidBound);
  // Steps back from the rows to where the body begins; Exchange gets the start of the packet and
  // adds the reserve again itself. The packet stays with its SendDataPacket, as Exchange releases
  // only the reply.
  uint8_t* body = packet.rows() - kSendDataHead;
  uint32_t head = WriteSendDataHead(buffer, body, kSendDataHead);
  StatusResponse answer;
  Exchange(h, kOpSendData, body - packet.reserve(), head + buffer.length,
           [&](const uint8_t* reply, uint32_t length, uint32_t drep) {
             answer = ReadStatusResponse(reply, length, drep);
           });
  *status = answer.status;
  return answer.result;
}

uint32_t QYS_DestroyExportRequest(handle_t h, uint32_t requestHandle, uint32_t* status) {
  StatusResponse answer;
  Call(
      h, kOpDestroy, kDestroyBound,
      [&](uint8_t* out, uint32_t capacity) { return WriteDestroy(requestHandle, out, capacity); },
      [&](const uint8_t* body, uint32_t length, uint32_t drep) {
        answer = ReadStatusResponse(body, length, drep);
      });
  *status = answer.status;
  return answer.result;
}

// text is both input and output. Its size on entry also limits the answer: 7 characters give a
// capacity of 8, one more for the terminator. A caller that expects a longer answer has to pass a
// longer text.
uint32_t QYS_QueryServerInfo(handle_t h, uint16_t* level, uint32_t* info1, uint32_t* info2,
                             uint32_t* info3, std::string* text, uint32_t* status) {
  ServerInfoResponse answer;
  uint32_t capacity = static_cast<uint32_t>(text->size()) + 1;
  Call(
      h, kOpQueryServerInfo, ServerInfoBound(*text),
      [&](uint8_t* out, uint32_t cap) { return WriteServerInfoRequest(*text, out, cap); },
      [&](const uint8_t* body, uint32_t length, uint32_t drep) {
        answer = ReadServerInfoResponse(body, length, drep, capacity);
      });
  *level = answer.level;
  *info1 = answer.info1;
  *info2 = answer.info2;
  *info3 = answer.info3;
  *text = answer.text;
  *status = answer.status;
  return answer.result;
}

}  // namespace qyslink
