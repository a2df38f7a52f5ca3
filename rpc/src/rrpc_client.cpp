// The remote management interface, client side: the four calls and their
// client stubs.
#include <cstring>

#include "client.h"
#include "qrp/stub_body.h"

using namespace qrp;

namespace {

// Calls the operation; the reply body comes back through the reader.
struct Reply {
  // The caller-supplied space for a reply. The body is always read through the packet pointer,
  // which the call sets, and the flag tells whether that packet must be freed.
  uint8_t buffer[1024];
  uint8_t* packet = nullptr;
  uint32_t length = 0;
  uint32_t drep = 0;
  uint8_t must_free = 0;
  ~Reply() {
    if (must_free) rpc__free_pkt(packet);
  }
};

// The returned reader points into the reply's packet, so the Reply must outlive it.
StubReader Call(handle_t handle, uint32_t opnum, uint32_t options, const uint8_t* body,
                uint32_t body_length, Reply& reply) {
  alignas(8) uint8_t request[1024];
  // The handle says where the body starts in a packet; the space before it is left free in the
  // request and skipped in the reply.
  uint16_t offset = static_cast<const QRP_handle_head_t*>(handle)->data_offset;
  if (body_length) memcpy(request + offset, body, body_length);
  status__t status = 0;
  rpc__sar(handle, options, &rrpc__if_spec, opnum, request, body_length, reply.buffer,
           sizeof reply.buffer, &reply.packet, &reply.length, &reply.drep, &reply.must_free,
           &status);
  // The conversion comes from the sender's data representation, so the reader yields local values.
  return StubReader(reply.packet + offset, reply.length, StubConversionFrom(reply.drep));
}

// Serves operations with an empty request whose reply is a single status word.
void StatusCall(handle_t handle, uint32_t opnum, uint32_t options, status__t* status) {
  Reply reply;
  StubReader in = Call(handle, opnum, options, nullptr, 0, reply);
  *status = in.U32();
}

// Reads size, count, the elements through read(), last and status.
template <typename ReadElement>
void VectorCall(handle_t handle, uint32_t opnum, uint32_t maximum, uint32_t* last,
                status__t* status, ReadElement read) {
  uint8_t body[4];
  StubWriter(body, sizeof body).U32(maximum);
  Reply reply;
  StubReader in = Call(handle, opnum, QRP_SAR_IDEMPOTENT, body, sizeof body, reply);
  in.U16();  // the array size the server allocated
  uint32_t count = in.U16();
  // The maximum is the highest index, not a count: 9 allows ten entries. The sum is 64 bits wide
  // so that a maximum of 0xFFFFFFFF does not wrap to 0, and the test precedes the loop so that no
  // element is stored beyond the caller's array.
  if (count > static_cast<uint64_t>(maximum) + 1) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  for (uint32_t i = 0; i < count; ++i) read(in, i);
  // Callers read their array up to the last index: it must name the last entry received.
  uint32_t received_last = in.U32();
  status__t received_status = in.U32();
  // Three entries require a last index of 2. An empty reply must carry 0xFFFFFFFF, which wraps to
  // 0 here. The caller's last and status are written only after this test passes.
  if (received_last + 1 != count) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  *last = received_last;
  *status = received_status;
}

}  // namespace

extern "C" void rrpc__are_you_there_cs(handle_t handle, status__t* status) {
  StatusCall(handle, 0, QRP_SAR_IDEMPOTENT, status);
}

extern "C" void rrpc__shutdown_cs(handle_t handle, status__t* status) {
  // Unlike the other three operations, this one is not marked idempotent.
  StatusCall(handle, 3, 0, status);
}

extern "C" void rrpc__inq_stats_cs(handle_t handle, uint32_t maximum, uint32_t* stats,
                                   uint32_t* last, status__t* status) {
  // The array must have room for maximum + 1 values.
  VectorCall(handle, 1, maximum, last, status,
             [&](StubReader& in, uint32_t i) { stats[i] = in.U32(); });
}

extern "C" void rrpc__inq_interfaces_cs(handle_t handle, uint32_t maximum,
                                        rpc__if_spec_t* interfaces, uint32_t* last,
                                        status__t* status) {
  VectorCall(handle, 2, maximum, last, status, [&](StubReader& in, uint32_t i) {
    rpc__if_spec_t& e = interfaces[i];
    e.version = in.U32();
    // The loop takes its count from the array in the structure, so that size also fixes how many
    // 16-bit ports are read from the reply.
    for (uint16_t& port : e.port) port = in.U16();
    e.opcnt = in.U16();
    // The padding is not in the reply; it is set so that the entry has no undefined field.
    e.pad = 0;
    e.id = in.Uuid();
  });
}

// The members stand in the order of the operation numbers 0 to 3, and the table below is filled by
// position, so a change of order must be made in both.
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

// The public calls below reach the table through here, so the pointer is set before it is used.
const rrpc__client_epv_t* Epv() {
  BSS1_InitializeOnce(&g_epv_gate, InitClientEpv, nullptr, __FILE__, __LINE__);
  return g_epv;
}

}  // namespace

// Returns the constant table directly, so it needs no initialization first.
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
  // The array needs room for maximum + 1 entries here too, as the stub behind the table stores up
  // to that index.
  Epv()->inq_interfaces(handle, maximum, interfaces, last, status);
}
