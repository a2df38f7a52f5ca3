// Settings of the framework base whose text is not a number: each is refused with an
// error trace naming it, and its default holds (this program runs with such settings).
#include <gtest/gtest.h>

#include <ctime>

#include "qgn/framework.h"
#include "qgn/message_store.h"
#include "qtest/trace_capture.h"

TEST(BadSettings, NumbersThatAreNotNumbersAreRefusedAndTheDefaultHolds) {
  qtest::TraceCapture trace("ERROR");
  MessageList list;
  EXPECT_EQ(list.Limit(), 25) << "VEXO_MAX_MESG_HIST=12x is not a number";
  EXPECT_TRUE(trace.Has("VEXO_MAX_MESG_HIST=12x refused"));
  // Once read as hour 0; the daylight hour keeps its default of 2.
  time_t now = time(nullptr);
  Novem_SetTimeZoneOffset(&now);
  EXPECT_TRUE(trace.Has("NOVEM_DAYLIGHT_ADJUST_HOUR=two refused"));
}
