// Trace-control commands and records: classes, error logging, the record
// ring, counters, timers and filters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qbscore/qbstr.h"
#include "qfn/ras1.h"
#include "qtest/trace_capture.h"

namespace {

// Shared by the tests that write records. The name and __FILE__ given here come back in the prefix
// of a ring record, which one test compares in full.
RAS1_EPB g_block = {"trc_test", __FILE__, "QBSTEST", 0, 0};

// The ring's slots in order from the oldest.
std::vector<std::string> ring_records() {
  // Field order and types must match the header in front of the ring's storage, because the
  // address from qbstrica is read through this copy. With 8-byte pointers it takes 8 + 4 * 8 = 40
  // bytes, so the expected length is 40 + 4096 = 4136.
  struct Header {
    uint32_t size, used;
    char *first, *end, *current, *oldest;
  };
  void* address = nullptr;
  uint32_t length = 0;
  EXPECT_EQ(qbstrica(&address, &length), 0);
  const auto* header = static_cast<const Header*>(address);
  EXPECT_EQ(header->size, 4096u);
  EXPECT_EQ(length, sizeof(Header) + 4096u);
  std::vector<std::string> out;
  // The walk wraps at the end of the storage: with the oldest record in slot 1 of 16, it reads
  // slots 1 to 15 and then slot 0. The used count bounds the loop, so an empty ring gives an empty
  // vector.
  const char* slot = header->oldest;
  for (uint32_t i = 0; i < header->used; ++i) {
    out.emplace_back(slot);
    slot += 256;
    if (slot >= header->end) slot = header->first;
  }
  return out;
}

TEST(TrcCommands, WordsAreMatchedByTheirAbbreviations) {
  // Code 5 means that no word was found, 1 that a word or operand was refused. STO reaches the
  // minimum of 3 for STOP, while ST is too short and STOPPING is longer than the name. QUERY needs
  // 4 characters, so QUE fails. SNAP passes because the text from the newline on is dropped.
  struct Case {
    const char* command;
    int32_t rc;
  } cases[] = {
      {"STOP", 0},     {"sto", 0},       {"ST", 1},         {"STOPPING", 1}, {"  ,, query", 0}, {"QUE", 1},
      {"", 5},         {" , ", 5},       {"FROB", 1},       {"ENABLE NOTHING", 1}, {"DISPLAY NOTHING", 1},
      {"snap\nDESTROY-ME", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(qbstrcmd(c.command), c.rc) << "'" << c.command << "'";
}

TEST(TrcCommands, CommandTextIsCutAt255Characters) {
  // "RESET" with a name that would be valid only if it were read past 255 characters.
  std::string command = "RESET " + std::string(249, ' ') + "X";
  // RESET with its blank takes 6 characters and the 249 blanks fill up to position 254, so X
  // stands at position 255, the first one cut.
  ASSERT_EQ(command.size(), 256u);
  qtest::TraceCapture trace(nullptr);
  RAS1_Configure("ALL");
  EXPECT_EQ(qbstrcmd(command.c_str()), 1) << "the name is cut away: no counter name";
  EXPECT_TRUE(trace.Has("Invalid counter name"));
}

TEST(TrcCommands, ClassesAreAddedAndRemoved) {
  // The comparisons below check the whole mask, so they need a known start.
  RAS1_SetClasses(RAS1_ERROR);
  EXPECT_EQ(qbstrcmd("enable class flow,detail"), 0);
  EXPECT_EQ(RAS1_GetClasses(), RAS1_ERROR | RAS1_FLOW | RAS1_DETAIL);
  EXPECT_EQ(qbstrcmd("DISABLE CL FLOW"), 0);
  EXPECT_EQ(RAS1_GetClasses(), RAS1_ERROR | RAS1_DETAIL);
  // A refused class name must leave the mask as it was.
  EXPECT_NE(qbstrcmd("ENABLE CLASS BOGUS"), 0);
  EXPECT_EQ(RAS1_GetClasses(), RAS1_ERROR | RAS1_DETAIL);
  qtest::TraceCapture trace(nullptr);
  RAS1_Configure("ALL");
  EXPECT_EQ(qbstrcmd("DISPLAY CLASSES"), 0);
  EXPECT_TRUE(trace.Has("Current Classes are: "));
}

TEST(TrcErrlog, ThresholdDecidesBetweenTraceAndRing) {
  qtest::TraceCapture trace(nullptr);
  RAS1_Configure("ALL");
  // DISPLAY ERRLOG shows Inactive just for level 0, which NORMAL stores. DISABLE stores the
  // ring-only level, which is not 0, so its row expects Active.
  struct Case {
    const char* command;
    const char* display;
  } cases[] = {
      {"ENABLE ERRLOG", "External error logging is Active"},
      {"ENABLE ERRLOG SEV", "External error logging is Active"},
      {"ENABLE ERRLOG NORMAL", "External error logging is Inactive"},
      {"DISABLE ERRLOG", "External error logging is Active"},
  };
  for (const Case& c : cases) {
    trace.Clear();
    EXPECT_EQ(qbstrcmd(c.command), 0);
    EXPECT_EQ(qbstrcmd("DISPLAY ERRLOG"), 0);
    EXPECT_TRUE(trace.Has(c.display)) << c.command;
  }
  // Without a level word the threshold is 30: severity 10 lies below it and goes to the ring,
  // while 30 meets it and goes to the trace.
  qbstrcmd("ENABLE ERRLOG");  // 30
  trace.Clear();
  EXPECT_EQ(qbstrnot(&g_block, 10, 20, "warning %d", 1), 0);
  EXPECT_EQ(qbstrnot(&g_block, 11, 30, "error %d", 2), 0);
  EXPECT_EQ(qbstrerr(&g_block, 12, "plain error %s", "three"), 0);
  EXPECT_FALSE(trace.Has("warning 1"));
  EXPECT_TRUE(trace.Has("error 2"));
  EXPECT_TRUE(trace.Has("plain error three"));
  std::vector<std::string> ring = ring_records();
  // The count covers the whole process, so nothing may have written to the ring before this test.
  ASSERT_EQ(ring.size(), 1u);
  EXPECT_EQ(ring[0], std::string("(") + __FILE__ + ",10,\"trc_test\") warning 1");
}

TEST(TrcErrlog, RingKeepsTheNewestSixteenRecordsCutTo255Bytes) {
  // At the ring-only level plain errors go to the ring as well. The storage has 4096 / 256 = 16
  // slots, so 17 records push out the first one and whatever the ring held before. A slot takes
  // 255 characters and a terminator.
  qbstrcmd("DISABLE ERRLOG");
  for (int i = 1; i <= 17; ++i) qbstrerr(&g_block, i, "record %d %s", i, i == 17 ? std::string(400, 'L').c_str() : "");
  std::vector<std::string> ring = ring_records();
  ASSERT_EQ(ring.size(), 16u);
  EXPECT_NE(ring.front().find("record 2 "), std::string::npos) << "the first record was overwritten";
  EXPECT_NE(ring.back().find("record 17 LLL"), std::string::npos);
  EXPECT_EQ(ring.back().size(), 255u);
}

TEST(TrcCounters, ResetReportsAndDeletes) {
  RAS1_Configure("ALL");
  qtest::TraceCapture trace(nullptr);
  for (int i = 0; i < 3; ++i) qbstrcnt(&g_block, 1, "FOO");
  qbstrcnt(&g_block, 1, "VERYLONGNAME");  // cut to 8
  EXPECT_EQ(qbstrcmd("DISPLAY COUNTS"), 0);
  EXPECT_TRUE(trace.Has("VERYLONG Count = 1"));
  // RESET reports the count and then deletes the counter, so the second RESET finds none. That
  // still returns 0 and shows only in the trace, whereas the 9 characters of NINECHARS are refused
  // with 1.
  EXPECT_EQ(qbstrcmd("RESET FOO"), 0);
  EXPECT_TRUE(trace.Has("FOO      Count = 3"));
  trace.Clear();
  EXPECT_EQ(qbstrcmd("RESET FOO"), 0);
  EXPECT_TRUE(trace.Has("Unknown counter: FOO"));
  EXPECT_EQ(qbstrcmd("RESET NINECHARS"), 1);
  EXPECT_EQ(qbstrcmd("RESET ALL"), 0);
  EXPECT_TRUE(trace.Has("VERYLONG Count = 1"));
  trace.Clear();
  EXPECT_EQ(qbstrcmd("DISPLAY COUNTS"), 0);
  EXPECT_FALSE(trace.Has("Count ="));
}

TEST(TrcTimers, StartPauseReportStop) {
  RAS1_Configure("ALL");
  qtest::TraceCapture trace(nullptr);
  // Count adds up the starts, not the calls: START, PAUSE, START gives 2.
  EXPECT_EQ(qbstrelt(&g_block, 1, "T1", QBSTR_TIMER_START), 0);
  EXPECT_EQ(qbstrelt(&g_block, 2, "T1", QBSTR_TIMER_PAUSE), 0);
  EXPECT_EQ(qbstrelt(&g_block, 3, "T1", QBSTR_TIMER_START), 0);
  EXPECT_EQ(qbstrelt(&g_block, 4, "T1", QBSTR_TIMER_REPORT), 0);
  EXPECT_TRUE(trace.Has("T1       Elapsed = 0.")) << "a fresh timer has run for under a second";
  EXPECT_TRUE(trace.Has(", Count = 2"));
  trace.Clear();
  EXPECT_EQ(qbstrelt(&g_block, 5, "T1", QBSTR_TIMER_REPORT), 0);
  EXPECT_FALSE(trace.Has("Elapsed")) << "reset: not started since";
  EXPECT_EQ(qbstrelt(&g_block, 6, "T2", QBSTR_TIMER_START), 0);
  EXPECT_EQ(qbstrelt(&g_block, 7, "T2", QBSTR_TIMER_STOP), 0);
  EXPECT_TRUE(trace.Has("T2       Elapsed = 0."));
  EXPECT_EQ(qbstrelt(&g_block, 8, "T2", QBSTR_TIMER_STOP), 8) << "deleted";
  qbstrcnt(&g_block, 9, "LEFT");
  // Clearing first makes sure that both lines come from qbstrtrm, which reports what is left. T1
  // is still there because REPORT resets a timer without deleting it, unlike the STOP used on T2.
  trace.Clear();
  EXPECT_EQ(qbstrtrm(), 0);
  EXPECT_TRUE(trace.Has("LEFT     Count = 1"));
  EXPECT_TRUE(trace.Has("T1       Elapsed"));
}

TEST(TrcTimers, ReportsNeedTheReportLevel) {
  RAS1_Configure("ERROR");
  qtest::TraceCapture trace(nullptr);
  qbstrcnt(&g_block, 1, "QUIET");
  // The call returns 0 although the level keeps the report out, so only the capture can show the
  // difference.
  EXPECT_EQ(qbstrrac(&g_block, 2), 0);
  EXPECT_FALSE(trace.Has("QUIET"));
}

TEST(TrcFilters, AddSuspendResumeRemove) {
  // With just ERROR configured, the FLOW and DETAIL bits seen below must come from the filter. ALL
  // is therefore configured only after those checks, when the command output itself is wanted.
  RAS1_Configure("ERROR");
  RAS1_EPB selected = {"selected", "/src/qbsfiltered.cpp", "QBS", 0, 0};
  RAS1_EPB other = {"other", "/src/unrelated.cpp", "QBS", 0, 0};
  EXPECT_EQ(qbstrcmd("ADD FILTER ID=F1 UNIT=qbsfilt CLASS(FLOW DETAIL)"), 0);
  EXPECT_EQ(RAS1_Sync(&selected) & (RAS1_FLOW | RAS1_DETAIL), RAS1_FLOW | RAS1_DETAIL);
  EXPECT_EQ(RAS1_Sync(&other) & RAS1_FLOW, 0u);
  EXPECT_EQ(qbstrcmd("SUSPEND FILTER ID=F1"), 0);
  EXPECT_EQ(RAS1_Sync(&selected) & RAS1_FLOW, 0u);
  EXPECT_EQ(qbstrcmd("RESUME FILTER ID=F1"), 0);
  EXPECT_EQ(RAS1_Sync(&selected) & RAS1_FLOW, RAS1_FLOW);
  RAS1_Configure("ALL");
  qtest::TraceCapture trace(nullptr);
  EXPECT_EQ(qbstrcmd("DISPLAY FILTERS"), 0);
  EXPECT_TRUE(trace.Has("F1"));
  EXPECT_EQ(qbstrcmd("REMOVE FILTER ID=X"), 0);
  EXPECT_TRUE(trace.Has("ID X not found"));
  EXPECT_EQ(qbstrcmd("REMOVE FILTER ID=F1"), 0);
  trace.Clear();
  EXPECT_EQ(qbstrcmd("DISPLAY FILTERS"), 0);
  EXPECT_TRUE(trace.Has("No Filters enabled"));
  // The return code is 1 for all of these, so the trace text has to prove which check refused the
  // command. FILTERS is longer than FILTER, NAME=A is a well-formed pair with the wrong name, and
  // junk has neither an equals sign nor a parenthesis.
  struct Case {
    const char* command;
    const char* trace;
  } bad[] = {
      {"ADD", "ADD command operand missing"},
      {"ADD FILTERS ID=A", "Invalid ADD operand FILTERS"},
      {"REMOVE FILTER NAME=A", "Invalid FILTER token NAME"},
      {"SUSPEND", "SUSPEND command operand missing"},
      {"ADD FILTER ID=A junk", "Command syntax error in junk"},
      {"ADD FILTER ID=A CLASS(NOCLASS)", "Error adding filter A in class list (NOCLASS)"},
  };
  for (const auto& c : bad) {
    trace.Clear();
    EXPECT_EQ(qbstrcmd(c.command), 1) << c.command;
    EXPECT_TRUE(trace.Has(c.trace)) << c.command;
  }
}

TEST(TrcHelpers, TimeStampArgumentDumpAndDebugLines) {
  RAS1_Configure("ALL");
  qtest::TraceCapture trace(nullptr);
  EXPECT_EQ(qbstrtim(&g_block, 1, "Now:"), 0);
  EXPECT_TRUE(trace.Has("Now: "));
  const unsigned char bytes[4] = {0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(qbstrarg(&g_block, 2, 4, bytes), 0);
  // Four spellings pass, so the test fixes the order of the bytes but not letter case or spacing.
  EXPECT_TRUE(trace.Has("DEADBEEF") || trace.Has("deadbeef") || trace.Has("DE AD BE EF") ||
              trace.Has("de ad be ef"));
  qbstrdbg(RAS1_FLOW | RAS1_DETAIL, "debug %d", 42);
  EXPECT_TRUE(trace.Has("debug 42"));
  EXPECT_EQ(qbstrini(), 0);
}

TEST(TrcAnchor, ThreadsAskingAtOnceShareOneAnchor) {
  // Sized before the threads start, so no element moves, and each thread writes its own element
  // without a lock.
  std::vector<void*> rings(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < rings.size(); ++i)
    threads.emplace_back([i, &rings] {
      uint32_t length = 0;
      qbstrica(&rings[i], &length);
    });
  for (std::thread& t : threads) t.join();
  for (void* ring : rings) EXPECT_EQ(ring, rings[0]);
  // Eight null pointers would also be equal, so the value is checked too.
  EXPECT_NE(rings[0], nullptr);
}

TEST(TrcAnchor, SettingCommandsRunBeforeTheFirstCallReturns) {
  // The setting is read while the anchor is built, which happens once, so this test needs a
  // process where no earlier call has built it. The two semicolons at the end produce empty
  // commands, whose code 5 is ignored.
  setenv("QBS_TRC1", "ENABLE ERRLOG WARNING;ADD FILTER ID=FROMSETTING UNIT=zzz CLASS(FLOW);;", 1);
  RAS1_Configure("ALL");
  qtest::TraceCapture trace(nullptr);
  EXPECT_EQ(qbstrcmd("DISPLAY FILTERS"), 0);
  EXPECT_TRUE(trace.Has("FROMSETTING"));
  // Severity 20 would go to the ring under the default threshold of 30, so its arrival in the
  // trace proves that the setting's first command ran.
  qbstrnot(&g_block, 1, 20, "warning reaches the trace");
  EXPECT_TRUE(trace.Has("warning reaches the trace"));
}

}  // namespace
