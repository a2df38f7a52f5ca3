// Client stubs of the two broker interfaces: each writes its request body in
// the local representation, has rpc__sar carry it, and reads the reply body in
// the sender's representation. Failures of the call, short replies and counts
// above the bound are raised; the broker's own outcome is the status argument.
#include <cstring>
#include <memory>

#include "qfn/qfn.h"
#include "stub_data.h"
#include "wire.h"

using namespace qrp::lbwire;

namespace {

constexpr uint32_t kBuffer = 1024;
constexpr uint32_t kAtMostOnce = 0;
constexpr uint32_t kIdempotent = QRP_SAR_IDEMPOTENT;
constexpr uint32_t kBroadcast = QRP_SAR_BROADCAST | QRP_SAR_IDEMPOTENT;

qrp::lbstub::ModuleData g_data;

// A request buffer: local unless the worst case does not fit, then a packet
// released on every path out of the call.
class Request {
 public:
  Request(uint16_t offset, uint32_t estimate) : offset_(offset) {
    if (static_cast<uint32_t>(offset) + estimate > kBuffer) {
      packet_ = rpc__alloc_pkt(estimate);
      capacity_ = estimate;
    } else {
      capacity_ = kBuffer - offset;
    }
  }
  ~Request() {
    if (packet_) rpc__free_pkt(packet_);
  }
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  uint8_t* packet() { return packet_ ? packet_ : local_; }
  uint8_t* body() { return packet() + offset_; }
  uint32_t capacity() const { return capacity_; }

 private:
  uint16_t offset_;
  uint32_t capacity_ = 0;
  uint8_t* packet_ = nullptr;
  alignas(8) uint8_t local_[kBuffer];
};

// The reply as the engine handed it over; a packet it allocated is released.
struct Reply {
  alignas(8) uint8_t buffer[kBuffer];
  uint8_t* packet = nullptr;
  uint32_t length = 0;
  uint32_t drep = 0;
  uint8_t must_free = 0;
  ~Reply() {
    if (must_free && packet) rpc__free_pkt(packet);
  }
};

uint16_t DataOffset(handle_t h) { return static_cast<const QRP_handle_head_t*>(h)->data_offset; }

// Sends the body that encode() writes and hands the reply body to decode(),
// which gives 0 or a status to raise.
template <typename Encode, typename Decode>
void Call(handle_t h, const rpc__if_spec_t& spec, uint32_t opnum, uint32_t options,
          uint32_t estimate, Encode encode, Decode decode) {
  const QRPR1_static_t& data = g_data.Get();
  uint16_t offset = DataOffset(h);
  Request request(offset, estimate);
  uint32_t length = encode(request.body(), request.capacity());
  Reply reply;
  status__t ignored = 0;
  rpc__sar(h, options, &spec, opnum, request.packet(), length, reply.buffer, sizeof reply.buffer,
           &reply.packet, &reply.length, &reply.drep, &reply.must_free, &ignored);
  Conversion cv;
  if (!SameRepresentation(reply.drep, data.drep))
    cv = qrp::StubConversionFrom(reply.drep, data.drep, data.ascii_to_ebcdic, data.ebcdic_to_ascii);
  status__t fault = decode(reply.packet + offset, reply.length, cv);
  if (fault != 0) PFM1__Raise(fault);
}

void Update(handle_t h, const rpc__if_spec_t& spec, uint32_t opnum, const lb__pid_t* partition,
            const lb__entry_t* entry, status__t* status) {
  Call(
      h, spec, opnum, kAtMostOnce, partition ? 271 : 236,
      [&](uint8_t* body, uint32_t capacity) {
        return EncodeUpdate(body, capacity, partition, *entry);
      },
      [&](const uint8_t* body, uint32_t length, Conversion cv) -> status__t {
        status__t st = 0;
        if (!DecodeStatus(body, length, cv, &st)) return QRP1_STC_BAD_PKT;
        *status = st;
        return 0;
      });
}

void Lookup(handle_t h, const rpc__if_spec_t& spec, uint32_t opnum, Form form,
            const lb__pid_t* partition, const uuid__t* object, const uuid__t* type,
            const uuid__t* interface, const char* annotation, uint32_t* handle, uint32_t maximum,
            uint32_t* number, lb__entry_t* results, status__t* status) {
  LookupArgs args;
  if (object) args.object = *object;
  if (type) args.type = *type;
  if (interface) args.interface = *interface;
  if (annotation) memcpy(args.annotation, annotation, sizeof args.annotation);
  args.handle = *handle;
  args.maximum = maximum;
  // Never more entries than the caller offered slots for.
  uint32_t bound = form == Form::kLocal && maximum > LB_LOCAL_SLOTS ? LB_LOCAL_SLOTS : maximum;
  Call(
      h, spec, opnum, kIdempotent, partition ? 164 : 129,
      [&](uint8_t* body, uint32_t capacity) {
        return EncodeLookup(body, capacity, partition, args);
      },
      [&](const uint8_t* body, uint32_t length, Conversion cv) -> status__t {
        LookupReply reply;
        status__t fault = DecodeLookupReply(body, length, cv, form, bound, &reply, results);
        if (fault != 0) return fault;
        *handle = reply.handle;
        *number = reply.number;
        *status = reply.status;
        return 0;
      });
}

void Query(handle_t h, const rpc__if_spec_t& spec, uint32_t opnum, const lb__pid_t* partition,
           uint32_t* word, lb__query_t* record, status__t* status) {
  Call(
      h, spec, opnum, kIdempotent, 32,
      [&](uint8_t* body, uint32_t capacity) { return EncodeQuery(body, capacity, *partition); },
      [&](const uint8_t* body, uint32_t length, Conversion cv) -> status__t {
        uint32_t w = 0;
        lb__query_t r{};
        status__t st = 0;
        if (!DecodeQueryReply(body, length, cv, &w, &r, &st)) return QRP1_STC_BAD_PKT;
        *word = w;
        *record = r;
        *status = st;
        return 0;
      });
}

}  // namespace

// ---- Global broker -----------------------------------------------------------------------

extern "C" void QRPIG5__insert(handle_t h, const lb__entry_t* entry, status__t* status) {
  Update(h, QRPIG5__if_spec, 0, nullptr, entry, status);
}
extern "C" void QRPIG5__delete(handle_t h, const lb__entry_t* entry, status__t* status) {
  Update(h, QRPIG5__if_spec, 1, nullptr, entry, status);
}
extern "C" void QRPIG5__lookup(handle_t h, const uuid__t* object, const uuid__t* type,
                               const uuid__t* interface, const char* annotation, uint32_t* handle,
                               uint32_t maximum, uint32_t* number, lb__entry_t* results,
                               status__t* status) {
  Lookup(h, QRPIG5__if_spec, 2, Form::kGlobal, nullptr, object, type, interface, annotation, handle,
         maximum, number, results, status);
}
extern "C" void QRPIG5__find_server(handle_t h) {
  // An empty broadcast; nothing of the reply is looked at.
  alignas(8) uint8_t request[kBuffer];
  alignas(8) uint8_t buffer[kBuffer];
  uint8_t* reply = nullptr;
  uint32_t length = 0, drep = 0;
  uint8_t must_free = 0;
  status__t status = 0;
  rpc__sar(h, kBroadcast, &QRPIG5__if_spec, 3, request, 0, buffer, sizeof buffer, &reply, &length,
           &drep, &must_free, &status);
  if (must_free && reply) rpc__free_pkt(reply);
}
extern "C" void QRPIG5__query(handle_t h, const lb__pid_t* partition, uint32_t* word,
                              lb__query_t* record, status__t* status) {
  Query(h, QRPIG5__if_spec, 4, partition, word, record, status);
}
extern "C" void QRPIG5__insert_partition(handle_t h, const lb__pid_t* partition,
                                         const lb__entry_t* entry, status__t* status) {
  Update(h, QRPIG5__if_spec, 5, partition, entry, status);
}
extern "C" void QRPIG5__delete_partition(handle_t h, const lb__pid_t* partition,
                                         const lb__entry_t* entry, status__t* status) {
  Update(h, QRPIG5__if_spec, 6, partition, entry, status);
}
extern "C" void QRPIG5__lookup_partition(handle_t h, const lb__pid_t* partition,
                                         const uuid__t* object, const uuid__t* type,
                                         const uuid__t* interface, const char* annotation,
                                         uint32_t* handle, uint32_t maximum, uint32_t* number,
                                         lb__entry_t* results, status__t* status) {
  Lookup(h, QRPIG5__if_spec, 7, Form::kGlobal, partition, object, type, interface, annotation,
         handle, maximum, number, results, status);
}

// ---- Local broker ------------------------------------------------------------------------

extern "C" void QRPIL5__insert(handle_t h, const lb__entry_t* entry, status__t* status) {
  Update(h, QRPIL5__if_spec, 0, nullptr, entry, status);
}
extern "C" void QRPIL5__delete(handle_t h, const lb__entry_t* entry, status__t* status) {
  Update(h, QRPIL5__if_spec, 1, nullptr, entry, status);
}
extern "C" void QRPIL5__lookup(handle_t h, const uuid__t* object, const uuid__t* type,
                               const uuid__t* interface, const char* annotation, uint32_t* handle,
                               uint32_t maximum, uint32_t* number, lb__entry_t* results,
                               status__t* status) {
  Lookup(h, QRPIL5__if_spec, 2, Form::kLocal, nullptr, object, type, interface, annotation, handle,
         maximum, number, results, status);
}
extern "C" void QRPIL5__query(handle_t h, const lb__pid_t* partition, uint32_t* word,
                              lb__query_t* record, status__t* status) {
  Query(h, QRPIL5__if_spec, 3, partition, word, record, status);
}
extern "C" void QRPIL5__insert_partition(handle_t h, const lb__pid_t* partition,
                                         const lb__entry_t* entry, status__t* status) {
  Update(h, QRPIL5__if_spec, 4, partition, entry, status);
}
extern "C" void QRPIL5__delete_partition(handle_t h, const lb__pid_t* partition,
                                         const lb__entry_t* entry, status__t* status) {
  Update(h, QRPIL5__if_spec, 5, partition, entry, status);
}
extern "C" void QRPIL5__lookup_partition(handle_t h, const lb__pid_t* partition,
                                         const uuid__t* object, const uuid__t* type,
                                         const uuid__t* interface, const char* annotation,
                                         uint32_t* handle, uint32_t maximum, uint32_t* number,
                                         lb__entry_t* results, status__t* status) {
  Lookup(h, QRPIL5__if_spec, 6, Form::kLocal, partition, object, type, interface, annotation,
         handle, maximum, number, results, status);
}

// ---- Tables --------------------------------------------------------------------------------

namespace {
const QRPIG5__client_epv_t kGlobalClient = {
    QRPIG5__insert, QRPIG5__delete,           QRPIG5__lookup,           QRPIG5__find_server,
    QRPIG5__query,  QRPIG5__insert_partition, QRPIG5__delete_partition, QRPIG5__lookup_partition};
const QRPIL5__client_epv_t kLocalClient = {
    QRPIL5__insert,           QRPIL5__delete,           QRPIL5__lookup,          QRPIL5__query,
    QRPIL5__insert_partition, QRPIL5__delete_partition, QRPIL5__lookup_partition};
}  // namespace

extern "C" const QRPIG5__client_epv_t* QRPIG5__inq_client_epv(void) { return &kGlobalClient; }
extern "C" const QRPIL5__client_epv_t* QRPIL5__inq_client_epv(void) { return &kLocalClient; }
