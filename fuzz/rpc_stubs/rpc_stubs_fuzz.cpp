// Fuzz entry of the runtime's stub bodies: the server stubs of the location
// brokers' two interfaces, of the conversation callback and of the management
// interface, called as the call executor calls them, and the brokers' reply
// readers that their client stubs use.
//
// Input: a selector byte (interface in bits 0-2, with the operation in bits
// 3-6), a byte for the sender's representation (bit 0 big-endian integers, bit
// 1 EBCDIC characters), then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "internal.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"
#include "qrp/lbif.h"
#include "wire.h"

extern "C" rpc__server_epv_t conv__inq_server_epv(void);
extern "C" const void* conv__inq_manager_epv(void);
extern "C" rpc__server_epv_t rrpc__inq_server_epv(void);

namespace {

using namespace qrp::lbwire;

// Broker managers that answer like a database with entries.
void Update(handle_t, lb__entry_t*, status__t* st) { *st = 0; }
void UpdateP(handle_t, const lb__pid_t*, lb__entry_t*, status__t* st) { *st = 0; }
// Stands in for both brokers' lookup, and LookupP forwards to it without the partition.
void Lookup(handle_t, const uuid__t*, const uuid__t*, const uuid__t*, const char* annotation,
            uint32_t* handle, uint32_t max, uint32_t* n, lb__entry_t* results, status__t* st) {
  // The volatile sink keeps the read of the annotation from being optimised away, so a bad pointer
  // from the stub's decoding is touched here, up to 64 bytes.
  volatile size_t sink = strnlen(annotation, 64);
  (void)sink;
  // At most three entries are written and never more than max: 10 gives 3, 2 gives 2, 0 leaves
  // results untouched.
  uint32_t count = max < 3 ? max : 3;
  for (uint32_t i = 0; i < count; ++i) memset(&results[i], 0, sizeof results[i]);
  *n = count;
  *handle = 1;
  *st = 0;
}
void LookupP(handle_t h, const lb__pid_t*, const uuid__t* o, const uuid__t* t, const uuid__t* i,
             const char* a, uint32_t* lh, uint32_t max, uint32_t* n, lb__entry_t* r,
             status__t* st) {
  Lookup(h, o, t, i, a, lh, max, n, r, st);
}
void Query(handle_t, const lb__pid_t*, uint32_t* word, lb__query_t* record, status__t* st) {
  *word = 1;
  memset(record, 0, sizeof *record);
  *st = 0;
}
void FindServer(handle_t) {}

// Initialised by position, so the order must follow the table type. FindServer is in this table
// alone, which puts Query one slot later than in kLocal.
const QRPIG5__mgr_epv_t kGlobal = {Update, Update,  Lookup,  FindServer,
                                   Query,  UpdateP, UpdateP, LookupP};
const QRPIL5__mgr_epv_t kLocal = {Update, Update, Lookup, Query, UpdateP, UpdateP, LookupP};

// The management interface's managers, in the order its stubs call them.
struct ManagementManagers {
  // The table reaches the stubs as a const void pointer, so the compiler cannot catch a member out
  // of order or with the wrong signature.
  void (*are_you_there)(handle_t, status__t*);
  void (*inq_stats)(handle_t, uint32_t, uint32_t*, uint32_t*, status__t*);
  void (*inq_interfaces)(handle_t, uint32_t, rpc__if_spec_t*, uint32_t*, status__t*);
  void (*server_shutdown)(handle_t, status__t*);
};
void AreYouThere(handle_t, status__t* st) { *st = 0; }
// Fills every slot the stub asks for, so a maximum larger than the stub's array would write past
// it. The result is a last index, not a count: 8 gives 7, and 0 wraps to 0xFFFFFFFF.
void InqStats(handle_t, uint32_t maximum, uint32_t* stats, uint32_t* last, status__t* st) {
  for (uint32_t i = 0; i < maximum; ++i) stats[i] = i;
  *last = maximum - 1;
  *st = 0;
}
void InqInterfaces(handle_t, uint32_t maximum, rpc__if_spec_t* list, uint32_t* last,
                   status__t* st) {
  // Offers two interfaces at most: a maximum of 5 gives a last index of 1, and 0 gives 0xFFFFFFFF
  // with nothing written.
  uint32_t n = maximum < 2 ? maximum : 2;
  for (uint32_t i = 0; i < n; ++i) memset(&list[i], 0, sizeof list[i]);
  *last = n - 1;
  *st = 0;
}
void NoShutdown(handle_t, status__t* st) { *st = QRP1_STC_SHUTDOWN_NOT_ALLOWED; }
const ManagementManagers kManagement = {AreYouThere, InqStats, InqInterfaces, NoShutdown};

// Faults a stub raises for a body it cannot take.
void check_fault(status__t fault) {
  if (fault != 0 && fault != QRP1_STC_BAD_PKT && fault != QRP1_STC_INVALID_BOUND) abort();
}

// Runs one server stub on the body. The opnum indexes the stub table unchecked, so callers reduce
// it to the table's size first.
void ServerStub(rpc__server_epv_t stubs, uint32_t opnum, const void* managers, uint32_t drep,
                const uint8_t* body, size_t size) {
  QRP_handle_head_t handle{QRP_PACKET_HEADER, 2, QRPS_HANDLE_MAGIC};
  // The body sits behind room for a packet header, while the size passed to the stub counts the
  // body alone. The vector ends with the body, so a read beyond it leaves the allocation.
  std::vector<uint8_t> request(QRP_PACKET_HEADER + size);
  if (size) memcpy(request.data() + QRP_PACKET_HEADER, body, size);
  alignas(8) uint8_t offered[1024] = {};
  uint8_t* reply = nullptr;
  uint32_t reply_length = 0;
  uint8_t must_free = 0;
  status__t status = 0;
  auto stub = reinterpret_cast<rpc__mgr_stub_t>(stubs[opnum]);
  // A stub reports a malformed body by raising a fault, which PFM1_Run catches and returns; 0
  // means the stub ran to its end.
  status__t fault = PFM1_Run([&] {
    stub(&handle, request.data(), static_cast<uint32_t>(size), offered, QRP_STUB_REPLY_ROOM, drep,
         managers, &reply, &reply_length, &must_free, &status);
  });
  check_fault(fault);
  // A reply left in the offered buffer must fit there together with its header. A reply elsewhere
  // is the stub's own packet and is not measured.
  if (fault == 0 && reply == offered && QRP_PACKET_HEADER + reply_length > sizeof offered) abort();
  // Only a packet the stub allocated is released; offered lives on this stack frame.
  if (must_free && reply && reply != offered) rpc__free_pkt(reply);
}

// The selector's operation runs from 0 to 15 and is used twice: modulo 6 picks the reader, and bit
// 3 decides whether cases 4 and 5 decode a partition.
void ReplyReaders(uint32_t which, uint32_t drep, const uint8_t* body, size_t size) {
  const QRPR1_static_t* local = QRPR1_StaticData();
  // Builds the conversion from the sender's representation to the local one, including the
  // character tables, as every reader below needs it.
  Conversion cv =
      qrp::StubConversionFrom(drep, local->drep, local->ascii_to_ebcdic, local->ebcdic_to_ascii);
  const uint32_t length = static_cast<uint32_t>(size);
  switch (which % 6) {
    case 0: {
      status__t st = 0;
      DecodeStatus(body, length, cv, &st);
      break;
    }
    case 1: {
      uint32_t word = 0;
      lb__query_t record{};
      status__t st = 0;
      DecodeQueryReply(body, length, cv, &word, &record, &st);
      break;
    }
    // Remainder 2 reads the local broker's form and 3 the global one's. The limit of 6 passed to
    // the decoder must match the size of results.
    case 2:
    case 3: {
      LookupReply head;
      lb__entry_t results[6];
      status__t st = DecodeLookupReply(
          body, length, cv, which % 6 == 2 ? Form::kLocal : Form::kGlobal, 6, &head, results);
      if (st != 0 && st != QRP1_STC_INVALID_BOUND && st != QRP1_STC_BAD_PKT) abort();
      break;
    }
    // Operation 4 decodes without a partition, operation 10 with one, as 10 has bit 3 set.
    case 4: {
      lb__pid_t partition{};
      lb__entry_t entry{};
      DecodeUpdate(body, length, cv, (which & 8) ? &partition : nullptr, &entry);
      break;
    }
    case 5: {
      lb__pid_t partition{};
      LookupArgs args;
      DecodeLookup(body, length, cv, (which & 8) ? &partition : nullptr, &args);
      lb__pid_t queried{};
      DecodeQuery(body, length, cv, &queried);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 2) return 0;
  // Values 4 to 7 all lead to the reply readers. For example, 0x54 gives interface 4 and operation
  // 10, which decodes an update with a partition.
  const uint32_t interface = data[0] & 7;
  const uint32_t operation = (data[0] >> 3) & 0x0F;
  // The representation word: integers in bits 0-3 (1 little-endian), characters in 4-7.
  const uint32_t drep = ((data[1] & 1) ? 0x00 : 0x01) | ((data[1] & 2) ? 0x10 : 0x00);
  data += 2;
  size -= 2;
  switch (interface) {
    case 0:
      // The modulus equals the number of managers in kGlobal; the other cases follow their own
      // tables, 7 for kLocal and 4 for kManagement.
      ServerStub(QRPIG5__inq_server_epv(), operation % 8, &kGlobal, drep, data, size);
      break;
    case 1:
      ServerStub(QRPIL5__inq_server_epv(), operation % 7, &kLocal, drep, data, size);
      break;
    case 2:
      // The conversation callback is exercised through its operation 0 with the runtime's own
      // managers, so the operation bits have no effect here.
      ServerStub(conv__inq_server_epv(), 0, conv__inq_manager_epv(), drep, data, size);
      break;
    case 3:
      ServerStub(rrpc__inq_server_epv(), operation % 4, &kManagement, drep, data, size);
      break;
    default:
      ReplyReaders(operation, drep, data, size);
      break;
  }
  return 0;
}
