// Server stubs of the two broker interfaces: each reads its request body in
// the sender's representation, calls the manager routine of its operation and
// writes the reply body in the local representation, in the packet the call
// executor offers unless the reply may not fit there. A request shorter than
// its layout and a lookup count above its bound are raised as faults.
#include <cstring>
#include <optional>

#include "qfn/qfn.h"
#include "result_array.h"
#include "stub_data.h"
#include "wire.h"

using namespace qrp::lbwire;

namespace {

qrp::lbstub::ModuleData g_data;

// The global broker keeps room for exactly the requested maximum; counts
// travel as 16-bit values, so no request can ask for more.
constexpr uint32_t kGlobalMaximum = 0xFFFF;

// One call as the executor hands it to a server stub.
struct StubCall {
  handle_t h;
  const uint8_t* request;
  uint32_t request_length;
  uint8_t* offered;
  uint32_t room;
  uint32_t drep;
  const void* managers;
  uint8_t** reply;
  uint32_t* reply_length;
  uint8_t* must_free;
  status__t* status;

  uint16_t DataOffset() const { return static_cast<const QRP_handle_head_t*>(h)->data_offset; }
  const QRPIG5__mgr_epv_t* Global() const {
    return static_cast<const QRPIG5__mgr_epv_t*>(managers);
  }
  const QRPIL5__mgr_epv_t* Local() const { return static_cast<const QRPIL5__mgr_epv_t*>(managers); }
};

struct Body {
  const uint8_t* data;
  uint32_t length;
  Conversion cv;
  bool same;  // the sender writes in the local representation
};

Body RequestBody(const StubCall& c) {
  const QRPR1_static_t& data = g_data.Get();
  Body b{c.request + c.DataOffset(), c.request_length, {}, true};
  if (!SameRepresentation(c.drep, data.drep)) {
    b.same = false;
    b.cv = qrp::StubConversionFrom(c.drep, data.drep, data.ascii_to_ebcdic, data.ebcdic_to_ascii);
  }
  return b;
}

// Where the reply body goes: the offered packet, or one of our own (flagged
// for the executor to free) when the estimate exceeds the room.
struct Out {
  uint8_t* body;
  uint32_t capacity;
};

Out ReplyPacket(const StubCall& c, uint32_t estimate) {
  uint8_t* packet = c.offered;
  uint32_t capacity = c.room;
  if (estimate > c.room) {
    packet = rpc__alloc_pkt(estimate);
    capacity = estimate;
    *c.must_free = 0xFF;
  }
  *c.reply = packet;
  return Out{packet + c.DataOffset(), capacity};
}

void Finish(const StubCall& c, uint32_t length) {
  if (length == 0) PFM1__Raise(QRP1_STC_OUT_ARGS_TOO_BIG);
  *c.reply_length = length;
  *c.status = 0;
}

// insert, delete and their partition forms: manager(partition, entry, status).
template <typename Manager>
void UpdateStub(const StubCall& c, bool partitioned, Manager manager) {
  Body in = RequestBody(c);
  lb__pid_t partition{};
  lb__entry_t entry{};
  if (!DecodeUpdate(in.data, in.length, in.cv, partitioned ? &partition : nullptr, &entry))
    PFM1__Raise(QRP1_STC_BAD_PKT);
  status__t result = 0;
  manager(&partition, &entry, &result);
  Out out = ReplyPacket(c, 4);
  Finish(c, EncodeStatus(out.body, out.capacity, result));
}

template <typename Manager>
void QueryStub(const StubCall& c, Manager manager) {
  Body in = RequestBody(c);
  lb__pid_t partition{};
  if (!DecodeQuery(in.data, in.length, in.cv, &partition)) PFM1__Raise(QRP1_STC_BAD_PKT);
  uint32_t word = 0;
  lb__query_t record{};
  status__t result = 0;
  manager(&partition, &word, &record, &result);
  Out out = ReplyPacket(c, 143);
  Finish(c, EncodeQueryReply(out.body, out.capacity, word, record, result));
}

// lookup and lookup_partition: manager(partition, object, type, interface,
// annotation, handle, maximum, number, results, status).
template <typename Manager>
void LookupStub(const StubCall& c, Form form, bool partitioned, Manager manager) {
  Body in = RequestBody(c);
  lb__pid_t partition{};
  LookupArgs args;
  if (!DecodeLookup(in.data, in.length, in.cv, partitioned ? &partition : nullptr, &args))
    PFM1__Raise(QRP1_STC_BAD_PKT);
  // The annotation as it came, when it needs no conversion.
  const char* annotation = args.annotation;
  if (in.same) annotation = reinterpret_cast<const char*>(in.data) + (partitioned ? 80 : 48);

  lb__entry_t slots[LB_LOCAL_SLOTS];
  std::optional<qrp::lbstub::ResultArray> allocated;  // released also when a fault unwinds
  lb__entry_t* results = slots;
  uint32_t maximum = args.maximum;
  uint32_t bound = LB_LOCAL_SLOTS;
  if (form == Form::kGlobal) {
    if (maximum > kGlobalMaximum) PFM1__Raise(QRP1_STC_INVALID_BOUND);
    allocated.emplace(maximum);
    results = allocated->data();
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
  Out out = ReplyPacket(c, 239 * number + (form == Form::kGlobal ? 21 : 19));
  LookupReply r;
  r.handle = handle;
  r.number = number;
  r.array_size = args.maximum;
  r.status = result;
  uint32_t length = 0;
  status__t fault = EncodeLookupReply(out.body, out.capacity, form, r, results, &length);
  if (fault != 0) PFM1__Raise(fault);
  Finish(c, length);
}

// ---- Global broker -----------------------------------------------------------------------

void GlobalInsert(const StubCall& c) {
  UpdateStub(c, false,
             [&](lb__pid_t*, lb__entry_t* e, status__t* st) { c.Global()->insert(c.h, e, st); });
}
void GlobalDelete(const StubCall& c) {
  UpdateStub(c, false,
             [&](lb__pid_t*, lb__entry_t* e, status__t* st) { c.Global()->del(c.h, e, st); });
}
void GlobalLookup(const StubCall& c) {
  LookupStub(c, Form::kGlobal, false,
             [&](lb__pid_t*, auto... rest) { c.Global()->lookup(c.h, rest...); });
}
void GlobalFindServer(const StubCall& c) {
  c.Global()->find_server(c.h);
  *c.reply = c.offered;
  *c.reply_length = 0;
  *c.must_free = 0;
  *c.status = 0;
}
void GlobalQuery(const StubCall& c) {
  QueryStub(c, [&](auto... args) { c.Global()->query(c.h, args...); });
}
void GlobalInsertPartition(const StubCall& c) {
  UpdateStub(c, true, [&](auto... args) { c.Global()->insert_partition(c.h, args...); });
}
void GlobalDeletePartition(const StubCall& c) {
  UpdateStub(c, true, [&](auto... args) { c.Global()->delete_partition(c.h, args...); });
}
void GlobalLookupPartition(const StubCall& c) {
  LookupStub(c, Form::kGlobal, true,
             [&](auto... args) { c.Global()->lookup_partition(c.h, args...); });
}

// ---- Local broker ------------------------------------------------------------------------

void LocalInsert(const StubCall& c) {
  UpdateStub(c, false,
             [&](lb__pid_t*, lb__entry_t* e, status__t* st) { c.Local()->insert(c.h, e, st); });
}
void LocalDelete(const StubCall& c) {
  UpdateStub(c, false,
             [&](lb__pid_t*, lb__entry_t* e, status__t* st) { c.Local()->del(c.h, e, st); });
}
void LocalLookup(const StubCall& c) {
  LookupStub(c, Form::kLocal, false,
             [&](lb__pid_t*, auto... rest) { c.Local()->lookup(c.h, rest...); });
}
void LocalQuery(const StubCall& c) {
  QueryStub(c, [&](auto... args) { c.Local()->query(c.h, args...); });
}
void LocalInsertPartition(const StubCall& c) {
  UpdateStub(c, true, [&](auto... args) { c.Local()->insert_partition(c.h, args...); });
}
void LocalDeletePartition(const StubCall& c) {
  UpdateStub(c, true, [&](auto... args) { c.Local()->delete_partition(c.h, args...); });
}
void LocalLookupPartition(const StubCall& c) {
  LookupStub(c, Form::kLocal, true,
             [&](auto... args) { c.Local()->lookup_partition(c.h, args...); });
}

// The executor's calling form around one operation.
template <void (*Operation)(const StubCall&)>
void Stub(handle_t h, uint8_t* request, uint32_t request_length, uint8_t* offered, uint32_t room,
          uint32_t drep, const void* managers, uint8_t** reply, uint32_t* reply_length,
          uint8_t* must_free, status__t* status) {
  Operation(StubCall{h, request, request_length, offered, room, drep, managers, reply, reply_length,
                     must_free, status});
}

using Entry = void (*)();
template <void (*Operation)(const StubCall&)>
Entry At() {
  return reinterpret_cast<Entry>(static_cast<rpc__mgr_stub_t>(Stub<Operation>));
}

const Entry kGlobalServer[] = {At<GlobalInsert>(),          At<GlobalDelete>(),
                               At<GlobalLookup>(),          At<GlobalFindServer>(),
                               At<GlobalQuery>(),           At<GlobalInsertPartition>(),
                               At<GlobalDeletePartition>(), At<GlobalLookupPartition>()};
const Entry kLocalServer[] = {At<LocalInsert>(),          At<LocalDelete>(),
                              At<LocalLookup>(),          At<LocalQuery>(),
                              At<LocalInsertPartition>(), At<LocalDeletePartition>(),
                              At<LocalLookupPartition>()};

}  // namespace

extern "C" rpc__server_epv_t QRPIG5__inq_server_epv(void) { return kGlobalServer; }
extern "C" rpc__server_epv_t QRPIL5__inq_server_epv(void) { return kLocalServer; }
