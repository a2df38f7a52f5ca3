// A stand-alone FILE provider end to end over TCP/IP against the collector double on
// loopback: a metafile loaded into the running provider, the lines appended to its file
// sent as dp_data, a dropped connection after which the provider registers its
// application again and the rows go on, and the stop's unregister. Each test is a
// program of its own (the program-start flag is process-wide).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/case_directory.h"
#include "qtest/hex_fixture.h"
#include "qtest/trace_capture.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/link_sign_off.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

bool Contains(const Bytes& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

template <typename Predicate>
bool Within(int ms, Predicate done) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Bytes Fixture(const std::string& name) {
  return qtest::LoadFixture(std::string(COLLECTOR_FIXTURES) + "/" + name);
}

std::string Shown(const Bytes& bytes) {
  std::string text;
  char hex[4];
  for (uint8_t b : bytes) {
    snprintf(hex, sizeof hex, "%02X", b);
    text += hex;
    text += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
    text += ' ';
  }
  return text;
}

// The requests of a type so far.
std::vector<Bytes> OfType(datacollector::StreamPeer& collector, uint16_t type) {
  std::vector<Bytes> found;
  for (const Bytes& request : collector.Requests())
    if (datacollector::RequestType(request) == type) found.push_back(request);
  return found;
}

// The dp_data request that carries the line, or none.
Bytes DataWith(datacollector::StreamPeer& collector, const std::string& line) {
  for (const Bytes& request : OfType(collector, datacollector::kDpData))
    if (Contains(request, line)) return request;
  return {};
}

// Index of the first request of the type after index from, or -1.
int IndexOf(const std::vector<Bytes>& requests, uint16_t type, size_t from) {
  for (size_t i = from; i < requests.size(); ++i)
    if (datacollector::RequestType(requests[i]) == type) return static_cast<int>(i);
  return -1;
}

// A stand-alone FILE provider run on its own thread against the double.
class StandaloneFileProvider : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(collector_.ok());
    dir_ = qtest::NamedDirectory("files", true);
    std::string work = qtest::NamedDirectory("work", true);
    ASSERT_TRUE(xdpudp::testing::UseProductProfile(work)) << "the profile writer did not run";
    BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());
    provider_ = std::make_unique<xdpudp::testing::StandaloneProviderRun>(
        collector_.port(), xdpudp::testing::StandaloneOptions{});
    path_ = dir_ + "/rows.log";
    std::ofstream(path_) << "old line\n";
  }

  // Starts the provider and loads the metafile of one FILE table once it runs.
  void StartAndLoad() {
    StartProvider();
    ASSERT_FALSE(HasFatalFailure());
    Load("APPTCP", "TCPROWS", path_);
    // The server has taken the file's end as its start once it is online; a moment more
    // for its first sample.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  void StartProvider() {
    provider_->Start();
    ASSERT_TRUE(collector_.WaitForConnections(1, 10000));
    ASSERT_TRUE(collector_.WaitForRequests(1, 10000)) << "the link asks for the names first";
    ASSERT_TRUE(Within(10000, [] { return QAVP_GetMainDPanchor(QAVP_DP_FILE) != nullptr; }));
  }

  // Loads an application of one file table into the running provider and waits for the
  // table's dp_online.
  void Load(const std::string& application, const std::string& table, const std::string& path) {
    size_t before = OfType(collector_, datacollector::kDpOnline).size();
    std::string text = "//APPL " + application + "\n//NAME " + table + " S 300\n//SOURCE FILE " +
                       path + "\n//ATTRIBUTES ';'\nLine D 128\n";
    DP_Anchor* held = QAVP_GetMainDPanchor(QAVP_DP_FILE);
    ASSERT_EQ(QAVP_LoadMetafile(&held, text.c_str(), static_cast<int>(text.size() + 1)), 0);
    ASSERT_TRUE(Within(10000,
                       [&] {
                         auto onlines = OfType(collector_, datacollector::kDpOnline);
                         return std::any_of(
                             onlines.begin() + static_cast<std::ptrdiff_t>(before), onlines.end(),
                             [&](const Bytes& online) { return Contains(online, table); });
                       }))
        << "table " << table << " goes online";
  }

  void Append(const std::string& line) { std::ofstream(path_, std::ios::app) << line << "\n"; }

  // Stops the provider as its program does; false when the pass did not end.
  bool Stop(int ms) { return provider_->Stop(ms); }

  void TearDown() override {
    if (provider_ != nullptr && !provider_->Stop(30000))
      ADD_FAILURE() << "the provider did not end";
  }

  datacollector::StreamPeer collector_;
  std::string dir_;
  std::string path_;
  std::unique_ptr<xdpudp::testing::StandaloneProviderRun> provider_;
};

// Applications of that name in the running provider, -1 without a provider.
int ApplicationsNamed(const char* name) {
  DP_Anchor* anchor = QAVP_GetMainDPanchor(QAVP_DP_FILE);
  if (anchor == nullptr) return -1;
  int count = 0;
  BSS1_GetLock(&anchor->GlobalApplLock);
  for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext)
    if (strcmp(a->ApplName, name) == 0) ++count;
  BSS1_ReleaseLock(&anchor->GlobalApplLock);
  return count;
}

// The dp_register requests from index from on that name the text.
int RegistersNaming(const std::vector<Bytes>& requests, const std::string& text, size_t from) {
  int count = 0;
  for (size_t i = from; i < requests.size(); ++i)
    if (datacollector::RequestType(requests[i]) == datacollector::kDpRegister &&
        Contains(requests[i], text))
      ++count;
  return count;
}

TEST_F(StandaloneFileProvider, RowsGoOnThroughADroppedConnectionAndTheStopUnregisters) {
  QAV0_PutEnv("QAVP_ENABLE_DPLOG=Y");
  StartAndLoad();
  ASSERT_FALSE(HasFatalFailure());
  Append("first row");
  ASSERT_TRUE(Within(10000, [&] { return !DataWith(collector_, "first row").empty(); }));
  EXPECT_EQ(DataWith(collector_, "first row"), Fixture("dp_data_tcprows_first_row.hex"))
      << Shown(DataWith(collector_, "first row"));
  EXPECT_EQ(RegistersNaming(collector_.Requests(), "ZJgent", 0), 1);
  ASSERT_EQ(ApplicationsNamed("ZJgent"), 1);

  // The collector drops the connection: the provider starts again, connects anew,
  // registers its application again and brings the table online again.
  qtest::TraceCapture trace("ERROR");
  size_t before = collector_.Requests().size();
  collector_.Close();
  ASSERT_TRUE(collector_.WaitForConnections(2, 20000));
  // The table's own dp_register and then its dp_online (the provider log's application
  // registers first).
  ASSERT_TRUE(Within(
      20000,
      [&] {
        auto requests = collector_.Requests();
        int registered = -1;
        for (size_t i = before; i < requests.size() && registered < 0; ++i)
          if (datacollector::RequestType(requests[i]) == datacollector::kDpRegister &&
              Contains(requests[i], "TCPROWS"))
            registered = static_cast<int>(i);
        return registered >= 0 && IndexOf(requests, datacollector::kDpOnline, registered) >= 0;
      }))
      << "dp_register and then dp_online after the reconnect\n"
      << trace.Text();
  EXPECT_TRUE(trace.Has("Restarting FILE DP..."));
  EXPECT_TRUE(trace.Has("Registering application <APPTCP> again with the data collector"));
  EXPECT_EQ(ApplicationsNamed("ZJgent"), 1) << "the restarted pass keeps the log's application";
  EXPECT_EQ(RegistersNaming(collector_.Requests(), "ZJgent", before), 1)
      << "the log's source registers once with the new connection";
  EXPECT_EQ(ApplicationsNamed("APPTCP"), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Append("after the drop");
  ASSERT_TRUE(Within(10000, [&] { return !DataWith(collector_, "after the drop").empty(); }))
      << "the rows go on after the reconnect";
  EXPECT_TRUE(DataWith(collector_, "old line").empty()) << "only appended lines are sent";

  size_t beforeStop = collector_.Requests().size();
  ASSERT_TRUE(Stop(30000)) << "the stop ends the pass";
  auto requests = collector_.Requests();
  int unregister = IndexOf(requests, datacollector::kDpUnregister, beforeStop);
  ASSERT_GE(unregister, 0) << "the stop unregisters the application";
  EXPECT_EQ(requests[unregister], Fixture("dp_unregister_apptcp.hex"))
      << Shown(requests[unregister]);
  EXPECT_EQ(QAVP_GetMainDPanchor(QAVP_DP_FILE), nullptr) << "the provider released itself";
}

// The stop signs off within its bound although the collector answers no unregister: the
// provider log's source goes offline, and after its pause the unregisters not begun by
// the bound are left out.
TEST_F(StandaloneFileProvider, StopSignsOffWithinItsBoundFromASilentCollector) {
  QAV0_PutEnv("QAVP_ENABLE_DPLOG=Y");
  StartProvider();
  ASSERT_FALSE(HasFatalFailure());
  // Three applications, whose unregisters the collector leaves unanswered.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"APPONE", "ONEROWS"}, {"APPTWO", "TWOROWS"}, {"APPTRI", "TRIROWS"}};
  for (const auto& [name, table] : names) {
    std::string path = dir_ + "/" + table + ".log";
    std::ofstream(path) << "old line\n";
    Load(name, table, path);
  }
  ASSERT_FALSE(HasFatalFailure());

  qtest::TraceCapture trace("ERROR");
  collector_.ScriptFor(datacollector::kDpUnregister,
                       std::vector<int>(names.size(), datacollector::kNoAnswer));
  size_t beforeStop = collector_.Requests().size();
  ASSERT_TRUE(Stop(60000));
  // The link closes the connection at the sign-off's end.
  std::optional<Clock::time_point> closed =
      collector_.WaitForConnectionEnds(collector_.connections(), 10000);
  ASSERT_TRUE(closed.has_value()) << "the link closes the connection";

  auto requests = collector_.Requests();
  auto arrived = collector_.RequestTimes();
  int offline = IndexOf(requests, datacollector::kDpOffline, beforeStop);
  int unregister = IndexOf(requests, datacollector::kDpUnregister, beforeStop);
  ASSERT_GE(offline, 0) << "the provider log's source goes offline";
  ASSERT_GE(unregister, 0) << "the first application is unregistered";
  EXPECT_LT(offline, unregister) << "the log's offline comes first";
  // The sign-off as the collector sees it, from its first request to the connection's
  // end; the rest of the stop, however long a loaded machine makes it, is no part of it.
  // Unbounded: the 3 s pause, then 15 s of waits for each of the three unregisters.
  auto signOff = std::chrono::duration_cast<std::chrono::milliseconds>(*closed - arrived[offline]);
  EXPECT_LE(signOff, std::chrono::seconds(xdpudp::kSignOffSeconds + 3))
      << "the sign-off keeps its bound: " << signOff.count() << " ms";
  EXPECT_EQ(IndexOf(requests, datacollector::kDpOffline, offline + 1), -1)
      << "file sources send no offline of their own at a stop";
  size_t unregisters = 0;
  for (size_t i = beforeStop; i < requests.size(); ++i)
    if (datacollector::RequestType(requests[i]) == datacollector::kDpUnregister) ++unregisters;
  EXPECT_LT(unregisters, names.size()) << "no request is begun after the bound";
  EXPECT_TRUE(
      trace.Has("left out: the " + std::to_string(xdpudp::kSignOffSeconds) + " s sign-off is over"))
      << "what is left out is traced";
}

// dp_data without an answer times out after its waits: the link makes the source
// Inactive, and its server brings it online again before the next row.
TEST_F(StandaloneFileProvider, UnansweredRowTurnsTheSourceInactiveAndItComesOnlineAgain) {
  StartAndLoad();
  ASSERT_FALSE(HasFatalFailure());
  DP_Anchor* anchor = provider_->WaitForLink(10000);
  ASSERT_NE(anchor, nullptr);
  // The row's waits for its reply (10 of 3 s) in periods of 100 ms, and the row offered
  // again 1 s after them instead of 30 s.
  DCHcomm* comm = anchor->CommHandle;
  comm->ReplyWaitPeriodMs = 100;
  anchor->FileRowRetrySeconds = 1;
  qtest::TraceCapture trace("ERROR");
  collector_.ScriptFor(datacollector::kDpData, {datacollector::kNoAnswer});
  Append("unanswered row");
  ASSERT_TRUE(Within(10000, [&] { return !DataWith(collector_, "unanswered row").empty(); }));
  size_t sent = collector_.Requests().size();
  EXPECT_TRUE(Within(45000, [&] {
    return trace.Has("table <TCPROWS> handle 16909060. DCH request timed out");
  })) << "the link's -2 for the row makes the source Inactive";
  // The link's thread traces the time-out; the file's own thread then traces its failure.
  EXPECT_TRUE(Within(10000, [&] { return trace.Has("*** dp_data failed for " + path_); }))
      << trace.Text();
  // The online step asks for the collector's action support before its dp_online.
  auto next = [&] {
    auto requests = collector_.Requests();
    for (size_t i = sent; i < requests.size(); ++i)
      if (datacollector::RequestType(requests[i]) != datacollector::kDpWaitForAction)
        return datacollector::RequestType(requests[i]);
    return uint16_t{0};
  };
  ASSERT_TRUE(Within(45000, [&] { return next() != 0; }));
  EXPECT_EQ(next(), datacollector::kDpOnline)
      << "the Inactive source is brought online again first";
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Append("answered row");
  EXPECT_TRUE(Within(10000, [&] { return !DataWith(collector_, "answered row").empty(); }));
}

}  // namespace
