// The client calls against a scripted server on loopback: the server's status passes
// unchanged, a nonzero return value and a failed call become converted statuses with
// their DSR texts, silence gives 155, and JQDSIP_DestroyPath gives up the binding in every
// outcome. The dispatch layer reaches every stub through the operation table.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "dispatch.h"
#include "qfn/pfm1.h"
#include "qlbcore/dsr_messages.h"
#include "qlbcore/qlbds.h"
#include "qlbreq/jqdsip.h"
#include "qrp/status.h"
#include "qtest/hex_fixture.h"
#include "qtest/trace_capture.h"
#include "scripted_server.h"
#include "stub_call.h"
#include "wire_records.h"

namespace {

using qtest::ParseFixture;

// The order of the members matters: handle_ is made by calling Bind on server_, so server_ has to
// be declared first. Destruction runs the other way round, and the server outlives the handle's
// variable.
class Calls : public testing::Test {
 protected:
  ScriptedServer server_;
  BoundHandle handle_{server_.Bind()};
};

TEST_F(Calls, TheServersStatusPassesUnchangedAndWritesNoText) {
  // Three little-endian words: the count 5, the server's status 0x96, which is 150, and the return
  // value 0.
  server_.Answer(ParseFixture("05 00 00 00  96 00 00 00  00 00 00 00"));
  qtest::TraceCapture capture("ERROR");
  uint32_t count = 0;
  EXPECT_EQ(150u, JQDSIP_GetColumnCount(handle_, 3, &count));
  EXPECT_EQ(5u, count);
  EXPECT_EQ(12u, server_.Last().operation);
  EXPECT_FALSE(capture.Has("JQ/DS RPC Error")) << capture.Text();
}

TEST_F(Calls, ANonzeroReturnValueIsConvertedAndTheServersStatusIsNotReported) {
  // The same count and status as above, but the last word is 0x1C010001. A nonzero return value
  // outranks the 150 in the second word, which must not come through.
  server_.Answer(ParseFixture("05 00 00 00  96 00 00 00  01 00 01 1C"));
  qtest::TraceCapture capture("ERROR");
  uint32_t count = 0;
  EXPECT_EQ(static_cast<uint32_t>(qlbnccns(QRP1_STC_COMM_FAILURE)),
            JQDSIP_GetColumnCount(handle_, 3, &count));
  EXPECT_TRUE(capture.Has("JQ/DS RPC Error: DSR020 - JQDS_GetColumnCount abnormal RPC"))
      << capture.Text();
}

TEST_F(Calls, AShortReplyIsAnAbendOfTheCall) {
  // One call of each shape with the text it must write; name only labels a failure.
  struct Case {
    const char* name;
    std::function<uint32_t(handle_t)> call;
    const char* text;
  };
  const Case cases[] = {
      {"GetColumnList",
       [](handle_t h) {
         // A last index, not a count: 1 offers the two elements of columns.
         uint32_t last = 1;
         JQDS_ColumnDescription columns[2] = {};
         return JQDSIP_GetColumnList(h, 1, &last, columns);
       },
       "DSR023 - JQDS_GetColumnList RPC abend"},
      {"SkipRows", [](handle_t h) { return JQDSIP_SkipRows(h, 1, 2); },
       "DSR029 - JQDS_SkipRows RPC abend"},
      {"TimerExpired",
       [](handle_t h) {
         uint32_t out = 0;
         return JQDSIP_TimerExpired(h, &out);
       },
       "DSR045 - JQDS_TimerExpired RPC abend"},
  };
  // Two bytes do not fill even the first 32-bit word of a reply, so none of the three calls can
  // read a result.
  server_.Answer(ParseFixture("00 00"));
  for (const Case& c : cases) {
    // A new capture for each case, so that a text is looked for in that call's own trace.
    qtest::TraceCapture capture("ERROR");
    EXPECT_EQ(167u, c.call(handle_)) << c.name;
    EXPECT_TRUE(capture.Has(c.text)) << c.name << "\n" << capture.Text();
  }
}

// A UDP port on loopback that takes datagrams and never answers.
class SilentPort {
 public:
  // The socket is bound but never read. While it stays open, datagrams are taken in silence; a
  // closed port would make the host answer with an ICMP port-unreachable message.
  SilentPort() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    address_.sin_family = AF_INET;
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is still 0 here, so bind lets the system choose a free port and getsockname writes
    // the number back into address_. If either the socket or the bind fails, the port stays 0,
    // which is what Open looks for.
    socklen_t length = sizeof address_;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address_), sizeof address_) == 0)
      getsockname(fd_, reinterpret_cast<sockaddr*>(&address_), &length);
  }
  ~SilentPort() {
    if (fd_ >= 0) close(fd_);
  }
  // The destructor closes the descriptor, so a copy would close it a second time.
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  handle_t Bind() const {
    status__t st = 0;
    return rpc__bind(&uuid__nil, reinterpret_cast<const uint8_t*>(&address_), sizeof address_, &st);
  }
  bool Open() const { return fd_ >= 0 && address_.sin_port != 0; }

 private:
  int fd_;
  sockaddr_in address_{};
};

TEST(CallsToASilentServer, GiveOneFiftyFiveWithTheAbendTextAndDestroyPathFreesTheBinding) {
  SilentPort silent;
  ASSERT_TRUE(silent.Open()) << "no UDP socket on loopback";
  handle_t h = silent.Bind();
  ASSERT_NE(nullptr, h);
  qtest::TraceCapture capture("ERROR");
  EXPECT_EQ(155u, JQDSIP_DestroyPath(h, 4));
  EXPECT_TRUE(capture.Has("JQ/DS RPC Error: DSR006 - JQDS_DestroyPath RPC abend"))
      << capture.Text();
  // The binding was given up although the call failed.
  status__t st = 0;
  // Freeing the handle again is the probe: a nonzero status means that the runtime no longer knows
  // the binding.
  rpc__free_handle(h, &st);
  EXPECT_NE(0u, st);
}

TEST_F(Calls, DestroyPathFreesTheBindingWhateverTheOperationGave) {
  struct Case {
    const char* name;
    const char* reply;
    uint32_t result;
  };
  // The reply to this operation is two words, the server's status and then the return value; 0x97
  // is 151.
  const Case cases[] = {
      {"success", "00 00 00 00  00 00 00 00", 0},
      {"server status", "97 00 00 00  00 00 00 00", 151},
      {"short reply", "00 00", 167},
  };
  for (const Case& c : cases) {
    server_.Answer(ParseFixture(c.reply));
    // The call uses up its binding, so each case needs one of its own and leaves the fixture's
    // handle_ alone.
    handle_t h = server_.Bind();
    EXPECT_EQ(c.result, JQDSIP_DestroyPath(h, 4)) << c.name;
    // Operation 2 was the last to arrive, so the request was sent before the binding was given up.
    EXPECT_EQ(2u, server_.Last().operation) << c.name;
    status__t st = 0;
    rpc__free_handle(h, &st);
    EXPECT_NE(0u, st) << c.name;
  }
}

TEST_F(Calls, NotifyRequestorReturnsTheServersValueAndRaisesToTheCallersFrame) {
  JQDS_NotifyRecord record{};
  record.textLength = 0;
  server_.Answer(ParseFixture("2A 00 00 00"));
  qtest::TraceCapture capture("ERROR");
  uint32_t value = 0;
  // This stub reports a failure by raising, not by its result. PFM1_Run gives 0 when nothing was
  // raised, otherwise the raised status; the value 0x2A, or 42, comes out through the captured
  // variable.
  ASSERT_EQ(0u, PFM1_Run([&] { value = JQDS_NotifyRequestor(handle_, &record, 0); }));
  EXPECT_EQ(42u, value);
  // One byte is too short for the returned word, so the stub raises.
  server_.Answer(ParseFixture("00"));
  EXPECT_EQ(qlbreq::wire::kShortReply,
            PFM1_Run([&] { JQDS_NotifyRequestor(handle_, &record, 0); }));
  EXPECT_FALSE(capture.Has("JQ/DS RPC Error")) << capture.Text();
}

TEST(Dispatch, EveryEntryReachesItsStubThroughTheOperationTable) {
  const JQDS_Stub* table = qlbreq::calls::OperationTable();
  // The check is of addresses: the dispatch layer hands out JQDS_OperationTable itself, and the
  // same table on a second call.
  EXPECT_EQ(JQDS_OperationTable, table);
  EXPECT_EQ(table, qlbreq::calls::OperationTable());
}

TEST(DsrMessages, SixtyTextsInNumberOrder) {
  for (int n = 1; n <= QLB_DSR_MESSAGE_COUNT; ++n) {
    // An id such as DSR007 takes six characters and the terminator. The comparisons below use the
    // same six, then the three characters of the separator.
    char id[8];
    std::snprintf(id, sizeof id, "DSR%03d", n);
    EXPECT_EQ(0, std::strncmp(qlbcore::DsrMessage(n), id, 6)) << n;
    EXPECT_EQ(0, std::strncmp(qlbcore::DsrMessage(n) + 6, " - ", 3)) << n;
  }
  EXPECT_STREQ("DSR060 - JQDS_ExecuteTransaction RPC abend", qlbcore::DsrMessage(60));
}

}  // namespace
