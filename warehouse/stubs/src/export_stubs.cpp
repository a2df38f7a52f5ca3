/*
 * Connects the RPC runtime with the export manager's routines, and posts a status in the other
 * direction to a client. For an incoming call the runtime picks a stub from kStubs by operation
 * number; the stub decodes the body behind the packet header, calls the manager, and encodes the
 * results behind an equally large reserve in the reply. Decoding raises on a bad body, so it has
 * to come before the manager call. Lengths exchanged with the runtime count the body alone, while
 * buffer sizes include the reserve.
 */
#include "qysware/export_stubs.h"

#include <cstring>

#include "qfn/pfm1.h"
#include "qrp/status.h"

namespace {

// Both interface ids share family and host and differ only in time_high.
uuid__t InterfaceUuid(uint32_t high) {
  uuid__t u{};
  u.time_high = high;
  u.family = 0x02;
  const uint8_t host[7] = {0x0A, 0x09, 0xFE, 0x31, 0x00, 0x00, 0x00};
  std::memcpy(u.host, host, 7);
  return u;
}

// Slot 2 of the port table is the IP one; the callback interface passes 0 there because it has no
// well-known port.
rpc__if_spec_t Spec(uint32_t high, uint16_t operations, uint16_t ipPort) {
  rpc__if_spec_t spec{};
  spec.version = 100;
  spec.port[2] = ipPort;
  spec.opcnt = operations;
  spec.id = InterfaceUuid(high);
  return spec;
}

// Bytes to leave for the packet header in front of a body. Requests, replies and the status post
// all use this offset, so reading and writing agree on where the body starts.
uint32_t Reserve(handle_t h) {
  return h != nullptr ? static_cast<QRP_handle_head_t*>(h)->data_offset : QRP_PACKET_HEADER;
}

// The reply buffer: the one offered when it holds the body, else a packet of the runtime.
uint8_t* ReplyRoom(uint8_t* offered, uint32_t room, uint32_t body, uint8_t* mustFree) {
  // Here body includes the reserve: with a reserve of 80, a 12-byte create reply needs room for
  // 92. mustFree is written only when a packet is allocated, so its earlier value stands when the
  // offered buffer is used.
  if (room >= body) return offered;
  *mustFree = 0xFF;
  return rpc__alloc_pkt(body);
}

// The activity from the request's packet header, which lies in front of the body.
QYSActivity Activity(const uint8_t* request, uint32_t reserve) {
  // The 16 bytes lie at offsets 40 to 55, so the reserve must be at least 56; with a shorter one
  // the activity stays all zeros. They are copied as sent, without conversion, and serve only for
  // comparison as bytes.
  QYSActivity activity{};
  if (reserve >= kQYSActivityOffset + activity.size())
    std::memcpy(activity.data(), request + kQYSActivityOffset, activity.size());
  return activity;
}

const QYSExportManagerEpv& Manager(const void* manager) {
  return *static_cast<const QYSExportManagerEpv*>(manager);
}

// Common body of the three create stubs; the level selects both the layout that is decoded and the
// manager routine.
void Create(QYSCreateLevel level, handle_t h, uint8_t* request, uint32_t length, uint8_t* offered,
            uint32_t room, uint32_t drep, const void* manager, uint8_t** reply,
            uint32_t* replyLength, uint8_t* mustFree, status__t* status) {
  uint32_t reserve = Reserve(h);
  QYSCreateRequest in = QYSReadCreateRequest(level, request + reserve, length, drep);
  in.activity = Activity(request, reserve);
  const QYSExportManagerEpv& m = Manager(manager);
  // The routine must match the level used for decoding, since a V100 or V101 request leaves
  // tableName and the column names empty.
  auto routine = level == QYSCreateLevel::V100   ? m.createExportRequest
                 : level == QYSCreateLevel::V101 ? m.createExportRequestV101
                                                 : m.createExportRequestV610;
  // Start at 0 so that the reply holds defined values even if the routine stores nothing.
  uint32_t handle = 0, outStatus = 0;
  // The request is a local of this call and the manager gets a reference to it, so whatever must
  // outlast the call has to be copied.
  uint32_t result = routine(h, in, &handle, &outStatus);
  // Twelve bytes: request handle, status and result, four each.
  uint8_t* out = ReplyRoom(offered, room, reserve + 12, mustFree);
  *replyLength =
      static_cast<uint32_t>(QYSWriteCreateReply(out + reserve, 12, handle, outStatus, result));
  *reply = out;
  *status = 0;
}

// The runtime's stub signature has no place for a level, so each create operation has its own
// entry that supplies it.
void CreateV100Stub(handle_t h, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room,
                    uint32_t drep, const void* manager, uint8_t** reply, uint32_t* replyLength,
                    uint8_t* mustFree, status__t* status) {
  Create(QYSCreateLevel::V100, h, request, length, offered, room, drep, manager, reply, replyLength,
         mustFree, status);
}
void CreateV101Stub(handle_t h, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room,
                    uint32_t drep, const void* manager, uint8_t** reply, uint32_t* replyLength,
                    uint8_t* mustFree, status__t* status) {
  Create(QYSCreateLevel::V101, h, request, length, offered, room, drep, manager, reply, replyLength,
         mustFree, status);
}
void CreateV610Stub(handle_t h, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room,
                    uint32_t drep, const void* manager, uint8_t** reply, uint32_t* replyLength,
                    uint8_t* mustFree, status__t* status) {
  Create(QYSCreateLevel::V610, h, request, length, offered, room, drep, manager, reply, replyLength,
         mustFree, status);
}

void SendDataStub(handle_t h, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room,
                  uint32_t drep, const void* manager, uint8_t** reply, uint32_t* replyLength,
                  uint8_t* mustFree, status__t* status) {
  uint32_t reserve = Reserve(h);
  QYSSendBuffXmit in = QYSReadSendData(request + reserve, length, drep);
  in.activity = Activity(request, reserve);
  uint32_t outStatus = 0;
  // The words of the buffer are already in our order, but the row bytes are still the sender's;
  // drep goes along so that the manager can have them converted.
  uint32_t result = Manager(manager).sendData(h, in, drep, &outStatus);
  uint8_t* out = ReplyRoom(offered, room, reserve + 8, mustFree);
  *replyLength = static_cast<uint32_t>(QYSWriteStatusReply(out + reserve, 8, outStatus, result));
  *reply = out;
  *status = 0;
}

void DestroyStub(handle_t h, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room,
                 uint32_t drep, const void* manager, uint8_t** reply, uint32_t* replyLength,
                 uint8_t* mustFree, status__t* status) {
  uint32_t reserve = Reserve(h);
  uint32_t handle = QYSReadDestroyRequest(request + reserve, length, drep);
  uint32_t outStatus = 0;
  // The activity is passed beside the handle, so the manager can tell which sender asks for the
  // destroy.
  uint32_t result =
      Manager(manager).destroyExportRequest(h, handle, Activity(request, reserve), &outStatus);
  uint8_t* out = ReplyRoom(offered, room, reserve + 8, mustFree);
  *replyLength = static_cast<uint32_t>(QYSWriteStatusReply(out + reserve, 8, outStatus, result));
  *reply = out;
  *status = 0;
}

void ServerInfoStub(handle_t h, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room,
                    uint32_t drep, const void* manager, uint8_t** reply, uint32_t* replyLength,
                    uint8_t* mustFree, status__t* status) {
  uint32_t reserve = Reserve(h);
  std::string text = QYSReadServerInfoRequest(request + reserve, length, drep);
  uint16_t level = 0;
  uint32_t info1 = 0, info2 = 0, info3 = 0, outStatus = 0;
  // The text goes in as the client's and may be changed by the manager. Level and the three infos
  // are received but not sent: the reply writer puts in 610 and zeros itself.
  uint32_t result =
      Manager(manager).queryServerInfo(h, &level, &info1, &info2, &info3, &text, &outStatus);
  // The string's end rounded up to 4, then status and result.
  uint32_t body = (26 + static_cast<uint32_t>(text.size()) + 1 + 3) / 4 * 4 + 8;
  // The size is computed after the manager call because it depends on the final text. 26 bytes
  // precede the characters: the level padded to 4, three words and the string's 10 bytes of
  // counts. For 5 characters, 26 + 5 + 1 is 32, already a multiple of 4, and status and result
  // make it 40.
  uint8_t* out = ReplyRoom(offered, room, reserve + body, mustFree);
  *replyLength =
      static_cast<uint32_t>(QYSWriteServerInfoReply(out + reserve, body, text, outStatus, result));
  *reply = out;
  *status = 0;
}

using StubFn = void (*)();
// The index is the operation number, so the order must follow QYSExportManagerEpv and the length
// must equal the 6 in the interface's specification. The casts only give the entries one common
// type.
const StubFn kStubs[6] = {
    reinterpret_cast<StubFn>(CreateV100Stub), reinterpret_cast<StubFn>(SendDataStub),
    reinterpret_cast<StubFn>(DestroyStub),    reinterpret_cast<StubFn>(ServerInfoStub),
    reinterpret_cast<StubFn>(CreateV101Stub), reinterpret_cast<StubFn>(CreateV610Stub)};

}  // namespace

const rpc__if_spec_t& QYSExportInterfaceSpec() {
  // Built on the first call and then kept, so the reference and the address given to the runtime
  // stay valid.
  static const rpc__if_spec_t spec = Spec(0x865FC14A, 6, 34543);
  return spec;
}

const rpc__if_spec_t& QYSExportCallbackSpec() {
  static const rpc__if_spec_t spec = Spec(0x865FC6B3, 1, 0);
  return spec;
}

status__t QYSRegisterExportInterface(const QYSExportManagerEpv* manager) {
  status__t st = 0;
  // The runtime keeps the manager pointer and hands it back to each stub, where Manager casts it
  // to its type again.
  rpc__register_mgr(&uuid__nil, &QYSExportInterfaceSpec(), kStubs, manager, &st);
  return st;
}

uint32_t QYS_PostStatus(handle_t h, uint32_t clientHandle, uint32_t status, uint32_t* callStatus) {
  uint32_t reserve = Reserve(h);
  // The body is written behind the reserve; the header space in front of it starts as zeros.
  uint8_t packet[1024] = {};
  uint32_t length = static_cast<uint32_t>(
      QYSWritePostStatus(packet + reserve, sizeof packet - reserve, clientHandle, status));
  uint8_t replyBuffer[1024];
  uint8_t* reply = nullptr;
  uint32_t replyLength = 0, drep = 0;
  uint8_t mustFree = 0;
  status__t st = 0;
  // Operation 0 is the callback interface's only one. The reply may come in replyBuffer or in a
  // runtime packet, and mustFree tells which.
  rpc__sar(h, 0, &QYSExportCallbackSpec(), 0, packet, length, replyBuffer, sizeof replyBuffer,
           &reply, &replyLength, &drep, &mustFree, &st);
  // Raised before the reply is looked at, since reply may still be null after a failed call.
  if (st != 0) PFM1__Raise(st);
  uint32_t result = 0;
  // The reply packet goes back to the runtime however the reading ends.
  uint32_t fault = PFM1_Run(
      [&] { QYSReadPostStatusReply(reply + reserve, replyLength, drep, callStatus, &result); });
  if (mustFree != 0) rpc__free_pkt(reply);
  if (fault != 0) PFM1__Raise(fault);
  return result;
}
