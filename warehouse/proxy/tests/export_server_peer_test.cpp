// The real history client exporting a short-term history file to the proxy's request
// handling (the export test server) over the RPC runtime, into PostgreSQL and SQLite: the
// rows land through the work queue with one WAREHOUSELOG row and the callback's status;
// the temporary-file mode leaves no file behind; the request-byte bound, the queue's
// length and its time-out hold over the wire; four agents export at once. Senders of the
// other representations (big-endian ASCII, big-endian EBCDIC) are the datagram peer's
// client, which sends hand-written create and send-data bodies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "manual_clock.h"
#include "qfn/bytes.h"
#include "qfn/pfm1.h"
#include "qrp/qrp.h"
#include "qtest/child_process.h"
#include "qtest/hex_fixture.h"
#include "qtest/trace_capture.h"
#include "qyslink/qyslink.h"
#include "qysware/export_stubs.h"
#include "warehouse_peer.h"

namespace {

using whpeer::Engine;

class ExportServer : public whpeer::WarehousePeer {
 protected:
  void SetUp() override {
    whpeer::WarehousePeer::SetUp();
    if (HasFatalFailure()) return;
    hist_ = dir_ + "/hist";
    std::filesystem::create_directories(hist_);
    const std::string fixtures = std::string(QUENDAL_SOURCE) + "/tests/fixtures/history";
    std::filesystem::copy_file(fixtures + "/DSKTAB.hdr", hist_ + "/DSKTAB.hdr");
    std::filesystem::copy_file(fixtures + "/DSKTAB", hist_ + "/DSKTAB");
    setenv("VEXO_HIST_DIR", hist_.c_str(), 1);
    setenv("ATTRLIB", (fixtures + "/attr").c_str(), 1);
    // This process's listener, through which the client's status callback arrives.
    static std::string notify = [] {
      status__t st = 0;
      uint8_t address[104] = {};
      uint32_t length = sizeof address;
      rpc__use_family(2, address, &length, &st);
      std::thread([] {
        status__t s = 0;
        rpc__listen(8, &s);
      }).detach();
      return "ip:127.0.0.1[" + std::to_string(socket__inq_port(address, length, &st)) + "]";
    }();
    notify_ = notify;
  }
  void TearDown() override {
    if (server_) {
      server_->Send("quit");
      EXPECT_EQ(0, server_->Finish(30)) << server_->seen();
    }
    whpeer::WarehousePeer::TearDown();
  }
  // The test server with the settings; the route address of its READY line.
  std::string StartServer(std::vector<std::string> environment = {}) {
    for (const char* n : {"KEYFILE_DIR", "QUENDAL_REGISTRY_DB", "QUENDAL_EVENTLOG_DIR",
                          "QUENDAL_EVENTLOG_SYSLOG", "ODBCSYSINI", "ODBCINI", "PXURTE_DIR"})
      if (const char* v = getenv(n)) environment.push_back(std::string(n) + "=" + v);
    environment.push_back("QFN_RAS1=ERROR (COMP:QYS ALL)");
    environment.push_back("QFN_TRACE_FILE=" + dir_ + "/server.trc");
    environment.push_back("LSAN_OPTIONS=suppressions=" + std::string(QYS_LSAN_SUPPRESSIONS));
    server_ = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{QYS_EXPORT_SERVER},
                                                    environment, dir_);
    std::string ready = server_->WaitFor("READY", 60);
    EXPECT_NE("", ready) << server_->seen();
    port_ = static_cast<uint32_t>(std::stoul(ready.substr(ready.find("port=") + 5)));
    return "ip:127.0.0.1[" + std::to_string(port_) + "]";
  }
  uint32_t Export(const std::string& route, const std::string& histfile = "DSKTAB") {
    return QYS_ExportHistory(0, histfile.c_str(), nullptr, nullptr, "QRM", "DSKTAB", "WAREHOUSE",
                             "DSKTAB", "Primary:HOST:NT", "", "qnduser", route.c_str(),
                             notify_.c_str(), nullptr, nullptr);
  }
  // Another history file of the same table and rows, named name.
  void CopyHistory(const std::string& name) {
    std::filesystem::copy_file(hist_ + "/DSKTAB", hist_ + "/" + name);
    std::filesystem::copy_file(hist_ + "/DSKTAB.hdr", hist_ + "/" + name + ".hdr");
  }
  // A steering line to the test server; its answer line (prefix answer) or "".
  std::string Steer(const std::string& line, const std::string& answer = "OK") {
    server_->Send(line);
    return server_->WaitFor(answer, 20);
  }
  // Polls the server's queue until n requests wait there, for at most 60 seconds.
  bool WaitForQueueLength(int n) {
    const std::string want = "QUEUE " + std::to_string(n);
    for (int i = 0; i < 600; ++i) {
      if (Steer("queue", "QUEUE ") == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // Whether the server's trace holds text within 30 seconds; else the trace's last lines.
  ::testing::AssertionResult TraceShows(const std::string& text) {
    for (int i = 0; i < 300; ++i) {
      std::ifstream trace(dir_ + "/server.trc");
      std::string all((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
      if (all.find(text) != std::string::npos) return ::testing::AssertionSuccess();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return ::testing::AssertionFailure() << "no \"" << text << "\" in 30 s\n" << TraceTail();
  }
  // The last lines of the server's trace, for the messages of failed steps.
  std::string TraceTail(size_t count = 40) {
    std::ifstream trace(dir_ + "/server.trc");
    std::deque<std::string> last;
    for (std::string line; std::getline(trace, line);) {
      last.push_back(std::move(line));
      if (last.size() > count) last.pop_front();
    }
    std::string text = "the server's trace ends with:\n";
    for (const std::string& line : last) text += line + "\n";
    return text;
  }
  std::string One(const std::string& sql) {
    std::string out = Sql(sql);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }

  // One call of the export interface from this thread (its activity, this process's
  // port) with the body; the reply's first words (0xFFFFFFFF when there is none).
  std::vector<uint32_t> Call(uint32_t opnum, const std::vector<uint8_t>& body, int words) {
    status__t st = 0;
    uint8_t address[104] = {};
    uint32_t length = sizeof address;
    socket__from_name(2, "127.0.0.1", 9, port_, address, &length, &st);
    handle_t h = rpc__bind(&uuid__nil, address, length, &st);
    EXPECT_EQ(0u, st);
    uint32_t reserve = static_cast<QRP_handle_head_t*>(h)->data_offset;
    std::vector<uint8_t> packet(reserve + body.size());
    std::copy(body.begin(), body.end(), packet.begin() + reserve);
    uint8_t buffer[1024];
    uint8_t* reply = nullptr;
    uint32_t replyLength = 0, drep = 0;
    uint8_t mustFree = 0;
    uint32_t fault = PFM1_Run([&] {
      rpc__sar(h, 0, &QYSExportInterfaceSpec(), opnum, packet.data(),
               static_cast<uint32_t>(body.size()), buffer, sizeof buffer, &reply, &replyLength,
               &drep, &mustFree, &st);
    });
    std::vector<uint32_t> answer(static_cast<size_t>(words), 0xFFFFFFFFu);
    EXPECT_EQ(0u, fault);
    EXPECT_EQ(0u, st);
    if (fault == 0 && st == 0 && replyLength >= 4u * static_cast<uint32_t>(words))
      for (int i = 0; i < words; ++i) answer[i] = qfn::LoadLE32(reply + reserve + 4 * i);
    if (mustFree != 0) rpc__free_pkt(reply);
    rpc__free_handle(h, &st);
    return answer;
  }
  static std::vector<uint8_t> Fixture(const std::string& name) {
    return qtest::LoadFixture(std::string(QUENDAL_SOURCE) + "/tests/fixtures/history_client/" +
                              name);
  }
  // A create of the hand-written body, as a sender that never sends its rows; the reply's
  // request handle and status.
  std::pair<uint32_t, uint32_t> AbandonedCreate() {
    std::vector<uint32_t> reply = Call(5, Fixture("create_v610_le.hex"), 2);
    return {reply[0], reply[1]};
  }
  // Polls the query until it answers want, for at most 30 seconds.
  bool Answers(const std::string& sql, const std::string& want) {
    for (int i = 0; i < 300; ++i) {
      if (One(sql) == want) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  std::string hist_, notify_;
  uint32_t port_ = 0;
  std::unique_ptr<qtest::ChildProcess> server_;
};

class OnEitherEngine : public ExportServer {};
class OnSQLite : public ExportServer {};

TEST_P(OnEitherEngine, HistoryRowsLandOnceWithTheirLogRow) {
  std::string route = StartServer();
  EXPECT_EQ(0u, Export(route)) << "the callback's status";
  EXPECT_EQ("1", One("SELECT count(*) FROM \"WAREHOUSELOG\";"));
  EXPECT_EQ("3|3|Primary:HOST:NT",
            One("SELECT \"ROWSRECEIVED\", \"ROWSINSERTED\", rtrim(\"ORIGINNODE\") "
                "FROM \"WAREHOUSELOG\";"));
  // ENDQUEUE is the time a worker took the request, never the unset stamp.
  EXPECT_EQ("1", One("SELECT count(*) FROM \"WAREHOUSELOG\" WHERE \"ENDQUEUE\" <> "
                     "'0700101000000000' AND \"ENDQUEUE\" >= \"STARTQUEUE\";"));
  std::string table = One("SELECT rtrim(\"OBJECT\") FROM \"WAREHOUSELOG\";");
  EXPECT_EQ("3", One("SELECT count(*) FROM \"" + table + "\";"));
  // The same file again: the rows are not new, nothing more is inserted.
  EXPECT_EQ(0u, Export(route));
  EXPECT_EQ("3", One("SELECT count(*) FROM \"" + table + "\";"));
  EXPECT_EQ(std::vector<std::string>{}, FilesHolding(whpeer::kPassword));
}

TEST_P(OnSQLite, TemporaryFileModeLeavesNoFile) {
  std::filesystem::create_directories(dir_ + "/tmp");
  std::string route = StartServer({"QYS_USETEMPFILE=Y", "TEMP=" + dir_ + "/tmp"});
  EXPECT_EQ(0u, Export(route));
  EXPECT_EQ("3", One("SELECT sum(\"ROWSINSERTED\") FROM \"WAREHOUSELOG\";"));
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/tmp"));
}

// A request whose rows pass the byte bound ends at the send that passes it: nothing is
// inserted and the client learns of the failure.
TEST_P(OnSQLite, RequestByteBoundHoldsOverTheWire) {
  std::string route = StartServer({"QYS_MAX_REQUEST_BYTES=100"});
  EXPECT_NE(0u, Export(route));
  EXPECT_EQ("0", One("SELECT count(*) FROM \"WAREHOUSELOG\";"));
}

// A DSKTAB row as the history writer lays it out (72 bytes), its write time ending in
// the row's index.
std::string DiskRow(int index) {
  std::string row(72, ' ');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) row[at + i] = static_cast<char>(v >> (8 * i));
  };
  put32(0, 0);
  char time[17];
  std::snprintf(time, sizeof time, "1261217%09d", index);
  std::memcpy(&row[4], time, 16);
  std::memcpy(&row[20], "Primary:HOST:NT", 15);
  std::memcpy(&row[52], "C:", 2);
  put32(60, static_cast<uint32_t>(index % 100));
  put32(64, static_cast<uint32_t>(10 + index));
  put32(68, 900);
  return row;
}

// 1024 rows of 64 bytes travel in two full buffers of 512 and a last one of 0 rows.
TEST_P(OnSQLite, ALastBufferWithoutRowsEndsTheExport) {
  setenv("QYS_EXPORTLIMIT", "100000", 1);
  {
    std::ofstream file(hist_ + "/DSKTAB", std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 1024; ++i) file << DiskRow(i);
  }
  std::string route = StartServer();
  EXPECT_EQ(0u, Export(route));
  EXPECT_EQ("1024|1024", One("SELECT \"ROWSRECEIVED\", \"ROWSINSERTED\" FROM \"WAREHOUSELOG\";"));
  std::string table = One("SELECT rtrim(\"OBJECT\") FROM \"WAREHOUSELOG\";");
  EXPECT_EQ("1024", One("SELECT count(DISTINCT \"WRITETIME\") FROM \"" + table + "\";"));
}

// With the queue held, two requests wait (the length limit of 1 is passed only by more
// than one waiting) and the third create answers 223, which the client reports as a
// failed call (49) and the queue counts as full once; the waiting ones run on resume.
TEST_P(OnSQLite, AFullQueueAnswers223) {
  std::string route = StartServer({"QYS_QUEUE_LENGTH=1", "QYS_EXPORT_THREADS=1"});
  for (const char* name : {"H1", "H2", "H3"}) CopyHistory(name);
  ASSERT_NE("", Steer("suspend"));
  uint32_t first = 99, second = 99;
  std::thread a([&] { first = Export(route, "H1"); });
  ASSERT_TRUE(WaitForQueueLength(1));
  std::thread b([&] { second = Export(route, "H2"); });
  ASSERT_TRUE(WaitForQueueLength(2));
  EXPECT_EQ(49u, Export(route, "H3"));
  EXPECT_EQ("FULL 1", Steer("full", "FULL "));
  ASSERT_NE("", Steer("resume"));
  a.join();
  b.join();
  EXPECT_EQ(0u, first);
  EXPECT_EQ(0u, second);
  EXPECT_EQ("2", One("SELECT count(*) FROM \"WAREHOUSELOG\";"));
}

// A request that waited in the queue past the server's status time-out (600 seconds on
// its clock) is rejected at the start of its run: nothing is inserted and no status is
// posted, so the client ends at its own time-out.
TEST_P(OnSQLite, AQueuedRequestPastItsTimeOutIsRejectedWithoutAPost) {
  std::string route = StartServer();
  ASSERT_NE("", Steer("suspend"));
  qyslink_test::ManualClock clock;
  qyslink::SetClock(&clock);
  uint32_t status = 99;
  std::thread a([&] { status = Export(route); });
  EXPECT_TRUE(WaitForQueueLength(1));
  ASSERT_NE("", Steer("advance 600"));
  ASSERT_NE("", Steer("resume"));
  EXPECT_TRUE(TraceShows("rejected for timeout reason in stage END_QUEUE"));
  EXPECT_TRUE(WaitForQueueLength(0));
  // No post arrives: the client still waits until its own time-out.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(99u, status);
  for (int i = 0; i < 600 && !clock.Waiting(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  clock.Advance(900);
  a.join();
  qyslink::SetClock(nullptr);
  EXPECT_NE(0u, status);
  EXPECT_NE(99u, status);
  EXPECT_EQ("0", One("SELECT count(*) FROM \"WAREHOUSELOG\";"));
}

// Four agents at once, each its own client process and history folder with five files
// of three new rows, run on three workers: every callback gets 0 and every export has
// its log row and its rows, none lost or doubled.
TEST_P(OnEitherEngine, TwentyExportsFromFourClientsOnThreeWorkers) {
  std::string route = StartServer({"QYS_EXPORT_THREADS=3"});
  const std::string header = hist_ + "/DSKTAB.hdr";
  std::vector<std::unique_ptr<qtest::ChildProcess>> clients;
  for (int c = 0; c < 4; ++c) {
    const std::string folder = dir_ + "/agent" + std::to_string(c);
    std::filesystem::create_directories(folder);
    std::vector<std::string> arguments{QYS_EXPORT_CLIENT, route};
    for (int k = 0; k < 5; ++k) {
      const std::string name = "H" + std::to_string(k);
      std::filesystem::copy_file(header, folder + "/" + name + ".hdr");
      // Later files of one agent hold later rows, so its export mark lets them through.
      std::ofstream file(folder + "/" + name, std::ios::binary);
      for (int j = 0; j < 3; ++j) file << DiskRow(k * 100 + c * 10 + j);
      arguments.push_back(name);
    }
    clients.push_back(std::make_unique<qtest::ChildProcess>(
        arguments, std::vector<std::string>{"VEXO_HIST_DIR=" + folder}, dir_));
  }
  int succeeded = 0;
  for (auto& client : clients) {
    for (std::string line; !(line = client->ReadLine(120)).empty() && line != "DONE";)
      if (line.rfind("STATUS ", 0) == 0 && line.substr(line.rfind(' ')) == " 0") ++succeeded;
    EXPECT_EQ(0, client->Finish(30)) << client->seen();
  }
  EXPECT_EQ(20, succeeded);
  EXPECT_EQ("20|60|60", One("SELECT count(*), sum(\"ROWSRECEIVED\"), sum(\"ROWSINSERTED\") "
                            "FROM \"WAREHOUSELOG\";"));
  std::string table = One("SELECT DISTINCT rtrim(\"OBJECT\") FROM \"WAREHOUSELOG\";");
  EXPECT_EQ("60|60", One("SELECT count(*), count(DISTINCT \"WRITETIME\") FROM \"" + table + "\";"));
}

// With one open request allowed, a sender that creates and never sends holds the only
// place: the next create answers 223, the history client's export is refused. Once the
// request is older than the status time-out the clean-up pass ends it, and exports go
// through again.
TEST_P(OnSQLite, AnAbandonedRequestHoldsTheOpenBoundUntilTheCleanUpEndsIt) {
  std::string route = StartServer({"QYS_MAX_OPEN_REQUESTS=1", "QYS_REQUEST_IDLE_SECONDS=86400"});
  auto [handle, status] = AbandonedCreate();
  EXPECT_NE(0u, handle);
  EXPECT_EQ(0u, status);
  EXPECT_EQ(223u, AbandonedCreate().second);
  EXPECT_EQ(49u, Export(route)) << "the client reports the refused create";
  ASSERT_NE("", Steer("advance 599"));
  ASSERT_NE("", Steer("cleanup"));
  EXPECT_EQ(223u, AbandonedCreate().second) << "not yet past the time-out";
  ASSERT_NE("", Steer("advance 2"));
  ASSERT_NE("", Steer("cleanup"));
  EXPECT_EQ(0u, Export(route));
  EXPECT_EQ("1|3", One("SELECT count(*), sum(\"ROWSINSERTED\") FROM \"WAREHOUSELOG\";"));
}

// The send-data body of create_v610_rows_le.hex for request handle, its last buffer or not.
std::vector<uint8_t> SendBody(std::vector<uint8_t> body, uint32_t handle, bool last) {
  qfn::StoreLE32(&body[36], handle);
  qfn::StoreLE32(&body[24], last ? kQYSLastBuffer : 0);
  return body;
}

// Whoever did not create an open export, from another address, or from the creator's host
// on another port and another activity (another process), can neither send to it, finish
// nor cancel it: each call answers 56 and the trace names the caller. An agent that routes its rows
// to WAREHOUSELOG is refused. The creator's own last buffer then lands whole.
TEST_P(OnSQLite, OnlyTheCreatorSendsFinishesOrCancelsAnExport) {
  std::string route = StartServer();
  const std::vector<uint8_t> send = Fixture("send_data_rows_le.hex");
  std::vector<uint32_t> created = Call(5, Fixture("create_v610_rows_le.hex"), 2);
  const uint32_t handle = created[0];
  ASSERT_EQ(0u, created[1]);
  ASSERT_NE(0u, handle);
  const std::string sendFile = dir_ + "/send_impostor.bin";
  std::ofstream(sendFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(send.data()), static_cast<std::streamsize>(send.size()));
  for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
    SCOPED_TRACE(address);
    qtest::ChildProcess impostor(
        {"python3", std::string(QUENDAL_SOURCE) + "/tests/peers/warehouse/export_impostor.py",
         std::to_string(port_), address, std::to_string(handle), sendFile},
        {}, dir_);
    EXPECT_EQ((std::vector<std::string>{"SEND status=56", "FINISH status=56", "DESTROY status=56",
                                        "DONE"}),
              impostor.WaitForEach({"SEND", "FINISH", "DESTROY", "DONE"}, 60))
        << impostor.seen();
    EXPECT_EQ(0, impostor.Finish(20)) << impostor.seen();
  }
  EXPECT_TRUE(TraceShows("Refused send data for request (" + std::to_string(handle) +
                         ") from ip:#127.0.0.2["));
  EXPECT_TRUE(TraceShows("Refused destroy for request (" + std::to_string(handle) +
                         ") from ip:#127.0.0.1["));
  // A history export routed to the control table.
  EXPECT_NE(0u, QYS_ExportHistory(0, "DSKTAB", nullptr, nullptr, "QRM", "DSKTAB", "WAREHOUSE",
                                  "WAREHOUSELOG", "Primary:HOST:NT", "", "qnduser", route.c_str(),
                                  notify_.c_str(), nullptr, nullptr));
  EXPECT_TRUE(TraceShows("\"WAREHOUSELOG\" is a control table"));
  EXPECT_EQ("0", One("SELECT count(*) FROM \"WAREHOUSELOG\";"));
  // The creator finishes its export: both rows land, once.
  EXPECT_EQ(0u, Call(1, SendBody(send, handle, true), 2)[0]);
  EXPECT_TRUE(Answers("SELECT count(*) FROM \"WAREHOUSELOG\";", "1"));
  EXPECT_EQ("2|2|0", One("SELECT \"ROWSRECEIVED\", \"ROWSINSERTED\", \"ROWSSKIPPED\" FROM "
                         "\"WAREHOUSELOG\";"));
  std::string table = One("SELECT rtrim(\"OBJECT\") FROM \"WAREHOUSELOG\";");
  EXPECT_EQ("HOSTA|12345\nHOSTB|-7",
            One("SELECT rtrim(\"Host_Name\"), \"Value\" FROM \"" + table + "\" ORDER BY 1;"));
}

// A thousand creates from ten loopback addresses that never send take every open place
// (a hundred each, the share of one address). An agent on another address still uploads
// 10,000 rows: its create ends the longest idle request of the busiest address. The
// flood's requests end once idle for QYS_REQUEST_IDLE_SECONDS on the server's clock.
// Each step's failure names the step, with what the flood printed, the history client's
// errors and the end of the server's trace.
TEST_P(OnSQLite, AFloodOfCreatesFromTenAddressesLeavesAnAgentsUploadGoing) {
  setenv("QYS_EXPORTLIMIT", "100000", 1);
  {
    std::ofstream file(hist_ + "/DSKTAB", std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 10000; ++i) file << DiskRow(i);
  }
  std::string route = StartServer({"QYS_MAX_OPEN_REQUESTS=1000"});
  std::vector<uint8_t> create = Fixture("create_v610_le.hex");
  const std::string createFile = dir_ + "/flood_create.bin";
  std::ofstream(createFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(create.data()),
             static_cast<std::streamsize>(create.size()));
  std::vector<std::string> arguments{
      "python3", std::string(QUENDAL_SOURCE) + "/tests/peers/warehouse/export_flood.py",
      std::to_string(port_), "100", createFile};
  std::vector<std::string> reports;
  for (int a = 2; a <= 11; ++a) {
    arguments.push_back("127.0.0." + std::to_string(a));
    reports.push_back("FLOOD " + arguments.back() + " created=100 refused=0");
  }
  qtest::ChildProcess flood(arguments, {}, dir_);
  std::vector<std::string> seen;
  for (std::string line; !(line = flood.ReadLine(120)).empty() && line != "DONE";)
    seen.push_back(line);
  EXPECT_EQ(reports, seen) << "the flood printed:\n" << flood.seen() << TraceTail();
  EXPECT_EQ(0, flood.Finish(20)) << flood.seen();
  {
    qtest::TraceCapture clientErrors("ERROR");
    EXPECT_EQ(0u, Export(route)) << "the agent's upload after the flood; its errors:\n"
                                 << clientErrors.Tail(20) << TraceTail();
  }
  EXPECT_EQ("10000|10000", One("SELECT \"ROWSRECEIVED\", \"ROWSINSERTED\" FROM \"WAREHOUSELOG\";"))
      << TraceTail();
  EXPECT_TRUE(TraceShows("Open requests at their bound: request ("));
  // Past the idle time the flood's requests end.
  ASSERT_NE("", Steer("advance 180")) << server_->seen();
  ASSERT_NE("", Steer("age")) << server_->seen() << TraceTail();
  EXPECT_TRUE(TraceShows("of ip:#127.0.0.11 received nothing for 180 seconds: ended"));
}

// The fixture's bytes as a file of the test's directory, for the peer to send.
std::string BodyFile(const std::string& dir, const std::string& fixture) {
  std::vector<uint8_t> body =
      qtest::LoadFixture(std::string(QUENDAL_SOURCE) + "/tests/fixtures/history_client/" + fixture);
  const std::string path = dir + "/" + fixture + ".bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  return path;
}

// A create and the rows of a CHAR, an INTEGER and a counted-string column reach the
// warehouse through the runtime's converters as the little-endian sender's do: the
// characters translated, the integers reversed, the counted string's length word reversed
// and its characters translated. The status post goes back to the sender.
TEST_P(OnEitherEngine, RowsOfEverySenderRepresentationLandAsTheNativeOnes) {
  std::string route = StartServer();
  for (const char* sender : {"le", "be", "ebcdic"}) {
    SCOPED_TRACE(sender);
    const std::string create = BodyFile(dir_, std::string("create_v610_rows_") + sender + ".hex");
    const std::string send = BodyFile(dir_, std::string("send_data_rows_") + sender + ".hex");
    qtest::ChildProcess peer(
        {"python3", std::string(QUENDAL_SOURCE) + "/tests/peers/rpc/dg_peer.py", "call",
         std::to_string(port_), sender, create, send},
        {}, dir_);
    EXPECT_NE("", peer.WaitFor("PORT", 20)) << peer.seen();
    std::string created = peer.WaitFor("CREATE", 30);
    EXPECT_EQ(0u, created.find("CREATE handle=")) << peer.seen();
    EXPECT_NE(std::string::npos, created.find(" status=0 result=0")) << peer.seen();
    // The export runs on a worker of its own once the last buffer is in, and its status
    // post may reach the sender before the reply to that buffer does.
    EXPECT_EQ((std::vector<std::string>{"SEND status=0 result=0", "POST client=11223344 status=0"}),
              peer.WaitForEach({"SEND", "POST"}, 60))
        << peer.seen();
    EXPECT_EQ("DONE", peer.WaitFor("DONE", 20)) << peer.seen();
    EXPECT_EQ(0, peer.Finish(20)) << peer.seen();
  }
  EXPECT_EQ("3|6|6", One("SELECT count(*), sum(\"ROWSRECEIVED\"), sum(\"ROWSINSERTED\") "
                         "FROM \"WAREHOUSELOG\";"));
  std::string table = One("SELECT DISTINCT rtrim(\"OBJECT\") FROM \"WAREHOUSELOG\";");
  // Each sender's two rows, grouped: every pair is the little-endian sender's, and NOTE
  // holds the counted string's text.
  EXPECT_EQ("HOSTA|12345|disk ok|3\nHOSTB|-7|over 90%|3",
            One("SELECT rtrim(\"Host_Name\"), \"Value\", rtrim(\"Note\"), count(*) FROM \"" +
                table + "\" GROUP BY \"Host_Name\", \"Value\", \"Note\" ORDER BY 1;"));
}

// An export committed whose status never reached the agent: the agent, its history as it
// was before that export, sends the same rows again, and they are in the warehouse once.
// The second export finds them in its own transaction, inserts nothing and logs the skip,
// and the agent learns of success.
TEST_P(OnEitherEngine, ASampleSentAgainAfterALostStatusLandsOnce) {
  std::string route = StartServer();
  const std::string folder = dir_ + "/agent", before = dir_ + "/agent-before";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(hist_ + "/DSKTAB.hdr", folder + "/H0.hdr");
  {
    std::ofstream file(folder + "/H0", std::ios::binary);
    for (int j = 0; j < 3; ++j) file << DiskRow(700 + j);
  }
  std::filesystem::copy(folder, before, std::filesystem::copy_options::recursive);
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    if (attempt == 1) {
      std::filesystem::remove_all(folder);
      std::filesystem::copy(before, folder, std::filesystem::copy_options::recursive);
    }
    qtest::ChildProcess client({QYS_EXPORT_CLIENT, route, "H0"},
                               std::vector<std::string>{"VEXO_HIST_DIR=" + folder}, dir_);
    std::vector<std::string> statuses;
    for (std::string line; !(line = client.ReadLine(120)).empty() && line != "DONE";)
      if (line.rfind("STATUS ", 0) == 0) statuses.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(std::vector<std::string>{"0"}, statuses) << client.seen();
    EXPECT_EQ(0, client.Finish(30)) << client.seen();
  }
  EXPECT_EQ("2|0|3|3", One("SELECT count(*), min(\"ROWSINSERTED\"), max(\"ROWSINSERTED\"), "
                           "max(\"ROWSSKIPPED\") FROM \"WAREHOUSELOG\";"));
  std::string table = One("SELECT DISTINCT rtrim(\"OBJECT\") FROM \"WAREHOUSELOG\";");
  EXPECT_EQ("3|3", One("SELECT count(*), count(DISTINCT \"WRITETIME\") FROM \"" + table + "\";"));
  EXPECT_TRUE(TraceShows("is in the warehouse already: not inserted again"));
}

std::string EngineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::SQLite ? "SQLite" : "PostgreSQL";
}
INSTANTIATE_TEST_SUITE_P(Export, OnEitherEngine,
                         ::testing::Values(Engine::PostgreSQL, Engine::SQLite), EngineName);
INSTANTIATE_TEST_SUITE_P(Export, OnSQLite, ::testing::Values(Engine::SQLite), EngineName);

}  // namespace
