// The link's steps over the TCP/IP transport, against the collector double on loopback:
// the redrives of "application not found" and "synchronization required" go over the
// wire as they do in process, and a connection the collector reset is made again before
// the link's next pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "qtest/hex_fixture.h"
#include "scripted_collector.h"
#include "stream_peer.h"
#include "xdpudp/storage.h"
#include "xdpudp/tcpip_transport.h"

namespace {

using datacollector::RequestType;
using datacollector::StreamPeer;
using xdpudp::testing::ScriptedCollector;

// The scripted collector's model and link, its handle switched to a TCP/IP connection
// to the double; the test's thread is the link thread and holds its signal mutex.
class TcpLinkSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.ok());
    QAV0_PutEnv("QAVP_DCH_HOST=127.0.0.1");
    QAV0_PutEnv(("QAVA_DCH_PORT=" + std::to_string(peer_.port())).c_str());
    application_ = c_.Application();
    table_ = c_.Table(application_, "T1");
    source_ = c_.Source(table_);
    c_.Attribute(source_, "Name", "D", "16");
    DCHcomm* comm = c_.comm();
    comm->pTransport = xdpudp::TcpipTransport();
    qth::pthread_mutex_lock(&comm->DCHClientSignalMutex);
    QAVP_TCPIP_WaitDCHcomeOnline(comm);
    ASSERT_EQ(comm->CommType, QAVP_COMM_TCP);
    ASSERT_TRUE(peer_.WaitForConnections(1, 5000));
  }
  void TearDown() override {
    DCHcomm* comm = c_.comm();
    BSS1_GetLock(&comm->HandleLock);
    if (comm->socket > 0) close(comm->socket);
    comm->socket = 0;
    BSS1_ReleaseLock(&comm->HandleLock);
    qth::pthread_mutex_unlock(&comm->DCHClientSignalMutex);
    qth::pthread_mutex_lock(&comm->ReceiveTaskMutex);
    qth::pthread_mutex_unlock(&comm->ReceiveTaskMutex);
  }

  std::vector<uint16_t> Types() {
    std::vector<uint16_t> types;
    for (const auto& request : peer_.Requests()) types.push_back(RequestType(request));
    return types;
  }
  std::vector<std::vector<uint8_t>> OfType(uint16_t type) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& request : peer_.Requests())
      if (RequestType(request) == type) out.push_back(request);
    return out;
  }
  void Load(const char* value) {
    AttributeEntry* a = source_->pATR;
    a->ActualAttrValueSize = static_cast<int32_t>(strlen(value));
    memcpy(a->AttrValue, value, strlen(value));
  }

  StreamPeer peer_;
  ScriptedCollector c_;
  ApplicationEntry* application_ = nullptr;
  TableEntry* table_ = nullptr;
  SourceEntry* source_ = nullptr;
};

TEST_F(TcpLinkSteps, OnlineOfAnUnknownApplicationRegistersAndGoesOnline) {
  peer_.SetOnlineHandle(0x00C0FFEE);
  peer_.ScriptFor(datacollector::kDpOnline, {QAVP_DCH_APPL_NOT_FOUND});
  c_.Run(source_, QAVP_Ready);
  std::vector<uint16_t> types = Types();
  auto registerAt = std::find(types.begin(), types.end(), datacollector::kDpRegister);
  ASSERT_NE(registerAt, types.end());
  EXPECT_EQ(*(registerAt - 1), datacollector::kDpOnline);
  EXPECT_EQ(types.back(), datacollector::kDpOnline);
  EXPECT_EQ(OfType(datacollector::kDpOnline).size(), 2u);
  EXPECT_EQ(source_->SourceState, QAVP_Active);
  EXPECT_EQ(source_->Handle, 0x00C0FFEEu) << "the handle of the online reply";
}

TEST_F(TcpLinkSteps, DataNeedingSynchronizationGoesOnlineAndSendsTheSameRow) {
  c_.Run(source_, QAVP_Ready);
  size_t before = peer_.Requests().size();
  Load("first row");
  peer_.ScriptFor(datacollector::kDpData, {QAVP_DCH_SYNC_REQUIRED});
  c_.Run(source_, QAVP_Output);
  std::vector<uint16_t> types = Types();
  types.erase(types.begin(), types.begin() + static_cast<long>(before));
  EXPECT_EQ(types.front(), datacollector::kDpData);
  EXPECT_EQ(types.back(), datacollector::kDpData);
  EXPECT_EQ(std::count(types.begin(), types.end(), datacollector::kDpOnline), 1);
  auto rows = OfType(datacollector::kDpData);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], rows[1]) << "the same row again";
  std::string text(rows[0].begin(), rows[0].end());
  EXPECT_NE(text.find("first row"), std::string::npos);
  EXPECT_EQ(source_->SourceState, QAVP_Active);
}

TEST_F(TcpLinkSteps, ResetConnectionIsMadeAgainBeforeTheNextPass) {
  c_.Run(source_, QAVP_Ready);
  peer_.Reset();
  DCHcomm* comm = c_.comm();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    BSS1_GetLock(&comm->HandleLock);
    bool closed = comm->socket == 0;
    BSS1_ReleaseLock(&comm->HandleLock);
    if (closed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  size_t before = peer_.Requests().size();
  Load("after reset");
  c_.Run(source_, QAVP_Output);
  EXPECT_TRUE(peer_.WaitForConnections(2, 5000));
  auto requests = peer_.Requests();
  ASSERT_GT(requests.size(), before);
  EXPECT_EQ(RequestType(requests.back()), datacollector::kDpData);
  EXPECT_EQ(source_->SourceState, QAVP_Active);
}

char* Stored(const char* text) {
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(strlen(text) + 1)));
  strcpy(copy, text);
  return copy;
}

// The bytes as hexadecimal text and printable characters, for a failure's message.
std::string Shown(const std::vector<uint8_t>& bytes) {
  std::string out;
  char pair[4];
  for (uint8_t b : bytes) {
    snprintf(pair, sizeof pair, "%02x", b);
    out += pair;
    out += b >= 0x20 && b < 0x7f ? std::string("(") + static_cast<char>(b) + ") " : " ";
  }
  return out;
}

std::vector<uint8_t> Fixture(const std::string& name) {
  return qtest::LoadFixture(std::string(COLLECTOR_FIXTURES) + "/" + name);
}

// The requests of a two-table application over the wire equal the hand-written bytes:
// the registration, the online of a source, its offline and the unregistration.
TEST_F(TcpLinkSteps, RequestsOfATwoTableApplicationMatchTheFixtures) {
  ApplicationEntry* orders = c_.Application("ORDERS");
  TableEntry* t1 = c_.Table(orders, "T1", "60");
  SourceEntry* s1 = c_.Source(t1);
  std::string n = "N";
  QAVP_InitializeAttrEntry(c_.anchor(), s1, "Id", n.data(), "4", 1, 1, nullptr, nullptr);
  AttributeEntry* note = c_.Attribute(s1, "Note", "D", "32");
  note->AttrPrintf = Stored("%s!");
  TableEntry* t2 =
      QAVP_InitializeTableEntry(orders, "T2", "E", nullptr, "second", c_.anchor()->DPtype);
  SourceEntry* s2 = c_.Source(t2);
  c_.Attribute(s2, "Count", "C", "2147483647");
  c_.Attribute(s2, "-Hidden", "D", "8");
  s1->pHostInfo = Stored("TESTOS~");

  c_.Run(s1, QAVP_Register);
  c_.Run(s1, QAVP_Ready);
  ASSERT_EQ(s1->SourceState, QAVP_Active);
  c_.Run(s1, QAVP_Inactive);
  c_.Run(s1, QAVP_Unregister);

  auto registers = OfType(datacollector::kDpRegister);
  ASSERT_EQ(registers.size(), 1u);
  EXPECT_EQ(registers[0],
            qtest::LoadFixture(std::string(FIXTURE_DIR) + "/dp_register_two_tables.hex"));
  auto onlines = OfType(datacollector::kDpOnline);
  ASSERT_EQ(onlines.size(), 1u);
  EXPECT_EQ(onlines[0], Fixture("dp_online_orders_t1.hex")) << Shown(onlines[0]);
  auto offlines = OfType(datacollector::kDpOffline);
  ASSERT_EQ(offlines.size(), 1u);
  EXPECT_EQ(offlines[0], Fixture("dp_offline_handle.hex")) << Shown(offlines[0]);
  auto unregisters = OfType(datacollector::kDpUnregister);
  ASSERT_EQ(unregisters.size(), 1u);
  EXPECT_EQ(unregisters[0], Fixture("dp_unregister_orders.hex")) << Shown(unregisters[0]);
}

}  // namespace
