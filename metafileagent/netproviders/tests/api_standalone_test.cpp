// A stand-alone APIS provider with the data-collector double, its partner the API client
// library: the collector's take action for the partner's source reaches the client through
// dp_ReceiveRequest as "id REQ(name)PARM(parameter)", dp_SendRequestResult completes it
// and the collector receives the result; with a reply wait of -1 the action completes at
// once with "No result expected".
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qavclient/qavclient.h"
#include "qfn/bss1.h"
#include "qtest/free_port.h"
#include "qtest/test_directory.h"
#include "standalone_run.h"
#include "stream_peer.h"
#include "xdpudp/anchor.h"
#include "xdpudp/api_provider.h"
#include "xdpudp/load_metafile.h"
#include "xdpudp/main_anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xdpudp::testing::WaitUntil;

SourceEntry* OnlinePartnerSource(DP_Anchor* anchor) {
  for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext)
    for (TableEntry* t = a->pTE; t != nullptr; t = t->pNext)
      for (SourceEntry* s = t->pSE; s != nullptr; s = s->pNext)
        if (s->APIacceptEnabled != 0 && QAVP_CheckSourceState(s, QAVP_Input) != 0) return s;
  return nullptr;
}

bool Holds(const Bytes& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

class StandaloneApiProvider : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(collector_.ok());
    ASSERT_TRUE(xdpudp::testing::UseProductProfile(qtest::FreshDirectory("profile")))
        << "the profile writer did not run";
    std::string work = qtest::FreshDirectory("work");
    int port = qtest::FreeLoopbackPort(SOCK_DGRAM);
    BSS1_PutEnv(("QAV_WORK_PATH=" + work + "/").c_str());
    BSS1_PutEnv(("QAVP_META_PATH=" + work + "/").c_str());
    QAV0_PutEnv(("QAVP_API_DPAPI_PORT=" + std::to_string(port)).c_str());
    setenv("QAVP_API_DPAPI_PORT", std::to_string(port).c_str(), 1);
    setenv("QAVP_API_DPAPI_HOST", "127.0.0.1", 1);
    provider_ = std::make_unique<xdpudp::testing::StandaloneProviderRun>(
        collector_.port(),
        xdpudp::testing::StandaloneOptions{.dpType = QAVP_DP_APIS, .automationServer = true});
    // The server claims its wake slot before it binds its port: only this flag says that a
    // partner's datagram finds it listening. It is process-wide, set by an earlier run.
    QAVP_SetAPIServerComplete(0);
    provider_->Start();
    ASSERT_TRUE(collector_.WaitForConnections(1, 10000));
    ASSERT_TRUE(WaitUntil(
        [&] {
          anchor_ = QAVP_GetMainDPanchor(QAVP_DP_APIS);
          return anchor_ != nullptr && anchor_->CommHandle != nullptr &&
                 QAVP_GetAPIServerComplete() != 0;
        },
        20000))
        << "the provider's link and its API server's listen sockets";
    anchor_->StartupConfigProcessed = 1;
    const std::string orders =
        "//APPL ORDERS\n//NAME ROWS E 300\n//SOURCE API\n//ATTRIBUTES ';'\nName D 32\n"
        "Value C 999999\n";
    DP_Anchor* held = anchor_;
    ASSERT_EQ(QAVP_LoadMetafile(&held, orders.c_str(), static_cast<int>(orders.size() + 1)), 0);
    int status = -1;
    handle_ = dp_AllocateHandle(&status);
    ASSERT_NE(handle_, nullptr);
  }
  void TearDown() override {
    if (handle_ != nullptr) dp_FreeHandle(handle_, nullptr);
    if (provider_ != nullptr)
      EXPECT_TRUE(provider_->Stop(30000)) << "the provider program's pass ends and shuts down";
  }

  // Begins input with requests accepted, and pushes the collector's take action.
  void OfferAction(int wait) {
    int status = -1;
    ASSERT_EQ(dp_BeginInput(handle_, "ORDERS", "ROWS", &status), 1) << status;
    ASSERT_EQ(dp_AcceptRequest(handle_, 1, wait, &status), 1) << status;
    SourceEntry* source = nullptr;
    ASSERT_TRUE(
        WaitUntil([&] { return (source = OnlinePartnerSource(anchor_)) != nullptr; }, 20000));
    PushAction(source);
  }
  void PushAction(SourceEntry* source) {
    datacollector::ActionRequest action;
    action.actionType = 1;
    action.actionID = 77;
    action.owner = "SIT1";
    action.name = "name";
    action.parm = "parameter";
    std::string node = std::string(source->pSourceNodeName) + ":ORDERSROWSAB";
    action.node = node.c_str();
    ASSERT_TRUE(collector_.Push(datacollector::ProvideAction(action)));
  }
  // The request text dp_ReceiveRequest hands over, polled for up to 20 s.
  std::string Receive(int* id) {
    char buffer[512] = {};
    int received = 0;
    int status = -1;
    for (int i = 0; i < 200; ++i) {
      if (dp_ReceiveRequest(handle_, 0, buffer, sizeof buffer - 1, id, &received, &status) == 1 &&
          received > 0)
        return std::string(buffer);  // received counts the terminator
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }
  std::vector<Bytes> Results() {
    std::vector<Bytes> found;
    for (const Bytes& request : collector_.Requests())
      if (datacollector::RequestType(request) == datacollector::kDpProvideActionResult)
        found.push_back(request);
    return found;
  }

  datacollector::StreamPeer collector_;
  std::unique_ptr<xdpudp::testing::StandaloneProviderRun> provider_;
  DP_Anchor* anchor_ = nullptr;
  DP_API_Handle* handle_ = nullptr;
};

TEST_F(StandaloneApiProvider, ATakeActionReachesTheClientAndItsResultTheCollector) {
  OfferAction(30);
  int id = 0;
  std::string request = Receive(&id);
  EXPECT_EQ(request, "REQ(name)PARM(parameter)") << "after the id the client took";
  EXPECT_EQ(id, 77);
  int status = -1;
  std::string text = "all done";
  ASSERT_EQ(dp_SendRequestResult(handle_, &id, text.data(), static_cast<int>(text.size()), &status),
            1)
      << status;
  ASSERT_TRUE(WaitUntil([&] { return !Results().empty(); }, 20000)) << "no result reply";
  EXPECT_TRUE(Holds(Results().front(), "all done"));
  EXPECT_EQ(dp_SendRequestResult(handle_, &id, text.data(), static_cast<int>(text.size()), &status),
            0)
      << "the action is no longer outstanding";
  EXPECT_EQ(status, 85);
}

// The client library turns a wait below 1 into 60: a partner of its own asks for -1.
TEST_F(StandaloneApiProvider, WithoutAResultExpectedTheActionCompletesAtOnce) {
  int partner = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(partner, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<uint16_t>(atoi(getenv("QAVP_API_DPAPI_PORT"))));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(partner, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
  auto ask = [&](const std::string& request) {
    std::string bytes = "QAVPAPI300" + request + "!!!!!!!!";
    send(partner, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    pollfd p{partner, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return std::string();
    char buffer[512];
    ssize_t n = recv(partner, buffer, sizeof buffer, 0);
    std::string reply = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    size_t hash = reply.find('#');
    return reply.substr(0, reply.find(' ')) + (hash != std::string::npos ? reply.substr(hash) : "");
  };
  EXPECT_EQ(ask("BGNINPORDERS ROWS "), "0#;");
  EXPECT_EQ(ask("ACCREQ1;-1;"), "0");
  SourceEntry* source = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (source = OnlinePartnerSource(anchor_)) != nullptr; }, 20000));
  EXPECT_EQ(source->APIreplyWait, -1);
  PushAction(source);
  std::string request;
  for (int i = 0; i < 200 && request.size() < 2; ++i) {
    request = ask("RCVREQ");
    if (request.size() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(request, "0#77 REQ(name)PARM(parameter)");
  ASSERT_TRUE(WaitUntil([&] { return !Results().empty(); }, 20000)) << "no result reply";
  EXPECT_TRUE(Holds(Results().front(), "No result expected"));
  close(partner);
}

}  // namespace
