// The event emitter on a platform without an event-integration layer.
#include "gnxhost_runtime/ovx_emitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtest/trace_capture.h"
#include "recording_emitter_layer.h"

namespace {

using gnxhost::OVXEmitter;

// Runs an emitter first against the stub that answers when no layer is installed, then against a
// recording layer that stores what it receives. All state sits in the global g_recorder, which
// each RecordingEmitterLayer clears when it is built, so the error and answers must be set after
// that. Emitters of the layer tests live in inner blocks, because the destroy count is read once
// they are gone.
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
    // The destructor of RecordingEmitterLayer puts evantra_errno back to 0, so a layer test that
    // runs earlier does not change this text.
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

namespace {

using gnxhost_test::g_recorder;
using gnxhost_test::RecordingEmitterLayer;

// The layer's error number decides the status of an emitter it could not make.
TEST(OVXEmitterLayer, ItsErrorNumberGivesTheStatus) {
  struct Case {
    int error;
    int status;
  };
  // Errors 2, 3 and 4 give a status one lower, but 9 gives 4, so the status is a mapping and not a
  // subtraction.
  const Case cases[] = {{2, 1}, {3, 2}, {4, 3}, {9, 4}, {0, 0}};
  for (const Case& c : cases) {
    RecordingEmitterLayer layer;
    g_recorder.create_error = c.error;
    qtest::TraceCapture trace("ALL");
    {
      OVXEmitter emitter("/etc/quendal/ovx.conf");
      EXPECT_EQ(c.status, emitter.getStatus()) << c.error;
      EXPECT_EQ(c.error != 0, trace.Has("evantra_create_OVX_handle() failed, evantra_errno = " +
                                        std::to_string(c.error)))
          << c.error;
    }
    // A failed creation returned no handle, so there is nothing to destroy and the count stays 0.
    EXPECT_EQ(c.error == 0 ? 1 : 0, g_recorder.destroyed) << c.error;
  }
}

// A made emitter passes its calls to the layer with its handle, and their answers back.
TEST(OVXEmitterLayer, AMadeEmitterUsesTheLayer) {
  RecordingEmitterLayer layer;
  {
    OVXEmitter emitter("/etc/quendal/ovx.conf");
    ASSERT_EQ(0, emitter.getStatus());
    EXPECT_STREQ("None", emitter.getenv("WINEVENTLOGS"));
    EXPECT_EQ(nullptr, emitter.getenv("OTHER"));
    // -5 differs from the recorder's default of 1 and from the 0 of an emitter without a handle,
    // so only a forwarded answer passes.
    g_recorder.put_answer = -5;
    EXPECT_EQ(-5, emitter.sendEvent("disk full"));
    g_recorder.filter_answer = 1;
    EXPECT_EQ(1, emitter.preFilter("Disk", 11, "System", "Warning"));
  }
  EXPECT_EQ(std::vector<std::string>{"disk full"}, g_recorder.events);
  EXPECT_EQ(std::vector<std::string>{"Disk/11/System/Warning"}, g_recorder.filtered);
  EXPECT_EQ(1, g_recorder.destroyed);
  // The stub is back once the layer is taken away.
  gnxhost::installEmitterLayer(nullptr);
  EXPECT_EQ(4, OVXEmitter("/etc/quendal/ovx.conf").getStatus());
}

}  // namespace
