// QRPL_server_t stubs of the two broker interfaces: each reads its request body in
// the sender's representation, calls the manager routine of its operation and
// writes the reply body in the local representation, in the packet the call
// executor offers unless the reply may not fit there. A request shorter than
// its layout and a lookup count above its bound are raised as faults.
#include <cstring>
#include <memory>

#include "qfn/qfn.h"
#include "stub_data.h"
#include "wire.h"

using namespace qrp::lbwire;

namespace {

qrp::lbstub::ModuleData g_data;

// The global broker keeps room for exactly the requested maximum; counts
// travel as 16-bit values, so no request can ask for more.
constexpr uint32_t kGlobalMaximum = 0xFFFF;

struct Body {
  const uint8_t* data;
  uint32_t length;
  Conversion cv;
  bool same;  // the sender writes in the local representation
};

Body RequestBody(handle_t h, const uint8_t* request, uint32_t length, uint32_t drep) {
  const QRPR1_static_t& data = g_data.Get();
  Body b{request + static_cast<const QRP_handle_head_t*>(h)->data_offset, length, {}, true};
  if (!SameRepresentation(drep, data.drep)) {
    b.same = false;
    b.cv = ConversionFrom(drep, data.drep, data.ascii_to_ebcdic, data.ebcdic_to_ascii);
  }
  return b;
}

// Where the reply goes: the offered packet, or one of our own (flagged for the
// executor to free) when the estimate exceeds the room.
struct Out {
  uint8_t* packet;
  uint8_t* body;
  uint32_t capacity;
};

Out ReplyPacket(handle_t h, uint8_t* offered, uint32_t room, uint32_t estimate, uint8_t** reply,
                uint8_t* must_free) {
  uint8_t* packet = offered;
  uint32_t capacity = room;
  if (estimate > room) {
    packet = rpc__alloc_pkt(estimate);
    capacity = estimate;
    *must_free = 0xFF;
  }
  *reply = packet;
  return Out{packet, packet + static_cast<const QRP_handle_head_t*>(h)->data_offset, capacity};
}

void Finish(uint32_t length, uint32_t* reply_length, status__t* status) {
  if (length == 0) PFM1__Raise(QRP1_STC_OUT_ARGS_TOO_BIG);
  *reply_length = length;
  *status = 0;
}

template <typename Manager>
void UpdateStub(handle_t h, const uint8_t* request, uint32_t request_length, uint8_t* offered,
                uint32_t room, uint32_t drep, bool partitioned, Manager manager, uint8_t** reply,
                uint32_t* reply_length, uint8_t* must_free, status__t* status) {
  Body in = RequestBody(h, request, request_length, drep);
  lb__pid_t partition{};
  lb__entry_t entry{};
  if (!DecodeUpdate(in.data, in.length, in.cv, partitioned ? &partition : nullptr, &entry))
    PFM1__Raise(QRP1_STC_BAD_PKT);
  status__t result = 0;
  manager(&partition, &entry, &result);
  Out out = ReplyPacket(h, offered, room, 4, reply, must_free);
  Finish(EncodeStatus(out.body, out.capacity, result), reply_length, status);
}

template <typename Manager>
void QueryStub(handle_t h, const uint8_t* request, uint32_t request_length, uint8_t* offered,
               uint32_t room, uint32_t drep, Manager manager, uint8_t** reply,
               uint32_t* reply_length, uint8_t* must_free, status__t* status) {
  Body in = RequestBody(h, request, request_length, drep);
  lb__pid_t partition{};
  if (!DecodeQuery(in.data, in.length, in.cv, &partition)) PFM1__Raise(QRP1_STC_BAD_PKT);
  uint32_t word = 0;
  lb__query_t record{};
  status__t result = 0;
  manager(&partition, &word, &record, &result);
  Out out = ReplyPacket(h, offered, room, 143, reply, must_free);
  Finish(EncodeQueryReply(out.body, out.capacity, word, record, result), reply_length, status);
}

struct FreeResults {
  void operator()(lb__entry_t* p) const { rpc__free(p); }
};

template <typename Manager>
void LookupStub(handle_t h, const uint8_t* request, uint32_t request_length, uint8_t* offered,
                uint32_t room, uint32_t drep, Form form, bool partitioned, Manager manager,
                uint8_t** reply, uint32_t* reply_length, uint8_t* must_free, status__t* status) {
  Body in = RequestBody(h, request, request_length, drep);
  lb__pid_t partition{};
  LookupArgs args;
  if (!DecodeLookup(in.data, in.length, in.cv, partitioned ? &partition : nullptr, &args))
    PFM1__Raise(QRP1_STC_BAD_PKT);
  // The annotation as it came, when it needs no conversion.
  const char* annotation = args.annotation;
  if (in.same) annotation = reinterpret_cast<const char*>(in.data) + (partitioned ? 80 : 48);

  lb__entry_t slots[LB_LOCAL_SLOTS];
  std::unique_ptr<lb__entry_t, FreeResults> allocated;
  lb__entry_t* results = slots;
  uint32_t maximum = args.maximum;
  uint32_t bound = LB_LOCAL_SLOTS;
  if (form == Form::kGlobal) {
    if (maximum > kGlobalMaximum) PFM1__Raise(QRP1_STC_INVALID_BOUND);
    allocated.reset(static_cast<lb__entry_t*>(rpc__malloc(maximum * sizeof(lb__entry_t))));
    results = allocated.get();
    bound = maximum;
  } else if (maximum > LB_LOCAL_SLOTS) {
    maximum = LB_LOCAL_SLOTS;  // the reply has 6 slots, whatever was asked
  }
  uint32_t handle = args.handle;
  uint32_t number = 0;
  status__t result = 0;
  manager(&partition, &args.object, &args.type, &args.interface, annotation, &handle, maximum,
          &number, results, &result);
  if (number > bound) PFM1__Raise(QRP1_STC_INVALID_BOUND);
  uint32_t estimate = 239 * number + (form == Form::kGlobal ? 21 : 19);
  Out out = ReplyPacket(h, offered, room, estimate, reply, must_free);
  LookupReply r;
  r.handle = handle;
  r.number = number;
  r.array_size = args.maximum;
  r.status = result;
  uint32_t length = 0;
  status__t fault = EncodeLookupReply(out.body, out.capacity, form, r, results, &length);
  if (fault != 0) PFM1__Raise(fault);
  Finish(length, reply_length, status);
}

const QRPIG5__mgr_epv_t* Global(const void* epv) {
  return static_cast<const QRPIG5__mgr_epv_t*>(epv);
}
const QRPIL5__mgr_epv_t* Local(const void* epv) {
  return static_cast<const QRPIL5__mgr_epv_t*>(epv);
}

#define QRP_STUB_ARGS                                                                              \
  handle_t h, uint8_t *request, uint32_t request_length, uint8_t *offered, uint32_t room,          \
      uint32_t drep, const void *epv, uint8_t **reply, uint32_t *reply_length, uint8_t *must_free, \
      status__t *status
#define QRP_STUB_TAIL reply, reply_length, must_free, status

// ---- Global broker -----------------------------------------------------------------------

void GlobalInsertStub(QRP_STUB_ARGS) {
  UpdateStub(
      h, request, request_length, offered, room, drep, false,
      [&](lb__pid_t*, lb__entry_t* e, status__t* st) { Global(epv)->insert(h, e, st); },
      QRP_STUB_TAIL);
}
void GlobalDeleteStub(QRP_STUB_ARGS) {
  UpdateStub(
      h, request, request_length, offered, room, drep, false,
      [&](lb__pid_t*, lb__entry_t* e, status__t* st) { Global(epv)->del(h, e, st); },
      QRP_STUB_TAIL);
}
void GlobalLookupStub(QRP_STUB_ARGS) {
  LookupStub(
      h, request, request_length, offered, room, drep, Form::kGlobal, false,
      [&](lb__pid_t*, const uuid__t* o, const uuid__t* t, const uuid__t* i, const char* a,
          uint32_t* lh, uint32_t max, uint32_t* n, lb__entry_t* res,
          status__t* st) { Global(epv)->lookup(h, o, t, i, a, lh, max, n, res, st); },
      QRP_STUB_TAIL);
}
void GlobalFindServerStub(QRP_STUB_ARGS) {
  (void)request;
  (void)request_length;
  (void)room;
  (void)drep;
  Global(epv)->find_server(h);
  *reply = offered;
  *reply_length = 0;
  *must_free = 0;
  *status = 0;
}
void GlobalQueryStub(QRP_STUB_ARGS) {
  QueryStub(
      h, request, request_length, offered, room, drep,
      [&](lb__pid_t* p, uint32_t* w, lb__query_t* r, status__t* st) {
        Global(epv)->query(h, p, w, r, st);
      },
      QRP_STUB_TAIL);
}
void GlobalInsertPartitionStub(QRP_STUB_ARGS) {
  UpdateStub(
      h, request, request_length, offered, room, drep, true,
      [&](lb__pid_t* p, lb__entry_t* e, status__t* st) {
        Global(epv)->insert_partition(h, p, e, st);
      },
      QRP_STUB_TAIL);
}
void GlobalDeletePartitionStub(QRP_STUB_ARGS) {
  UpdateStub(
      h, request, request_length, offered, room, drep, true,
      [&](lb__pid_t* p, lb__entry_t* e, status__t* st) {
        Global(epv)->delete_partition(h, p, e, st);
      },
      QRP_STUB_TAIL);
}
void GlobalLookupPartitionStub(QRP_STUB_ARGS) {
  LookupStub(
      h, request, request_length, offered, room, drep, Form::kGlobal, true,
      [&](lb__pid_t* p, const uuid__t* o, const uuid__t* t, const uuid__t* i, const char* a,
          uint32_t* lh, uint32_t max, uint32_t* n, lb__entry_t* res,
          status__t* st) { Global(epv)->lookup_partition(h, p, o, t, i, a, lh, max, n, res, st); },
      QRP_STUB_TAIL);
}

// ---- Local broker ------------------------------------------------------------------------

void LocalInsertStub(QRP_STUB_ARGS) {
  UpdateStub(
      h, request, request_length, offered, room, drep, false,
      [&](lb__pid_t*, lb__entry_t* e, status__t* st) { Local(epv)->insert(h, e, st); },
      QRP_STUB_TAIL);
}
void LocalDeleteStub(QRP_STUB_ARGS) {
  UpdateStub(
      h, request, request_length, offered, room, drep, false,
      [&](lb__pid_t*, lb__entry_t* e, status__t* st) { Local(epv)->del(h, e, st); }, QRP_STUB_TAIL);
}
void LocalLookupStub(QRP_STUB_ARGS) {
  LookupStub(
      h, request, request_length, offered, room, drep, Form::kLocal, false,
      [&](lb__pid_t*, const uuid__t* o, const uuid__t* t, const uuid__t* i, const char* a,
          uint32_t* lh, uint32_t max, uint32_t* n, lb__entry_t* res,
          status__t* st) { Local(epv)->lookup(h, o, t, i, a, lh, max, n, res, st); },
      QRP_STUB_TAIL);
}
void LocalQueryStub(QRP_STUB_ARGS) {
  QueryStub(
      h, request, request_length, offered, room, drep,
      [&](lb__pid_t* p, uint32_t* w, lb__query_t* r, status__t* st) {
        Local(epv)->query(h, p, w, r, st);
      },
      QRP_STUB_TAIL);
}
void LocalInsertPartitionStub(QRP_STUB_ARGS) {
  UpdateStub(
      h, request, request_length, offered, room, drep, true,
      [&](lb__pid_t* p, lb__entry_t* e, status__t* st) {
        Local(epv)->insert_partition(h, p, e, st);
      },
      QRP_STUB_TAIL);
}
void LocalDeletePartitionStub(QRP_STUB_ARGS) {
  UpdateStub(
      h, request, request_length, offered, room, drep, true,
      [&](lb__pid_t* p, lb__entry_t* e, status__t* st) {
        Local(epv)->delete_partition(h, p, e, st);
      },
      QRP_STUB_TAIL);
}
void LocalLookupPartitionStub(QRP_STUB_ARGS) {
  LookupStub(
      h, request, request_length, offered, room, drep, Form::kLocal, true,
      [&](lb__pid_t* p, const uuid__t* o, const uuid__t* t, const uuid__t* i, const char* a,
          uint32_t* lh, uint32_t max, uint32_t* n, lb__entry_t* res,
          status__t* st) { Local(epv)->lookup_partition(h, p, o, t, i, a, lh, max, n, res, st); },
      QRP_STUB_TAIL);
}

using Stub = void (*)();
Stub S(rpc__mgr_stub_t f) { return reinterpret_cast<Stub>(f); }

const Stub kGlobalServer[] = {S(GlobalInsertStub),          S(GlobalDeleteStub),
                              S(GlobalLookupStub),          S(GlobalFindServerStub),
                              S(GlobalQueryStub),           S(GlobalInsertPartitionStub),
                              S(GlobalDeletePartitionStub), S(GlobalLookupPartitionStub)};
const Stub kLocalServer[] = {S(LocalInsertStub),          S(LocalDeleteStub),
                             S(LocalLookupStub),          S(LocalQueryStub),
                             S(LocalInsertPartitionStub), S(LocalDeletePartitionStub),
                             S(LocalLookupPartitionStub)};

}  // namespace

extern "C" rpc__server_epv_t QRPIG5__inq_server_epv(void) { return kGlobalServer; }
extern "C" rpc__server_epv_t QRPIL5__inq_server_epv(void) { return kLocalServer; }
