// The server stubs of the three notify-requestor versions: the request read in the
// sender's representation, the manager called, its 32-bit return value the reply (version
// 130's manager translates the rows itself, once it has found the request good). A fault
// raised while reading (a bound violated, a body cut short) reaches the runtime after the
// stub has given back what it took, and no manager runs.
#include <cstring>

#include "notify_service.h"
#include "qfn/pfm1.h"
#include "stub_call.h"

namespace qlbreq::notify {

namespace {

uint32_t HeaderLength(handle_t h) { return static_cast<const QRP_handle_head_t*>(h)->data_offset; }

qrp::StubReader RequestReader(handle_t h, const uint8_t* request, uint32_t requestLength,
                              uint32_t drep) {
  return qrp::StubReader(request + HeaderLength(h), requestLength, wire::ReplyConversion(drep));
}

// The reply: the manager's return value in the runtime's buffer, or in a packet of our
// own that the runtime frees when the buffer cannot hold it.
void WriteReply(handle_t h, uint32_t value, uint8_t* offered, uint32_t room, uint8_t** reply,
                uint32_t* replyLength, uint8_t* mustFree, status__t* status) {
  const uint32_t header = HeaderLength(h);
  uint8_t* out = offered;
  if (header + sizeof value > room) {
    out = rpc__alloc_pkt(sizeof value);
    *mustFree = 0xFF;
  }
  qrp::StubWriter writer(out + header, sizeof value);
  writer.U32(value);
  *reply = out;
  *replyLength = sizeof value;
  *status = 0;
}

// One request: read in the sender's representation by read, which calls the manager and
// gives its return value, the reply.
template <typename Read>
void ServeRequest(handle_t h, const uint8_t* request, uint32_t requestLength, uint8_t* offered,
                  uint32_t room, uint32_t drep, uint8_t** reply, uint32_t* replyLength,
                  uint8_t* mustFree, status__t* status, Read read) {
  wire::LocalDataBlock();
  qrp::StubReader in = RequestReader(h, request, requestLength, drep);
  const uint32_t value = read(in);
  WriteReply(h, value, offered, room, reply, replyLength, mustFree, status);
}

}  // namespace

void ServeV90(handle_t h, uint8_t* request, uint32_t requestLength, uint8_t* offered, uint32_t room,
              uint32_t drep, const void* managers, uint8_t** reply, uint32_t* replyLength,
              uint8_t* mustFree, status__t* status) {
  ServeRequest(h, request, requestLength, offered, room, drep, reply, replyLength, mustFree, status,
               [&](qrp::StubReader& in) {
                 JQDS_NotifyRecord record;
                 ReadNotifyRecord(in, &record);
                 const uint32_t notifyStatus = in.U32();
                 return static_cast<const Managers90*>(managers)->notify(h, &record, notifyStatus);
               });
}

void ServeV121(handle_t h, uint8_t* request, uint32_t requestLength, uint8_t* offered,
               uint32_t room, uint32_t drep, const void* managers, uint8_t** reply,
               uint32_t* replyLength, uint8_t* mustFree, status__t* status) {
  ServeRequest(h, request, requestLength, offered, room, drep, reply, replyLength, mustFree, status,
               [&](qrp::StubReader& in) {
                 JQDS_EventRecord event;
                 ReadEventRecord(in, &event);
                 const uint32_t notifyStatus = in.U32();
                 return static_cast<const Managers121*>(managers)->notify(h, &event, notifyStatus);
               });
}

void ServeV130(handle_t h, uint8_t* request, uint32_t requestLength, uint8_t* offered,
               uint32_t room, uint32_t drep, const void* managers, uint8_t** reply,
               uint32_t* replyLength, uint8_t* mustFree, status__t* status) {
  ServeRequest(h, request, requestLength, offered, room, drep, reply, replyLength, mustFree, status,
               [&](qrp::StubReader& in) {
                 JQDS_EventRecord event;
                 ReadEventRecord(in, &event);
                 const uint32_t notifyStatus = in.U32();
                 uint32_t information[5];
                 for (uint32_t& word : information) word = in.U32();
                 const uint32_t retrievalCount = in.U32();
                 const RuntimeBuffer received = ReadBuffer(in);
                 return static_cast<const Managers130*>(managers)->notify(
                     h, &event, notifyStatus, information, retrievalCount, received.get(), drep);
               });
}

}  // namespace qlbreq::notify
