// Notifications end to end: the data-server double calls back the notify server's own
// listener in this process, in each of its sender modes (little-endian, big-endian,
// big-endian EBCDIC), for a live request of this process. Versions 90, 121 and 130 reach the
// request base's delivery; version 130 leaves its rows, translated by the real converters,
// on the request's first cursor, equal to what the sqlite3 program prints. A notification
// from another host naming the live request, a version 130 whose counts pass its data and a
// text count above the record's maximum change nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "live_request.h"
#include "qfn/anc1.h"
#include "qfn/bytes.h"
#include "qfn/pfm1.h"
#include "qlbcore/global_store.h"
#include "qlbcore/requester.h"
#include "qlbreq/jqdsip.h"
#include "qlbreq/notify.h"
#include "qlbreq/requester.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace {

struct SenderMode {
  const char* word;
};
void PrintTo(const SenderMode& m, std::ostream* os) { *os << m.word; }

// This process's requester with its notify server on a listener of its own, for all cases.
class NotifyServerEnvironment : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(0, sql1init(SQL1_OPTION_NOTIFY_SERVER)); }
  void TearDown() override { EXPECT_EQ(0, sql1term()); }
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new NotifyServerEnvironment);

// The requestor socket of the notify server's first socket: "family:host[port]".
std::string RequestorSocket() {
  const SQL1_ServerData* data = qlbcore::GlobalStore()->serverData;
  if (data->socketCount < 1) return "";
  const SQL1_NotifySocket& entry = data->sockets[0];
  return std::string(entry.socketText, strnlen(entry.socketText, sizeof entry.socketText)) + "[" +
         std::to_string(entry.port) + "]";
}

class NotifyPeer : public testing::TestWithParam<SenderMode> {
 protected:
  void SetUp() override {
    const std::string directory = qtest::FreshDirectory("notify-peer");
    ASSERT_FALSE(directory.empty());
    db_ = directory + "/rows.db";
    sqlite3* handle = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(db_.c_str(), &handle));
    const char* script =
        "CREATE TABLE rowsets(id INTEGER, statement TEXT);"
        "CREATE TABLE t(name TEXT, n INTEGER);"
        "INSERT INTO t VALUES('alpha', 1), ('beta', 22), (NULL, 333);"
        "INSERT INTO rowsets VALUES(3, 'SELECT name, n FROM t ORDER BY n');";
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(handle, script, nullptr, nullptr, nullptr));
    sqlite3_close(handle);
    double_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{QLB_DATASERVER_DOUBLE, "-db", db_, "-sender", GetParam().word});
    const std::string ready = double_->WaitFor("READY port=", 20);
    ASSERT_FALSE(ready.empty()) << "the double did not start";
    port_ = static_cast<uint32_t>(std::stoul(ready.substr(std::strlen("READY port="))));
    live_ = std::make_unique<TestLiveRequest>(
        ("ip:#127.0.0.1[" + std::to_string(port_) + "]").c_str(), true);
    ASSERT_FALSE(RequestorSocket().empty()) << "the notify server has no socket";
    MakePathAndRequest();
  }
  void TearDown() override {
    if (double_) double_->Send("quit");
  }
  // A path whose requestor socket is the notify server's, then the live request's
  // creation, whose event record the double keeps.
  void MakePathAndRequest() {
    uint8_t address[104];
    uint32_t length = sizeof address;
    status__t st = 0;
    socket__from_name(2, "127.0.0.1", 9, port_, address, &length, &st);
    ASSERT_EQ(0u, st);
    handle_t h = rpc__bind(&uuid__nil, address, length, &st);
    ASSERT_EQ(0u, st);
    const std::string socket = RequestorSocket();
    std::vector<char> socketBytes(sizeof(JQDS_Text) + socket.size() + 1);
    auto* socketText = reinterpret_cast<JQDS_Text*>(socketBytes.data());
    socketText->length = static_cast<int32_t>(socket.size());
    std::memcpy(socketText->text, socket.c_str(), socket.size() + 1);
    ClientIdentity client{};
    client.ownerLength = -1;
    JQDS_ServerInfo server{};
    server.capacityIndex = 31;
    server.length = -1;
    uint32_t pathId = 0, out = 0;
    ASSERT_EQ(0u, JQDSIP_CreatePath(h, 1, 0, nullptr, nullptr, nullptr, nullptr, socketText,
                                    &client, nullptr, nullptr, &server, &pathId));
    uint32_t requestId = 0, rowsetIndex = 0, rowsetIds[1] = {};
    uint32_t columnIndex1 = 0, columnIndex2 = 0, numberIndex = 0, numbers[1] = {};
    JQDS_ColumnEntry columns1[1] = {}, columns2[1] = {};
    const char statementText[] = "SELECT name, n FROM t ORDER BY n";
    std::vector<char> textBytes(sizeof(JQDS_Text) + sizeof statementText);
    auto* text = reinterpret_cast<JQDS_Text*>(textBytes.data());
    text->length = static_cast<int32_t>(sizeof statementText) - 1;
    std::memcpy(text->text, statementText, sizeof statementText);
    const JQDS_Statement statement{text, 0, 0};
    JQDS_AttributeList attributes{-1, 0, 0, {}};
    ASSERT_EQ(0u, JQDSIP_CreateRequest(h, pathId, nullptr, nullptr, nullptr, &requestId,
                                       &rowsetIndex, rowsetIds, 0, 0, &live_->request.sentEvent,
                                       &statement, &attributes, &columnIndex1, columns1,
                                       &columnIndex2, columns2, &numberIndex, numbers, &out));
    rpc__free_handle(h, &st);
  }
  // The double's answer to a notify command.
  std::string Notify(const std::string& command) {
    double_->Send(command);
    return double_->WaitFor("NOTIF", 30);
  }
  // The rows as the sqlite3 program prints them, one "value|value" line each.
  std::vector<std::string> Printed() {
    const std::optional<std::string> out = qtest::RunProgram(
        {"sqlite3", "-separator", "|", "-nullvalue", "-", db_, "SELECT name, n FROM t ORDER BY n"},
        "", 10);
    EXPECT_TRUE(out.has_value()) << "sqlite3 did not run";
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; out && (end = out->find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(out->substr(at, end - at));
    return lines;
  }
  std::unique_ptr<qtest::ChildProcess> double_;
  std::unique_ptr<TestLiveRequest> live_;
  std::string db_;
  uint32_t port_ = 0;
};

// The rows of a retrieval record's only block, as this host reads them (length-prefixed
// rows of two columns, "-" for a null).
std::vector<std::string> RetrievedRows(const TestLiveRequest::Snapshot& record) {
  std::vector<std::string> rows;
  const std::vector<uint8_t>& data = record.data;
  if (data.size() < 12) return rows;
  auto word = [&](size_t at) {
    return at + 4 <= data.size() ? static_cast<int32_t>(qfn::LoadLE32(data.data() + at)) : 0;
  };
  const size_t blockAt = 8;
  const int32_t count = word(blockAt);
  size_t at = blockAt + 4;
  for (int32_t r = 0; r < count && at < data.size(); ++r) {
    std::string row;
    for (int c = 0; c < 2; ++c) {
      const int32_t n = word(at);
      at += 4;
      const size_t take =
          n < 1 ? 0 : std::min(static_cast<size_t>(n), data.size() - std::min(at, data.size()));
      row += (c ? "|" : "") +
             (n < 1 ? std::string("-")
                    : std::string(reinterpret_cast<const char*>(data.data() + at), take));
      at += take;
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_P(NotifyPeer, EachVersionReachesTheDeliveryAndVersion130LeavesItsRows) {
  qtest::TraceCapture& capture = qtest::TraceCapture::Lasting();
  for (const char* version : {"90", "121"}) {
    capture.Clear();
    EXPECT_EQ(std::string("NOTIFIED v=") + version + " rc=2",
              Notify(std::string("notify ") + version + " 5"))
        << capture.Tail(30);
    EXPECT_TRUE(capture.Has("SQL1_LocalNotifyRequestor failed status 2")) << version;
    EXPECT_FALSE(capture.Has("Event Object validation failed")) << version;
  }
  EXPECT_EQ("NOTIFIED v=130 rc=2", Notify("notify 130 5")) << capture.Tail(30);
  const TestLiveRequest::Snapshot first = live_->Take();
  ASSERT_NE(nullptr, first.address) << capture.Tail(30);
  EXPECT_EQ(2u, first.fields.columnCount);
  EXPECT_EQ(1u, first.fields.bufferCount);
  EXPECT_EQ(3u, first.fields.retrievalCount);
  EXPECT_EQ(2u, first.fields.information[0]);  // the column count, then the more-rows indicator
  EXPECT_EQ(1u, first.fields.information[1]);
  EXPECT_EQ(Printed(), RetrievedRows(first));
  // A newer notification's rows take the place of the earlier ones.
  EXPECT_EQ("NOTIFIED v=130 rc=2", Notify("notify 130 6"));
  const TestLiveRequest::Snapshot second = live_->Take();
  ASSERT_NE(nullptr, second.address);
  EXPECT_EQ(Printed(), RetrievedRows(second));
}

TEST_P(NotifyPeer, HostileNotificationsChangeNothing) {
  qtest::TraceCapture& capture = qtest::TraceCapture::Lasting();
  ASSERT_EQ("NOTIFIED v=130 rc=2", Notify("notify 130 5")) << capture.Tail(30);
  const TestLiveRequest::Snapshot kept = live_->Take();
  ASSERT_NE(nullptr, kept.address);
  const std::vector<std::string> keptRows = RetrievedRows(kept);
  struct Case {
    const char* command;
    const char* answer;
    const char* trace;  // a line the refusal leaves, "" for none
    bool managerRuns;
  };
  const Case cases[] = {
      {"notify 90 5 from 127.0.0.2", "NOTIFIED v=90 rc=0", "not from the host", true},
      {"notify 121 5 from 127.0.0.2", "NOTIFIED v=121 rc=0", "not from the host", true},
      {"notify 130 5 from 127.0.0.2", "NOTIFIED v=130 rc=0", "not from the host", true},
      {"notify 130 5 rows 9", "NOTIFIED v=130 rc=0", "Notification rows refused", true},
      {"notify 121 5 text 40", "NOTIFY FAILED v=121", "", false},
      {"notify 90 5 text 40", "NOTIFY FAILED v=90", "", false},
  };
  for (const Case& c : cases) {
    capture.Clear();
    const std::string answer = Notify(c.command);
    EXPECT_EQ(0u, answer.rfind(c.answer, 0)) << c.command << ": " << answer;
    if (*c.trace != '\0') {
      EXPECT_TRUE(capture.Has(c.trace)) << c.command << capture.Tail(20);
    }
    EXPECT_FALSE(capture.Has("SQL1_LocalNotifyRequestor")) << c.command;
    EXPECT_EQ(c.managerRuns, capture.Has("Event Object") || capture.Has("rows refused"))
        << c.command;
    const TestLiveRequest::Snapshot now = live_->Take();
    EXPECT_EQ(kept.address, now.address) << c.command;
    EXPECT_EQ(keptRows, RetrievedRows(now)) << c.command;
  }
}

// Notifications arriving while the owner reads its rows and then destroys the request: the
// rows are read under the request's lock, and a request destroyed with a notification in
// flight is either notified before or not at all.
TEST_P(NotifyPeer, NotificationsWhileTheOwnerReadsAndDestroys) {
  const size_t rows = Printed().size();
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread owner([&] {
    while (!stop) {
      const TestLiveRequest::Snapshot now = live_->Take();
      if (now.address != nullptr) {
        EXPECT_EQ(rows, RetrievedRows(now).size());
        ++reads;
      }
    }
  });
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ("NOTIFIED v=130 rc=2", Notify("notify 130 " + std::to_string(i)));
  stop = true;
  owner.join();
  EXPECT_GT(reads.load(), 0);
  // The last one in flight while the request goes.
  double_->Send("notify 130 99");
  live_.reset();
  const std::string answer = double_->WaitFor("NOTIF", 30);
  EXPECT_TRUE(answer == "NOTIFIED v=130 rc=2" || answer == "NOTIFIED v=130 rc=0") << answer;
}

INSTANTIATE_TEST_SUITE_P(Senders, NotifyPeer,
                         testing::Values(SenderMode{"le"}, SenderMode{"be"}, SenderMode{"ebcdic"}),
                         [](const testing::TestParamInfo<SenderMode>& info) {
                           return std::string(info.param.word);
                         });

}  // namespace
