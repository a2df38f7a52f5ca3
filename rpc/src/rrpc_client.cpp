// The remote management interface, client side: the four calls and their
// client stubs.
#include <cstring>

#include "client.h"
#include "stub_codec.h"

using namespace qrp;

namespace {

constexpr uint32_t kElement = 88;

// Calls the operation; the reply body comes back through the reader.
struct Reply {
  uint8_t buffer[1024];
  uint8_t* packet = nullptr;
  uint32_t length = 0;
  uint32_t drep = 0;
  uint8_t must_free = 0;
  ~Reply() {
    if (must_free) rpc__free_pkt(packet);
  }
};

BodyReader Call(handle_t handle, uint32_t opnum, uint32_t options, const uint8_t* body,
                uint32_t body_length, Reply& reply) {
  alignas(8) uint8_t request[1024];
  uint16_t offset = static_cast<const QRP_handle_head_t*>(handle)->data_offset;
  if (body_length) memcpy(request + offset, body, body_length);
  status__t status = 0;
  rpc__sar(handle, options, &rrpc__if_spec, opnum, request, body_length, reply.buffer,
           sizeof reply.buffer, &reply.packet, &reply.length, &reply.drep, &reply.must_free,
           &status);
  return BodyReader{reply.packet + offset, reply.length, (reply.drep & 0x0F) == 0};
}

void StatusCall(handle_t handle, uint32_t opnum, uint32_t options, status__t* status) {
  Reply reply;
  BodyReader in = Call(handle, opnum, options, nullptr, 0, reply);
  if (!in.Has(0, 4)) PFM1__Raise(QRP1_STC_BAD_PKT);
  *status = in.U32(0);
}

// Reads size, count, the elements through read(), last and status.
template <typename ReadElement>
void VectorCall(handle_t handle, uint32_t opnum, uint32_t maximum, uint32_t width,
                uint32_t* last, status__t* status, ReadElement read) {
  uint8_t body[4];
  hdr::StoreLE32(body, maximum);
  Reply reply;
  BodyReader in = Call(handle, opnum, QRP_SAR_IDEMPOTENT, body, sizeof body, reply);
  if (!in.Has(0, 4)) PFM1__Raise(QRP1_STC_BAD_PKT);
  uint32_t count = in.U16(2);
  if (count > static_cast<uint64_t>(maximum) + 1) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  uint32_t at = 4;
  for (uint32_t i = 0; i < count; ++i) {
    at = width == 4 ? at : Align4(at);
    if (!in.Has(at, width)) PFM1__Raise(QRP1_STC_BAD_PKT);
    read(in, at, i);
    at += width;
  }
  at = Align4(at);
  if (!in.Has(at, 8)) PFM1__Raise(QRP1_STC_BAD_PKT);
  // Callers read their array up to the last index: it must name the last entry received.
  uint32_t received_last = in.U32(at);
  if (received_last + 1 != count) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  *last = received_last;
  *status = in.U32(at + 4);
}

}  // namespace

extern "C" void rrpc__are_you_there_cs(handle_t handle, status__t* status) {
  StatusCall(handle, 0, QRP_SAR_IDEMPOTENT, status);
}

extern "C" void rrpc__shutdown_cs(handle_t handle, status__t* status) {
  StatusCall(handle, 3, 0, status);
}

extern "C" void rrpc__inq_stats_cs(handle_t handle, uint32_t maximum, uint32_t* stats,
                                   uint32_t* last, status__t* status) {
  VectorCall(handle, 1, maximum, 4, last, status,
             [&](const BodyReader& in, uint32_t at, uint32_t i) { stats[i] = in.U32(at); });
}

extern "C" void rrpc__inq_interfaces_cs(handle_t handle, uint32_t maximum,
                                        rpc__if_spec_t* interfaces, uint32_t* last,
                                        status__t* status) {
  VectorCall(handle, 2, maximum, kElement, last, status,
             [&](const BodyReader& in, uint32_t at, uint32_t i) {
               rpc__if_spec_t& e = interfaces[i];
               e.version = in.U32(at);
               for (int p = 0; p < 32; ++p) e.port[p] = in.U16(at + 4 + 2 * p);
               e.opcnt = in.U16(at + 68);
               e.pad = 0;
               e.id = in.UUID(at + 72);
             });
}

struct rrpc__client_epv_t {
  void (*are_you_there)(handle_t, status__t*);
  void (*inq_stats)(handle_t, uint32_t, uint32_t*, uint32_t*, status__t*);
  void (*inq_interfaces)(handle_t, uint32_t, rpc__if_spec_t*, uint32_t*, status__t*);
  void (*shutdown)(handle_t, status__t*);
};

namespace {

const rrpc__client_epv_t kClientEpv = {rrpc__are_you_there_cs, rrpc__inq_stats_cs,
                                       rrpc__inq_interfaces_cs, rrpc__shutdown_cs};
const rrpc__client_epv_t* g_epv = nullptr;
int32_t g_epv_gate = 0;

void InitClientEpv(void*) { g_epv = &kClientEpv; }

const rrpc__client_epv_t* Epv() {
  BSS1_InitializeOnce(&g_epv_gate, InitClientEpv, nullptr, __FILE__, __LINE__);
  return g_epv;
}

}  // namespace

extern "C" const void* rrpc__inq_client_epv(void) { return &kClientEpv; }

extern "C" void rrpc__are_you_there(handle_t handle, status__t* status) {
  Epv()->are_you_there(handle, status);
}

extern "C" void rrpc__shutdown(handle_t handle, status__t* status) {
  Epv()->shutdown(handle, status);
}

extern "C" void rrpc__inq_stats(handle_t handle, uint32_t maximum, uint32_t* stats,
                                uint32_t* last, status__t* status) {
  Epv()->inq_stats(handle, maximum, stats, last, status);
}

extern "C" void rrpc__inq_interfaces(handle_t handle, uint32_t maximum,
                                     rpc__if_spec_t* interfaces, uint32_t* last,
                                     status__t* status) {
  Epv()->inq_interfaces(handle, maximum, interfaces, last, status);
}
