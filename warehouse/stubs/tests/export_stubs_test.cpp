// The export interface served on the RPC runtime over loopback: fixture bodies sent as a
// client does reach the manager routines decoded, the replies come back, a bad bound is a
// fault that never reaches a manager, and the status post reaches a client's callback.
#include "qysware/export_stubs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "qfn/pfm1.h"
#include "qrp/status.h"
#include "qtest/hex_fixture.h"

namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  return qtest::LoadFixture(std::string(QUENDAL_SOURCE) + "/tests/fixtures/history_client/" + name);
}

std::mutex seenLock;
std::vector<std::string> seen;
void Seen(const std::string& what) {
  std::lock_guard<std::mutex> hold(seenLock);
  seen.push_back(what);
}

uint32_t Create(handle_t, const QYSCreateRequest& r, uint32_t* handle, uint32_t* status) {
  Seen("create " + r.originnode + " " + r.properties.at(0).property + " " + r.properties[0].column);
  *handle = 7;
  *status = 0;
  return 0;
}
uint32_t SendData(handle_t, const QYSSendBuffXmit& b, uint32_t, uint32_t* status) {
  Seen("send " + std::to_string(b.requestHandle) + " " + std::string(b.rows.begin(), b.rows.end()));
  *status = 56;
  return 0;
}
uint32_t Destroy(handle_t, uint32_t handle, const QYSActivity&, uint32_t* status) {
  Seen("destroy " + std::to_string(handle));
  *status = 0;
  return 0;
}
uint32_t ServerInfo(handle_t, uint16_t* level, uint32_t* i1, uint32_t* i2, uint32_t* i3,
                    std::string*, uint32_t* status) {
  *level = 610;
  *i1 = *i2 = *i3 = 0;
  *status = 0;
  return 0;
}
const QYSExportManagerEpv kManager = {Create, SendData, Destroy, ServerInfo, Create, Create};

std::vector<uint8_t> posted;
void PostStatusStub(handle_t h, uint8_t* request, uint32_t length, uint8_t* offered, uint32_t,
                    uint32_t, uint8_t** reply, uint32_t* replyLength, uint8_t*, status__t* status) {
  uint16_t offset = static_cast<QRP_handle_head_t*>(h)->data_offset;
  posted.assign(request + offset, request + offset + length);
  std::memset(offered + offset, 0, 8);
  *reply = offered;
  *replyLength = 8;
  *status = 0;
}

class Served : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(0u, QYSRegisterExportInterface(&kManager));
    using StubFn = void (*)();
    static const StubFn callback[1] = {reinterpret_cast<StubFn>(PostStatusStub)};
    status__t st = 0;
    rpc__register(&QYSExportCallbackSpec(), callback, &st);
    ASSERT_EQ(0u, st);
    length_ = sizeof address_;
    rpc__use_family(2, address_, &length_, &st);
    ASSERT_EQ(0u, st);
    listener_ = new std::thread([] {
      status__t s = 0;
      rpc__listen(4, &s);
    });
  }
  static void TearDownTestSuite() {
    status__t st = 0;
    rpc__shutdown(&st);
    listener_->join();
    delete listener_;
  }
  void SetUp() override {
    status__t st = 0;
    h_ = rpc__bind(&uuid__nil, address_, length_, &st);
    ASSERT_EQ(0u, st);
    seen.clear();
  }
  void TearDown() override {
    status__t st = 0;
    rpc__free_handle(h_, &st);
  }
  // Sends a body as operation opnum; the call's status and the reply body.
  // (The runtime sends in this host's representation; other senders' bodies are read in
  // export_wire_test.)
  status__t Call(uint32_t opnum, const std::vector<uint8_t>& body,
                 std::vector<uint8_t>* replyBody) {
    uint32_t reserve = static_cast<QRP_handle_head_t*>(h_)->data_offset;
    std::vector<uint8_t> packet(reserve + body.size());
    std::copy(body.begin(), body.end(), packet.begin() + reserve);
    uint8_t buffer[1024];
    uint8_t* reply = nullptr;
    uint32_t replyLength = 0, replyDrep = 0;
    uint8_t mustFree = 0;
    status__t st = 0;
    // A fault of the server comes back raised.
    uint32_t fault = PFM1_Run([&] {
      rpc__sar(h_, 0, &QYSExportInterfaceSpec(), opnum, packet.data(),
               static_cast<uint32_t>(body.size()), buffer, sizeof buffer, &reply, &replyLength,
               &replyDrep, &mustFree, &st);
    });
    if (fault != 0) return fault;
    if (st == 0) replyBody->assign(reply + reserve, reply + reserve + replyLength);
    if (mustFree != 0) rpc__free_pkt(reply);
    return st;
  }

  static inline uint8_t address_[104] = {};
  static inline uint32_t length_ = 0;
  static inline std::thread* listener_ = nullptr;
  handle_t h_ = nullptr;
};

TEST_F(Served, EveryOperationReachesItsManager) {
  std::vector<uint8_t> reply;
  ASSERT_EQ(0u, Call(5, Fixture("create_v610_le.hex"), &reply));
  EXPECT_EQ(Fixture("create_reply_le.hex"), reply);
  ASSERT_EQ(0u, Call(0, Fixture("create_v100_le.hex"), &reply));
  ASSERT_EQ(0u, Call(1, Fixture("send_data_le.hex"), &reply));
  EXPECT_EQ(Fixture("status_reply_le.hex"), reply);
  ASSERT_EQ(0u, Call(2, Fixture("destroy_le.hex"), &reply));
  ASSERT_EQ(0u, Call(3, Fixture("server_info_request_le.hex"), &reply));
  EXPECT_EQ(Fixture("server_info_reply_le.hex"), reply);
  EXPECT_EQ((std::vector<std::string>{"create N1 FREE FREEPCT", "create  FREE ", "send 5 ABCD",
                                      "destroy 5"}),
            seen);
}

TEST_F(Served, BadBoundIsAFaultAndReachesNoManager) {
  std::vector<uint8_t> body = Fixture("create_v610_le.hex");
  body[200] = 0x02;  // a list count above its maximum
  std::vector<uint8_t> reply;
  EXPECT_EQ(QRP1_STC_INVALID_BOUND, Call(5, body, &reply));
  std::vector<uint8_t> send = Fixture("send_data_le.hex");
  send.pop_back();  // rows past the body's end
  EXPECT_NE(0u, Call(1, send, &reply));
  EXPECT_TRUE(seen.empty());
  std::vector<uint8_t> info;
  ASSERT_EQ(0u, Call(3, Fixture("server_info_request_le.hex"), &info))
      << "the server still answers";
}

// Hostile callers: an oversized string, a flood of forged bodies, a body cut short; the
// server refuses each with a fault and still serves the next caller.
TEST_F(Served, HostileBodiesLeaveTheServerServing) {
  std::vector<uint8_t> reply;
  // A create whose first string claims 5000 characters and sends them: past the cap.
  std::vector<uint8_t> oversized = Fixture("create_v610_le.hex");
  std::vector<uint8_t> big = {0x89, 0x13, 0, 0, 0x88, 0x13, 0, 0, 0x89, 0x13};
  big.resize(big.size() + 5001, 'x');
  oversized.erase(oversized.begin() + 24, oversized.begin() + 37);
  oversized.insert(oversized.begin() + 24, big.begin(), big.end());
  EXPECT_NE(0u, Call(5, oversized, &reply));
  std::vector<uint8_t> forged = Fixture("send_data_le.hex");
  forged[52] = 0xFF;  // a row count far above the maximum
  for (int i = 0; i < 200; ++i) ASSERT_EQ(QRP1_STC_INVALID_BOUND, Call(1, forged, &reply)) << i;
  EXPECT_NE(0u, Call(0, std::vector<uint8_t>(10, 0), &reply)) << "a create cut in its header";
  EXPECT_TRUE(seen.empty());
  ASSERT_EQ(0u, Call(3, Fixture("server_info_request_le.hex"), &reply));
  EXPECT_EQ(Fixture("server_info_reply_le.hex"), reply);
}

TEST_F(Served, StatusPostReachesTheCallback) {
  uint32_t callStatus = 9, result = 9;
  ASSERT_EQ(0u, PFM1_Run([&] { result = QYS_PostStatus(h_, 0x89ABCDEF, 212, &callStatus); }));
  EXPECT_EQ(0u, result);
  EXPECT_EQ(0u, callStatus);
  EXPECT_EQ(Fixture("post_status_absent_le.hex"), posted);
}

}  // namespace
