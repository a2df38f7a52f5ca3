// The agent interface's server stubs against hand-written request and reply bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "qfn/pfm1.h"
#include "qgn/rpx.h"

namespace {

// Drives Novem_AgentServerStub directly, with no transport in between. Serve lays a fixture's
// bytes into a packet and calls the stub, which decodes the arguments, runs the converters of
// kConverters, calls a routine of kManagers and encodes the reply. Those routines record what they
// got in g_seen, and the tests compare that and the reply with the expected values. SetUp installs
// the runtime and converter tables before a stub runs; a test that counts over several calls has
// to clear g_seen between them. Refusals arrive as raised statuses, which Refusal catches through
// PFM1_Run.
fixture::EbcdicTables g_tables;
// Packets taken from the runtime and not yet freed; 0 after a call means that the stub and its
// caller balanced their allocations.
int g_packets = 0;

uint8_t* CountingAlloc(uint32_t length) {
  ++g_packets;
  return static_cast<uint8_t*>(calloc(1, length));
}
void CountingFree(uint8_t* packet) {
  --g_packets;
  free(packet);
}
// The block keeps pointers into g_tables, so the tables have to outlive the calls that use them.
void InitData(Novem_RPX_Conversion* block) {
  block->localDrep = QRP_LOCAL_DREP;
  block->ebcdicToAscii = g_tables.toAscii;
  block->asciiToEbcdic = g_tables.toEbcdic;
}
const Novem_RPX_Runtime kRuntime = {nullptr, CountingAlloc, CountingFree, InitData};

// What the manager routines and converters saw.
struct Seen {
  int calls = 0;
  uint32_t word = 0;
  ContextInfo context{};
  TargetTable table{};
  std::string nodeList;
  SituationSpec spec{};
  int16_t lastIndex = 0;
  std::string instructions;
  uint32_t thresholdsDrep = 0;
  Novem_RPX_ThresholdsXmit thresholds{};
  std::vector<uint8_t> thresholdBytes;
  std::vector<uint8_t> instructionBytes;
  int thresholdsFreed = 0;
  int instructionsFreed = 0;
  std::string nodeName;
  int32_t last = 0;
  std::vector<StoredRequest> entries;
  bool fault = false;
} g_seen;

// A made-up address that is compared but not dereferenced: it shows that the pointer a converter
// returned is the one the manager and the free routine receive.
Novem_Predicate* const kPredicate = reinterpret_cast<Novem_Predicate*>(0x1234);

// Keeps the sender's representation and the raw bytes, so that a test can tell the converted
// header fields from data that stayed as sent.
void ThresholdsFrom(uint32_t drep, const Novem_RPX_ThresholdsXmit* x, Novem_RPX_Thresholds* out) {
  g_seen.thresholdsDrep = drep;
  g_seen.thresholds = *x;
  g_seen.thresholdBytes.assign(x->data, x->data + x->count);
  *out = kPredicate;
}
void ThresholdsFree(Novem_RPX_Thresholds* local) {
  if (*local == kPredicate) ++g_seen.thresholdsFreed;
}
// Returns a fixed text, so that finding it in the manager proves that the converted value was
// passed on. InstructionsFree releases the heap copy.
void InstructionsFrom(uint32_t, const Novem_RPX_InstructionsXmit* x, char** out) {
  g_seen.instructionBytes.assign(x->data, x->data + x->count);
  *out = strdup("converted");
}
void InstructionsFree(char** local) {
  ++g_seen.instructionsFreed;
  free(*local);
  *local = nullptr;
}
const Novem_RPX_Converters kConverters = {ThresholdsFrom, ThresholdsFree, InstructionsFrom,
                                          InstructionsFree};

// Records its arguments before it raises, so a run that ends in a fault is counted too. The
// context is copied before 0x55 goes into it, so g_seen shows what the sender sent.
void Launch(handle_t, uint32_t word, ContextInfo* context, TargetTable* table, char* nodeList,
            SituationSpec* spec, int16_t lastIndex, char* instructions,
            Novem_RPX_Thresholds* thresholds, uint32_t* status) {
  ++g_seen.calls;
  g_seen.word = word;
  g_seen.context = *context;
  g_seen.table = *table;
  g_seen.nodeList = nodeList;
  g_seen.spec = *spec;
  g_seen.lastIndex = lastIndex;
  g_seen.instructions = instructions;
  EXPECT_EQ(*thresholds, kPredicate);
  if (g_seen.fault) PFM1__Raise(0x21060001);
  context->agentRequestId = 0x55;
  *status = 0;
}
// Takes the instructions through one more pointer, since they are a converter's output here, and
// shares the checks and the fault of Launch.
void LaunchEx(handle_t handle, uint32_t word, ContextInfo* context, TargetTable* table,
              char* nodeList, SituationSpec* spec, int16_t lastIndex, char** instructions,
              Novem_RPX_Thresholds* thresholds, uint32_t* status) {
  Launch(handle, word, context, table, nodeList, spec, lastIndex, *instructions, thresholds,
         status);
}
// A nonzero status is an ordinary result of the manager: it travels in the reply body, while the
// stub's own status stays 0, as Serve checks.
void Halt(handle_t, ContextInfo* context, uint32_t* status) {
  ++g_seen.calls;
  g_seen.context = *context;
  *status = 0x210101F5;
}
// The highest index is passed, not a count: 1 means two entries and -1 an empty list. With -1 the
// copied range is empty and there is no entry 0 to write to.
uint32_t Compare(handle_t, char* nodeName, int32_t last, StoredRequest* entries) {
  ++g_seen.calls;
  g_seen.nodeName = nodeName;
  g_seen.last = last;
  g_seen.entries.assign(entries, entries + last + 1);
  if (last >= 0) entries[0].agentRequestId = 0x66;
  return 0;
}
// The position is the operation number the tests pass to Serve: Launch 0, Halt 1, LaunchEx 2,
// Compare 3.
const Novem_AgentManagerEpv kManagers = {Launch, Halt, LaunchEx, Compare};

// Bit 0 goes with the little-endian fixtures and bit 4 with the EBCDIC ones; a value of 0, as in
// one stop request below, is big-endian without EBCDIC.
constexpr uint32_t kLittleAscii = 0x00000001;
constexpr uint32_t kBigEbcdic = 0x00000010;

struct Call {
  std::vector<uint8_t> reply;
  uint8_t mustFree = 0;
};

// Runs the operation's stub on the stub data placed at the given offset.
Call Serve(uint32_t op, const std::vector<uint8_t>& data, uint32_t drep, uint16_t offset = 80,
           uint32_t room = 944) {
  fixture::Handle handle{offset};
  std::vector<uint8_t> packet = fixture::Packet(data, offset);
  // The offset is added to the room because the reply body starts behind a header of the same size
  // as the request's. With the 0xEE fill, a byte left unwritten does not pass for a zero.
  std::vector<uint8_t> offered(size_t{offset} + room, 0xEE);
  uint8_t* reply = nullptr;
  uint32_t replyLength = 0;
  uint8_t mustFree = 0;
  // Starts nonzero, so that the check below proves that the stub stored a 0.
  status__t status = 1;
  Novem_AgentServerStub(op, &handle, packet.data(), static_cast<uint32_t>(data.size()),
                        offered.data(), room, drep, &kManagers, &reply, &replyLength, &mustFree,
                        &status);
  EXPECT_EQ(status, 0u);
  Call call;
  call.mustFree = mustFree;
  call.reply.assign(reply + offset, reply + offset + replyLength);
  // 0xFF hands a packet from CountingAlloc over to the caller, who frees it once the bytes are
  // copied out.
  if (mustFree == 0xFF) CountingFree(reply);
  return call;
}

// The status a stub call was refused with, 0 when it went through.
uint32_t Refusal(uint32_t op, const std::vector<uint8_t>& data, uint32_t drep) {
  return PFM1_Run([&] { Serve(op, data, drep); });
}

class AgentInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    Novem_RPX_SetRuntime(&kRuntime);
    Novem_RPX_SetConverters(&kConverters);
    g_seen = Seen{};
    g_packets = 0;
  }
};

struct Sender {
  const char* fixture;
  uint32_t drep;
  uint16_t offset;
};

TEST_F(AgentInterface, StartRequestDecodesAlikeFromEverySender) {
  // Offsets 81 and 83 start the body at odd places in the packet, so decoding must not depend on
  // how the fields are aligned there. One reply fixture serves all four cases, as the reply does
  // not follow the sender's representation.
  const Sender senders[] = {{"launch_probe_le.hex", kLittleAscii, 80},
                            {"launch_probe_le.hex", kLittleAscii, 81},
                            {"launch_probe_be_ebcdic.hex", kBigEbcdic, 80},
                            {"launch_probe_be_ebcdic.hex", kBigEbcdic, 83}};
  for (const Sender& s : senders) {
    SCOPED_TRACE(std::string(s.fixture) + " at " + std::to_string(s.offset));
    g_seen = Seen{};
    Call call = Serve(0, fixture::Load(s.fixture), s.drep, s.offset);
    EXPECT_EQ(call.reply, fixture::Load("launch_probe_reply.hex"));
    EXPECT_EQ(call.mustFree, 0);
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.word, 7u);
    EXPECT_EQ(g_seen.context.proxyRequestId, 0x102u);
    EXPECT_STREQ(g_seen.table.applName, "KX2");
    EXPECT_STREQ(g_seen.table.tableName, "XPROCESS");
    EXPECT_EQ(g_seen.nodeList, "Primary:H1:NT");
    EXPECT_EQ(g_seen.spec.sampleType, 2);
    EXPECT_EQ(g_seen.spec.interval, 60000u);
    EXPECT_STREQ(g_seen.spec.situationName, "CPU_High");
    // Index 6 is the terminator after the six characters of OPT(1).
    EXPECT_EQ(g_seen.lastIndex, 6);
    EXPECT_EQ(g_seen.instructions, "OPT(1)");
    // The threshold header is converted, its bytes are handed over as they came.
    EXPECT_EQ(g_seen.thresholdsDrep, s.drep);
    EXPECT_EQ(g_seen.thresholds.type, 1);
    EXPECT_EQ(g_seen.thresholds.planLen, 1);
    EXPECT_EQ(g_seen.thresholds.lastByte, 77);
    std::vector<uint8_t> raw = fixture::Load(s.fixture);
    EXPECT_EQ(g_seen.thresholdBytes, std::vector<uint8_t>(raw.begin() + 98, raw.end()));
    EXPECT_EQ(g_seen.thresholdsFreed, 1);
  }
}

TEST_F(AgentInterface, ExtendedStartHandsInstructionsToTheConverter) {
  const Sender senders[] = {{"launch_probe_ex_le.hex", kLittleAscii, 80},
                            {"launch_probe_ex_be_ebcdic.hex", kBigEbcdic, 81}};
  for (const Sender& s : senders) {
    SCOPED_TRACE(s.fixture);
    g_seen = Seen{};
    Call call = Serve(2, fixture::Load(s.fixture), s.drep, s.offset);
    EXPECT_EQ(call.reply, fixture::Load("launch_probe_reply.hex"));
    EXPECT_EQ(g_seen.instructions, "converted");
    std::vector<uint8_t> raw = fixture::Load(s.fixture);
    // Bytes 80 to 86 of the request in either encoding: the converter gets them untranslated, so
    // an EBCDIC request yields EBCDIC bytes here.
    EXPECT_EQ(g_seen.instructionBytes, std::vector<uint8_t>(raw.begin() + 80, raw.begin() + 87));
    EXPECT_EQ(g_seen.thresholds.type, 2);
    EXPECT_EQ(g_seen.thresholds.planLen, 4);
    EXPECT_EQ(g_seen.thresholds.litLen, 2);
    // Plan and literals share one run of bytes: 4 and 2 make these six.
    EXPECT_EQ(g_seen.thresholdBytes, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(g_seen.instructionsFreed, 1);
    EXPECT_EQ(g_seen.thresholdsFreed, 1);
  }
}

TEST_F(AgentInterface, StopCarriesTheManagersStatus) {
  for (const Sender& s : {Sender{"halt_probe_le.hex", kLittleAscii, 80},
                          Sender{"halt_probe_be.hex", 0x00000000, 82}}) {
    SCOPED_TRACE(s.fixture);
    Call call = Serve(1, fixture::Load(s.fixture), s.drep, s.offset);
    EXPECT_EQ(call.reply, fixture::Load("halt_probe_reply.hex"));
    EXPECT_EQ(g_seen.context.proxyRequestId, 0x102u);
    EXPECT_EQ(g_seen.context.agentRequestId, 0x55u);
  }
}

TEST_F(AgentInterface, RequestListComparisonRoundTrips) {
  for (const Sender& s : {Sender{"request_list_cmp_le.hex", kLittleAscii, 80},
                          Sender{"request_list_cmp_be_ebcdic.hex", kBigEbcdic, 81}}) {
    SCOPED_TRACE(s.fixture);
    g_seen = Seen{};
    Call call = Serve(3, fixture::Load(s.fixture), s.drep, s.offset);
    EXPECT_EQ(call.reply, fixture::Load("request_list_cmp_reply.hex"));
    EXPECT_EQ(g_seen.nodeName, "Primary:H1:NT");
    ASSERT_EQ(g_seen.entries.size(), 2u);
    const StoredRequest& first = g_seen.entries[0];
    EXPECT_EQ(first.proxyRequestId, 0x102u);
    EXPECT_EQ(first.agentRequestId, 0x55u);
    EXPECT_EQ(first.state, 1);
    EXPECT_EQ(first.sampleType, 2);
    EXPECT_EQ(first.lastUpdate, 7u);
    EXPECT_STREQ(first.situationName, "CPU_High");
    EXPECT_STREQ(first.lastDate, "1261217184500000");
    EXPECT_STREQ(first.ruleRoot, "");
    EXPECT_STREQ(g_seen.entries[1].tableName, "XDISKS");
  }
}

TEST_F(AgentInterface, EmptyRequestListGivesCountsAndStatusOnly) {
  // The length 0D counts the 13 characters without the terminator that follows them. Then come the
  // last index, -1 as FF FF FF FF, and an entry count of 0 in the final two bytes.
  std::vector<uint8_t> request = fixture::Parse(R"(0D 00 "Primary:H1:NT" 00  FF FF FF FF  00 00 00 00)");
  Call call = Serve(3, request, kLittleAscii);
  EXPECT_EQ(call.reply, fixture::Parse("00 00 00 00  00 00 00 00"));
  EXPECT_EQ(g_seen.last, -1);
}

TEST_F(AgentInterface, LargeReplyGoesIntoAPacketOfItsOwn) {
  // A room of 100 bytes is too small for this reply, which fits into the default 944, so the stub
  // has to allocate. Serve frees that packet, hence the final count of 0.
  Call call = Serve(3, fixture::Load("request_list_cmp_le.hex"), kLittleAscii, 80, 100);
  EXPECT_EQ(call.mustFree, 0xFF);
  EXPECT_EQ(call.reply, fixture::Load("request_list_cmp_reply.hex"));
  EXPECT_EQ(g_packets, 0);
}

// Patches of a good request that a stub must refuse before its manager runs.
struct BadBody {
  const char* name;
  uint32_t op;
  const char* fixture;
  size_t at;
  std::vector<uint8_t> bytes;
  uint32_t status;
};

TEST_F(AgentInterface, BadBodiesAreRefusedBeforeTheManagerRuns) {
  // The patches are little-endian, and many are just one too many. Index 7 fails because seven
  // instruction bytes end at index 6, a threshold count of 0x4F is 79 where 78 is the most, and a
  // plan of 5 with 2 literal bytes needs 7 of the 6 present. FE FF reads as -2.
  const BadBody cases[] = {
      {"instruction count above maximum", 0, "launch_probe_le.hex", 76, {0x08, 0x00},
       NOVEM_RPX_INVALID_BOUND},
      {"last index beyond the text", 0, "launch_probe_le.hex", 72, {0x07, 0x00},
       NOVEM_RPX_INVALID_BOUND},
      {"last index below -1", 0, "launch_probe_le.hex", 72, {0xFE, 0xFF},
       NOVEM_RPX_INVALID_BOUND},
      {"situation name longer than its field", 0, "launch_probe_le.hex", 60, {0x24, 0x00},
       NOVEM_RPX_STRING_TOO_LONG},
      {"threshold count above maximum", 0, "launch_probe_le.hex", 96, {0x4F, 0x00},
       NOVEM_RPX_INVALID_BOUND},
      {"predicate entries beyond the bytes", 0, "launch_probe_le.hex", 90, {0x02, 0x00},
       NOVEM_RPX_INVALID_BOUND},
      {"instruction length beyond the bytes", 2, "launch_probe_ex_le.hex", 76, {0x08, 0x00},
       NOVEM_RPX_INVALID_BOUND},
      {"filter plan and pool beyond the bytes", 2, "launch_probe_ex_le.hex", 92, {0x05, 0x00},
       NOVEM_RPX_INVALID_BOUND},
      {"last index beyond the entries", 3, "request_list_cmp_le.hex", 16, {0x02, 0x00},
       NOVEM_RPX_INVALID_BOUND},
      {"entry count above maximum", 3, "request_list_cmp_le.hex", 22, {0x03, 0x00},
       NOVEM_RPX_INVALID_BOUND},
      {"table name longer than its field", 3, "request_list_cmp_le.hex", 50, {0x0C, 0x00},
       NOVEM_RPX_STRING_TOO_LONG},
      {"node name longer than its field", 3, "request_list_cmp_le.hex", 0, {0x24, 0x00},
       NOVEM_RPX_STRING_TOO_LONG},
  };
  for (const BadBody& c : cases) {
    SCOPED_TRACE(c.name);
    g_seen = Seen{};
    std::vector<uint8_t> data = fixture::Load(c.fixture);
    std::copy(c.bytes.begin(), c.bytes.end(), data.begin() + static_cast<long>(c.at));
    EXPECT_EQ(Refusal(c.op, data, kLittleAscii), c.status);
    EXPECT_EQ(g_seen.calls, 0);
    EXPECT_EQ(g_packets, 0);
  }
}

TEST_F(AgentInterface, EveryTruncatedRequestIsRefused) {
  const std::pair<uint32_t, const char*> requests[] = {{0, "launch_probe_le.hex"},
                                                       {1, "halt_probe_le.hex"},
                                                       {2, "launch_probe_ex_le.hex"},
                                                       {3, "request_list_cmp_le.hex"}};
  for (const auto& [op, name] : requests) {
    std::vector<uint8_t> whole = fixture::Load(name);
    // Lengths run from 0 to one byte short of the whole, so even the loss of the last byte has to
    // be noticed.
    for (size_t n = 0; n < whole.size(); ++n) {
      SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(n));
      g_seen = Seen{};
      // An exact-size copy, so that any read past the body is caught.
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
      EXPECT_EQ(Refusal(op, cut, kLittleAscii), NOVEM_RPX_INVALID_BOUND);
      EXPECT_EQ(g_seen.calls, 0);
    }
  }
}

// Operation 2 uses both converters, so two results are outstanding when the manager raises; each
// has to be released once, and the status still has to reach the caller.
TEST_F(AgentInterface, ManagerFaultPassesOnAfterTheStubCleansUp) {
  g_seen.fault = true;
  EXPECT_EQ(Refusal(2, fixture::Load("launch_probe_ex_le.hex"), kLittleAscii), 0x21060001u);
  EXPECT_EQ(g_seen.instructionsFreed, 1);
  EXPECT_EQ(g_seen.thresholdsFreed, 1);
}

TEST_F(AgentInterface, UnknownOperationIsRefused) {
  // Operations run from 0 to 3, so 4 is the first number outside the table. The body is a good one
  // for operation 1, which leaves the number as the reason for the refusal.
  EXPECT_EQ(Refusal(4, fixture::Load("halt_probe_le.hex"), kLittleAscii), 0x1C010002u);
}

TEST(AgentInterfaceIdentity, UuidVersionAndVectors) {
  const rpc__if_spec_t* spec = Novem_AgentInterfaceSpec();
  EXPECT_EQ(spec->version, 131u);
  EXPECT_EQ(spec->opcnt, 4);
  char text[QRP_UUID_TEXT] = {};
  uuid__encode(&spec->id, text);
  EXPECT_STREQ(text, "6f21b9a2eb62.02.c6.d2.23.0c.00.00.00");
  for (uint16_t port : spec->port) EXPECT_EQ(port, 0);
  EXPECT_NE(Novem_AgentServerEpv()[3], nullptr);
}

}  // namespace
