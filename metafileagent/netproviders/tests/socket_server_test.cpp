// The socket provider end to end: a SOCK provider started through the exports in a
// network and mount namespace of the test's own (loopback only, an /etc/hosts of its own
// bind-mounted, so that partner names come from real resolution), partners on 127.0.0.x
// and ::1 that send association records, rows and in-band records over UDP and TCP, the
// host's routines receiving the rows, and hostile partners.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"
#include "socket_sandbox.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/local_host.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/socket_provider.h"

struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPort = 7500;  // the default port: the namespace is the test's own

struct Call {
  std::string table;
  int status = -1;  // -1 for a row
  std::string source;
  std::string name;  // the row's Name value
  std::string value;
  Clock::time_point at = Clock::now();
};

std::mutex calls_lock;
std::condition_variable calls_changed;
std::vector<Call> calls;

int OnStatus(const char*, const char* table, const char* source, int status) {
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back({table, status, source != nullptr ? source : "", "", "", Clock::now()});
  calls_changed.notify_all();
  return 0;
}

int OnData(const char*, const char* table, const char* source, const char*,
           const QAVP_AttributePair* pairs, int count) {
  Call call{table, -1, source != nullptr ? source : "", "", "", Clock::now()};
  for (int i = 0; i < 127 && count > 0; ++i) {
    if (pairs[i].name == nullptr) continue;
    if (std::string(pairs[i].name) == "Name") call.name = pairs[i].value;
    if (std::string(pairs[i].name) == "Value") call.value = pairs[i].value;
  }
  std::lock_guard<std::mutex> hold(calls_lock);
  calls.push_back(call);
  calls_changed.notify_all();
  return 0;
}

template <typename Test>
std::optional<Call> WaitFor(Test test, int seconds = 10) {
  std::unique_lock<std::mutex> hold(calls_lock);
  std::optional<Call> found;
  calls_changed.wait_for(hold, std::chrono::seconds(seconds), [&] {
    for (const Call& c : calls)
      if (test(c)) {
        found = c;
        return true;
      }
    return false;
  });
  return found;
}

std::optional<Call> Row(const std::string& name, int seconds = 10) {
  return WaitFor([&](const Call& c) { return c.status < 0 && c.name == name; }, seconds);
}

std::vector<std::string> RowNames(const std::string& table) {
  std::lock_guard<std::mutex> hold(calls_lock);
  std::vector<std::string> names;
  for (const Call& c : calls)
    if (c.status < 0 && c.table == table) names.push_back(c.name);
  return names;
}

// A partner's socket on a local address of its own.
class Partner {
 public:
  Partner(int type, const std::string& local) {
    bool v6 = local.find(':') != std::string::npos;
    socket_ = socket(v6 ? AF_INET6 : AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_storage address{};
    socklen_t length = Fill(local, 0, &address);
    bind(socket_, reinterpret_cast<sockaddr*>(&address), length);
    server_length_ = Fill(v6 ? "::1" : "127.0.0.1", kPort, &server_);
    if (type == SOCK_STREAM)
      connected_ = connect(socket_, reinterpret_cast<sockaddr*>(&server_), server_length_) == 0;
  }
  ~Partner() {
    if (socket_ >= 0) close(socket_);
  }
  Partner(const Partner&) = delete;
  Partner& operator=(const Partner&) = delete;

  bool connected() const { return connected_; }
  void Send(const std::string& bytes) {
    sendto(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&server_), server_length_);
  }
  void Write(const std::string& bytes) { send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Whether some of the bytes went without waiting.
  bool TryWrite(const std::string& bytes) {
    return send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0;
  }
  // What arrives within the time (one datagram, or what a stream has).
  std::string Receive(int ms = 3000) {
    pollfd p{socket_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return "";
    char buffer[8192];
    ssize_t n = recv(socket_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }
  // True when the server has closed the stream.
  bool Closed() {
    pollfd p{socket_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char c;
    return recv(socket_, &c, 1, MSG_DONTWAIT) == 0 || (p.revents & (POLLHUP | POLLERR)) != 0;
  }
  // True when the server closed the stream within the time.
  bool ClosedWithin(int ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < deadline) {
      pollfd p{socket_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char c;
        if (recv(socket_, &c, 1, 0) <= 0) return true;
      }
    }
    return false;
  }

 private:
  static socklen_t Fill(const std::string& text, int port, sockaddr_storage* out) {
    if (text.find(':') != std::string::npos) {
      auto* a = reinterpret_cast<sockaddr_in6*>(out);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      inet_pton(AF_INET6, text.c_str(), &a->sin6_addr);
      return sizeof *a;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(out);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, text.c_str(), &a->sin_addr);
    return sizeof *a;
  }
  int socket_ = -1;
  bool connected_ = false;
  sockaddr_storage server_{};
  socklen_t server_length_ = 0;
};

std::string AddressOf(sockaddr_in6 address) {
  const char* text = QAV0_ntoa(reinterpret_cast<sockaddr*>(&address));
  return text != nullptr ? text : "";
}

std::string Seq(uint32_t n) {
  uint32_t be = htonl(n);
  return std::string(reinterpret_cast<const char*>(&be), 4);
}

std::string Uconv(const std::string& text) {
  return qtest::RunProgram({"uconv", "-f", "utf-8", "-t", "cp037"}, text, 30).value_or("");
}

class SocketServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qsock::TheSandbox().error.empty()) << qsock::TheSandbox().error;
    {
      std::lock_guard<std::mutex> hold(calls_lock);
      calls.clear();
    }
    QAV0_InitializeProductSpec(nullptr, 1);
    work_ = qtest::NamedDirectory("work", true);
    ASSERT_EQ(BSS1_PutEnv(("QAV_WORK_PATH=" + work_ + "/").c_str()), 0);
    ASSERT_EQ(BSS1_PutEnv("QAVP_SOCK_INADDR_ANY=Y"), 0);
    Metafile("ORDERS.mdl",
             "//APPL ORDERS\n//NAME ROWS E 2\n//SOURCE SOCK 127.0.0.9\n//CONFIRM SEQ\n"
             "//ATTRIBUTES ';'\nName D 32\nValue C 999999\n");
    Metafile("EBC.mdl",
             "//APPL EBC\n//NAME EROWS E 300\n//SOURCE SOCK 127.0.0.9\n//CONFIRM 'GOT IT'\n"
             "//ATTRIBUTES ';'\nName D 32\nValue C 999999\n");
    Metafile("MULTI.mdl",
             "//APPL MULTI\n//NAME FIRST E 2\n//SOURCE SOCK 127.0.0.1 SETSOURCENAME=Y\n"
             "//ATTRIBUTES ';'\nName D 32\nValue C 999999\n"
             "//NAME SECOND E 2\n//SOURCE SOCK 127.0.0.1\n"
             "//ATTRIBUTES ';'\nName D 32\nValue C 999999\n");
    ASSERT_EQ(QAVP_StartCommonProvider(&handle_, QAVP_DP_SOCK), 0);
    ASSERT_EQ(QAVP_RegisterStatusCallback(handle_, OnStatus), 0);
    ASSERT_EQ(QAVP_RegisterDataCallback(handle_, OnData), 0);
    ASSERT_TRUE(Listening()) << "the socket server listens on " << kPort;
  }
  void TearDown() override {
    if (handle_ == nullptr) return;
    auto begun = Clock::now();
    EXPECT_EQ(QAVP_StopCommonProvider(handle_), 0);
    EXPECT_LT(Clock::now() - begun, std::chrono::seconds(10)) << "the wake-up ends the server";
  }
  void Metafile(const std::string& name, const std::string& text) {
    std::ofstream(work_ + "/" + name) << text;
  }
  static bool Listening() {
    for (int i = 0; i < 100; ++i) {
      Partner probe(SOCK_STREAM, "127.0.0.1");
      if (probe.connected()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  DP_Anchor* Anchor() { return QAVP_GetMainDPanchor(QAVP_DP_SOCK); }
  // The socket source of the table whose partner has the address text.
  SourceEntry* SourceOf(const std::string& table) {
    DP_Anchor* anchor = Anchor();
    for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext)
      for (TableEntry* t = a->pTE; t != nullptr; t = t->pNext)
        if (table == t->TableName)
          for (SourceEntry* s = t->pSE; s != nullptr; s = s->pNext)
            if (s->pIOEntry != nullptr && s->pIOEntry->FlowEnable != 0) return s;
    return nullptr;
  }

  void* handle_ = nullptr;
  std::string work_;
};

TEST_F(SocketServerTest, UdpPartnerNamesItsMetafileSendsRowsAndGetsSequenceAcks) {
  Partner partner(SOCK_DGRAM, "127.0.0.2");
  partner.Send("//ORDERS\n");
  EXPECT_EQ(partner.Receive(), Seq(1)) << "the first acknowledgement of a session carries 1";
  auto online = WaitFor([](const Call& c) { return c.table == "ROWS" && c.status == 1; });
  ASSERT_TRUE(online.has_value());
  EXPECT_EQ(online->source, "partner2") << "named from /etc/hosts, without its domain";
  partner.Send("a;1\n");
  EXPECT_EQ(partner.Receive(), Seq(2));
  partner.Send("b;2\r\nc;3\n");
  EXPECT_EQ(partner.Receive(), Seq(3));
  ASSERT_TRUE(Row("c").has_value());
  EXPECT_EQ(RowNames("ROWS"), (std::vector<std::string>{"a", "b", "c"}))
      << "CR LF ends one record, no empty row";
  EXPECT_EQ(Row("b")->value, "2");
  partner.Send("//END-DP-INPUT\n");
  // The offline waits until the table's data (time to live 2 s) has expired.
  EXPECT_TRUE(WaitFor([](const Call& c) { return c.table == "ROWS" && c.status == 0; }, 20))
      << "the partner's end of input takes the source offline";
}

// A UDP partner on the local address names its metafile and sends one record named
// name: the row it makes.
std::optional<Call> RowOfNewPartner(const std::string& local, const std::string& metafile,
                                    const std::string& name) {
  Partner partner(SOCK_DGRAM, local);
  partner.Send("//" + metafile + "\n");
  partner.Send(name + ";1\n");
  return Row(name);
}

TEST_F(SocketServerTest, APartnerWithoutNameIsNamedAfterItsAddress) {
  auto row = RowOfNewPartner("127.0.0.3", "ORDERS", "x");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->source, "127-0-0-3");
}

TEST_F(SocketServerTest, APlainFirstDatagramIsRefusedAndTheNextIsJudgedAgain) {
  qtest::TraceCapture trace("ERROR");
  Partner partner(SOCK_DGRAM, "127.0.0.4");
  partner.Send("lost;1\n");
  EXPECT_EQ(partner.Receive(500), "");
  EXPECT_TRUE(trace.Has("No Explicit Application Association record"));
  partner.Send("//ORDERS\n");
  partner.Send("kept;1\n");
  ASSERT_TRUE(Row("kept").has_value());
  EXPECT_EQ(RowNames("ROWS"), (std::vector<std::string>{"kept"}));
}

TEST_F(SocketServerTest, WakeUpTextsAreDroppedAndShorterOnesAreRows) {
  Partner partner(SOCK_DGRAM, "127.0.0.5");
  partner.Send("//ORDERS\n");
  partner.Send("*DP*SOCKET*SELECT*SHUTDOWN*INTERRUPT*");
  partner.Send("*DP*SOCKET*SELECT*DELETE*INTERRUPT*");
  partner.Send("*");
  partner.Send("*DP;2\n");
  ASSERT_TRUE(Row("*DP").has_value());
  EXPECT_EQ(RowNames("ROWS"), (std::vector<std::string>{"*", "*DP"}));
}

TEST_F(SocketServerTest, ASourceWaitingForItsNameDropsRowsUntilThePartnerNamesItself) {
  // A metafile loaded by the host names its partner: no association record is needed.
  const std::string named =
      "//APPL NAMED\n//NAME NROWS E 300\n//SOURCE SOCK 127.0.0.16 SETSOURCENAME=Y\n"
      "//ATTRIBUTES ';'\nName D 32\nValue C 999999\n";
  ASSERT_EQ(QAVP_LoadMetafile(handle_, named.c_str(), static_cast<int>(named.size() + 1)), 0);
  Partner partner(SOCK_DGRAM, "127.0.0.16");
  partner.Send("early;1\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  partner.Send("//SETSOURCENAME=Alpha\nlate;2\n");
  auto row = Row("late");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->source, "Alpha");
  EXPECT_EQ(RowNames("NROWS"), (std::vector<std::string>{"late"}))
      << "the row before the name waits for no one";
  EXPECT_TRUE(WaitFor([](const Call& c) { return c.table == "NROWS" && c.status == 1; }));
}

// A source the metafile gives by host name takes the partner of that whole name (its
// domain may follow), never one whose name only begins it: "web" gets a source of its
// own, "webserver1" the configured one.
TEST_F(SocketServerTest, APartnerMatchesASourceByTheWholeHostName) {
  Metafile("WEB.mdl",
           "//APPL WEB\n//NAME WROWS E 300\n//SOURCE SOCK webserver1\n//SOURCE SOCK "
           "partner2.example.com\n"
           "//ATTRIBUTES ';'\nName D 32\nValue C 999999\n");
  auto row = RowOfNewPartner("127.0.0.20", "WEB", "fromweb");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->source, "web");
  ASSERT_TRUE(RowOfNewPartner("127.0.0.21", "WEB", "fromserver").has_value());
  ASSERT_TRUE(RowOfNewPartner("127.0.0.2", "WEB", "fromdomain").has_value());
  // The configured sources, in metafile order, each with the partner of its name.
  std::vector<std::string> partners;
  for (ApplicationEntry* a = Anchor()->pFirstAE; a != nullptr; a = a->pNext)
    for (TableEntry* t = a->pTE; t != nullptr; t = t->pNext)
      if (std::string(t->TableName) == "WROWS")
        for (SourceEntry* s = t->pSE; s != nullptr; s = s->pNext)
          partners.push_back(s->pIOEntry != nullptr ? AddressOf(s->pIOEntry->sourceAddr) : "");
  ASSERT_GE(partners.size(), 3u);
  EXPECT_EQ(partners[0], "127.0.0.21") << "webserver1 is not taken by web";
  EXPECT_EQ(partners[1], "127.0.0.2") << "a source with the domain takes the short name";
  EXPECT_EQ(partners[2], "127.0.0.20") << "web has a source made for it";
}

// A partner of an invisible table that routes its rows: the first datagram, which opens
// the routed session, reaches the request step once, so each of its rows is routed once.
TEST_F(SocketServerTest, AnInvisibleRoutedTablesFirstDatagramIsHandledOnce) {
  Metafile("ROUTED.mdl",
           "//APPL ROUTED\n//NAME ~RAW E 300\n//SOURCE SOCK 127.0.0.17\n//INTERNAL OUTPUT R1\n"
           "//ATTRIBUTES ';'\nName D 32\nValue C 999999\n"
           "//NAME ROUTEDROWS E 300\n//INTERNAL INPUT R1\n"
           "//ATTRIBUTES ';'\nName D 32\nValue C 999999\n");
  Partner partner(SOCK_DGRAM, "127.0.0.17");
  partner.Send("//ROUTED\nr1;1\n");
  ASSERT_TRUE(Row("r1").has_value()) << "the first datagram's row reaches the routed table";
  partner.Send("r2;2\n");
  ASSERT_TRUE(Row("r2").has_value());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(RowNames("ROUTEDROWS"), (std::vector<std::string>{"r1", "r2"}))
      << "each row routed once";
  EXPECT_TRUE(RowNames("~RAW").empty()) << "the invisible table's rows go nowhere else";
  EXPECT_EQ(Row("r1")->value, "1");
}

TEST_F(SocketServerTest, TcpRecordsSplitAcrossReadsArriveWhole) {
  Partner partner(SOCK_STREAM, "127.0.0.1");
  ASSERT_TRUE(partner.connected());
  partner.Write("//ORDERS\r\nx;1\n");
  ASSERT_TRUE(Row("x").has_value()) << "the record after the association record";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  partner.Write("y;");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  partner.Write("2\nz;3\n");
  ASSERT_TRUE(Row("z").has_value());
  EXPECT_EQ(RowNames("ROWS"), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(Row("y")->value, "2");
}

TEST_F(SocketServerTest, ASilentConnectionIsClosedAfterFiveSecondsWithoutHoldingTheServer) {
  Partner silent(SOCK_STREAM, "127.0.0.6");
  ASSERT_TRUE(silent.connected());
  Partner udp(SOCK_DGRAM, "127.0.0.7");
  udp.Send("//ORDERS\n");
  auto sent = Clock::now();
  udp.Send("meanwhile;1\n");
  ASSERT_TRUE(Row("meanwhile").has_value());
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(2)) << "no partner holds the server";
  EXPECT_TRUE(silent.ClosedWithin(7000));
}

TEST_F(SocketServerTest, TricklingAndOversizedRecordsOverTcp) {
  Partner partner(SOCK_STREAM, "127.0.0.1");
  ASSERT_TRUE(partner.connected());
  partner.Write("//ORDERS\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (char c : std::string("slow;7\n")) {
    partner.Write(std::string(1, c));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(Row("slow").has_value());
  partner.Write(std::string(3000, 'a'));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  partner.Write(std::string(3000, 'b'));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  partner.Write("\nafter;8\n");
  ASSERT_TRUE(Row("after").has_value());
  EXPECT_EQ(RowNames("ROWS"), (std::vector<std::string>{"slow", "after"}))
      << "a record beyond 4096 bytes is dropped";
  // A 100 KB line: dropped whole, its tail with it.
  std::string line = std::string(100000, 'z') + "tail;9\n";
  for (size_t at = 0; at < line.size(); at += 10000) {
    partner.Write(line.substr(at, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  partner.Write("end;1\n");
  ASSERT_TRUE(Row("end").has_value());
  EXPECT_EQ(RowNames("ROWS"), (std::vector<std::string>{"slow", "after", "end"}))
      << "nothing of the over-long line arrives as a row";
}

// A datagram longer than one read: the records before the cut arrive, the record the
// cut goes through does not, neither its head nor anything after it.
TEST_F(SocketServerTest, AnOversizedDatagramLosesOnlyTheRecordItCuts) {
  Partner partner(SOCK_DGRAM, "127.0.0.18");
  partner.Send("//ORDERS\n");
  partner.Send("whole;1\n" + std::string(5000, 'z') + "\nbeyond;2\n");
  partner.Send(std::string(6000, 'y'));
  partner.Send("after;3\n");
  ASSERT_TRUE(Row("after").has_value());
  EXPECT_EQ(RowNames("ROWS"), (std::vector<std::string>{"whole", "after"}));
}

TEST_F(SocketServerTest, AFloodOfDatagramsLeavesOtherPartnersServed) {
  Partner good(SOCK_DGRAM, "127.0.0.8");
  good.Send("//ORDERS\n");
  good.Send("first;1\n");
  ASSERT_TRUE(Row("first").has_value());
  std::thread flood([] {
    Partner bad(SOCK_DGRAM, "127.0.0.10");
    auto end = Clock::now() + std::chrono::seconds(2);
    for (int i = 0; i < 20000 && Clock::now() < end; ++i) bad.Send("junk " + std::to_string(i));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The flood fills the server's socket buffer, where the kernel drops what comes on: the
  // good partner sends its record again each second, as a UDP sender does, for 5 s at most.
  auto sent = Clock::now();
  std::optional<Call> row;
  for (int attempt = 0; attempt < 5 && !row; ++attempt) {
    good.Send("during;2\n");
    row = Row("during", 1);
  }
  auto took = Clock::now() - sent;
  flood.join();
  ASSERT_TRUE(row.has_value()) << "served during the flood";
  EXPECT_LT(took, std::chrono::seconds(5));
}

// A known partner sends a row every 20 ms while a flood goes on; how long each row took
// to arrive, and how many never did.
struct RowLatency {
  int lost = 0;
  double p99Ms = 0;
  double maxMs = 0;
};

RowLatency KnownPartnerRowsDuring(Partner& good, std::chrono::seconds span) {
  std::vector<std::pair<std::string, Clock::time_point>> sent;
  auto end = Clock::now() + span;
  for (int i = 0; Clock::now() < end; ++i) {
    std::string name = "g" + std::to_string(i);
    sent.emplace_back(name, Clock::now());
    good.Send(name + ";" + std::to_string(i) + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Row(sent.back().first, 20);
  std::vector<double> took;
  RowLatency result;
  for (const auto& [name, at] : sent) {
    std::optional<Call> row = Row(name, 0);
    if (!row) {
      ++result.lost;
      continue;
    }
    took.push_back(std::chrono::duration<double, std::milli>(row->at - at).count());
  }
  std::sort(took.begin(), took.end());
  if (!took.empty()) {
    result.p99Ms = took[std::min(took.size() - 1, took.size() * 99 / 100)];
    result.maxMs = took.back();
  }
  std::printf("known partner: %zu rows, %d lost, 99th percentile %.1f ms, worst %.1f ms\n",
              sent.size(), result.lost, result.p99Ms, result.maxMs);
  return result;
}

// 1,000 new partners name their metafile again and again while a known partner sends its
// rows: the server sets up a few strangers a pass, after the known partners.
TEST_F(SocketServerTest, AKnownPartnerKeepsItsPaceThroughAFloodOfNewPartners) {
  Partner good(SOCK_DGRAM, "127.0.0.8");
  good.Send("//ORDERS\n");
  good.Send("first;1\n");
  ASSERT_TRUE(Row("first").has_value());
  std::atomic<bool> flooding{true};
  std::atomic<int> floodSent{0};
  std::thread flood([&] {
    std::vector<std::unique_ptr<Partner>> strangers;
    for (int i = 0; i < 1000; ++i)
      strangers.push_back(
          std::make_unique<Partner>(SOCK_DGRAM, "127.0.2." + std::to_string(i / 4 + 1)));
    for (size_t i = 0; flooding; ++i) {
      strangers[i % strangers.size()]->Send("//ORDERS\n");
      ++floodSent;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  RowLatency latency = KnownPartnerRowsDuring(good, std::chrono::seconds(4));
  flooding = false;
  flood.join();
  std::printf("new-partner datagrams sent: %d\n", floodSent.load());
  SourceEntry* some = SourceOf("ROWS");
  ASSERT_NE(some, nullptr);
  // Counted under the table's source lock: the server still adds the strangers' sources.
  int sources = 0;
  BSS1_GetLock(&some->pOwnTable->TableSourceLock);
  for (SourceEntry* s = some->pOwnTable->pSE; s != nullptr; s = s->pNext) ++sources;
  BSS1_ReleaseLock(&some->pOwnTable->TableSourceLock);
  EXPECT_GT(sources, 5) << "new partners are still set up meanwhile";
  std::printf("sources on the table: %d\n", sources);
  EXPECT_LE(latency.lost, 10);
  EXPECT_LT(latency.p99Ms, 1000) << "worst " << latency.maxMs << " ms";
}

// A TCP partner floods rows of four bytes (a thousand records in each read) while a
// known partner sends its rows: the flood is served in shares of ten records, paced, and
// the others between them.
TEST_F(SocketServerTest, AKnownPartnerKeepsItsPaceThroughAnotherPartnersTcpFlood) {
  Metafile("FLOOD.mdl",
           "//APPL FLOOD\n//NAME FROWS E 300\n//SOURCE SOCK 127.0.0.9\n"
           "//ATTRIBUTES ';'\nName D 32\nValue C 999999\n");
  Partner good(SOCK_DGRAM, "127.0.0.8");
  good.Send("//ORDERS\n");
  good.Send("first;1\n");
  ASSERT_TRUE(Row("first").has_value());
  Partner flooder(SOCK_STREAM, "127.0.0.31");
  ASSERT_TRUE(flooder.connected());
  flooder.Write("//FLOOD\nf;0\n");
  ASSERT_TRUE(WaitFor([](const Call& c) { return c.table == "FROWS" && c.status < 0; }));
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    std::string rows;
    for (int i = 0; i < 16384; ++i) rows += "f;1\n";
    while (flooding) {
      if (!flooder.TryWrite(rows)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  RowLatency latency = KnownPartnerRowsDuring(good, std::chrono::seconds(4));
  flooding = false;
  flood.join();
  size_t floodRows = RowNames("FROWS").size();
  std::printf("flood rows: %zu\n", floodRows);
  EXPECT_GT(floodRows, 20u) << "the flooding partner is served too";
  EXPECT_LT(floodRows, 2000u) << "in paced shares";
  EXPECT_LE(latency.lost, 10);
  EXPECT_LT(latency.p99Ms, 1000) << "worst " << latency.maxMs << " ms";
}

// 560 silent connections: the server holds what its read set of 512 has room for, each
// waiting for its first read, and closes the others at once, long before the first-read
// limit (5 s) closes the held ones.
TEST_F(SocketServerTest, ConnectionsBeyondTheReadSetAreClosedAtOnce) {
  std::vector<std::unique_ptr<Partner>> many;
  auto begun = Clock::now();
  for (int i = 0; i < 560; ++i) {
    many.push_back(
        std::make_unique<Partner>(SOCK_STREAM, "127.0.1." + std::to_string(i % 250 + 1)));
    // Paced below what the listen backlog of 10 takes between two passes of the server, so
    // that no connect waits out a dropped handshake's one-second retry.
    if (i % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<bool> closedAtOnce;
  for (auto& p : many) closedAtOnce.push_back(p->Closed());
  int closed = static_cast<int>(std::count(closedAtOnce.begin(), closedAtOnce.end(), true));
  double counted = std::chrono::duration<double>(Clock::now() - begun).count();
  ASSERT_LT(counted, 4.5) << "the connections took so long that the first-read limit, not the "
                             "read set, may have closed them";
  std::printf("closed at once: %d of 560, %.2f s after the first connection\n", closed, counted);
  EXPECT_GE(closed, 560 - 512) << "no more than the read set holds stay open";
  EXPECT_LE(closed, 560 - 480) << "the read set is filled before connections are closed";
  int later = 0;
  for (size_t i = 0; i < many.size(); ++i)
    later += !closedAtOnce[i] && (many[i]->Closed() || many[i]->ClosedWithin(8000)) ? 1 : 0;
  EXPECT_EQ(closed + later, 560) << "the held ones are closed at their first-read limit";
  EXPECT_GT(Clock::now() - begun, std::chrono::milliseconds(4900));
  many.clear();
  Partner good(SOCK_DGRAM, "127.0.0.11");
  good.Send("//ORDERS\n");
  good.Send("still;1\n");
  EXPECT_TRUE(Row("still").has_value());
}

TEST_F(SocketServerTest, AMetafileNameOutsideTheMetafileDirectoryIsRefused) {
  qtest::TraceCapture trace("ERROR");
  Metafile("../OUTSIDE.mdl",
           "//APPL OUTSIDE\n//NAME OUT E 300\n//SOURCE SOCK 127.0.0.9\n"
           "//ATTRIBUTES ';'\nName D 32\n");
  for (const char* record : {"//../OUTSIDE.mdl\n", "//&X.mdl\n", "//NOSUCH\n"}) {
    Partner partner(SOCK_DGRAM, "127.0.0.12");
    partner.Send(record);
    partner.Send("out;1\n");
  }
  Partner tcp(SOCK_STREAM, "127.0.0.13");
  tcp.Write("//../OUTSIDE.mdl\nout;2\n");
  EXPECT_TRUE(tcp.ClosedWithin(3000));
  EXPECT_FALSE(Row("out", 1).has_value());
  EXPECT_TRUE(trace.Has("is not in the metafile directory"));
  for (ApplicationEntry* a = Anchor()->pFirstAE; a != nullptr; a = a->pNext)
    EXPECT_STRNE(a->ApplName, "OUTSIDE");
}

TEST_F(SocketServerTest, EbcdicPartnerThroughTheRealConverters) {
  std::string association = Uconv("//EBC\n");
  ASSERT_FALSE(association.empty()) << "uconv (icu-devtools) is needed";
  Partner partner(SOCK_DGRAM, "127.0.0.14");
  partner.Send(association);
  EXPECT_EQ(partner.Receive(), Uconv("GOT IT")) << "the text acknowledgement in EBCDIC";
  partner.Send(Uconv("caf\xc3\xa9;7\n"));
  EXPECT_EQ(partner.Receive(), Uconv("GOT IT"));
  auto row = Row("caf\xc3\xa9");
  ASSERT_TRUE(row.has_value()) << "the EBCDIC row arrives as UTF-8";
  EXPECT_EQ(row->value, "7");

  SourceEntry* source = SourceOf("EROWS");
  ASSERT_NE(source, nullptr);
  ActionEntry action{};
  action.ActionName = const_cast<char*>("name");
  action.ActionParm = const_cast<char*>("parameter");
  QAVP_SendSocketCommand(source, &action);
  EXPECT_EQ(partner.Receive(), Uconv("name parameter"));

  Partner ascii(SOCK_DGRAM, "127.0.0.15");
  ascii.Send("//EBC\n");
  EXPECT_EQ(ascii.Receive(), "GOT IT");
  ascii.Send("plain;1\n");
  EXPECT_EQ(ascii.Receive(), "GOT IT");
  ASSERT_TRUE(Row("plain").has_value());
  SourceEntry* plain = nullptr;
  for (SourceEntry* s = SourceOf("EROWS")->pOwnTable->pSE; s != nullptr; s = s->pNext)
    if (s->CodeTransRequired == 0 && s->pIOEntry != nullptr && s->pIOEntry->FlowEnable != 0)
      plain = s;
  ASSERT_NE(plain, nullptr);
  QAVP_SendSocketCommand(plain, &action);
  EXPECT_EQ(ascii.Receive(), "name parameter");
}

TEST_F(SocketServerTest, SocatPartnersOverUdpAndTcpOnBothFamilies) {
  // UDP on ::1: association record, rows split across writes (one datagram each), the
  // acknowledgements read by socat.
  std::optional<std::string> udp = qtest::RunProgram(
      {"sh", "-c",
       "( printf '//ORDERS\\n'; sleep 0.3; printf 'u1;1\\nu2;2\\n'; sleep 0.3; "
       "printf 'u3;3\\n'; sleep 0.5 ) | socat -t 1 - UDP6:[::1]:7500 | od -An -tx1 | tr -d ' \\n'"},
      "", 30);
  ASSERT_TRUE(udp.has_value()) << "socat is needed";
  EXPECT_EQ(*udp, "000000010000000200000003");
  ASSERT_TRUE(Row("u3").has_value());

  // TCP on 127.0.0.1: the partner names itself, feeds a second table with a row prefix,
  // clears its prior data and ends its input.
  std::optional<std::string> tcp = qtest::RunProgram(
      {"sh", "-c",
       "( printf '//MULTI\\n//SETSOURCENAME=Feeder extra\\n'; sleep 0.3; printf 't1;1\\nt2'; "
       "sleep 0.3; printf ';2\\n<ApplName=MULTI><AttrGroup=SECOND>s1;5\\n'; sleep 0.3; "
       "printf 'dropped;0\\n//CLEAR-PRIOR-DATA\\n<ApplName=MULTI><AttrGroup=FIRST>t3;3\\n'; sleep "
       "0.3; printf '//END-DP-INPUT\\n'; "
       "sleep 0.5 ) | socat -t 1 - TCP4:127.0.0.1:7500"},
      "", 30);
  ASSERT_TRUE(tcp.has_value());
  ASSERT_TRUE(Row("t3").has_value());
  EXPECT_EQ(RowNames("FIRST"), (std::vector<std::string>{"t1", "t2", "t3"}))
      << "once a row prefix switched tables, a row without one is dropped";
  auto second = Row("s1");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->table, "SECOND");
  EXPECT_EQ(second->source, "Feeder") << "the partner's own name, without the text after it";
  EXPECT_TRUE(WaitFor([](const Call& c) { return c.table == "FIRST" && c.status == 1; }));
  EXPECT_TRUE(WaitFor([](const Call& c) { return c.table == "FIRST" && c.status == 0; }, 20))
      << "offline after //END-DP-INPUT";
  EXPECT_TRUE(WaitFor([](const Call& c) { return c.table == "SECOND" && c.status == 0; }, 20))
      << "the table switched to goes offline with it";
}

TEST(SocketServerPort, SettingOrBasePlusOffset) {
  EXPECT_EQ(xdpudp::SocketServerPort(nullptr), 7500);
  EXPECT_EQ(xdpudp::SocketServerPort("25"), 7525);
  for (const char* refused : {"70000", "-1", "abc", "25x"})
    EXPECT_EQ(xdpudp::SocketServerPort(refused), 7500) << refused << ": no offset is added";
  EXPECT_EQ(xdpudp::SocketServerPort("57735"), 65235);
  ASSERT_EQ(BSS1_PutEnv("QAVP_DP_PORT=7000"), 0);
  EXPECT_EQ(xdpudp::SocketServerPort("25"), 7000) << "the setting is the whole port";
}

}  // namespace
