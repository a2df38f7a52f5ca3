// dp_register: the registration message the older engine build makes of a metafile goes
// to the data collector's stand-in as it stands, checked byte for byte against the
// hand-written fixture of that metafile; the collector's answers as statuses. Each case is
// a process of its own (the settings are read once).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "datagram_peer.h"
#include "qavfeed/dch_api.h"
#include "qavfeed/dch_client.h"
#include "qtest/child_process.h"
#include "qtest/hex_fixture.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace {

using datacollector::Datagram;
using datacollector::DatagramPeer;
using Bytes = std::vector<uint8_t>;

const std::string kOrders = std::string(EXTRAS_TESTS) + "/register_orders.mdl";
const Bytes kStatusZero = {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x11, 0, 0, 0, 0};

class Register : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir = qtest::FreshDirectory("qavfeed_register");
    ASSERT_FALSE(dir.empty());
    std::string writer = std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/qavpsf_writer";
    ASSERT_TRUE(qtest::RunProgram({writer, dir + "/QAVPSF"}, "PRODUCT_CODE=vq\n").has_value())
        << "the product profile writer did not run";
    setenv("QAV_PRODSPEC_PATH", (dir + "/").c_str(), 1);
    ASSERT_TRUE(peer_.ok());
    setenv("QAV_DCH_HOSTNAME", "127.0.0.1", 1);
    setenv("QAVA_DCH_ADDR", "127.0.0.1", 1);
    setenv("QAVA_DCH_PORT", std::to_string(peer_.port()).c_str(), 1);
    setenv("QAVA_DCH_TIMEOUT", "2", 1);
  }
  // Runs dp_register while the stand-in answers its request with reply (none: silent).
  int Run(const char* metafile, const Bytes& reply, Datagram* request, bool* sent) {
    std::thread responder([&] {
      *sent = peer_.Receive(request, 30);
      if (*sent && !reply.empty()) peer_.Send(reply, request->sender);
    });
    int status = -1;
    DCHclient client(0, nullptr);
    client.setRetry(0);
    client.dp_register(&status, metafile);
    responder.join();
    return status;
  }
  DatagramPeer peer_;
};

TEST_F(Register, TheEnginesMessageGoesByteForByteAndTheStatusComesBack) {
  Bytes expected =
      qtest::LoadFixture(std::string(COLLECTOR_FIXTURES) + "/dp_register_older_orders.hex");
  ASSERT_FALSE(expected.empty());
  Datagram request;
  bool sent = false;
  EXPECT_EQ(Run(kOrders.c_str(), kStatusZero, &request, &sent), 0);
  ASSERT_TRUE(sent);
  EXPECT_EQ(request.bytes, expected);
  // A refusal of the collector is the call's status.
  Bytes refused = kStatusZero;
  refused.back() = 7;
  EXPECT_EQ(Run(kOrders.c_str(), refused, &request, &sent), 7);
  EXPECT_EQ(request.bytes, expected);
}

TEST_F(Register, AnswersWithoutStatusOrNoneAtAll) {
  struct Case {
    const char* name;
    Bytes reply;
    int status;
  } cases[] = {
      {"a handle where the status belongs",
       {0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x80, 0, 0, 0, 7},
       2},
      {"silent", {}, 5},
  };
  for (const Case& c : cases) {
    Datagram request;
    bool sent = false;
    EXPECT_EQ(Run(kOrders.c_str(), c.reply, &request, &sent), c.status) << c.name;
    EXPECT_TRUE(sent) << c.name;
  }
}

TEST_F(Register, AMetafileThatDoesNotCompileSendsNothing) {
  qtest::TraceCapture trace;
  const std::string missing = qtest::FreshDirectory("qavfeed_register_missing") + "/none.mdl";
  int status = -1;
  DCHclient client(0, nullptr);
  client.setRetry(0);
  EXPECT_EQ(client.dp_register(&status, missing.c_str()), 1);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(trace.Has("Error: QAVP_ConstructDPregisterBuffer failed: [" + missing + "]"));
  Datagram nothing;
  EXPECT_FALSE(peer_.Receive(&nothing, 1)) << "no message went to the collector";
  // A null name is refused before the engine is asked.
  DCHclient second(0, nullptr);
  EXPECT_EQ(second.dp_register(&status, nullptr), 1);
  EXPECT_EQ(status, 3);
}

TEST_F(Register, TheExportedCallRegistersThroughAClientOfItsOwn) {
  Datagram request;
  bool sent = false;
  std::thread responder([&] {
    sent = peer_.Receive(&request, 30);
    if (sent) peer_.Send(kStatusZero, request.sender);
  });
  int status = -1;
  EXPECT_EQ(dp_register(&status, kOrders.c_str()), 0);
  responder.join();
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(sent);
  EXPECT_EQ(request.bytes,
            qtest::LoadFixture(std::string(COLLECTOR_FIXTURES) + "/dp_register_older_orders.hex"));
}

}  // namespace
