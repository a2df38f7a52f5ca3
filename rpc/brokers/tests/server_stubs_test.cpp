// The brokers' server stubs called as the call executor calls them, with
// recording manager tables: what reaches the manager from senders of every
// representation, where the reply goes and what is raised.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "fixtures.h"
#include "qfn/pfm1.h"
#include "wire.h"

using fixture::Body;

namespace {

// What the last manager call saw.
struct Seen {
  int calls = 0;
  handle_t handle = nullptr;
  lb__entry_t entry{};
  lb__pid_t partition{};
  uuid__t object{};
  const char* annotation = nullptr;
  char annotation_text[64] = {};
  uint32_t lookup_handle = 0;
  uint32_t maximum = 0;
  lb__entry_t* results = nullptr;
  size_t resident_bytes = 0;  // of the result array, once the manager wrote its entries
};
Seen g_seen;
uint32_t g_answer_count = 0;  // entries the lookup managers answer with
status__t g_answer_status = 0;

void Update(handle_t h, lb__entry_t* e, status__t* st) {
  ++g_seen.calls;
  g_seen.handle = h;
  g_seen.entry = *e;
  *st = g_answer_status;
}
void UpdateP(handle_t h, const lb__pid_t* p, lb__entry_t* e, status__t* st) {
  g_seen.partition = *p;
  Update(h, e, st);
}
// Bytes of [start, start + length) backed by memory now; the whole length
// when the range is not a mapping of its own (heap memory counts as held).
size_t ResidentBytes(const void* start, size_t length) {
  if (start == nullptr || length == 0) return 0;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto first = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
  size_t pages = (reinterpret_cast<uintptr_t>(start) + length - first + page - 1) / page;
  std::vector<unsigned char> in_core(pages);
  if (mincore(reinterpret_cast<void*>(first), pages * page, in_core.data()) != 0) return length;
  size_t resident = 0;
  for (unsigned char c : in_core) resident += (c & 1) ? page : 0;
  return resident;
}

// Whether any page of the range is still mapped.
bool StillMapped(const void* start, size_t length) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  auto first = reinterpret_cast<uintptr_t>(start) & ~(page - 1);
  size_t pages = (reinterpret_cast<uintptr_t>(start) + length - first + page - 1) / page;
  std::vector<unsigned char> in_core(pages);
  for (size_t i = 0; i < pages; ++i)
    if (mincore(reinterpret_cast<void*>(first + i * page), page, &in_core[i]) == 0) return true;
  return false;
}

void Lookup(handle_t h, const uuid__t* o, const uuid__t*, const uuid__t*, const char* a,
            uint32_t* lh, uint32_t max, uint32_t* n, lb__entry_t* results, status__t* st) {
  ++g_seen.calls;
  g_seen.handle = h;
  g_seen.object = *o;
  g_seen.annotation = a;
  memcpy(g_seen.annotation_text, a, 64);
  g_seen.lookup_handle = *lh;
  g_seen.maximum = max;
  g_seen.results = results;
  for (uint32_t i = 0; i < g_answer_count && i < max; ++i) results[i] = fixture::SampleEntry();
  g_seen.resident_bytes = ResidentBytes(results, max * sizeof(lb__entry_t));
  *n = g_answer_count;
  *lh = 77;
  *st = g_answer_status;
}
void LookupP(handle_t h, const lb__pid_t* p, const uuid__t* o, const uuid__t* t, const uuid__t* i,
             const char* a, uint32_t* lh, uint32_t max, uint32_t* n, lb__entry_t* r,
             status__t* st) {
  g_seen.partition = *p;
  Lookup(h, o, t, i, a, lh, max, n, r, st);
}
void Query(handle_t h, const lb__pid_t* p, uint32_t* word, lb__query_t* record, status__t* st) {
  ++g_seen.calls;
  g_seen.handle = h;
  g_seen.partition = *p;
  *word = 3;
  memset(record, 0, sizeof *record);
  strcpy(record->driver, "test driver");
  record->code = LB_QUERY_CODE;
  *st = 0;
}
void FindServer(handle_t h) {
  ++g_seen.calls;
  g_seen.handle = h;
}

const QRPIG5__mgr_epv_t kGlobal = {Update, Update,  Lookup,  FindServer,
                                   Query,  UpdateP, UpdateP, LookupP};
const QRPIL5__mgr_epv_t kLocal = {Update, Update, Lookup, Query, UpdateP, UpdateP, LookupP};

constexpr uint32_t kBigAscii = 0x00;
constexpr uint32_t kLittleEbcdic = 0x11;
constexpr uint32_t kBigEbcdic = 0x10;

// One call of a server stub, as the executor makes it.
struct Call {
  QRP_handle_head_t handle{QRP_PACKET_HEADER, 2, QRPS_HANDLE_MAGIC};
  std::vector<uint8_t> request;
  alignas(8) uint8_t offered[1024] = {};
  uint8_t* reply = nullptr;
  uint32_t reply_length = 0;
  uint8_t must_free = 0;
  status__t status = 0xDEAD;

  explicit Call(const Body& body) : request(QRP_PACKET_HEADER + body.bytes.size()) {
    if (!body.bytes.empty())
      memcpy(request.data() + QRP_PACKET_HEADER, body.bytes.data(), body.bytes.size());
  }
  ~Call() {
    if (must_free && reply && reply != offered) rpc__free_pkt(reply);
  }
  // 0, or the status the stub raised.
  status__t Run(rpc__server_epv_t stubs, uint32_t opnum, uint32_t drep, const void* managers) {
    g_seen = Seen{};
    auto stub = reinterpret_cast<rpc__mgr_stub_t>(stubs[opnum]);
    return PFM1_Run([&] {
      stub(&handle, request.data(), static_cast<uint32_t>(request.size()) - QRP_PACKET_HEADER,
           offered, QRP_STUB_REPLY_ROOM, drep, managers, &reply, &reply_length, &must_free,
           &status);
    });
  }
  std::vector<uint8_t> ReplyBody() const {
    return std::vector<uint8_t>(reply + QRP_PACKET_HEADER,
                                reply + QRP_PACKET_HEADER + reply_length);
  }
};

struct Interface {
  const char* name;
  rpc__server_epv_t stubs;
  const void* managers;
  uint32_t insert, remove, lookup, query, insert_partition, delete_partition, lookup_partition;
};
const Interface kInterfaces[] = {
    {"global", QRPIG5__inq_server_epv(), &kGlobal, 0, 1, 2, 4, 5, 6, 7},
    {"local", QRPIL5__inq_server_epv(), &kLocal, 0, 1, 2, 3, 4, 5, 6},
};

TEST(BrokerServerStubs, UpdatesFromABigEndianSenderReachTheManagerRestored) {
  const lb__entry_t expected = fixture::SampleEntry();
  g_answer_status = QRP1_STC_NOT_REGISTERED;
  for (const Interface& i : kInterfaces) {
    struct Case {
      uint32_t opnum;
      bool partitioned;
    } cases[] = {{i.insert, false},
                 {i.remove, false},
                 {i.insert_partition, true},
                 {i.delete_partition, true}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(i.name) + " operation " + std::to_string(c.opnum));
      Body body(c.partitioned ? 256 : 224);
      if (c.partitioned) body.Text(0, "north");
      fixture::PutSampleEntry(body, c.partitioned ? 32 : 0, true);
      Call call(body);
      ASSERT_EQ(0u, call.Run(i.stubs, c.opnum, kBigAscii, i.managers));
      EXPECT_EQ(1, g_seen.calls);
      EXPECT_EQ(static_cast<handle_t>(&call.handle), g_seen.handle);
      EXPECT_TRUE(fixture::SameEntry(expected, g_seen.entry));
      EXPECT_STREQ(c.partitioned ? "north" : "", g_seen.partition.name);
      // The manager's status, in the local representation, in the offered packet.
      EXPECT_EQ(call.offered, call.reply);
      EXPECT_EQ((std::vector<uint8_t>{0x03, 0x00, 0x02, 0x1C}), call.ReplyBody());
      EXPECT_EQ(0, call.must_free);
      EXPECT_EQ(0u, call.status);
    }
  }
  g_answer_status = 0;
}

TEST(BrokerServerStubs, EbcdicQueryPartitionReachesTheManagerInAscii) {
  for (const Interface& i : kInterfaces) {
    SCOPED_TRACE(i.name);
    Body body(32);
    body.At(0, {0xC5, 0xC1, 0xE2, 0xE3});  // "EAST"
    Call call(body);
    ASSERT_EQ(0u, call.Run(i.stubs, i.query, kBigEbcdic, i.managers));
    EXPECT_STREQ("EAST", g_seen.partition.name);
    Body expected(140);
    expected.U32(0, 3, false).Text(4, "test driver").U32(132, 0xC112, false);
    EXPECT_EQ(expected.bytes, call.ReplyBody());
  }
}

TEST(BrokerServerStubs, LookupAnnotationIsPassedInPlaceOnlyWithoutConversion) {
  for (const Interface& i : kInterfaces) {
    for (bool partitioned : {false, true}) {
      SCOPED_TRACE(std::string(i.name) + (partitioned ? " by partition" : ""));
      const uint32_t base = partitioned ? 32 : 0;
      Body local(base + 120);
      fixture::PutSampleUuids(local, base, false);
      local.Text(base + 48, "Disk").U32(base + 112, 5, false).U32(base + 116, 2, false);
      Call same(local);
      uint32_t opnum = partitioned ? i.lookup_partition : i.lookup;
      ASSERT_EQ(0u, same.Run(i.stubs, opnum, QRP_LOCAL_DREP, i.managers));
      EXPECT_EQ(reinterpret_cast<const char*>(same.request.data() + QRP_PACKET_HEADER + base + 48),
                g_seen.annotation);
      EXPECT_EQ(5u, g_seen.lookup_handle);

      Body ebcdic(base + 120);
      fixture::PutSampleUuids(ebcdic, base, false);
      ebcdic.At(base + 48, {0xC4, 0x89, 0xA2, 0x92})
          .U32(base + 112, 5, false)
          .U32(base + 116, 2, false);
      Call converted(ebcdic);
      ASSERT_EQ(0u, converted.Run(i.stubs, opnum, kLittleEbcdic, i.managers));
      EXPECT_STREQ("Disk", g_seen.annotation_text);
      const uint8_t* body = converted.request.data() + QRP_PACKET_HEADER;
      EXPECT_FALSE(g_seen.annotation >= reinterpret_cast<const char*>(body) &&
                   g_seen.annotation < reinterpret_cast<const char*>(body + ebcdic.size()));
    }
  }
}

Body LookupRequest(uint32_t maximum) {
  Body body(120);
  fixture::PutSampleUuids(body, 0, false);
  body.U32(116, maximum, false);
  return body;
}

TEST(BrokerServerStubs, GlobalLookupReplyGoesWhereItFits) {
  struct Case {
    uint32_t results;
    bool own_packet;
  } cases[] = {{0, false}, {3, false}, {4, true}, {40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.results) + " results");
    g_answer_count = c.results;
    Call call(LookupRequest(c.results == 0 ? 0 : 300));
    ASSERT_EQ(0u, call.Run(QRPIG5__inq_server_epv(), 2, QRP_LOCAL_DREP, &kGlobal));
    EXPECT_EQ(c.own_packet, call.reply != call.offered);
    EXPECT_EQ(c.own_packet ? 0xFF : 0, call.must_free);
    ASSERT_EQ(16 + 224 * c.results, call.reply_length);
    std::vector<uint8_t> body = call.ReplyBody();
    EXPECT_EQ(77, body[0]);          // the manager's handle
    EXPECT_EQ(c.results, body[4]);   // number of results
    EXPECT_EQ(c.results, body[10]);  // the count
    if (c.results == 0) {
      EXPECT_EQ(nullptr, g_seen.results);  // no array for no room
    }
  }
  g_answer_count = 0;
}

// A sender asking for the largest maximum gets room for it, but the call
// holds memory only for the entries the manager writes and gives it back.
TEST(BrokerServerStubs, GlobalLookupHoldsMemoryForItsResultsNotTheMaximum) {
  struct Case {
    uint32_t maximum;
    uint32_t results;
  } cases[] = {{0xFFFF, 0}, {0xFFFF, 3}, {0xFFFF, 40}, {20000, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.maximum) + " asked, " + std::to_string(c.results) + " results");
    g_answer_count = c.results;
    Call call(LookupRequest(c.maximum));
    ASSERT_EQ(0u, call.Run(QRPIG5__inq_server_epv(), 2, QRP_LOCAL_DREP, &kGlobal));
    ASSERT_EQ(c.maximum, g_seen.maximum);
    ASSERT_NE(nullptr, g_seen.results);
    const size_t asked = size_t{c.maximum} * sizeof(lb__entry_t);
    const size_t written = size_t{c.results} * sizeof(lb__entry_t);
    EXPECT_LE(g_seen.resident_bytes, written + 2 * 4096) << "of " << asked;
    EXPECT_FALSE(StillMapped(g_seen.results, asked));
    ASSERT_EQ(16 + 224 * c.results, call.reply_length);
  }
  g_answer_count = 0;
}

TEST(BrokerServerStubs, LookupBoundsAreKept) {
  struct Case {
    const char* name;
    rpc__server_epv_t stubs;
    const void* managers;
    uint32_t maximum;
    uint32_t answer;
    status__t raised;
    uint32_t manager_maximum;
  } cases[] = {
      {"local asks for more than its 6 slots", QRPIL5__inq_server_epv(), &kLocal, 300, 6, 0, 6},
      {"global manager answers beyond the array", QRPIG5__inq_server_epv(), &kGlobal, 2, 3,
       QRP1_STC_INVALID_BOUND, 2},
      {"local manager answers beyond 6", QRPIL5__inq_server_epv(), &kLocal, 6, 7,
       QRP1_STC_INVALID_BOUND, 6},
      {"global maximum beyond 16 bits", QRPIG5__inq_server_epv(), &kGlobal, 0x10000, 0,
       QRP1_STC_INVALID_BOUND, 0},
  };
  for (const Case& c : cases) {
    g_answer_count = c.answer;
    Call call(LookupRequest(c.maximum));
    EXPECT_EQ(c.raised, call.Run(c.stubs, 2, QRP_LOCAL_DREP, c.managers)) << c.name;
    EXPECT_EQ(c.manager_maximum, g_seen.maximum) << c.name;
  }
  g_answer_count = 0;
}

TEST(BrokerServerStubs, ShortRequestsAreRaisedBeforeAnyManagerCall) {
  for (const Interface& i : kInterfaces) {
    struct Case {
      uint32_t opnum;
      uint32_t length;
    } cases[] = {{i.insert, 224},           {i.remove, 224},
                 {i.lookup, 120},           {i.query, 32},
                 {i.insert_partition, 256}, {i.delete_partition, 256},
                 {i.lookup_partition, 152}};
    for (const Case& c : cases) {
      for (uint32_t length : {0u, c.length - 1}) {
        Call call{Body(length)};
        EXPECT_EQ(QRP1_STC_BAD_PKT, call.Run(i.stubs, c.opnum, QRP_LOCAL_DREP, i.managers))
            << i.name << " operation " << c.opnum << " with " << length << " bytes";
        EXPECT_EQ(0, g_seen.calls);
      }
    }
  }
}

TEST(BrokerServerStubs, FindServerAnswersEmpty) {
  Call call{Body(0)};
  call.must_free = 0x55;
  ASSERT_EQ(0u, call.Run(QRPIG5__inq_server_epv(), 3, QRP_LOCAL_DREP, &kGlobal));
  EXPECT_EQ(1, g_seen.calls);
  EXPECT_EQ(call.offered, call.reply);
  EXPECT_EQ(0u, call.reply_length);
  EXPECT_EQ(0, call.must_free);
  EXPECT_EQ(0u, call.status);
}

}  // namespace
