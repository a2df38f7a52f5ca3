// The agent operations as the double calls them, against the hand-written
// fixtures in both byte orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_interface.h"
#include "byte_orders.h"
#include "deploy_interface.h"
#include "hex_fixture.h"
#include "qfn/pfm1.h"
#include "sender_relay.h"

namespace monitor {
namespace {

// A complete start that each test alters in one place. The agent id is 0 because the agent assigns
// it only in its reply.
StartRequest Situation() {
  StartRequest r;
  r.context = {1003, 0};
  r.application = "KX1";
  r.table = "XPROCS";
  r.nodes = "HOSTA:KX1";
  r.sample_type = kSampleInterval;
  r.interval_ms = 30000;
  r.situation = "Proc_Crit1";
  r.instructions = "ALL;LIMIT(5)";
  return r;
}

// Filled by position. The second value is the agent id, still 0 as before a compare.
const StoredRequest kEntry{1004, 0,   0, 1, 5, "KX1", "XPROCS", "Proc_Crit1", "1261217184500000",
                           "",   "R1"};

TEST(MonitorAgentRequests, StartsInEitherOrder) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.suffix);
    StartRequest with_threshold = Situation();
    // Operator code 3 is what the control language writes as GE.
    with_threshold.thresholds = {{3, "CPUUSE", "85"}};
    Writer classic(o.drep);
    EncodeLaunchProbe(classic, with_threshold);
    EXPECT_EQ(fixture::Load(Name("launch_probe", o)), classic.bytes());

    // Each request gets a new Writer, so bytes() holds that request alone when it is compared with
    // its fixture.
    Writer ex(o.drep);
    EncodeLaunchProbeEx(ex, Situation());
    EXPECT_EQ(fixture::Load(Name("launch_probe_ex", o)), ex.bytes());

    Writer halt(o.drep);
    // A halt carries both ids, unlike a start, because the agent has assigned its own by then.
    EncodeHaltProbe(halt, {1003, 0x77});
    EXPECT_EQ(fixture::Load(Name("halt_probe", o)), halt.bytes());
  }
}

// Runs in big-endian EBCDIC because an ASCII sender converts no characters, and a literal wrongly
// converted would go unnoticed there.
TEST(MonitorAgentRequests, LiteralsAndRawValuesGoUnconverted) {
  StartRequest r = Situation();
  // The doubled quote belongs to the literal and must not end it: the two UTF-8 bytes behind it
  // still have to go out as they are, while the text around the literal is converted.
  r.instructions = "CMD(N\"a\"\"\xC3\xA9\") X";
  // The fourth member marks the second value as raw; the first value is converted as usual.
  r.thresholds = {{3, "CPUUSE", "85"}, {3, "PID", "77", true}};
  Writer ex(kBigEbcdic);
  EncodeLaunchProbeEx(ex, r);
  EXPECT_EQ(fixture::Load("launch_probe_ex_literal_be.hex"), ex.bytes());
}

// A value too long for a predicate entry goes as a filter plan when the table's layout
// is known; without it, or for a column the layout lacks, it is refused.
TEST(MonitorAgentRequests, LongValuesGoAsAFilterPlan) {
  TableLayout layout;
  layout.application = "QPL";
  layout.table = "QNHREQT";
  // The column starts at offset 64 and is 84 bytes wide, which gives the row size of 148 set
  // below.
  layout.columns = {{"TRANSID", "Transaction_ID", ColumnKind::kText, 64, 84}};
  layout.size = 148;
  StartRequest r = Situation();
  r.application = "QPL";
  r.table = "QNHREQT";
  // 64 characters are already too long for a predicate entry but fit the column's 84, so only the
  // filter plan can carry them.
  r.thresholds = {{1, "TRANSID", std::string(64, 'T')}};
  // Only the address is kept, so layout must live until the request has been encoded.
  r.layout = &layout;
  Writer ex(kLittleAscii);
  EncodeLaunchProbeEx(ex, r);
  EXPECT_EQ(fixture::Load("launch_probe_ex_plan_le.hex"), ex.bytes());

  // Each case breaks one condition for the plan: there is no layout, the value is 85 long for a
  // width of 84, or the column isn't listed.
  const struct {
    const char* what;
    Threshold threshold;
    bool withLayout;
  } refused[] = {{"no layout", {1, "TRANSID", std::string(64, 'T')}, false},
                 {"longer than its column", {1, "TRANSID", std::string(85, 'T')}, true},
                 {"a column the layout lacks", {1, "CONTEXT", std::string(64, 'C')}, true}};
  for (const auto& c : refused) {
    StartRequest bad = r;
    bad.thresholds = {c.threshold};
    bad.layout = c.withLayout ? &layout : nullptr;
    Writer out(kLittleAscii);
    // Only asks for some fault; the status is left open here, unlike in the tests that name one.
    EXPECT_NE(0u, PFM1_Run([&] { EncodeLaunchProbeEx(out, bad); })) << c.what;
  }
}

// The relay's header: every integer field in the other byte order, the
// representation bytes naming the sender's integers and characters.
TEST(MonitorAgentRequests, RelayedHeaderIsRelabelled) {
  // In each 16-byte identifier only the first four bytes and the next two are turned round, so 11
  // 22 33 44 55 66 becomes 44 33 22 11 66 55; the other ten bytes keep their order. Later fields
  // swap by their own width, as 78 56 34 12 to 12 34 56 78 and FE FF to FF FE.
  const std::string header = R"x(
      04 00 A0 00  10 00 00 00
      11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 00
      A2 B9 21 6F 62 EB 00 00 02 C6 D2 23 0C 00 00 00
      01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10
      78 56 34 12  83 00 00 00  05 00 00 00
      02 00 FF FF FE FF 30 00 00 00 00 00)x";
  const std::string big_ebcdic = R"x(
      04 00 A0 00  01 00 00 00
      44 33 22 11 66 55 77 88 99 AA BB CC DD EE FF 00
      6F 21 B9 A2 EB 62 00 00 02 C6 D2 23 0C 00 00 00
      04 03 02 01 06 05 07 08 09 0A 0B 0C 0D 0E 0F 10
      12 34 56 78  00 00 00 83  00 00 00 05
      00 02 FF FF FF FE 00 30 00 00 00 00)x";
  std::vector<uint8_t> bytes = qtest::ParseFixture(header);
  // The rewrite works in place on a bare pointer, so a fixture of the wrong size has to stop the
  // test first.
  ASSERT_EQ(80u, bytes.size());
  RewriteRequestHeader(bytes.data(), kBigEbcdic);
  EXPECT_EQ(qtest::ParseFixture(big_ebcdic), bytes);
  // A little-endian EBCDIC sender changes only the character nibble.
  bytes = qtest::ParseFixture(header);
  // The high nibble still says little-endian, as the header does already, so no integer is swapped
  // and only byte 4 goes from 10 to 11.
  RewriteRequestHeader(bytes.data(), 0x11);
  std::vector<uint8_t> expected = qtest::ParseFixture(header);
  expected[4] = 0x11;
  EXPECT_EQ(expected, bytes);
}

TEST(MonitorAgentRequests, StartWithoutInstructionsSendsLastIndexMinusOne) {
  StartRequest r = Situation();
  // No instructions at all, which the wire keeps apart from the empty text tried further down.
  r.instructions.reset();
  Writer classic(kLittleAscii);
  EncodeLaunchProbe(classic, r);
  // At 70 the last index -1, then maximum and count 0 and, aligned, the
  // empty thresholds.
  std::vector<uint8_t> b = classic.bytes();
  // Asserted because the slice below reads up to byte 80.
  ASSERT_EQ(88u, b.size());
  EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 1, 0}),
            std::vector<uint8_t>(b.begin() + 70, b.begin() + 80));

  // An empty text is still sent: its NUL counts as one element, so the last index is 0 and not -1.
  r.instructions = "";
  Writer empty(kLittleAscii);
  EncodeLaunchProbeEx(empty, r);
  b = empty.bytes();
  // Last index 0; maximum 1, text length 0, count 1; the NUL.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 1, 0, 0}),
            std::vector<uint8_t>(b.begin() + 70, b.begin() + 79));
}

TEST(MonitorAgentRequests, FieldsTooLongForTheirLayoutAreRefused) {
  struct Case {
    const char* what;
    void (*change)(StartRequest&);
  } cases[] = {
      {"situation of 36", [](StartRequest& r) { r.situation = std::string(36, 'S'); }},
      {"table of 12", [](StartRequest& r) { r.table = std::string(12, 'T'); }},
      {"node list of 128", [](StartRequest& r) { r.nodes = std::string(128, 'N'); }},
      {"threshold value of 64",
       [](StartRequest& r) {
         r.thresholds = {{1, "C", std::string(64, 'v')}};
       }},
      {"column of 12",
       [](StartRequest& r) {
         r.thresholds = {{1, std::string(12, 'C'), "1"}};
       }},
  };
  for (const Case& c : cases) {
    // Rebuilt for each case, so that the changed field is the only one that can be refused.
    StartRequest r = Situation();
    c.change(r);
    Writer out(kLittleAscii);
    EXPECT_EQ(kStringTooLong, PFM1_Run([&] { EncodeLaunchProbe(out, r); })) << c.what;
  }
  StartRequest r = Situation();
  // 35 characters pass where 36 were refused above, which pins the limit from both sides.
  r.situation = std::string(35, 'S');
  Writer out(kLittleAscii);
  EXPECT_EQ(0u, PFM1_Run([&] { EncodeLaunchProbe(out, r); }));
}

TEST(MonitorAgentReplies, StartReplyInEitherOrder) {
  for (const Order& o : kOrders) {
    std::vector<uint8_t> bytes = fixture::Load(Name("start_reply", o));
    Reader in(bytes.data(), bytes.size(), o.drep);
    StartReply reply = DecodeStartReply(in);
    EXPECT_EQ((ContextInfo{1003, 0x77}), reply.context) << o.suffix;
    // No two bytes of this status are alike, so a wrong byte order can't give the same value.
    EXPECT_EQ(0x210101F5u, reply.status) << o.suffix;
  }
}

TEST(MonitorAgentRequests, CompareListAndItsReply) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.suffix);
    Writer out(o.drep);
    EncodeRequestListCmp(out, "HOSTA:KX1", {kEntry});
    EXPECT_EQ(fixture::Load(Name("compare", o)), out.bytes());

    std::vector<uint8_t> bytes = fixture::Load(Name("compare_reply", o));
    Reader in(bytes.data(), bytes.size(), o.drep);
    // The 1 is the number of entries that were sent, which bounds what the reply may hold.
    CompareReply reply = DecodeRequestListCmpReply(in, 1);
    ASSERT_EQ(1u, reply.entries.size());
    StoredRequest expected = kEntry;
    // The agent's id is the one field that the reply changes; the others must come back as they
    // were sent.
    expected.agent_id = 0x78;
    EXPECT_EQ(expected, reply.entries[0]);
    EXPECT_EQ(0u, reply.status);
    // The decoder must end exactly at the last byte, so a field left unread at the end shows up.
    EXPECT_EQ(bytes.size(), in.position());
  }
}

TEST(MonitorAgentReplies, CompareReplyWithMoreEntriesThanSentIsRefused) {
  std::vector<uint8_t> bytes = fixture::Load("compare_reply_le.hex");
  Reader in(bytes.data(), bytes.size(), kLittleAscii);
  // The one-entry reply that decodes with a bound of 1 is refused once the bound is 0.
  EXPECT_EQ(kInvalidBound, PFM1_Run([&] { DecodeRequestListCmpReply(in, 0); }));
  // An empty list: last index -1, maximum and count 0.
  Writer out(kLittleAscii);
  EncodeRequestListCmp(out, "N", {});
  // The name is a two-byte length, the letter and a NUL. The last index takes four bytes here,
  // against two in the launch requests, and the maximum and count take two each.
  EXPECT_EQ((std::vector<uint8_t>{1, 0, 'N', 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), out.bytes());
}

TEST(MonitorDeployCalls, FileTransferAndItsReplyInEitherOrder) {
  for (const Order& o : kOrders) {
    SCOPED_TRACE(o.suffix);
    TransferRequest r;
    r.name = "QGN";
    r.destination = "a/b.dat";
    // Chunks of 3 and 1 bytes, 4 in total, which is also the value in the reply.
    r.chunks = {{'x', 'y', 'z'}, {0xC1}};
    Writer out(o.drep);
    EncodeFileTransfer(out, r);
    EXPECT_EQ(fixture::Load(Name("file_transfer", o)), out.bytes());
    const std::vector<uint8_t> reply = fixture::Load(Name("file_transfer_reply", o));
    Reader in(reply.data(), reply.size(), o.drep);
    EXPECT_EQ(DecodeFileTransferReply(in), 4u);
  }
  TransferRequest tooMany;
  // One chunk over the limit; the count alone must lead to the refusal.
  tooMany.chunks.resize(kMaxChunksPerCall + 1);
  Writer out(kLittleAscii);
  EXPECT_EQ(PFM1_Run([&] { EncodeFileTransfer(out, tooMany); }), kInvalidBound);
}

}  // namespace
}  // namespace monitor
