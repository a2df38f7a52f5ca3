// The monitoring-server interface's client stubs against hand-written request and
// reply bytes, through a stand-in for the runtime's send-and-await-reply.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "qfn/pfm1.h"
#include "qgn/ffdc.h"
#include "qgn/rpx.h"

namespace {

constexpr uint32_t kLittle = 0x00000001;
constexpr uint32_t kBig = 0x00000000;

// The stand-in's script and what it saw.
struct Wire {
  uint32_t options = 99;
  uint32_t opnum = 99;
  const rpc__if_spec_t* spec = nullptr;
  std::vector<uint8_t> request;
  std::vector<uint8_t> reply;
  uint32_t replyDrep = kLittle;
  uint32_t fault = 0;
  bool replyInPacket = false;
  int packets = 0;  // allocated and not yet freed
  int allocations = 0;
} g_wire;

uint8_t* Alloc(uint32_t length) {
  ++g_wire.packets;
  ++g_wire.allocations;
  return static_cast<uint8_t*>(calloc(1, length));
}
void Free(uint8_t* packet) {
  --g_wire.packets;
  free(packet);
}

void Sar(handle_t handle, uint32_t options, const rpc__if_spec_t* spec, uint32_t opnum,
         uint8_t* request, uint32_t request_length, uint8_t* reply_buffer, uint32_t reply_size,
         uint8_t** reply, uint32_t* reply_length, uint32_t* drep, uint8_t* must_free,
         status__t* status) {
  uint16_t offset = static_cast<fixture::Handle*>(handle)->dataOffset;
  g_wire.options = options;
  g_wire.opnum = opnum;
  g_wire.spec = spec;
  g_wire.request.assign(request + offset, request + offset + request_length);
  if (g_wire.fault != 0) PFM1__Raise(g_wire.fault);
  uint8_t* buffer = reply_buffer;
  *must_free = 0;
  if (g_wire.replyInPacket || offset + g_wire.reply.size() > reply_size) {
    buffer = Alloc(static_cast<uint32_t>(offset + g_wire.reply.size()));
    *must_free = 1;
  }
  if (!g_wire.reply.empty()) memcpy(buffer + offset, g_wire.reply.data(), g_wire.reply.size());
  *reply = buffer;
  *reply_length = static_cast<uint32_t>(g_wire.reply.size());
  *drep = g_wire.replyDrep;
  *status = 0;
}

const Novem_RPX_Runtime kRuntime = {Sar, Alloc, Free, nullptr};

class ServerInterface : public ::testing::TestWithParam<uint16_t> {
 protected:
  void SetUp() override {
    Novem_RPX_SetRuntime(&kRuntime);
    g_wire = Wire{};
    handle_.dataOffset = GetParam();
  }
  void TearDown() override { EXPECT_EQ(g_wire.packets, 0) << "a packet was not given back"; }

  void Reply(const char* name, uint32_t drep) {
    g_wire.reply = fixture::Load(name);
    g_wire.replyDrep = drep;
  }
  void ExpectSent(uint32_t op, uint32_t options, const char* name) {
    EXPECT_EQ(g_wire.opnum, op);
    EXPECT_EQ(g_wire.options, options);
    EXPECT_EQ(g_wire.spec, Novem_ServerInterfaceSpec());
    EXPECT_EQ(g_wire.request, fixture::Load(name));
  }

  fixture::Handle handle_{80};
};

struct Replier {
  const char* fixture;
  uint32_t drep;
};
const Replier kStatusReplies[] = {{"status_reply_le.hex", kLittle}, {"status_reply_be.hex", kBig}};

StoredRequest Entry() {
  StoredRequest e{};
  e.proxyRequestId = 0x102;
  e.agentRequestId = 0x55;
  e.state = 1;
  e.sampleType = 2;
  e.lastUpdate = 7;
  strcpy(e.applName, "KX2");
  strcpy(e.tableName, "XPROCESS");
  strcpy(e.situationName, "CPU_High");
  strcpy(e.lastDate, "1261217184500000");
  return e;
}

const char* const kAffinity = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefg";

TEST_P(ServerInterface, RegisterSendsItsLayoutAndReadsTheStatus) {
  for (const Replier& r : kStatusReplies) {
    SCOPED_TRACE(r.fixture);
    Reply(r.fixture, r.drep);
    EXPECT_EQ(Novem_RPX_Register(&handle_, "Primary:H1:NT", kAffinity, 1920, 620, 0x45),
              0x21010203u);
    ExpectSent(0, 0, "register_request.hex");
    EXPECT_EQ(g_wire.allocations, 0);
  }
}

TEST_P(ServerInterface, StoppedIsIdempotentAndStoresTheStatus) {
  for (const Replier& r : kStatusReplies) {
    Reply(r.fixture, r.drep);
    ContextInfo context{0x102, 0x55};
    uint32_t status = 0;
    Novem_RPX_Stopped(&handle_, &context, 0x2106000A, &status);
    EXPECT_EQ(status, 0x21010203u);
    ExpectSent(1, QRP_SAR_IDEMPOTENT, "stopped_request.hex");
  }
}

TEST_P(ServerInterface, SampleTravelsInWholeBlocks) {
  Reply("status_reply_be.hex", kBig);
  ContextInfo context{0x102, 0x55};
  const char rows[] = "ROW1DATAROW2DATA";
  DataSample sample{0x102, 8, 2, 0, reinterpret_cast<const uint8_t*>(rows)};
  uint32_t status = 0;
  Novem_RPX_Sample(&handle_, &context, &sample, &status);
  EXPECT_EQ(status, 0x21010203u);
  ExpectSent(2, 0, "sample_request.hex");
  // 1058 bytes do not fit the local buffer.
  EXPECT_EQ(g_wire.allocations, 1);
}

TEST_P(ServerInterface, EmptySampleSendsOneBlockOfZerosFromTheLocalBuffer) {
  Reply("status_reply_le.hex", kLittle);
  ContextInfo context{0x102, 0x55};
  DataSample sample{0x102, 8, 0, 0, nullptr};
  uint32_t status = 0;
  Novem_RPX_Sample(&handle_, &context, &sample, &status);
  ExpectSent(2, 0, "sample_empty_request.hex");
  EXPECT_EQ(g_wire.allocations, 0);
}

TEST_P(ServerInterface, SubnodeRegistrationSendsFixedFields) {
  Reply("status_reply_le.hex", kLittle);
  char origin[33] = "Primary:H1:NT";
  char affinity[45] = {};
  strcpy(affinity, kAffinity);
  char product[9] = "NT";
  char version[11] = "06.20.00";
  EXPECT_EQ(Novem_RPX_RegisterSubnodes(&handle_, origin, 11, "NODEA,NODEB", affinity, product,
                                       version, "R"),
            0x21010203u);
  ExpectSent(3, 0, "register_subnodes_request.hex");
}

TEST_P(ServerInterface, ListRecordsReadsRecordsBack) {
  for (const Replier& r : {Replier{"list_records_reply_le.hex", kLittle},
                           Replier{"list_records_reply_be.hex", kBig}}) {
    SCOPED_TRACE(r.fixture);
    Reply(r.fixture, r.drep);
    uint32_t word = 5;
    ListRecord record{};
    strcpy(record.first, "alpha");
    strcpy(record.second, "be");
    record.fixed[0] = 'F';
    record.word = 9;
    int16_t count = 0;
    ListRecord results[2] = {};
    EXPECT_EQ(Novem_RPX_ListRecords(&handle_, &word, &record, 1, &count, results), 0u);
    ExpectSent(4, QRP_SAR_IDEMPOTENT, "list_records_request.hex");
    EXPECT_EQ(word, 6u);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(results[0].first, "x");
    EXPECT_STREQ(results[0].second, "yz");
    EXPECT_EQ(results[0].fixed[0], 'Q');
    EXPECT_EQ(results[0].word, 0x11u);
  }
}

TEST_P(ServerInterface, OlderExtendedRegistrationStoresWordsAndBytes) {
  for (const Replier& r : {Replier{"register_ex_reply_le.hex", kLittle},
                           Replier{"register_ex_reply_be.hex", kBig}}) {
    SCOPED_TRACE(r.fixture);
    Reply(r.fixture, r.drep);
    uint32_t version = 0, build = 0, autoStatus = 0, heartbeat = 600, word = 0;
    int16_t size = 8, length = 4;
    uint8_t bytes[9] = {1, 2, 3, 4, 0};
    EXPECT_EQ(Novem_RPX_Register_Ex(&handle_, "Primary:H1:NT", "AFF", 1920, 620, 0x45, 3, &version,
                                    &build, &autoStatus, &heartbeat, &word, &size, &length, bytes),
              0u);
    ExpectSent(5, 0, "register_ex_request.hex");
    EXPECT_EQ(version, 0x620u);
    EXPECT_EQ(build, 0x12u);
    EXPECT_EQ(autoStatus, 1u);
    EXPECT_EQ(heartbeat, 300u);
    EXPECT_EQ(word, 2u);
    EXPECT_EQ(length, 2);
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(bytes[1], 0xBB);
  }
}

TEST_P(ServerInterface, OlderRegistrationRefusesABufferLargerThanSent) {
  Reply("register_ex_reply_le.hex", kLittle);
  g_wire.reply[20] = 9;  // size 9 for 8 sent
  uint32_t version = 0, build = 0, autoStatus = 0, heartbeat = 600, word = 0;
  int16_t size = 8, length = 4;
  uint8_t bytes[9] = {1, 2, 3, 4, 0};
  EXPECT_EQ(PFM1_Run([&] {
              Novem_RPX_Register_Ex(&handle_, "N", "A", 1, 620, 0, 0, &version, &build,
                                    &autoStatus, &heartbeat, &word, &size, &length, bytes);
            }),
            NOVEM_RPX_INVALID_BOUND);
  EXPECT_EQ(size, 8);
  EXPECT_EQ(heartbeat, 600u);
}

TEST_P(ServerInterface, RequestListAndAcknowledgementWriteEntriesBack) {
  for (uint32_t op : {6u, 7u}) {
    for (const Replier& r : {Replier{"request_list_reply_le.hex", kLittle},
                             Replier{"request_list_reply_be.hex", kBig}}) {
      SCOPED_TRACE(std::to_string(op) + r.fixture);
      Reply(r.fixture, r.drep);
      StoredRequest entries[1] = {Entry()};
      uint32_t status = op == 6 ? Novem_RPX_RequestList(&handle_, "Primary:H1:NT", 0, entries)
                                : Novem_RPX_RequestList_Ack(&handle_, "Primary:H1:NT", 0, entries);
      EXPECT_EQ(status, 0u);
      ExpectSent(op, 0, "request_list_request.hex");
      EXPECT_EQ(entries[0].agentRequestId, 0x77u);
      EXPECT_STREQ(entries[0].lastDate, "1261217184500000");
    }
  }
}

TEST_P(ServerInterface, EmptyRequestListSendsCountsOnly) {
  Reply("status_reply_le.hex", kLittle);
  // The reply: maximum and count 0, then the status aligned to 4.
  g_wire.reply = fixture::Parse("00 00 00 00  03 02 01 21");
  EXPECT_EQ(Novem_RPX_RequestList(&handle_, "NODE", -1, nullptr), 0x21010203u);
  EXPECT_EQ(g_wire.request, fixture::Parse(R"(04 00 "NODE" 00 00  FF FF FF FF  00 00 00 00)"));
}

TEST_P(ServerInterface, ReplyWithMoreEntriesThanSentLeavesTheArrayUntouched) {
  Reply("request_list_reply_le.hex", kLittle);
  g_wire.reply[2] = 2;  // count 2 for one entry sent
  StoredRequest entries[1] = {Entry()};
  EXPECT_EQ(PFM1_Run([&] { Novem_RPX_RequestList(&handle_, "Primary:H1:NT", 0, entries); }),
            NOVEM_RPX_INVALID_BOUND);
  EXPECT_EQ(entries[0].agentRequestId, 0x55u);
}

TEST_P(ServerInterface, RegistrationWithWorkBufferConvertsTheReply) {
  for (const Replier& r : {Replier{"register_ex_v1_reply_le.hex", kLittle},
                           Replier{"register_ex_v1_reply_be.hex", kBig}}) {
    SCOPED_TRACE(r.fixture);
    Reply(r.fixture, r.drep);
    uint32_t version = 0, build = 0, autoStatus = 0, heartbeat = 600, word = 0;
    auto* bytes = static_cast<uint8_t*>(calloc(1, 16));
    memcpy(bytes, "\x01\x00\x02\x00OK", 6);
    Novem_RPX_RegEx_WorkA_t work{8, 6, bytes};
    EXPECT_EQ(Novem_RPX_Register_Ex_v1(&handle_, "Primary:H1:NT", "AFF", 1920, 620, 0x45, 3,
                                       &version, &build, &autoStatus, &heartbeat, &word, &work),
              0u);
    ExpectSent(8, 0, "register_ex_v1_request.hex");
    EXPECT_EQ(version, 0x620u);
    EXPECT_EQ(heartbeat, 300u);
    ASSERT_NE(work.workArray, nullptr);
    EXPECT_EQ(work.size, 8);
    EXPECT_EQ(work.workArray_len, 7);
    EXPECT_EQ(0, memcmp(work.workArray, "\x01\x00\x03\x00YES", 7));
    Novem_RPX_RegEx_WorkA_t_free(&work);
  }
}

// Patches of a good reply that the stub must refuse, leaving the outputs alone.
TEST_P(ServerInterface, BadWorkBufferRepliesAreRefused) {
  struct Case {
    const char* name;
    size_t at;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"count above maximum", 26, {0x0A, 0x00}},
      {"length beyond the size", 24, {0x09, 0x00}},
      {"length beyond the bytes received", 26, {0x06, 0x00}},
      {"negative size", 22, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply("register_ex_v1_reply_le.hex", kLittle);
    std::copy(c.bytes.begin(), c.bytes.end(), g_wire.reply.begin() + static_cast<long>(c.at));
    uint32_t version = 0, build = 0, autoStatus = 0, heartbeat = 600, word = 0;
    Novem_RPX_RegEx_WorkA_t work{8, 0, nullptr};
    EXPECT_EQ(PFM1_Run([&] {
                Novem_RPX_Register_Ex_v1(&handle_, "N", "A", 1, 620, 0, 0, &version, &build,
                                         &autoStatus, &heartbeat, &word, &work);
              }),
              NOVEM_RPX_INVALID_BOUND);
    EXPECT_EQ(heartbeat, 600u);
    EXPECT_EQ(work.workArray, nullptr);
  }
}

TEST_P(ServerInterface, EveryTruncatedReplyIsRefused) {
  handle_t h = &handle_;
  struct Case {
    const char* fixture;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"status_reply_le.hex", [h] { Novem_RPX_Register(h, "N", "A", 1, 620, 0); }},
      {"list_records_reply_le.hex",
       [h] {
         uint32_t word = 5;
         ListRecord record{};
         int16_t count = 0;
         ListRecord results[2] = {};
         Novem_RPX_ListRecords(h, &word, &record, 1, &count, results);
       }},
      {"register_ex_reply_le.hex",
       [h] {
         uint32_t v = 0, b = 0, a = 0, hb = 0, w = 0;
         int16_t size = 8, length = 4;
         uint8_t bytes[9] = {};
         Novem_RPX_Register_Ex(h, "N", "A", 1, 620, 0, 0, &v, &b, &a, &hb, &w, &size, &length,
                               bytes);
       }},
      {"request_list_reply_le.hex",
       [h] {
         StoredRequest entries[1] = {Entry()};
         Novem_RPX_RequestList(h, "Primary:H1:NT", 0, entries);
         EXPECT_EQ(entries[0].agentRequestId, 0x55u);  // untouched
       }},
      {"register_ex_v1_reply_le.hex",
       [h] {
         uint32_t v = 0, b = 0, a = 0, hb = 0, w = 0;
         Novem_RPX_RegEx_WorkA_t work{8, 0, nullptr};
         Novem_RPX_Register_Ex_v1(h, "N", "A", 1, 620, 0, 0, &v, &b, &a, &hb, &w, &work);
         EXPECT_EQ(work.workArray, nullptr);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> whole = fixture::Load(c.fixture);
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(std::string(c.fixture) + " cut at " + std::to_string(n));
      g_wire.reply.assign(whole.begin(), whole.begin() + static_cast<long>(n));
      g_wire.replyInPacket = true;  // an exact-size packet: reads past it are caught
      EXPECT_EQ(PFM1_Run(c.call), NOVEM_RPX_INVALID_BOUND);
    }
  }
}

TEST_P(ServerInterface, CommunicationFailuresComeBackAsStatus) {
  g_wire.fault = QRP1_STC_COMM_FAILURE;
  EXPECT_EQ(Novem_RPX_Register(&handle_, "N", "A", 1, 620, 0), QRP1_STC_COMM_FAILURE);
  ContextInfo context{1, 2};
  uint32_t status = 0;
  Novem_RPX_Stopped(&handle_, &context, 0, &status);
  EXPECT_EQ(status, QRP1_STC_COMM_FAILURE);
  // A large sample's packet is given back as well (checked at tear-down).
  std::vector<uint8_t> rows(4096, 'r');
  DataSample sample{1, 64, 64, 0, rows.data()};
  Novem_RPX_Sample(&handle_, &context, &sample, &status);
  EXPECT_EQ(status, QRP1_STC_COMM_FAILURE);
  // Other faults pass on.
  g_wire.fault = VEXO_STATUS_NO_STORAGE;
  EXPECT_EQ(PFM1_Run([&] { Novem_RPX_Register(&handle_, "N", "A", 1, 620, 0); }),
            VEXO_STATUS_NO_STORAGE);
}

TEST_P(ServerInterface, OverlongOriginNodeFailsBeforeAnythingIsSent) {
  std::string origin(128, 'N');
  EXPECT_EQ(PFM1_Run([&] { Novem_RPX_Register(&handle_, origin.c_str(), "A", 1, 620, 0); }),
            NOVEM_RPX_STRING_TOO_LONG);
  EXPECT_EQ(g_wire.opnum, 99u);
  origin.resize(127);
  Reply("status_reply_le.hex", kLittle);
  EXPECT_EQ(Novem_RPX_Register(&handle_, origin.c_str(), "A", 1, 620, 0), 0x21010203u);
}

// The estimate decides the buffer: data offset plus estimate up to 1024 stays local.
TEST_P(ServerInterface, RequestsUpTo1024BytesUseTheLocalBuffer) {
  Reply("status_reply_le.hex", kLittle);
  int16_t fits = static_cast<int16_t>(1024 - handle_.dataOffset - 108);  // subnodes: L + 108
  for (int16_t length : {fits, static_cast<int16_t>(fits + 1)}) {
    std::string list(static_cast<size_t>(length), 'n');
    Novem_RPX_RegisterSubnodes(&handle_, "ORIGIN", length, list.c_str(), "AFF", "NT", "06",
                               "R");
    EXPECT_EQ(g_wire.request.size(), static_cast<size_t>(length) + 108);
  }
  EXPECT_EQ(g_wire.allocations, 1);
}

INSTANTIATE_TEST_SUITE_P(DataOffsets, ServerInterface, ::testing::Values(80, 81),
                         [](const auto& info) { return "offset" + std::to_string(info.param); });

TEST(ServerInterfaceIdentity, UuidVersionAndEntryVector) {
  const rpc__if_spec_t* spec = Novem_ServerInterfaceSpec();
  EXPECT_EQ(spec->version, 131u);
  EXPECT_EQ(spec->opcnt, 9);
  char text[QRP_UUID_TEXT] = {};
  uuid__encode(&spec->id, text);
  EXPECT_STREQ(text, "6f21c4ad7f33.02.c6.d2.23.0c.00.00.00");
  EXPECT_EQ(Novem_ServerClientEpv()->Register_Ex_v1, &Novem_RPX_Register_Ex_v1);
}

}  // namespace
