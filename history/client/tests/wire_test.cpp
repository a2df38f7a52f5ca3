// The export interface's bodies against hand-written fixtures: what the client writes,
// and what it reads from little-endian, big-endian and EBCDIC senders through the
// runtime's converters; the proxy double's stubs against the same fixtures.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "client_calls.h"
#include "export_wire.h"
#include "proxy.h"
#include "proxy_bodies.h"
#include "qfn/pfm1.h"
#include "qtest/hex_fixture.h"

namespace {

using namespace qyslink;

// In these three values the low nibble holds the byte order, 1 for little-endian, and the high
// nibble the character set, 1 for EBCDIC. Big-endian ASCII is therefore 0.
constexpr uint32_t kLittleAscii = 0x01;
constexpr uint32_t kBigAscii = 0x00;
constexpr uint32_t kBigEbcdic = 0x10;

std::vector<uint8_t> Fixture(const std::string& name) {
  return qtest::LoadFixture(std::string(QUENDAL_SOURCE) + "/tests/fixtures/history_client/" + name);
}

// Where two bodies first differ, for the failure message.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // The scan stops at the end of the shorter body. When one body is a prefix of the other, as with
  // sizes 40 and 44, the offset reported is 40 and only the sizes tell them apart.
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  char text[80];
  snprintf(text, sizeof text, "sizes %zu/%zu, first difference at offset %zu", a.size(), b.size(), i);
  return text;
}

// Runs a writer over a 4096-byte zeroed buffer and cuts the buffer to the count the writer
// returns. The length thus takes part in a comparison with a fixture: a surplus trailing byte
// fails it just as a wrong one does.
template <typename F>
std::vector<uint8_t> Written(F write) {
  std::vector<uint8_t> out(4096);
  uint32_t n = write(out.data(), static_cast<uint32_t>(out.size()));
  out.resize(n);
  return out;
}

CreateRequest V610Request() {
  CreateRequest r;
  r.version = PropertyVersion::k610;
  r.clientHandle = 0x11223344;
  r.type = 2;
  r.numColumns = 1;
  // One column of 4 bytes makes a row of 4; the two must be changed together with the properties
  // below.
  r.rowSize = 4;
  // Fourteen strings, identified by position. As ReadsTheClientsRequests expects them back,
  // indexes 0, 1, 3, 4 and 5 are origin, notify, appl, object and table, and 6 to 13 are the
  // targets, joined as "D|||T|O|0||".
  r.strings = {"N1", "ip", "", "A", "O", "T", "D", "", "", "T", "O", "0", "", ""};
  Property p;
  p.dataType = 496;
  p.dataLength = 4;
  p.propertyName = "FREE";
  p.columnName = "FREEPCT";
  r.properties = {p};
  return r;
}

CreateRequest EmptyV101Request() {
  CreateRequest r;
  r.version = PropertyVersion::k101;
  r.clientHandle = 0x11223344;
  r.type = 2;
  // Thirteen strings here, one fewer than the k610 request carries. Columns and row size keep
  // their defaults, which the proxy double reports as 0.
  r.strings.assign(13, "");
  return r;
}

// Takes the thirteen empty strings from the k101 request and adds one column. Its columnName stays
// empty, which is why the double's report shows two spaces after FREE.
CreateRequest V100Request() {
  CreateRequest r = EmptyV101Request();
  r.version = PropertyVersion::k100;
  r.numColumns = 1;
  r.rowSize = 4;
  Property p;
  p.dataType = 496;
  p.dataLength = 4;
  p.propertyName = "FREE";
  r.properties = {p};
  return r;
}

TEST(ExportBodies, TheClientWritesTheFixtures) {
  const uint8_t rows[] = {'A', 'B', 'C', 'D'};
  // Request handle 5, 2 rows, 4 bytes of data. The proxy double tests read the same body back, so
  // a change here must go together with send_data_le.hex and their expectations.
  SendBuffer send{kFinalBuffer, 5, 2, rows, 4};
  struct Case {
    const char* fixture;
    std::vector<uint8_t> written;
  };
  const Case cases[] = {
      {"create_v610_le.hex", Written([](uint8_t* o, uint32_t c) { return WriteCreate(V610Request(), o, c); })},
      {"create_v100_le.hex", Written([](uint8_t* o, uint32_t c) { return WriteCreate(V100Request(), o, c); })},
      {"create_v101_empty_le.hex",
       Written([](uint8_t* o, uint32_t c) { return WriteCreate(EmptyV101Request(), o, c); })},
      {"send_data_le.hex", Written([&](uint8_t* o, uint32_t c) { return WriteSendData(send, o, c); })},
      {"destroy_le.hex", Written([](uint8_t* o, uint32_t c) { return WriteDestroy(5, o, c); })},
      {"server_info_request_le.hex",
       Written([](uint8_t* o, uint32_t c) { return WriteServerInfoRequest("", o, c); })},
  };
  // The fixture is the expected side, so the first size in the message is the fixture's and the
  // second the writer's. gtest evaluates the message only on a mismatch.
  for (const Case& c : cases)
    EXPECT_EQ(Fixture(c.fixture), c.written) << c.fixture << ": " << FirstDifference(Fixture(c.fixture), c.written);
}

// Every body fits the bound computed before marshalling; a buffer short of the body
// is refused, never overrun.
TEST(ExportBodies, BoundsHoldEveryBody) {
  CreateRequest v610 = V610Request();
  // A long string makes this body outgrow the fixtures, so the bound has to follow the content of
  // the request.
  v610.strings[0] = std::string(300, 'n');
  v610.properties.assign(9, v610.properties[0]);
  for (const CreateRequest& r : {V610Request(), EmptyV101Request(), v610}) {
    // The buffer is exactly as large as the bound, leaving no spare room to hide a bound that is
    // too small.
    std::vector<uint8_t> out(CreateBound(r));
    EXPECT_LE(WriteCreate(r, out.data(), static_cast<uint32_t>(out.size())), CreateBound(r));
  }
  std::vector<uint8_t> small(10);
  // PFM1_Run gives back the code of the fault raised inside the lambda, or 0 when it ends
  // normally, so a refusal can be compared like any other value.
  EXPECT_EQ(kInvalidBound, PFM1_Run([&] { WriteCreate(V610Request(), small.data(), 10); }));
  // 944 is the largest size accepted with this header and 945 the first refused; the pair pins the
  // limit from both sides.
  EXPECT_TRUE(FitsOnStack(QRP_PACKET_HEADER, 944));
  EXPECT_FALSE(FitsOnStack(QRP_PACKET_HEADER, 945));
}

struct ReadCase {
  const char* fixture;
  uint32_t drep;
};

TEST(ExportBodies, TheClientReadsPostsInEveryRepresentation) {
  for (const ReadCase& c : {ReadCase{"post_status_le.hex", kLittleAscii}, ReadCase{"post_status_be.hex", kBigAscii},
                            ReadCase{"post_status_ebcdic.hex", kBigEbcdic}}) {
    std::vector<uint8_t> body = Fixture(c.fixture);
    PostStatusRequest p;
    // The result leaves the lambda through p, because PFM1_Run's own value is the fault code. The
    // assertion stops the test before an unfilled p is examined.
    ASSERT_EQ(0u, PFM1_Run([&] { p = ReadPostStatusRequest(body.data(), static_cast<uint32_t>(body.size()), c.drep); }))
        << c.fixture;
    // The four bytes all differ, so a missed swap shows: it would give 0xEFCDAB89. In the EBCDIC
    // case the text comparison does the same for character conversion.
    EXPECT_EQ(0x89ABCDEFu, p.clientHandle) << c.fixture;
    EXPECT_EQ(0u, p.kind);
    EXPECT_EQ(7u, p.status) << c.fixture;
    EXPECT_EQ("DONE", p.text) << c.fixture;
  }
}

// What the proxy posts without a message: both counts 0, the length 0xFFFFFFFF.
TEST(ExportBodies, TheClientReadsAPostWithoutAMessage) {
  std::vector<uint8_t> body = Fixture("post_status_absent_le.hex");
  PostStatusRequest p;
  ASSERT_EQ(0u, PFM1_Run([&] {
              p = ReadPostStatusRequest(body.data(), static_cast<uint32_t>(body.size()),
                                        kLittleAscii);
            }));
  EXPECT_EQ(0x89ABCDEFu, p.clientHandle);
  EXPECT_EQ(212u, p.status);
  // The length 0xFFFFFFFF must come out as an empty text and not be used as a size.
  EXPECT_EQ("", p.text);
}

TEST(ExportBodies, TheClientReadsAnswersInEveryRepresentation) {
  std::vector<uint8_t> le = Fixture("create_reply_le.hex"), be = Fixture("create_reply_be.hex");
  CreateResponse a = ReadCreateResponse(le.data(), static_cast<uint32_t>(le.size()), kLittleAscii);
  CreateResponse b = ReadCreateResponse(be.data(), static_cast<uint32_t>(be.size()), kBigAscii);
  EXPECT_EQ(7u, a.requestHandle);
  EXPECT_EQ(0u, a.status);
  EXPECT_EQ(7u, b.requestHandle);
  // The two fixtures carry different statuses, 0 and 24, so the big-endian answer has a nonzero
  // value that would be wrong if left unswapped.
  EXPECT_EQ(24u, b.status);
  EXPECT_EQ(24u, b.result);
  for (const ReadCase& c : {ReadCase{"status_reply_le.hex", kLittleAscii}, ReadCase{"status_reply_be.hex", kBigAscii}}) {
    std::vector<uint8_t> body = Fixture(c.fixture);
    StatusResponse s = ReadStatusResponse(body.data(), static_cast<uint32_t>(body.size()), c.drep);
    EXPECT_EQ(56u, s.status) << c.fixture;
    EXPECT_EQ(0u, s.result) << c.fixture;
  }
  struct Info {
    const char* fixture;
    uint32_t drep;
    uint16_t level;
  };
  for (const Info& c : {Info{"server_info_reply_le.hex", kLittleAscii, 610}, Info{"server_info_reply_be.hex", kBigAscii, 101}}) {
    std::vector<uint8_t> body = Fixture(c.fixture);
    ServerInfoResponse s = ReadServerInfoResponse(body.data(), static_cast<uint32_t>(body.size()), c.drep, 1);
    // Both levels change when their bytes are swapped: 610 is 0x0262 and would read as 25090, 101
    // is 0x0065 and would read as 25856.
    EXPECT_EQ(c.level, s.level) << c.fixture;
    EXPECT_EQ("", s.text);
    EXPECT_EQ(0u, s.status);
  }
}

// Counts beyond their bound or beyond the bytes received are refused before use.
TEST(ExportBodies, BadCountsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    // One signature for three readers lets a single table drive them. What they return is dropped;
    // only the fault counts.
    std::function<void(const std::vector<uint8_t>&)> read;
    uint32_t fault;
  };
  auto post = [](const std::vector<uint8_t>& b) { ReadPostStatusRequest(b.data(), static_cast<uint32_t>(b.size()), kLittleAscii); };
  auto info = [](const std::vector<uint8_t>& b) { ReadServerInfoResponse(b.data(), static_cast<uint32_t>(b.size()), kLittleAscii, 1); };
  auto create = [](const std::vector<uint8_t>& b) { ReadCreateResponse(b.data(), static_cast<uint32_t>(b.size()), kLittleAscii); };
  std::vector<uint8_t> whole = Fixture("post_status_le.hex");
  // The counts still announce the full text while its last three bytes are gone.
  std::vector<uint8_t> cut(whole.begin(), whole.end() - 3);
  std::vector<uint8_t> headerOnly(whole.begin(), whole.begin() + 30);
  std::vector<uint8_t> reply = Fixture("create_reply_le.hex");
  reply.pop_back();
  // kInvalidBound stands for a count that breaks its limit, kShortBody for a body that ends before
  // what it should hold. The last case shows that one missing byte is enough.
  const Case cases[] = {
      {"actual above maximum", Fixture("post_status_bound.hex"), post, kInvalidBound},
      {"text cut short", cut, post, kShortBody},
      {"counts missing", headerOnly, post, kShortBody},
      {"string longer than sent", Fixture("server_info_reply_long_le.hex"), info, kInvalidBound},
      {"answer cut short", reply, create, kShortBody},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fault, PFM1_Run([&] { c.read(c.body); })) << c.what;
}

// ---- The proxy double's stubs against the same fixtures ----------------------------

proxy::Proxy MakeProxy(proxy::Options options, std::vector<std::string>* reports) {
  return proxy::Proxy(options, [reports](const std::string& l) { reports->push_back(l); },
                      [](const proxy::Post&) {});
}

// One proxy serves all four requests, and their order matters: the creates through operations 5, 4
// and 0 receive handles 1, 2 and 3, and the data sent last refers to the first of them.
TEST(ProxyDoubleBodies, ReadsTheClientsRequests) {
  std::vector<std::string> reports;
  proxy::Proxy p = MakeProxy({}, &reports);
  std::vector<uint8_t> v610 = Fixture("create_v610_le.hex");
  std::vector<uint8_t> answer = p.Serve(5, v610.data(), static_cast<uint32_t>(v610.size()), kLittleAscii);
  // Only the size is compared: the fixture carries request handle 7, while this proxy has just
  // given out 1.
  EXPECT_EQ(Fixture("create_reply_le.hex").size(), answer.size());
  ASSERT_EQ(1u, reports.size());
  // Finding the text at position 0 makes this a prefix check, so the report may continue after the
  // column line.
  EXPECT_EQ(0u, reports[0].find("CREATE op=5 handle=1 type=2 rowsize=4 columns=1 origin=\"N1\" notify=\"ip\" "
                                "appl=\"A\" object=\"O\" table=\"T\" targets=\"D|||T|O|0||\"\n"
                                "COLUMN FREE FREEPCT type=496 length=4\n"))
      << reports[0];
  std::vector<uint8_t> v101 = Fixture("create_v101_empty_le.hex");
  p.Serve(4, v101.data(), static_cast<uint32_t>(v101.size()), kLittleAscii);
  EXPECT_EQ(0u, reports.back().find("CREATE op=4 handle=2 type=2 rowsize=0 columns=0"));
  std::vector<uint8_t> v100 = Fixture("create_v100_le.hex");
  p.Serve(0, v100.data(), static_cast<uint32_t>(v100.size()), kLittleAscii);
  EXPECT_EQ("CREATE op=0 handle=3 type=2 rowsize=4 columns=1 origin=\"\" notify=\"\" appl=\"\" object=\"\" "
            "table=\"\" targets=\"|||||||\"\nCOLUMN FREE  type=496 length=4\n",
            reports.back());
  std::vector<uint8_t> data = Fixture("send_data_le.hex");
  // The fixture holds handle 5, which this proxy never gave out. Offset 36 is the low byte of the
  // little-endian handle, so changing that byte alone turns 5 into 1.
  data[36] = 1;  // request handle 1
  p.Serve(1, data.data(), static_cast<uint32_t>(data.size()), kLittleAscii);
  // The final buffer brings the data, the row in hexadecimal ("ABCD" is 41424344) and the EXPORT
  // line in one report.
  EXPECT_EQ("DATA handle=1 rows=2 bytes=4 final=1\nROW 41424344\nEXPORT handle=1 rows=2\n", reports.back());
}

// The double's answers in each representation are the fixtures the client reads.
TEST(ProxyDoubleBodies, AnswersInEachRepresentation) {
  struct Case {
    uint32_t drep;
    uint16_t level;
    const char* fixture;
  };
  std::vector<uint8_t> request = Fixture("server_info_request_le.hex");
  // The request stays little-endian in both cases; answer_drep alone selects the representation of
  // the answer.
  for (const Case& c : {Case{kLittleAscii, 610, "server_info_reply_le.hex"}, Case{kBigAscii, 101, "server_info_reply_be.hex"}}) {
    std::vector<std::string> reports;
    proxy::Options o;
    o.answer_drep = c.drep;
    o.level = c.level;
    proxy::Proxy p = MakeProxy(o, &reports);
    EXPECT_EQ(Fixture(c.fixture), p.Serve(3, request.data(), static_cast<uint32_t>(request.size()), kLittleAscii))
        << c.fixture;
  }
  std::vector<std::string> reports;
  proxy::Options o;
  o.answer_drep = kBigAscii;
  proxy::Proxy p = MakeProxy(o, &reports);
  std::vector<uint8_t> data = Fixture("send_data_le.hex");  // request 5 is unknown: 56
  EXPECT_EQ(Fixture("status_reply_be.hex"), p.Serve(1, data.data(), static_cast<uint32_t>(data.size()), kLittleAscii));
  for (const char* name : {"post_status_be.hex", "post_status_ebcdic.hex"}) {
    // The file name selects the representation: a name containing "ebcdic" gets EBCDIC text, the
    // other ASCII, both big-endian.
    monitor::Writer out(std::string(name).find("ebcdic") != std::string::npos ? kBigEbcdic : kBigAscii);
    // The same handle, status and text that the client's reading test expects, so writer and
    // reader are held to the same bytes.
    proxy::WritePostStatus(out, 0x89ABCDEF, 7, "DONE");
    EXPECT_EQ(Fixture(name), out.bytes()) << name;
  }
}

}  // namespace
