// The take-action handler interface and the pure-event lock.
#include "gnxhost_runtime/task_handler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

class EchoHandler : public TaskHandler {
 public:
  int32_t handleTaskRequest(const char* task_name, const char* command, const char* node, const char* subnode_key,
                            const char* user, PtrVector* instances, PtrVector* output) override {
    seen = std::string(task_name) + "|" + command + "|" + node + "|" + (subnode_key ? subnode_key : "-") + "|" +
           (user ? user : "-");
    instances->add(strdup("instance"));
    output->add(strdup("line"));
    return 7;
  }
  std::string seen;
};

TEST(TaskHandler, CalledThroughTheInterface) {
  std::unique_ptr<TaskHandler> handler = std::make_unique<EchoHandler>();
  PtrVector instances, output;
  EXPECT_EQ(handler->handleTaskRequest("Restart", "Restart now", "node:01", nullptr, "admin", &instances, &output), 7);
  EXPECT_EQ(static_cast<EchoHandler*>(handler.get())->seen, "Restart|Restart now|node:01|-|admin");
  ASSERT_EQ(output.size(), 1);
  EXPECT_STREQ(static_cast<char*>(output.elementAt(0)), "line");
  free(instances.removeLast());
  free(output.removeLast());
}

TEST(PureEventLock, TracedAndExclusive) {
  qtest::TraceCapture trace("ALL");
  acquirePureEventLock();
  EXPECT_TRUE(trace.Has("Acquiring the Pure Event lock"));
  std::atomic<bool> taken{false};
  std::thread other([&] {
    acquirePureEventLock();
    taken = true;
    releasePureEventLock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken) << "a second holder waits";
  releasePureEventLock();
  other.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(trace.Has("Releasing the Pure Event lock"));
}

}  // namespace
}  // namespace gnxhost
