// Trace levels, line format and trace output, driven through RAS1_Configure.
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "qfn/bss1.h"
#include "qfn/ras1.h"

namespace {

// Sets levels with RAS1_Configure, runs traced functions or direct RAS1 calls, and checks which
// lines reach the writer. The fixture installs Capture, which appends each line to this shared
// vector, and takes it out again with all levels off, so no test passes its writer or levels to
// the next. Levels are read back through RAS1_Sync on hand-made blocks, and text is read from the
// captured lines. Some tests swap in writers that throw, trace or replace themselves.
std::vector<std::string> lines;
void Capture(void*, const char* line, size_t length) { lines.emplace_back(line, length); }

class QfnTrace : public testing::Test {
 protected:
  void SetUp() override {
    lines.clear();
    RAS1_SetWriter(Capture, nullptr);
  }
  void TearDown() override {
    RAS1_SetWriter(nullptr, nullptr);
    RAS1_Configure("NONE");
  }
};

// Blocks as they would sit in different files and components.
RAS1_EPB qtr_block = {"QTR1_Send", "/src/transport/core/qtr1send.cpp", "QTR", 0, 0};
RAS1_EPB qth_block = {"pthread_create", "threads/qthcreate.cpp", "QTH", 0, 0};
// With a null component no COMP group can select this block, so it shows the default level in the
// table below.
RAS1_EPB bare_block = {"helper", "misc.c", nullptr, 0, 0};

TEST_F(QfnTrace, LevelsPerUnitAndComponent) {
  struct Case {
    const char* spec;
    // Expected level masks. A group adds to the default: ERROR (0x80) with EE (0x40) gives 0xC0.
    // NONE inside a group first drops the default, so NONE DETAIL leaves 0x01. Units match on the
    // start of the file's base name in either case: qtr1 selects qtr1send.cpp, qtr2 does not.
    uint32_t qtr, qth, bare;
  } cases[] = {
      {"", 0, 0, 0},
      {"ERROR", 0x80, 0x80, 0x80},
      {"error flow", 0x90, 0x90, 0x90},
      {"ERROR (UNIT:qtr1 ALL)", 0x1FF, 0x80, 0x80},
      {"ERROR (UNIT:QTR1SEND EE)", 0xC0, 0x80, 0x80},
      {"ERROR (UNIT:qtr2 ALL)", 0x80, 0x80, 0x80},
      {"ERROR (COMP:qth NONE DETAIL)", 0x80, 0x01, 0x80},
      {"(COMP:QTH STATE) (UNIT:qth NONE)", 0, 0, 0},  // later groups win
      {"0x41 (COMP:QTR 0x100)", 0x141, 0x41, 0x41},
      {"ALL ^> /nonexistent/ignored.log", 0x1FF, 0x1FF, 0x1FF},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RAS1_Configure(c.spec), 0) << c.spec;
    // The same three blocks go through every row, so a level kept from the row before would fail
    // here.
    EXPECT_EQ(RAS1_Sync(&qtr_block), c.qtr) << c.spec;
    EXPECT_EQ(RAS1_Sync(&qth_block), c.qth) << c.spec;
    EXPECT_EQ(RAS1_Sync(&bare_block), c.bare) << c.spec;
  }
}

TEST_F(QfnTrace, BadTraceSettingChangesNothing) {
  ASSERT_EQ(RAS1_Configure("FLOW"), 0);
  // Some of these begin with a valid part, such as "ERROR)", so the setting must be checked as a
  // whole before any of it takes effect.
  for (const char* bad : {"LOUD", "(UNIT:x", "(NAME:x ALL)", "ERROR)", "(UNIT:)", "(COMP:x BOGUS)"}) {
    EXPECT_NE(RAS1_Configure(bad), 0) << bad;
    EXPECT_EQ(RAS1_Sync(&qtr_block), RAS1_FLOW) << bad;
  }
}

void Traced(int* calls) {
  RAS1_FUNCTION("QFNT");
  ++*calls;
}

int TracedValue(int v) {
  RAS1_FUNCTION("QFNT");
  // Each newline starts a new trace line, but the one at the end adds no empty line.
  RAS1_TRACE(RAS1_DETAIL, "value %d\nsecond line\n", v);
  // The exit line shows the returned value in hex: 21 gives 42, written as 0x2A.
  RAS1_RETURN(v * 2);
}

TEST_F(QfnTrace, LineFormatEntryExitAndText) {
  ASSERT_EQ(RAS1_Configure("(COMP:QFNT ALL)"), 0);
  int calls = 0;
  Traced(&calls);
  EXPECT_EQ(TracedValue(21), 42);
  // Two lines from Traced and four from TracedValue, whose text makes two.
  ASSERT_EQ(lines.size(), 6u);
  // Captures the function name, the source line and the text. The source line must be a number but
  // its value is not compared, so edits above do not break the test.
  std::regex format(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z \d+ QFNT (\w+) trace_test\.cpp:(\d+) (.*))");
  std::vector<std::string> texts;
  for (const std::string& line : lines) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, format)) << line;
    texts.push_back(parts[1].str() + ": " + parts[3].str());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Traced: Entry", "Traced: Exit", "TracedValue: Entry",
                                             "TracedValue: value 21", "TracedValue: second line",
                                             "TracedValue: Exit: 0x2A"}));
}

int Doubled(int* calls, int v) {
  ++*calls;
  return v * 2;
}
// The call is an argument of the macro, so the test counts calls to show it is evaluated exactly
// once, traced or not.
int Forwarded(int* calls, int v) { RAS1_FORWARD("QFNT", Doubled(calls, v)); }

// A forwarding function writes the lines a RAS1_FUNCTION would, under the same levels,
// including right after the settings change, and makes its call once either way.
TEST_F(QfnTrace, ForwardingFunctionTracesAsAFunctionDoes) {
  struct Case {
    const char* spec;
    std::vector<std::string> texts;
  } cases[] = {
      {"(COMP:QFNT EE)", {"Forwarded: Entry", "Forwarded: Exit"}},
      {"ERROR (COMP:QFNT FLOW)", {}},
      {"ALL", {"Forwarded: Entry", "Forwarded: Exit"}},
      {"NONE", {}},
  };
  std::regex format(R"(.* QFNT (\w+) trace_test\.cpp:\d+ (.*))");
  // The exit text carries no value, although the function returns 42.
  for (const Case& c : cases) {
    ASSERT_EQ(RAS1_Configure(c.spec), 0) << c.spec;
    // The first round meets the settings just after they change, the second after the function has
    // already run under them; both must give the same lines.
    for (int round = 0; round < 2; ++round) {
      lines.clear();
      int calls = 0;
      EXPECT_EQ(Forwarded(&calls, 21), 42) << c.spec;
      EXPECT_EQ(calls, 1) << c.spec;
      std::vector<std::string> texts;
      for (const std::string& line : lines) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, format)) << line;
        texts.push_back(parts[1].str() + ": " + parts[2].str());
      }
      EXPECT_EQ(texts, c.texts) << c.spec << " round " << round;
    }
  }
}

// A scoped enum has no implicit conversion to a number, yet its exit line must show 0x3.
enum class Color { kRed = 3 };
// Has no numeric form, so its exit line ends after the word Exit.
struct Plain {
  int x;
};
Color TracedEnum() {
  RAS1_FUNCTION("QFNT");
  RAS1_RETURN(Color::kRed);
}
const char* TracedPointer() {
  RAS1_FUNCTION("QFNT");
  RAS1_RETURN(static_cast<const char*>(nullptr));
}
Plain TracedStruct() {
  RAS1_FUNCTION("QFNT");
  RAS1_RETURN(Plain{1});
}

TEST_F(QfnTrace, ExitLinesForEveryKindOfResult) {
  ASSERT_EQ(RAS1_Configure("(COMP:QFNT EE)"), 0);
  EXPECT_EQ(TracedEnum(), Color::kRed);
  EXPECT_EQ(TracedPointer(), nullptr);
  EXPECT_EQ(TracedStruct().x, 1);
  // Entry and exit for each of three functions, so the odd indexes are the exit lines.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[1].find("TracedEnum trace_test.cpp:"), std::string::npos);
  EXPECT_EQ(lines[1].substr(lines[1].size() - 9), "Exit: 0x3");
  EXPECT_EQ(lines[3].substr(lines[3].size() - 9), "Exit: 0x0");
  // The line must end right after the word, with no value behind it.
  EXPECT_EQ(lines[5].substr(lines[5].size() - 5), " Exit");
}

// ERROR turns on neither entry and exit nor detail lines, and the functions must still return
// their results.
TEST_F(QfnTrace, NothingWrittenBelowTheLevel) {
  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  int calls = 0;
  Traced(&calls);
  EXPECT_EQ(TracedValue(1), 2);
  EXPECT_TRUE(lines.empty());
}

TEST_F(QfnTrace, TraceKeepsErrnoAndResults) {
  for (const char* spec : {"NONE", "ALL"}) {
    ASSERT_EQ(RAS1_Configure(spec), 0);
    // A value set beforehand that must survive. Under ALL the calls below also format and write
    // lines, which could change errno.
    errno = EDEADLK;
    int calls = 0;
    Traced(&calls);
    EXPECT_EQ(TracedValue(5), 10);
    RAS1_Printf(&bare_block, 1, "%s", "text");
    RAS1_Dump(&bare_block, 2, "abc", 3, "dump");
    EXPECT_EQ(errno, EDEADLK) << spec;
    EXPECT_EQ(calls, 1);
  }
}

// Throws on every line, so any trace call that let it through would end the calling function.
void Refuse(void*, const char*, size_t) { throw std::runtime_error("writer refuses"); }

// Traced functions are called where nothing expects an exception (inside locks, from C
// callers): a line that cannot be written is lost, and the function runs on.
TEST_F(QfnTrace, FailingWriterLosesLinesButNotTheCall) {
  ASSERT_EQ(RAS1_Configure("ALL"), 0);
  RAS1_SetWriter(Refuse, nullptr);
  errno = EDEADLK;
  int calls = 0;
  EXPECT_NO_THROW(Traced(&calls));
  EXPECT_EQ(TracedValue(5), 10);
  EXPECT_NO_THROW(RAS1_Printf(&bare_block, 1, "%s", "text"));
  EXPECT_NO_THROW(RAS1_Dump(&bare_block, 2, "abc", 3, "dump"));
  EXPECT_EQ(errno, EDEADLK);
  EXPECT_EQ(calls, 1);
  // Putting the old writer back and tracing once more shows that the failures did not leave
  // tracing turned off.
  RAS1_SetWriter(Capture, nullptr);
  TracedValue(1);
  EXPECT_FALSE(lines.empty());
}

// A writer that traces, and one that replaces itself, each take every line once: what the
// writer traces itself is not handed to it again.
int g_written = 0;
void TracingWriter(void*, const char* line, size_t length) {
  ++g_written;
  lines.emplace_back(line, length);
  // Traces from inside the writer. Handing this line back to it would recurse without end.
  RAS1_Printf(&bare_block, 9, "the writer's own line");
}
void ReplacingWriter(void*, const char* line, size_t length) {
  ++g_written;
  lines.emplace_back(line, length);
  // Takes effect while the first line is still being written, so Capture gets the second: one call
  // here, two lines in all.
  RAS1_SetWriter(Capture, nullptr);
}

TEST_F(QfnTrace, AWriterThatTracesOrReplacesItselfTakesEachLineOnce) {
  ASSERT_EQ(RAS1_Configure("ALL"), 0);
  const struct {
    const char* name;
    RAS1_Writer writer;
    size_t written;  // calls of the writer under test for the two lines
  } cases[] = {{"tracing", TracingWriter, 2}, {"replacing", ReplacingWriter, 1}};
  for (const auto& c : cases) {
    lines.clear();
    g_written = 0;
    RAS1_SetWriter(c.writer, nullptr);
    RAS1_Printf(&bare_block, 1, "first");
    RAS1_Printf(&bare_block, 2, "second");
    // Counts the calls to the writer under test, while lines also holds what Capture took after a
    // replacement.
    EXPECT_EQ(g_written, static_cast<int>(c.written)) << c.name;
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_NE(lines[0].find("first"), std::string::npos) << c.name;
    EXPECT_NE(lines[1].find("second"), std::string::npos) << c.name;
  }
}

// A header dump shows the header's bytes and the payload's length, never its bytes.
TEST_F(QfnTrace, HeaderDumpLeavesThePayloadOut) {
  ASSERT_EQ(RAS1_Configure("ALL"), 0);
  // Ten bytes with a header of four: "HDRS" appears as 48445253 and the other six bytes only as a
  // count.
  RAS1_DumpHeader(&bare_block, 7, "HDRSsecret", 10, 4, "packet");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("misc.c:7 packet"), std::string::npos);
  EXPECT_NE(lines[1].find("+0000  48445253"), std::string::npos);
  EXPECT_NE(lines[2].find("10 bytes, payload of 6 bytes not shown"), std::string::npos);
  lines.clear();
  // With a header of 0 there is no hex line, just the title and the length.
  RAS1_DumpHeader(&bare_block, 8, "secret", 6, 0, "message");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("misc.c:8 message"), std::string::npos);
  EXPECT_NE(lines[1].find("6 bytes, payload of 6 bytes not shown"), std::string::npos);
  lines.clear();
  // The header is cut to the 3 bytes there are, so the payload is 0 and not 3 minus 8.
  RAS1_DumpHeader(&bare_block, 9, "abc", 3, 8, "short");  // a header longer than the message
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[2].find("3 bytes, payload of 0 bytes not shown"), std::string::npos);
  for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos);
}

TEST_F(QfnTrace, DumpAndFormattedRecordBecomeLines) {
  ASSERT_EQ(RAS1_Configure("ALL"), 0);
  // A dump line holds 16 bytes, so the 17th, Q (0x51), goes on a second line at offset 0x10.
  RAS1_Dump(&bare_block, 7, "ABCDEFGHIJKLMNOPQ", 17, "title");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("misc.c:7 title"), std::string::npos);
  EXPECT_NE(lines[1].find("+0000  41424344 45464748 494A4B4C 4D4E4F50  |ABCDEFGHIJKLMNOP|"), std::string::npos);
  EXPECT_NE(lines[2].find("+0010  51"), std::string::npos);
  lines.clear();

  BSS1_Format* format = nullptr;
  ASSERT_EQ(RAS1_BeginFormat(&bare_block, 9, 4, &format), 0);
  BSS1_PrintFormat(format, "part one, ");
  BSS1_PrintFormat(format, "part two\nsecond %d", 2);
  // Flushing in the middle of a line must not end it: " continued" still joins "second 2".
  BSS1_FlushFormat(format);
  BSS1_PrintFormat(format, " continued");
  BSS1_EndFormat(format);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("misc.c:9 part one, part two"), std::string::npos);
  EXPECT_NE(lines[1].find("misc.c:9 second 2 continued"), std::string::npos);

  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  EXPECT_NE(RAS1_BeginFormat(&bare_block, 9, 4, &format), 0);  // level 4 is off
  // format still held the ended record from above, so the refused call must have set it to null.
  EXPECT_EQ(format, nullptr);
}

TEST_F(QfnTrace, ClassesAndFiltersSteerLevelsAtRunTime) {
  ASSERT_EQ(RAS1_Configure("ERROR (COMP:QTH NONE)"), 0);
  EXPECT_EQ(RAS1_GetClasses(), RAS1_ERROR);
  uint32_t mask = 0;
  // The length counts the characters of the text, 10 for "flow state".
  ASSERT_EQ(RAS1_ClassMask("flow state", 10, &mask), 0);
  EXPECT_EQ(mask, RAS1_FLOW | RAS1_STATE);
  EXPECT_NE(RAS1_ClassMask("flow loud", 9, &mask), 0);
  // Replaces the default level only; levels set by groups stay as they are.
  RAS1_SetClasses(RAS1_GetClasses() | RAS1_FLOW);
  EXPECT_EQ(RAS1_Sync(&qtr_block), RAS1_ERROR | RAS1_FLOW);
  EXPECT_EQ(RAS1_Sync(&qth_block), 0u);  // its group still says NONE
  char names[64];
  // The names follow the bits, not the order of the request: FLOW (0x10) comes before ERROR
  // (0x80). The result is the text's length.
  EXPECT_EQ(RAS1_ClassNames(RAS1_ERROR | RAS1_FLOW, names, sizeof names), 10u);
  EXPECT_STREQ(names, "FLOW ERROR");
  // Bits above ALL are set by number and named by number, so the names read back.
  ASSERT_EQ(RAS1_ClassMask("TIMER 0x1000000", 15, &mask), 0);
  EXPECT_EQ(mask, RAS1_TIMER | 0x1000000u);
  EXPECT_EQ(RAS1_ClassNames(mask, names, sizeof names), 15u);
  EXPECT_STREQ(names, "TIMER 0x1000000");
  ASSERT_EQ(RAS1_ClassMask("ALL", 3, &mask), 0);
  // Bits that belong to single units must stay out of ALL.
  EXPECT_EQ(mask & RAS1_UNIT_LEVELS, 0u);

  // A filter on unit and entry adds its mask to the blocks it selects only.
  RAS1_Criterion criteria[] = {{"QTR1xyz", 4, RAS1_FILTER_UNIT}, {"QTR1_Send", 9, RAS1_FILTER_ENTRY}};
  RAS1_Filter* filter = nullptr;
  // The first criterion has length 4, so only QTR1 of "QTR1xyz" is compared, and that matches
  // qtr1send.cpp.
  ASSERT_EQ(RAS1_CreateFilter(&filter, RAS1_DETAIL, criteria, 2, 0, 0), 0);
  EXPECT_EQ(RAS1_Sync(&qtr_block), RAS1_ERROR | RAS1_FLOW | RAS1_DETAIL);
  EXPECT_EQ(RAS1_Sync(&bare_block), RAS1_ERROR | RAS1_FLOW);
  // Suspending keeps the filter and its criteria, so resuming needs only the handle.
  ASSERT_EQ(RAS1_SuspendFilter(filter), 0);
  EXPECT_EQ(RAS1_Sync(&qtr_block), RAS1_ERROR | RAS1_FLOW);
  ASSERT_EQ(RAS1_ResumeFilter(filter), 0);
  EXPECT_EQ(RAS1_Sync(&qtr_block), RAS1_ERROR | RAS1_FLOW | RAS1_DETAIL);
  RAS1_Criterion component[] = {{"qth", 3, RAS1_FILTER_COMPONENT}};
  RAS1_Filter* second = nullptr;
  ASSERT_EQ(RAS1_CreateFilter(&second, RAS1_STATE, component, 1, 0, 0), 0);
  // The group for QTH says NONE, so the filter's own mask is all that remains: filters add on top
  // of group levels.
  EXPECT_EQ(RAS1_Sync(&qth_block), RAS1_STATE);
  ASSERT_EQ(RAS1_DestroyFilter(filter), 0);
  ASSERT_EQ(RAS1_DestroyFilter(second), 0);
  // With both filters gone, the levels are those set by RAS1_Configure and RAS1_SetClasses again.
  EXPECT_EQ(RAS1_Sync(&qtr_block), RAS1_ERROR | RAS1_FLOW);
  EXPECT_EQ(RAS1_Sync(&qth_block), 0u);
}

TEST_F(QfnTrace, ComponentDebugWithoutSettingChangesNothing) {
  ASSERT_EQ(RAS1_Configure("ERROR"), 0);
  // Expects neither variable to be set in the environment; the chain then turns nothing on and the
  // block keeps the default ERROR.
  EXPECT_EQ(RAS1_ComponentDebug("QFNNONE_DEBUG=QFNNOTSET_DEBUG"), 0u);
  RAS1_EPB block = {"f", "f.cpp", "QFNNONE", 0, 0};
  EXPECT_EQ(RAS1_Sync(&block), RAS1_ERROR);
}

}  // namespace
