// The brokers' client stubs against a scripted server of both interfaces:
// the request bodies that arrive, and replies that are short or carry more
// entries than their bound.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "brokers.h"
#include "fixtures.h"
#include "qfn/pfm1.h"

using fixture::Body;

namespace {

// The scripted server: records each request body and answers g_reply.
std::vector<uint8_t> g_request;
uint32_t g_requests = 0;
std::vector<uint8_t> g_reply;

void Scripted(handle_t, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t room,
              uint32_t, uint8_t** reply, uint32_t* reply_length, uint8_t* must_free,
              status__t* status) {
  ++g_requests;
  g_request.assign(request + QRP_PACKET_HEADER, request + QRP_PACKET_HEADER + length);
  uint8_t* out = offered;
  if (g_reply.size() > room) {
    out = rpc__alloc_pkt(static_cast<uint32_t>(g_reply.size()));
    *must_free = 0xFF;
  }
  if (!g_reply.empty()) memcpy(out + QRP_PACKET_HEADER, g_reply.data(), g_reply.size());
  *reply = out;
  *reply_length = static_cast<uint32_t>(g_reply.size());
  *status = 0;
}

using Stub = void (*)();
const Stub kScripted[8] = {reinterpret_cast<Stub>(Scripted), reinterpret_cast<Stub>(Scripted),
                           reinterpret_cast<Stub>(Scripted), reinterpret_cast<Stub>(Scripted),
                           reinterpret_cast<Stub>(Scripted), reinterpret_cast<Stub>(Scripted),
                           reinterpret_cast<Stub>(Scripted), reinterpret_cast<Stub>(Scripted)};

class BrokerClientStubs : public ::testing::Test {
 protected:
  void SetUp() override {
    status__t st = 0;
    rpc__register(&QRPIG5__if_spec, kScripted, &st);
    ASSERT_EQ(0u, st);
    rpc__register(&QRPIL5__if_spec, kScripted, &st);
    ASSERT_EQ(0u, st);
    uint32_t length = sizeof address_;
    rpc__use_family(2, address_, &length, &st);
    ASSERT_EQ(0u, st);
    thread_ = std::thread([] {
      status__t s = 0;
      rpc__listen(4, &s);
    });
    handle_ = rpc__bind(&uuid__nil, address_, length, &st);
    ASSERT_EQ(0u, st);
  }
  void TearDown() override {
    status__t st = 0;
    if (handle_) rpc__free_handle(handle_, &st);
    rpc__shutdown(&st);
    if (thread_.joinable()) thread_.join();
  }

  uint8_t address_[104] = {};
  std::thread thread_;
  handle_t handle_ = nullptr;
};

TEST_F(BrokerClientStubs, RequestsArriveInTheirLayouts) {
  const lb__entry_t entry = fixture::SampleEntry();
  lb__pid_t partition{};
  strcpy(partition.name, "east");
  g_reply = Body(4).U32(0, QRP1_STC_NOT_REGISTERED, false).bytes;

  Body insert_partition(256);
  insert_partition.Text(0, "east");
  fixture::PutSampleEntry(insert_partition, 32, false);
  status__t st = 0;
  ASSERT_EQ(0u, PFM1_Run([&] { QRPIL5__insert_partition(handle_, &partition, &entry, &st); }));
  EXPECT_EQ(insert_partition.bytes, g_request);
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, st);

  Body lookup_partition(152);
  lookup_partition.Text(0, "east");
  fixture::PutSampleUuids(lookup_partition, 32, false);
  lookup_partition.Text(80, "Disk").U32(144, 12, false).U32(148, 6, false);
  g_reply = Body(16).U32(12, QRP1_STC_NOT_REGISTERED, false).bytes;
  char annotation[64] = "Disk";
  uint32_t handle = 12, number = 9;
  lb__entry_t results[6];
  ASSERT_EQ(0u, PFM1_Run([&] {
              QRPIG5__lookup_partition(handle_, &partition, &entry.object, &entry.type,
                                       &entry.interface, annotation, &handle, 6, &number, results,
                                       &st);
            }));
  EXPECT_EQ(lookup_partition.bytes, g_request);
  EXPECT_EQ(0u, handle);
  EXPECT_EQ(0u, number);
  EXPECT_EQ(QRP1_STC_NOT_REGISTERED, st);
}

// A lookup reply of the form with count entries.
Body LookupReply(bool global, uint16_t size_field, uint16_t count, uint32_t present) {
  Body b(16 + 224 * present);
  b.U32(0, 0, false).U32(4, count, false);
  if (global)
    b.U16(8, size_field, false).U16(10, count, false);
  else
    b.U16(8, count, false);
  for (uint32_t i = 0; i < present; ++i) fixture::PutSampleEntry(b, 12 + 224 * i, false);
  return b;
}

TEST_F(BrokerClientStubs, BadRepliesAreRaisedAndLeaveTheCallersVariablesAlone) {
  struct Case {
    const char* name;
    bool global;
    std::vector<uint8_t> reply;
    uint32_t maximum;
    status__t raised;
  } cases[] = {
      {"local count 7", false, LookupReply(false, 0, 7, 7).bytes, 6, QRP1_STC_INVALID_BOUND},
      {"global count above the caller's maximum", true, LookupReply(true, 10, 3, 3).bytes, 2,
       QRP1_STC_INVALID_BOUND},
      {"local count above the caller's maximum", false, LookupReply(false, 0, 4, 4).bytes, 3,
       QRP1_STC_INVALID_BOUND},
      {"entries missing", false, LookupReply(false, 0, 2, 1).bytes, 6, QRP1_STC_BAD_PKT},
      {"no status", true, std::vector<uint8_t>(12, 0), 6, QRP1_STC_BAD_PKT},
      {"empty", true, {}, 6, QRP1_STC_BAD_PKT},
      {"fitting", true, LookupReply(true, 6, 2, 2).bytes, 6, 0},
  };
  for (const Case& c : cases) {
    g_reply = c.reply;
    uint32_t handle = 5, number = 99;
    status__t st = 0xABCD;
    std::vector<lb__entry_t> results(c.maximum);
    status__t raised = PFM1_Run([&] {
      (c.global ? QRPIG5__lookup : QRPIL5__lookup)(handle_, &uuid__nil, &uuid__nil, &uuid__nil,
                                                   nullptr, &handle, c.maximum, &number,
                                                   results.data(), &st);
    });
    EXPECT_EQ(c.raised, raised) << c.name;
    if (c.raised != 0) {
      EXPECT_EQ(0xABCDu, st) << c.name;
      EXPECT_EQ(99u, number) << c.name;
    } else {
      EXPECT_EQ(2u, number) << c.name;
      EXPECT_TRUE(fixture::SameEntry(fixture::SampleEntry(), results[1])) << c.name;
    }
  }

  // Short replies of the other operations.
  g_reply = {0x01, 0x02};
  lb__entry_t entry = fixture::SampleEntry();
  status__t st = 0xABCD;
  EXPECT_EQ(QRP1_STC_BAD_PKT, PFM1_Run([&] { QRPIL5__insert(handle_, &entry, &st); }));
  lb__pid_t partition{};
  uint32_t word = 0;
  lb__query_t record{};
  g_reply.assign(139, 0);
  EXPECT_EQ(QRP1_STC_BAD_PKT,
            PFM1_Run([&] { QRPIL5__query(handle_, &partition, &word, &record, &st); }));
  EXPECT_EQ(0xABCDu, st);
}

TEST_F(BrokerClientStubs, ABrokerAnsweringMoreWithoutEntriesEndsTheLookup) {
  // Handle 5, no entries, success: "there is more" for ever.
  g_reply = LookupReply(false, 0, 0, 0).U32(0, 5, false).bytes;
  uint32_t handle = 0, count = 9;
  lb__entry_t results[4];
  uint32_t before = g_requests;
  status__t st =
      QRPL0_ClientLookup(handle_, nullptr, nullptr, nullptr, nullptr, &handle, 4, &count, results);
  EXPECT_EQ(0u, st);
  EXPECT_EQ(0u, count);
  EXPECT_EQ(before + 1, g_requests);
}

}  // namespace
