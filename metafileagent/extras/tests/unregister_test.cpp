// The older build's unregister message against the data-collector double over TCP/IP: the
// runtime's link compiled for libqavengine.so, its handle connected to the double; the
// test's thread is the link thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "qtest/hex_fixture.h"
#include "scripted_collector.h"
#include "stream_peer.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/provider_api.h"
#include "xdpudp/storage.h"
#include "xdpudp/tcpip_transport.h"

namespace {

using datacollector::RequestType;
using datacollector::StreamPeer;
using xdpudp::testing::ScriptedCollector;

int DataCallback(const char*, const char*, const char*, const char*, const QAVP_AttributePair*,
                 int) {
  return 0;
}

// Each test gets a fresh peer, link and ready source from SetUp, so a body only has to run the
// unregister and look at what the peer received.
class OlderUnregister : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer_.ok());
    QAV0_PutEnv("QAVP_DCH_HOST=127.0.0.1");
    // The port is known only once the peer is listening, and both settings are put before the link
    // is brought up below.
    QAV0_PutEnv(("QAVA_DCH_PORT=" + std::to_string(peer_.port())).c_str());
    ApplicationEntry* application = c_.Application("ORDERS");
    source_ = c_.Source(c_.Table(application, "T1"));
    c_.Attribute(source_, "Name", "D", "16");
    DCHcomm* comm = c_.comm();
    comm->pTransport = xdpudp::TcpipTransport();
    // Taken here and held through the test body; TearDown gives it back on the same thread.
    qth::pthread_mutex_lock(&comm->DCHClientSignalMutex);
    QAVP_TCPIP_WaitDCHcomeOnline(comm);
    ASSERT_EQ(comm->CommType, QAVP_COMM_TCP);
    ASSERT_TRUE(peer_.WaitForConnections(1, 5000));
    c_.Run(source_, QAVP_Ready);
  }
  void TearDown() override {
    DCHcomm* comm = c_.comm();
    // The socket is closed and zeroed under one hold of the lock, so another thread that takes the
    // lock never sees the number of a closed descriptor.
    BSS1_GetLock(&comm->HandleLock);
    if (comm->socket > 0) close(comm->socket);
    comm->socket = 0;
    BSS1_ReleaseLock(&comm->HandleLock);
    qth::pthread_mutex_unlock(&comm->DCHClientSignalMutex);
    // Locking and at once unlocking waits until any current holder of this mutex has let go,
    // before the members are destroyed.
    qth::pthread_mutex_lock(&comm->ReceiveTaskMutex);
    qth::pthread_mutex_unlock(&comm->ReceiveTaskMutex);
  }
  // Picks the unregister requests out of all the peer recorded, in their order, so other traffic
  // does not upset the counts.
  std::vector<std::vector<uint8_t>> Unregisters() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& request : peer_.Requests())
      if (RequestType(request) == datacollector::kDpUnregister) out.push_back(request);
    return out;
  }

  // Declared before c_ and so destroyed after it.
  StreamPeer peer_;
  ScriptedCollector c_;
  SourceEntry* source_ = nullptr;
};

const std::vector<uint8_t>& Expected() {
  static const std::vector<uint8_t> bytes =
      qtest::LoadFixture(std::string(COLLECTOR_FIXTURES) + "/dp_unregister_orders.hex");
  return bytes;
}

TEST_F(OlderUnregister, SendsTheHandWrittenMessage) {
  ASSERT_FALSE(Expected().empty());
  c_.Run(source_, QAVP_Unregister);
  auto sent = Unregisters();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Expected());
}

TEST_F(OlderUnregister, TwoSendAgainRepliesGiveThreeIdenticalSends) {
  // Two scripted replies ask for a repeat and the third send meets no scripted one: 1 first send +
  // 2 repeats = 3.
  peer_.ScriptFor(datacollector::kDpUnregister, {QAVP_DCH_SEND_AGAIN, QAVP_DCH_SEND_AGAIN});
  c_.Run(source_, QAVP_Unregister);
  auto sent = Unregisters();
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& request : sent) EXPECT_EQ(request, Expected());
}

TEST_F(OlderUnregister, GoesOverTheLinkWithAPutDataCallbackRegistered) {
  // Even with a callback set, the peer must receive the same single message.
  c_.comm()->pDataCallbackFunc = &DataCallback;
  c_.Run(source_, QAVP_Unregister);
  auto sent = Unregisters();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Expected());
}

}  // namespace
