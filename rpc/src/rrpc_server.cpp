// The remote management interface, server side: whether the server is up,
// its statistics, its interfaces, and shutdown on request (when allowed).
#include <cstring>

#include "packet_header.h"
#include "qrp/stub_body.h"
#include "server.h"

using namespace qrp;

// Answers the four remote management calls of a server: a liveness probe, its counters, its
// registered interfaces and a shutdown request. A call enters through an entry of kServerEpv,
// whose stub reads the request, calls a manager through ManagerEpv and writes the result behind
// the packet header. QRPS0_RegisterRRPC ties the spec, the stubs and the managers together, so it
// has to run before these operations can be dispatched. The managers draw on the server block and
// the process statistics.
extern "C" const rpc__if_spec_t rrpc__if_spec = {
    0, {}, 4, 0, {0x36CE399D, 0x4000, 0, 0x0D, {0x00, 0x00, 0xC3, 0x66, 0x00, 0x00, 0x00}}};

namespace {

// Reply bytes reserved for one interface record. This is a marshalled size, unlike the sizeof used
// for the records in memory.
constexpr uint32_t kElement = 88;
// Equals the length of ServerPAB::interfaces, so the clamp in VectorStub does not cut off a
// registered entry.
constexpr uint32_t kMaxInterfaces = 256;

// The stubs cast their epv argument to this type unchecked, so whatever is registered as manager
// for this interface must have this layout.
struct ManagerEpv {
  void (*are_you_there)(handle_t, status__t*);
  void (*inq_stats)(handle_t, uint32_t, uint32_t*, uint32_t*, status__t*);
  void (*inq_interfaces)(handle_t, uint32_t, rpc__if_spec_t*, uint32_t*, status__t*);
  void (*server_shutdown)(handle_t, status__t*);
};

void AreYouThere(handle_t, status__t* status) { *status = 0; }

void InqStats(handle_t, uint32_t maximum, uint32_t* stats, uint32_t* last, status__t* status) {
  Statistics& s = Stats();
  // The order here is the order in the reply. Each counter is loaded on its own, so the values
  // need not belong to one instant while calls are running.
  uint32_t values[RRPC_STATS] = {s.calls_in.load(),  s.packets_in.load(),   s.packets_out.load(),
                                 s.calls_out.load(), s.frags_resent.load(), s.dup_frags.load()};
  // With a maximum of 0, n is 0 and *last wraps to 0xFFFFFFFF; VectorStub adds one and gets a
  // count of 0.
  uint32_t n = maximum < RRPC_STATS ? maximum : RRPC_STATS;
  for (uint32_t i = 0; i < n; ++i) stats[i] = values[i];
  *last = n - 1;
  *status = 0;
}

void InqInterfaces(handle_t, uint32_t maximum, rpc__if_spec_t* list, uint32_t* last,
                   status__t* status) {
  ServerPAB* s = ServerBlock();
  uint32_t copied = 0;
  // The table's entries change under lock 1.
  QRPR0_Lock(1, __FILE__, __LINE__);
  // Free slots are skipped, so list is dense and its indexes are not table indexes. If nothing is
  // copied, *last becomes the same empty mark as in InqStats.
  for (uint32_t i = 0; i < s->interface_count && copied < maximum; ++i)
    if (s->interfaces[i].in_use) list[copied++] = s->interfaces[i].spec;
  QRPR0_Unlock(1);
  *last = copied - 1;
  *status = 0;
}

// Once allowed, a remote shutdown is honoured from loopback peers only,
// unless a check routine decides.
void ServerShutdown(handle_t handle, status__t* status) {
  ServerPAB* s = ServerBlock();
  bool allowed = s->allow_remote_shutdown != 0;
  if (allowed) {
    // The check routine replaces the loopback test rather than adding to it. Only its return value
    // counts; the status it sets is dropped.
    if (s->shutdown_check) {
      status__t ignored = 0;
      allowed = s->shutdown_check(handle, &ignored) != 0;
    } else {
      uint8_t address[104];
      // Stays 0 if no address is filled in, and a length of 0 is refused below.
      uint32_t length = 0;
      QRPS0_GetCallersAddr(handle, address, &length);
      allowed = length != 0 && IsLoopback(address, length);
    }
  }
  if (!allowed) {
    *status = QRP1_STC_SHUTDOWN_NOT_ALLOWED;
    return;
  }
  rpc__shutdown(status);
}

const ManagerEpv kManagers = {AreYouThere, InqStats, InqInterfaces, ServerShutdown};

// Shared body of operations 0 and 3, whose reply is a lone status word. The manager's result
// travels in that word, while *stub_status is 0 even when a shutdown is refused.
void StatusStub(handle_t handle, uint8_t*, uint32_t, uint8_t* offered, uint32_t room, uint32_t,
                const void* epv, uint8_t** reply, uint32_t* reply_length, uint8_t* must_free,
                status__t* stub_status, bool shutdown) {
  uint16_t offset = static_cast<const QRP_handle_head_t*>(handle)->data_offset;
  auto* m = static_cast<const ManagerEpv*>(epv);
  status__t status = 0;
  if (shutdown) {
    m->server_shutdown(handle, &status);
  } else {
    m->are_you_there(handle, &status);
  }
  uint8_t* out = offered;
  // A packet is allocated only when the offered buffer is too small, and *must_free then marks the
  // reply as one to be released.
  if (room < 4) {
    out = rpc__alloc_pkt(4);
    *must_free = 0xFF;
  }
  hdr::StoreLE32(out + offset, status);
  *reply = out;
  *reply_length = 4;
  *stub_status = 0;
}

void AreYouThereStub(handle_t h, uint8_t* rq, uint32_t rl, uint8_t* of, uint32_t room, uint32_t d,
                     const void* epv, uint8_t** r, uint32_t* len, uint8_t* mf, status__t* st) {
  StatusStub(h, rq, rl, of, room, d, epv, r, len, mf, st, false);
}

void ShutdownStub(handle_t h, uint8_t* rq, uint32_t rl, uint8_t* of, uint32_t room, uint32_t d,
                  const void* epv, uint8_t** r, uint32_t* len, uint8_t* mf, status__t* st) {
  StatusStub(h, rq, rl, of, room, d, epv, r, len, mf, st, true);
}

// Operations 1 and 2: a vector of counters or of interface records.
void VectorStub(handle_t handle, uint8_t* request, uint32_t request_length, uint8_t* offered,
                uint32_t room, uint32_t drep, const void* epv, uint8_t** reply,
                uint32_t* reply_length, uint8_t* must_free, status__t* stub_status,
                bool interfaces) {
  uint16_t offset = static_cast<const QRP_handle_head_t*>(handle)->data_offset;
  StubReader in(request + offset, request_length, StubConversionFrom(drep));
  uint32_t maximum = in.U32();
  // Clamp the remote count to what the interface can return.
  uint32_t limit = interfaces ? kMaxInterfaces : RRPC_STATS;
  if (maximum > limit) maximum = limit;
  auto* m = static_cast<const ManagerEpv*>(epv);
  uint32_t width = interfaces ? sizeof(rpc__if_spec_t) : 4;
  // One element more than maximum, so a maximum of 0 still asks for a non-empty block and the
  // bound check below matches the storage.
  void* storage = rpc__malloc(static_cast<size_t>(maximum + 1) * width);
  // A fault raised inside comes back as a status, so storage is freed before the fault is raised
  // again for the caller.
  status__t fault = PFM1_Run([&] {
    // Starts as the empty mark: a manager that leaves it alone yields a count of 0.
    uint32_t last = 0xFFFFFFFF;
    status__t status = 0;
    if (interfaces) {
      m->inq_interfaces(handle, maximum, static_cast<rpc__if_spec_t*>(storage), &last, &status);
    } else {
      m->inq_stats(handle, maximum, static_cast<uint32_t*>(storage), &last, &status);
    }
    uint32_t count = last + 1;
    uint32_t size = maximum + 1;
    if (count > size) PFM1__Raise(QRP1_STC_INVALID_BOUND);
    // Two 16-bit counts, the elements, then last and status. Three counters need 4 + 3 * 4 + 8 =
    // 24 bytes, three interfaces 4 + 3 * 88 + 8 = 276.
    uint32_t needed = interfaces ? 4 + count * kElement + 8 : 4 + count * 4 + 8;
    uint8_t* out = offered;
    if (room < needed) {
      out = rpc__alloc_pkt(needed);
      *must_free = 0xFF;
    }
    StubWriter body(out + offset, needed);
    body.U16(static_cast<uint16_t>(size));
    body.U16(static_cast<uint16_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
      if (interfaces) {
        const rpc__if_spec_t& e = static_cast<rpc__if_spec_t*>(storage)[i];
        body.U32(e.version);
        for (uint16_t port : e.port) body.U16(port);
        body.U16(e.opcnt);
        body.Uuid(e.id);
      } else {
        body.U32(static_cast<uint32_t*>(storage)[i]);
      }
    }
    body.U32(last);
    body.U32(status);
    *reply = out;
    *reply_length = static_cast<uint32_t>(body.Length());
    *stub_status = 0;
  });
  rpc__free(storage);
  if (fault != 0) PFM1__Raise(fault);
}

void InqStatsStub(handle_t h, uint8_t* rq, uint32_t rl, uint8_t* of, uint32_t room, uint32_t d,
                  const void* epv, uint8_t** r, uint32_t* len, uint8_t* mf, status__t* st) {
  VectorStub(h, rq, rl, of, room, d, epv, r, len, mf, st, false);
}

void InqInterfacesStub(handle_t h, uint8_t* rq, uint32_t rl, uint8_t* of, uint32_t room,
                       uint32_t d, const void* epv, uint8_t** r, uint32_t* len, uint8_t* mf,
                       status__t* st) {
  VectorStub(h, rq, rl, of, room, d, epv, r, len, mf, st, true);
}

using Stub = void (*)();
// The position is the operation number, and the four entries match the operation count in
// rrpc__if_spec. The casts erase the signature, so a pointer must be cast back to the stub's real
// type before it is called.
const Stub kServerEpv[] = {
    reinterpret_cast<Stub>(AreYouThereStub), reinterpret_cast<Stub>(InqStatsStub),
    reinterpret_cast<Stub>(InqInterfacesStub), reinterpret_cast<Stub>(ShutdownStub)};

}  // namespace

extern "C" rpc__server_epv_t rrpc__inq_server_epv(void) { return kServerEpv; }

extern "C" void QRPS0_RegisterRRPC(void) {
  status__t ignored = 0;
  rpc__register_mgr(&uuid__nil, &rrpc__if_spec, kServerEpv, &kManagers, &ignored);
}
