// RPC calls over sna.pipe: the runtime's server in a process of its own, on the stand-in
// SNA stack, answers a call with an empty body, and an echo of 8 KB whose fragments go out
// as pipe packets without a flush between them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "echo_interface.h"
#include "qrp/qrp.h"
#include "qtest/child_process.h"
#include "test_environment.h"

namespace {

std::vector<std::string> Environment(const char* alias) {
  return appc_test::SnaPipeSettings(QTRAPPC_LIB_DIR, appc_test::TestRoot() + "/sna-rpc", alias,
                                    "sna.pipe http:0 https:0");
}

const bool environment_ready = [] {
  appc_test::UseStack(appc_test::TestRoot() + "/sna-rpc", "CALLER NETA.LUR\nSERVER NETA.LUS\n");
  appc_test::Apply(Environment("CALLER"));
  return true;
}();

std::vector<uint8_t> FromHex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t at = 0; at + 1 < text.size(); at += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16)));
  return bytes;
}

TEST(SnaRpc, CallsAnswerAcrossTwoProcesses) {
  ASSERT_TRUE(environment_ready);
  qtest::ChildProcess server({QTRAPPC_SNA_RPC_SERVER}, Environment("SERVER"));
  const std::string line = server.ReadLine(30);
  ASSERT_EQ(line.rfind("address ", 0), 0u) << line;
  std::vector<uint8_t> address = FromHex(line.substr(8));
  ASSERT_FALSE(address.empty());
  status__t status = 0;
  handle_t handle =
      rpc__bind(&uuid__nil, address.data(), static_cast<uint32_t>(address.size()), &status);
  ASSERT_EQ(status, 0u);
  ASSERT_NE(handle, nullptr);
  std::vector<uint8_t> reply = {1};
  EXPECT_EQ(echo::TryCall(handle, 0, {}, &reply), 0u) << "the null call";
  EXPECT_TRUE(reply.empty());
  const std::vector<uint8_t> body = echo::Pattern(8192);
  EXPECT_EQ(echo::TryCall(handle, 0, body, &reply), 0u);
  EXPECT_EQ(reply, body);
  rpc__free_handle(handle, &status);
}

}  // namespace
