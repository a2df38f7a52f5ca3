// The older build as a stand-alone FILE provider over TCP/IP against the collector double
// on loopback: its load door asks the type detection for the provider type of the
// metafile it was given, refuses one whose type is not found (13), and a packed metafile
// delivers the rows of its clear text. Each test is a program of its own (the program-start
// flag is process-wide).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qfn/bss1.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/hex_fixture.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/storage.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

template <typename Predicate>
bool Within(int ms, Predicate done) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<Bytes> OfType(datacollector::StreamPeer& collector, uint16_t type) {
  std::vector<Bytes> found;
  for (const Bytes& request : collector.Requests())
    if (datacollector::RequestType(request) == type) found.push_back(request);
  return found;
}

Bytes DataWith(datacollector::StreamPeer& collector, const std::string& line) {
  for (const Bytes& request : OfType(collector, datacollector::kDpData))
    if (std::search(request.begin(), request.end(), line.begin(), line.end()) != request.end())
      return request;
  return {};
}

class OlderStandaloneProvider : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(collector_.ok());
    dir_ = qtest::NamedDirectory("files", true);
    std::string work = qtest::NamedDirectory("work", true);
    ASSERT_TRUE(xdpudp::testing::UseProductProfile(work)) << "the profile writer did not run";
    BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());
    path_ = dir_ + "/rows.log";
    std::ofstream(path_) << "old line\n";
    // The console service of this build is a placeholder that refuses to start.
    provider_ = std::make_unique<xdpudp::testing::StandaloneProviderRun>(
        collector_.port(), xdpudp::testing::StandaloneOptions{.consoleServer = false});
    provider_->Start();
    ASSERT_TRUE(collector_.WaitForConnections(1, 10000));
    ASSERT_TRUE(collector_.WaitForRequests(1, 10000)) << "the link asks for the names first";
    ASSERT_TRUE(Within(10000, [] { return QAVP_GetMainDPanchor(QAVP_DP_FILE) != nullptr; }));
  }
  void TearDown() override {
    if (provider_ != nullptr && !provider_->Stop(30000))
      ADD_FAILURE() << "the provider did not end";
  }

  int Load(const std::string& text) {
    DP_Anchor* held = QAVP_GetMainDPanchor(QAVP_DP_FILE);
    return QAVP_LoadMetafile(&held, text.c_str(), static_cast<int>(text.size() + 1));
  }
  // The FILE table TCPROWS of APPTCP over the test's file, clear or packed.
  std::string Metafile(bool packed) {
    std::string clear = std::string(packed ? "//QUENDAL\n" : "") +
                        "//APPL APPTCP\n//NAME TCPROWS S 300\n//SOURCE FILE " + path_ +
                        "\n//ATTRIBUTES ';'\nLine D 128\n";
    if (!packed) return clear;
    std::string file = dir_ + "/packed.mdl";
    std::string writer = std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/qavmdl_writer";
    EXPECT_TRUE(qtest::RunProgram({writer, file}, clear).has_value()) << "the writer did not run";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Loads the metafile and returns the dp_data of a line appended to the file afterwards.
  Bytes RowOfLoaded(bool packed) {
    std::string text = Metafile(packed);
    EXPECT_EQ(text.find("Line D 128") == std::string::npos, packed) << "packed or clear";
    EXPECT_EQ(Load(text), 0);
    EXPECT_TRUE(Within(10000, [&] {
      return !OfType(collector_, datacollector::kDpOnline).empty();
    })) << "the table goes online";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::ofstream(path_, std::ios::app) << "first row\n";
    EXPECT_TRUE(Within(10000, [&] { return !DataWith(collector_, "first row").empty(); }));
    return DataWith(collector_, "first row");
  }

  datacollector::StreamPeer collector_;
  std::string dir_;
  std::string path_;
  std::unique_ptr<xdpudp::testing::StandaloneProviderRun> provider_;
};

const Bytes& FirstRow() {
  static const Bytes bytes =
      qtest::LoadFixture(std::string(COLLECTOR_FIXTURES) + "/dp_data_tcprows_first_row.hex");
  return bytes;
}

TEST_F(OlderStandaloneProvider, ClearMetafileDeliversTheRow) {
  ASSERT_FALSE(FirstRow().empty());
  EXPECT_EQ(RowOfLoaded(false), FirstRow());
}

TEST_F(OlderStandaloneProvider, PackedMetafileDeliversTheSameRow) {
  ASSERT_FALSE(FirstRow().empty());
  EXPECT_EQ(RowOfLoaded(true), FirstRow());
}

TEST_F(OlderStandaloneProvider, MetafileWithoutTypeIsRefusedWith13) {
  // A source type the detection does not know: the table compiles with its default
  // source, the detection finds no type (and takes no guess once a //SOURCE was seen).
  EXPECT_EQ(Load("//APPL NOTYPE\n//NAME UNTYPED S 300\n//SOURCE JDBC db\n//ATTRIBUTES ';'\n"
                 "Line D 128\n"),
            13);
  // The application was taken out again: a metafile with a type under the same name loads.
  std::string typed = "//APPL NOTYPE\n//NAME UNTYPED S 300\n//SOURCE FILE " + path_ +
                      "\n//ATTRIBUTES ';'\nLine D 128\n";
  EXPECT_EQ(Load(typed), 0);
}

}  // namespace
