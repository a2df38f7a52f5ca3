// The event emitter on a platform without an event-integration layer.
#include "gnxhost/ovx_emitter.h"

#include <gtest/gtest.h>

#include "qtest/trace_capture.h"

namespace {

using gnxhost::OVXEmitter;

TEST(OVXEmitter, CannotBeCreatedAndSendsNothing) {
  struct Case {
    const char* file;
    int status;
  };
  const Case cases[] = {{"/etc/ovx.conf", 4}, {nullptr, 1}};
  for (const Case& c : cases) {
    qtest::TraceCapture trace("ALL");
    OVXEmitter emitter(c.file);
    EXPECT_EQ(c.status, emitter.getStatus());
    EXPECT_TRUE(
        trace.Has("No OVX support on this platform, evantra_create_OVX_handle doing nothing"));
    EXPECT_TRUE(trace.Has("evantra_create_OVX_handle() failed, evantra_errno = 0"));
    if (c.file != nullptr)
      EXPECT_STREQ(c.file, emitter.getConfFile());
    else
      EXPECT_EQ(nullptr, emitter.getConfFile());
    EXPECT_EQ(nullptr, emitter.getenv("ANY_SETTING"));
    EXPECT_EQ(0, emitter.sendEvent("an event"));
    EXPECT_EQ(0, emitter.preFilter("source", 7, "Application", "Error"));
    EXPECT_TRUE(trace.Has("evantra_put_event doing nothing"));
    EXPECT_TRUE(trace.Has("common_pre_filter_event doing nothing"));
  }
}

}  // namespace
