// Exports of real short-term history files to the warehouse-proxy double, directly and
// through a location broker, with the double answering as a sound or a faulty proxy.
#include <sys/socket.h>

#include <cstring>
#include <fstream>
#include <future>

#include "export_client.h"
#include "manual_clock.h"
#include "peer_harness.h"
#include "qtest/free_port.h"
#include "qtest/trace_capture.h"
#include "route_connection.h"

namespace qyslink_test {
namespace {

constexpr size_t kFileRow = 72;
constexpr size_t kExportRow = 64;  // the file row without SAMPLES and INTERVAL

std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text.push_back(digits[p[i] >> 4]);
    text.push_back(digits[p[i] & 15]);
  }
  return text;
}

// The ROW lines the double should report for a history file.
std::vector<std::string> ExpectedRows(const std::vector<uint8_t>& file) {
  std::vector<std::string> rows;
  for (size_t at = 0; at + kFileRow <= file.size(); at += kFileRow)
    rows.push_back("ROW " + Hex(file.data() + at, kExportRow));
  return rows;
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

std::vector<uint8_t> Rows(int count, const std::string& stamp) {
  std::vector<uint8_t> file;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> row = DiskRow(i, i % 100, stamp);
    file.insert(file.end(), row.begin(), row.end());
  }
  return file;
}

TEST_F(HistoryPeerTest, ExportReachesTheProxyDirectly) {
  std::vector<uint8_t> file = ReadFile(dir_ + "/DSKTAB");
  std::string route = StartDouble();
  EXPECT_EQ(0u, Export(route));
  std::vector<std::string> lines = LinesUntil("DESTROY");
  ASSERT_FALSE(Starting(lines, "QUERY level=610").empty()) << proxy_->seen();
  std::vector<std::string> create = Starting(lines, "CREATE");
  ASSERT_EQ(1u, create.size());
  EXPECT_EQ(
      0u,
      create[0].find(
          "CREATE op=5 handle=1 type=2 rowsize=64 columns=5 origin=\"Primary:HOST:NT\" notify=\"" +
          notify_ +
          "\" appl=\"QRM\" object=\"DSKTAB\" table=\"DSKTAB\" "
          "targets=\"WAREHOUSE|qnduser||DSKTAB|DSKTAB|0||\""))
      << create[0];
  EXPECT_EQ((std::vector<std::string>{"DATA handle=1 rows=3 bytes=192 final=1"}), Starting(lines, "DATA"));
  EXPECT_EQ(ExpectedRows(file), Starting(lines, "ROW"));
  EXPECT_EQ((std::vector<std::string>{"EXPORT handle=1 rows=3"}), Starting(lines, "EXPORT"));
  EXPECT_EQ(0, proxy_->Finish());
}

// Rows travel in buffers of as many whole rows as fit 32768 bytes; the final buffer
// carries the rest, and is empty when the rows divide evenly.
TEST_F(HistoryPeerTest, RowsTravelInWholeBuffersAndAFinalOne) {
  setenv("QYS_EXPORTLIMIT", "100000", 1);
  struct Case {
    int rows;
    const char* stamp;  // each file later than the rows exported before it
    std::vector<std::string> data;
  };
  const Case cases[] = {
      {1024, "1261217000000", {"DATA handle=1 rows=512 bytes=32768 final=0", "DATA handle=1 rows=512 bytes=32768 final=0",
              "DATA handle=1 rows=0 bytes=0 final=1"}},
      {1030, "1261217000001", {"DATA handle=2 rows=512 bytes=32768 final=0", "DATA handle=2 rows=512 bytes=32768 final=0",
              "DATA handle=2 rows=6 bytes=384 final=1"}},
  };
  std::string route = StartDouble();
  for (const Case& c : cases) {
    std::vector<uint8_t> file = Rows(c.rows, c.stamp);
    WriteFile(dir_ + "/DSKTAB", file);
    // The double's report is read while the export runs: it is larger than a pipe holds.
    std::future<uint32_t> result = std::async(std::launch::async, [&] { return Export(route); });
    std::vector<std::string> lines = LinesUntil("DESTROY");
    EXPECT_EQ(0u, result.get()) << c.rows;
    EXPECT_EQ(c.data, Starting(lines, "DATA")) << c.rows;
    EXPECT_EQ(ExpectedRows(file), Starting(lines, "ROW")) << c.rows;
  }
  EXPECT_EQ(0, proxy_->Finish());
}

// Two exports that start together on a fresh process: while the first is connecting (the
// double holds its server-info query), the second does not wait for it but fails with 8;
// the first then ends as usual and is the only one the proxy sees.
TEST_F(HistoryPeerTest, TwoFirstExportsAtOnceOneFailsWith8) {
  std::string route = StartDouble({"-hold", "3"});
  qtest::TraceCapture trace("ALL");
  std::future<uint32_t> first = std::async(std::launch::async, [&] { return Export(route); });
  ASSERT_NE("", proxy_->WaitFor("HELD op=3")) << proxy_->seen();
  EXPECT_EQ(8u, Export(route));
  EXPECT_TRUE(trace.Has("Connection attempt already in progress"));
  proxy_->Send("release");
  std::vector<std::string> lines = LinesUntil("DESTROY");
  EXPECT_EQ(0u, first.get());
  EXPECT_EQ(1u, Starting(lines, "CREATE").size()) << proxy_->seen();
}

// An export row must fit one 32768-byte buffer. A history file's rows are shorter (their
// offsets are 16-bit), but a description whose columns overlap exports more bytes than
// the file row holds: one byte more than a buffer is refused before anything reaches the
// proxy; a row that fills the buffer exactly travels one row per buffer.
TEST_F(HistoryPeerTest, ARowLongerThanOneBufferIsRefused) {
  struct Case {
    const char* table;
    uint32_t row;  // the export row: every column but SAMPLES and INTERVAL
    uint32_t status;
  };
  const Case cases[] = {{"BIGTAB", 32768, 0}, {"HUGETAB", 32769, JQX_InvalidParameter}};
  // The attribute names of the two tables, beside those of the fixture.
  const std::string attributes = dir_ + "/attr";
  std::filesystem::create_directories(attributes);
  std::filesystem::copy_file(SourceDir() + "/tests/fixtures/history/attr/disk.atr",
                             attributes + "/disk.atr");
  for (const Case& c : cases)
    std::ofstream(attributes + "/" + std::string(c.table) + ".atr")
        << "appl BIG\ntabl " << c.table << "\nentr\nname Big.Origin_Node\ncolu ORIGINNODE\n"
        << "entr\nname Big.Note\ncolu NOTE\nentr\nname Big.Note_All\ncolu NOTEALL\n";
  setenv("ATTRLIB", attributes.c_str(), 1);
  std::string route = StartDouble({"-norows"});  // a row of 32768 bytes would fill the pipe
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    // NOTE and its second half read the same bytes of the file row.
    const uint32_t note = 16000, second = c.row - 52 - note, file_row = 52 + second + 8;
    const std::string t = c.table;
    std::ofstream(dir_ + "/" + t + ".hdr")
        << "TMZDIFF(int,0,4)\tWRITETIME(char,4,16)\t" << t << ".ORIGINNODE(char,20,32)\t" << t
        << ".NOTE(char,52," << note << ")\t" << t << ".NOTEALL(char,52," << second
        << ")\tSAMPLES(int," << file_row - 8 << ",4)\tINTERVAL(int," << file_row - 4 << ",4)\n";
    std::vector<uint8_t> row(file_row, ' ');
    std::vector<uint8_t> disk = DiskRow(0, 50);  // its time zone, time, origin and counters
    std::copy(disk.begin(), disk.begin() + 52, row.begin());
    std::copy(disk.end() - 8, disk.end(), row.end() - 8);
    WriteFile(dir_ + "/" + t, row);
    qtest::TraceCapture trace("ALL");
    EXPECT_EQ(c.status, Export(route, 0, c.table));
    if (c.status == 0) {
      std::vector<std::string> lines = LinesUntil("DESTROY");
      EXPECT_EQ((std::vector<std::string>{"DATA handle=1 rows=1 bytes=32768 final=0",
                                          "DATA handle=1 rows=0 bytes=0 final=1"}),
                Starting(lines, "DATA"))
          << proxy_->seen();
    } else {
      EXPECT_TRUE(trace.Has("rowSize value 32769 is invalid! Unable to continue export"));
    }
  }
  proxy_->Send("quit");
  proxy_->WaitFor("DONE");
  EXPECT_EQ(std::string::npos, proxy_->seen().find("HUGETAB")) << proxy_->seen();
}

// What the proxy answers decides what the export returns. Each case in a process of its
// own: the connection to a proxy is shared by every export of the process.
struct AnswerCase {
  const char* name;
  std::vector<std::string> switches;
  uint32_t status;
  std::string create;  // the create operation seen, or "" for none
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class ProxyAnswerTest : public HistoryPeerTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ProxyAnswerTest, DecidesTheResult) {
  const AnswerCase& c = GetParam();
  std::string route = StartDouble(c.switches);
  EXPECT_EQ(c.status, Export(route));
  proxy_->Send("quit");
  proxy_->WaitFor("DONE");
  std::string seen = proxy_->seen();
  if (c.create.empty())
    EXPECT_EQ(std::string::npos, seen.find("CREATE")) << seen;
  else
    EXPECT_NE(std::string::npos, seen.find(c.create)) << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ProxyAnswerTest,
    ::testing::Values(AnswerCase{"PostedStatus", {"-status", "7"}, 7, "CREATE op=5"},
                      AnswerCase{"Level101", {"-level", "101"}, 0, "CREATE op=4"},
                      AnswerCase{"Level100", {"-level", "100"}, 4, ""},
                      AnswerCase{"SendDataUnresolved", {"-sendstatus", "56"}, 49, "CREATE op=5"},
                      AnswerCase{"TwoPosts", {"-twice"}, 0, "CREATE op=5"},
                      AnswerCase{"CreateRefused", {"-refuse", "5"}, 49, "FAULT op=5"},
                      AnswerCase{"InfoLongerThanSent", {"-longinfo"}, 8, ""},
                      // Senders of another representation on the wire: a big-endian proxy
                      // of level 101 (read in this host's order, the level would pass 610
                      // and ask for the later create), an EBCDIC one; the export only ends
                      // with 0 when the request handle of the create answer was read right.
                      AnswerCase{"BigEndianSender", {"-be", "-level", "101"}, 0, "CREATE op=4"},
                      AnswerCase{"EbcdicSender", {"-ebcdic"}, 0, "CREATE op=5"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// Found through the location broker the double hosts, by the export interface and the
// annotation of the monitoring server or the default one.
TEST_F(HistoryPeerTest, ExportFindsTheProxyThroughABroker) {
  uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
  std::string site = "ip.udp:127.0.0.1[" + std::to_string(port) + "]";
  setenv("QRP_GLBLIST", site.c_str(), 1);
  setenv("QRP_LLBLIST", site.c_str(), 1);
  StartDouble({"-broker", "-name", "Quendal_Warehouse_Proxy"},
              {"QRP_LLBLIST=" + site, "QRP_GLBLIST=" + site});
  EXPECT_EQ(0u, Export("", QYS_OPT_MALVO_EXPORT));
  std::vector<std::string> lines = LinesUntil("DESTROY");
  EXPECT_EQ((std::vector<std::string>{"EXPORT handle=1 rows=3"}), Starting(lines, "EXPORT")) << proxy_->seen();
  EXPECT_EQ(0, proxy_->Finish());
}

// The broker of the monitoring server's host sits at the family's well-known port, which
// the runtime's settings move to a port chosen here for both processes (before this
// process's first runtime call).
class BrokerAtHostTest : public HistoryPeerTest {
 protected:
  void SetUp() override {
    uint16_t port = qtest::FreeLoopbackPort(SOCK_DGRAM);
    site_ = "ip.udp:127.0.0.1[" + std::to_string(port) + "]";
    ports_ = "(2 1918 " + std::to_string(port) + ")";
    setenv("QRP_GLBLIST", site_.c_str(), 1);
    setenv("QRP_LLBLIST", site_.c_str(), 1);
    setenv("QRP_PORTS", ports_.c_str(), 1);
    HistoryPeerTest::SetUp();
  }
  std::string site_, ports_;
};

TEST_F(BrokerAtHostTest, ExportFindsTheProxyByTheServersName) {
  StartDouble({"-broker", "-name", "HUB_EAST"},
              {"QRP_LLBLIST=" + site_, "QRP_GLBLIST=" + site_, "QRP_PORTS=" + ports_});
  EXPECT_EQ(0u, QYS_ExportHistory(0, "DSKTAB", nullptr, nullptr, "QRM", "DSKTAB", "WAREHOUSE",
                                  "DSKTAB", "Primary:HOST:NT", "", "qnduser", nullptr,
                                  notify_.c_str(), "127.0.0.1", "HUB_EAST"));
  EXPECT_FALSE(Starting(LinesUntil("DESTROY"), "EXPORT").empty()) << proxy_->seen();
  EXPECT_EQ(0, proxy_->Finish());
}

// No route, no broker host: nothing to connect to.
TEST_F(HistoryPeerTest, WithoutAnyRouteNoConnectionIsAvailable) {
  EXPECT_EQ(8u, Export(""));
  EXPECT_EQ(qyslink::kNotConnected, qyslink::InspectRoute().state);
}

// Without a post the export ends at the status time-out, which is never below 900 s.
TEST_F(HistoryPeerTest, NoPostEndsTheExportAtTheTimeOut) {
  setenv("QYS_STATUSTIMEOUT", "10", 1);
  ManualClock clock;
  qyslink::SetClock(&clock);
  std::string route = StartDouble({"-nopost"});
  std::future<uint32_t> result = std::async(std::launch::async, [&] { return Export(route); });
  LinesUntil("EXPORT");
  while (!clock.Waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  clock.Advance(899);
  EXPECT_EQ(std::future_status::timeout, result.wait_for(std::chrono::milliseconds(200)));
  clock.Advance(1);
  EXPECT_EQ(53u, result.get());
  qyslink::SetClock(nullptr);
}

// A post that comes from another host than the export's proxy is dropped (the caller
// still gets 0/0), so the export sees no status.
TEST_F(HistoryPeerTest, APostFromAnotherHostIsIgnored) {
  ManualClock clock;
  qyslink::SetClock(&clock);
  std::string route = StartDouble({"-from", "127.0.0.2"});
  std::future<uint32_t> result = std::async(std::launch::async, [&] { return Export(route); });
  std::string post = proxy_->WaitFor("POST ");
  EXPECT_NE(std::string::npos, post.find("from=\"127.0.0.2\"")) << proxy_->seen();
  EXPECT_NE(std::string::npos, proxy_->seen().find("POSTANSWER type=2")) << proxy_->seen();
  while (!clock.Waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(std::future_status::timeout, result.wait_for(std::chrono::milliseconds(300)));
  clock.Advance(900);
  EXPECT_EQ(53u, result.get());
  qyslink::SetClock(nullptr);
}

// A shutdown ends a waiting export with 102; a later export fails before its create.
TEST_F(HistoryPeerTest, ShutdownEndsTheWaitAndLaterExports) {
  ManualClock clock;
  qyslink::SetClock(&clock);
  std::string route = StartDouble({"-nopost"});
  std::future<uint32_t> result = std::async(std::launch::async, [&] { return Export(route); });
  LinesUntil("EXPORT");
  while (!clock.Waiting()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(0u, QYS_Client_Shutdown());
  EXPECT_EQ(102u, result.get());
  LinesUntil("DESTROY");
  EXPECT_EQ(102u, Export(route));
  proxy_->Send("quit");
  proxy_->WaitFor("DONE");
  std::string seen = proxy_->seen();
  EXPECT_EQ(seen.find("CREATE"), seen.rfind("CREATE")) << seen;
  // The export after the shutdown reached the proxy with nothing at all.
  ASSERT_NE(std::string::npos, seen.find("DESTROY")) << seen;
  std::string later = seen.substr(seen.find("DESTROY"));
  for (const char* call : {"QUERY", "CREATE", "EXPORT", "ROW"})
    EXPECT_EQ(std::string::npos, later.find(call)) << call << " after the shutdown:\n" << seen;
  qyslink::SetClock(nullptr);
}

// A call the proxy does not answer invalidates the shared connection: the next export
// connects anew with the next connection id.
TEST_F(HistoryPeerTest, ADroppedCallGivesANewConnectionNextTime) {
  std::string route = StartDouble({"-drop", "5"});
  EXPECT_EQ(49u, Export(route));
  qyslink::RouteSnapshot after = qyslink::InspectRoute();
  EXPECT_EQ(-1, after.state);
  EXPECT_EQ(0u, after.discarded);
  EXPECT_EQ(0u, Export(route));
  qyslink::RouteSnapshot next = qyslink::InspectRoute();
  EXPECT_EQ(qyslink::kConnected, next.state);
  EXPECT_EQ(2, next.id);
  EXPECT_EQ(1, next.useCount);
}

// Without the status callback no export could ever learn its status: it fails at once.
TEST_F(HistoryPeerTest, ARefusedCallbackFailsExportsAtOnce) {
  // The callback interface taken by another registration first: the client's is refused.
  status__t st = 0;
  static const qyslink::CreateRequest unused;
  (void)unused;
  using StubFn = void (*)();
  static const StubFn stubs[1] = {nullptr};
  rpc__if_spec_t spec = qyslink::CallbackInterfaceSpec();
  rpc__register(&spec, stubs, &st);
  ASSERT_EQ(0u, st);
  std::string route = StartDouble();
  EXPECT_EQ(87u, Export(route));
  EXPECT_EQ(std::string::npos, proxy_->seen().find("CREATE"));
}

}  // namespace
}  // namespace qyslink_test

