// The agent interface served by the RPC runtime over loopback: recorded and loaded
// through the registration table, called with hand-written request bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "fixture.h"
#include "qfn/pfm1.h"
#include "qgn/registration.h"
#include "qgn/rpx.h"

namespace {

void Halt(handle_t, ContextInfo* context, uint32_t* status) {
  *status = context->agentRequestId == 0x55 ? 0x210101F5 : 0;
}
uint32_t Compare(handle_t, char*, int32_t last, StoredRequest* entries) {
  if (last >= 0) entries[0].agentRequestId = 0x66;
  return 0;
}
const Novem_AgentManagerEpv kManagers = {nullptr, Halt, nullptr, Compare};

struct Reply {
  uint32_t failure = 0;
  std::vector<uint8_t> data;
};

// One call with the request bytes as they stand; the reply's stub data comes back.
Reply Call(handle_t handle, uint32_t op, const std::vector<uint8_t>& data) {
  uint16_t offset = 0;
  memcpy(&offset, handle, sizeof offset);
  std::vector<uint8_t> request = fixture::Packet(data, offset);
  std::vector<uint8_t> buffer(1024);
  uint8_t* reply = nullptr;
  uint32_t length = 0;
  uint32_t drep = 0;
  uint8_t mustFree = 0;
  status__t status = 0;
  Reply result;
  result.failure = PFM1_Run([&] {
    rpc__sar(handle, 0, Novem_AgentInterfaceSpec(), op, request.data(),
             static_cast<uint32_t>(data.size()), buffer.data(),
             static_cast<uint32_t>(buffer.size()), &reply, &length, &drep, &mustFree, &status);
  });
  if (result.failure == 0 && status == 0 && reply != nullptr) {
    result.data.assign(reply + offset, reply + offset + length);
  }
  if (result.failure == 0) result.failure = status;
  if (mustFree != 0) rpc__free_pkt(reply);
  return result;
}

TEST(AgentLoopback, RuntimeDispatchesToTheStubs) {
  uint32_t status = 1;
  ASSERT_NE(Novem_RegisterAgentInterface(&kManagers, &status), 0u);
  JQRA_reg_add_family(JQRA_FAMILY_IP, &status);
  ASSERT_EQ(status, 0u);
  JQRA_reg_load(&status);
  ASSERT_EQ(status, 0u);
  uint32_t port = JQRA_reg_get_port(JQRA_FAMILY_IP, &status);
  ASSERT_EQ(status, 0u);
  ASSERT_NE(port, 0u);

  std::thread listener([] {
    status__t s = 0;
    rpc__listen(4, &s);
  });
  uint8_t address[104] = {};
  uint32_t length = sizeof address;
  socket__from_name(2, "127.0.0.1", 9, port, address, &length, &status);
  ASSERT_EQ(status, 0u);
  handle_t handle = rpc__bind(&uuid__nil, address, length, &status);
  ASSERT_EQ(status, 0u);

  Reply halt = Call(handle, 1, fixture::Load("halt_probe_le.hex"));
  EXPECT_EQ(halt.failure, 0u);
  EXPECT_EQ(halt.data, fixture::Load("halt_probe_reply.hex"));

  Reply list = Call(handle, 3, fixture::Load("request_list_cmp_le.hex"));
  EXPECT_EQ(list.failure, 0u);
  EXPECT_EQ(list.data, fixture::Load("request_list_cmp_reply.hex"));

  // A bad body comes back as a fault, and the server goes on serving.
  std::vector<uint8_t> bad = fixture::Load("request_list_cmp_le.hex");
  bad[22] = 3;  // count above maximum
  EXPECT_NE(Call(handle, 3, bad).failure, 0u);
  EXPECT_EQ(Call(handle, 1, fixture::Load("halt_probe_le.hex")).data,
            fixture::Load("halt_probe_reply.hex"));

  rpc__free_handle(handle, &status);
  rpc__shutdown(&status);
  listener.join();
  JQRA_reg_unload(&status);
  EXPECT_EQ(status, 0u);
}

}  // namespace
