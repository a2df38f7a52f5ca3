// The server role's message ring: order, the four-message limit, slot growth and names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>

#include "qavfeed/dch_ipc.h"

namespace {

// A server-role transport whose server loop ends at once, leaving the ring to the test.
class RingOnly : public DCHipc {
 public:
  RingOnly() : DCHipc(2) {}
  // The server thread runs on this object: it must be done before the object goes.
  ~RingOnly() override {
    if (started_) server_done_.get_future().wait_for(std::chrono::seconds(10));
  }
  int Start() {
    started_ = true;
    return startup(nullptr, 0);
  }
  int ipcRead(char**, int) override { return 0; }
  int ipcWrite(const char*, int, int) override { return 0; }
  void setClientAddr(const void*, int) override {}
  int IPCServer() override {
    server_done_.set_value();
    return 0;
  }
  int IPCClient(void*, int, int) override { return 0; }
  int allocateIPC() override { return 0; }
  int releaseIPC() override { return 0; }
  const ipcCircularBuffer& ring() const { return *_ipcCircularBuffer; }

 private:
  bool started_ = false;
  std::promise<void> server_done_;
};

struct Taken {
  std::string data;
  std::string name;
  int socket = -1;
  int size = 0;
};

Taken Take(RingOnly& ipc, int initial_size = 0) {
  char* buffer = initial_size > 0 ? static_cast<char*>(malloc(initial_size)) : nullptr;
  int size = initial_size;
  unsigned char address[256];
  int address_length = 0;
  char name[256] = "";
  Taken taken;
  ipc.ipc_get_data(&buffer, &size, address, &address_length, name, &taken.socket);
  taken.data = buffer != nullptr ? buffer : "";
  taken.name = name;
  taken.size = size;
  free(buffer);
  return taken;
}

TEST(QavfeedRing, FifthPutWaitsUntilATakeAndOrderIsKept) {
  RingOnly ipc;
  ASSERT_EQ(ipc.Start(), 0);
  for (int i = 0; i < 4; ++i) {
    std::string text = "message" + std::to_string(i);
    ipc.ipc_put_data(static_cast<int>(text.size()), text.c_str(), nullptr, 0, "client-name",
                     i + 10);
    ASSERT_EQ(ipc.errorState(), 0);
  }
  auto fifth = std::async(std::launch::async, [&ipc] {
    ipc.ipc_put_data(8, "message4", nullptr, 0, "client-name", 14);
  });
  EXPECT_EQ(fifth.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  Taken first = Take(ipc);
  EXPECT_EQ(first.data, "message0");
  EXPECT_EQ(first.socket, 10);
  ASSERT_EQ(fifth.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(ipc.ring().start_idx, 1u);
  EXPECT_EQ(ipc.ring().num_full, 4u);
  EXPECT_EQ(ipc.ring().dataLength[4], 8);  // landed after the last one
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(Take(ipc).data, "message" + std::to_string(i));
}

TEST(QavfeedRing, SlotBuffersGrowAndTakesGetTheSlotSize) {
  RingOnly ipc;
  ASSERT_EQ(ipc.Start(), 0);
  // Each put is taken before the next, so the puts go round the five slots; slot 0 is
  // met again at the 1st, 6th and 11th put.
  struct Case {
    int put;  // 1-based count of the put
    int length;
    int slot_size;
  } cases[] = {
      {1, 100, 4096}, {2, 4096, 4097}, {6, 5000, 8192}, {11, 8192, 12288}, {16, 30, 12288}};
  int put = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.put);
    while (put + 1 < c.put) {
      ipc.ipc_put_data(1, "y", nullptr, 0, "client-name", 0);
      Take(ipc);
      ++put;
    }
    std::string text(c.length, 'x');
    ipc.ipc_put_data(c.length, text.c_str(), nullptr, 0, "client-name", 0);
    ++put;
    ASSERT_EQ(ipc.errorState(), 0);
    EXPECT_EQ(ipc.ring().bufferSize[(c.put - 1) % IPC_QSIZE], c.slot_size);
    Taken taken = Take(ipc);
    EXPECT_EQ(taken.size, c.slot_size);  // a null buffer gets the slot's size
    EXPECT_EQ(taken.data, text);
  }
  ipc.ipc_put_data(3, "abc", nullptr, 0, "client-name", 0);
  Taken bigger = Take(ipc, 20000);  // a larger buffer is kept
  EXPECT_EQ(bigger.size, 20000);
  EXPECT_EQ(bigger.data, "abc");
}

TEST(QavfeedRing, NamesAndRefusals) {
  RingOnly ipc;
  ASSERT_EQ(ipc.Start(), 0);
  ipc.ipc_put_data(2, "hi", nullptr, 0, nullptr, 0);
  Taken blank = Take(ipc);
  EXPECT_EQ(blank.name, std::string(255, ' '));
  EXPECT_EQ(ipc.errorState(), 0);

  ipc.ipc_put_data(2, "hi", nullptr, 0, "short", 0);  // six characters or fewer stay
  Take(ipc);
  EXPECT_EQ(ipc.errorState(), 1);
  EXPECT_EQ(ipc.ring().num_full, 1u);

  ipc.ipc_put_data(2, "hi", nullptr, 300, "client-name", 0);  // address over its area
  EXPECT_EQ(ipc.errorState(), 1);

  ipcLPC made_wrong;
  EXPECT_EQ(made_wrong.errorState(), 1);
  ipcLPC stub(1);
  EXPECT_EQ(stub.errorState(), 0);
  EXPECT_EQ(stub.ipcWrite("x", 1, 0), 0);
  EXPECT_EQ(stub.timeout(), 30);
  stub.ipc_put_data(1, "x", nullptr, 0, "client-name", 0);  // no ring outside the server role
  EXPECT_EQ(stub.errorState(), 0);
}

}  // namespace
