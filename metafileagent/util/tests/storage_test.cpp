/*
 * Checks the helpers declared in storage.h through their return values, the buffers they change
 * and the trace lines they write. Where trace text matters, a TraceCapture is constructed before
 * the calls under test, so that their messages fall within its lifetime. Settings tests share one
 * process-wide table with the real environment, so each uses its own names and nothing is put back
 * afterwards. Storage obtained from the library is returned through the address of the pointer,
 * which also nulls it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "qtest/trace_capture.h"
#include "xdpudp/storage.h"

namespace {

TEST(Storage, SizesAndRelease) {
  EXPECT_EQ(QAV0_GetStorage(0), nullptr);
  EXPECT_EQ(QAV0_GetStorage(-5), nullptr);
  auto* one = static_cast<unsigned char*>(QAV0_GetStorage(1));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one[0], 0);
  auto* block = static_cast<unsigned char*>(QAV0_GetStorage(4096));
  ASSERT_NE(block, nullptr);
  // Every byte is checked because callers receive zeroed storage, not just a zero first byte.
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(block[i], 0) << i;
  QAV0_FreeStorage(&one);
  QAV0_FreeStorage(&block);
  EXPECT_EQ(one, nullptr);
  EXPECT_EQ(block, nullptr);
  QAV0_FreeStorage(&block);  // already null: nothing happens
  EXPECT_EQ(block, nullptr);
}

TEST(Storage, TrackingTotalsWhileFlowTraceIsOn) {
  qtest::TraceCapture trace("FLOW");
  std::vector<void*> blocks;
  for (int i = 0; i < 400; ++i) blocks.push_back(QAV0_GetStorage(1024));  // past one chunk
  // Block numbers start at 0, so the 400th block is WSB 399 and the total is 400 * 1024 bytes,
  // 400.00K. Both totals count from zero: storage still counted from before this test would shift
  // them.
  EXPECT_TRUE(trace.Has("After allocation, Total Working Storage Size 1.00K, WSB 0"));
  EXPECT_TRUE(trace.Has("After allocation, Total Working Storage Size 400.00K, WSB 399"));
  for (void*& block : blocks) QAV0_FreeStorage(&block);
}

TEST(Storage, RefusalsAreTraced) {
  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(QAV0_GetStorage(-1), nullptr);
  EXPECT_TRUE(trace.Has("*****Invalid get storage size -1"));
}

TEST(Settings, PutValuesSupplyWhatTheEnvironmentLacks) {
  QAV0_PutEnv("xdpudpTestAbc=1");
  EXPECT_STREQ(QAV0_GetEnv("XDPUDPTESTABC", "dflt"), "1");
  EXPECT_STREQ(QAV0_GetEnv("xdpudpTestAbc", "dflt"), "dflt");  // stored upper case
  // A null name gives null, not the default.
  EXPECT_EQ(QAV0_GetEnv(nullptr, "dflt"), nullptr);

  QAV0_PutEnv("XDPUDP_EMPTY=");
  // An empty value counts as unset, so the default comes back.
  EXPECT_STREQ(QAV0_GetEnv("XDPUDP_EMPTY", "dflt"), "dflt");

  // A real environment variable wins over a put value of the same name, whichever was set last.
  setenv("XDPUDP_FROM_ENV", "outer", 1);
  QAV0_PutEnv("XDPUDP_FROM_ENV=inner");
  EXPECT_STREQ(QAV0_GetEnv("XDPUDP_FROM_ENV", "dflt"), "outer");
}

TEST(Settings, ReplacedValueLeavesEarlierTextsValid) {
  QAV0_PutEnv("XDPUDP_REPLACED=first value");
  const char* first = QAV0_GetEnv("XDPUDP_REPLACED", nullptr);
  ASSERT_STREQ(first, "first value");
  // The lower-case name reaches the same entry because names are folded; the value keeps its case
  // and its blanks.
  QAV0_PutEnv("xdpudp_replaced= second, blanks kept ");
  EXPECT_STREQ(QAV0_GetEnv("XDPUDP_REPLACED", nullptr), " second, blanks kept ");
  EXPECT_STREQ(first, "first value");  // the old text was not freed or overwritten
}

TEST(Settings, SizeLimitsAndSyntax) {
  qtest::TraceCapture trace("ALL");
  std::string name255(255, 'N');
  std::string name256(256, 'M');
  QAV0_PutEnv((name255 + "=ok").c_str());
  EXPECT_STREQ(QAV0_GetEnv(name255.c_str(), "dflt"), "ok");
  QAV0_PutEnv((name256 + "=no").c_str());
  EXPECT_STREQ(QAV0_GetEnv(name256.c_str(), "dflt"), "dflt");
  EXPECT_TRUE(trace.Has("exceeds maximum size 255"));
  // The name is short here, so only the 256-byte value can cause the refusal.
  QAV0_PutEnv(("XDPUDP_LONGVALUE=" + std::string(256, 'v')).c_str());
  EXPECT_STREQ(QAV0_GetEnv("XDPUDP_LONGVALUE", "dflt"), "dflt");
  QAV0_PutEnv("no equals sign");
  EXPECT_TRUE(trace.Has("*****Error: Invalid environment syntax ignored. <no equals sign>"));
}

TEST(Strings, UpperCase) {
  char text[] = "Mixed Case 1";
  // Mode 0 converts in place and returns its argument; mode 1 leaves the source alone and returns
  // new storage that the caller must free.
  EXPECT_EQ(QAV0_ConvertStringToUpper(text, 0), text);
  EXPECT_STREQ(text, "MIXED CASE 1");
  char other[] = "copy me";
  char* copy = QAV0_ConvertStringToUpper(other, 1);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, other);
  EXPECT_STREQ(copy, "COPY ME");
  EXPECT_STREQ(other, "copy me");
  QAV0_FreeStorage(&copy);
  char empty[] = "";
  EXPECT_EQ(QAV0_ConvertStringToUpper(empty, 1), nullptr);
  EXPECT_EQ(QAV0_ConvertStringToUpper(nullptr, 0), nullptr);
}

TEST(Strings, CompareNoCase) {
  // The marker must differ from 0 and -1, which are sizes under test.
  constexpr int kNoSize = -1000;  // QAV0_CompareNoCase; otherwise the size given
  struct Case {
    const char* a;
    const char* b;
    int n;
    // 0 means equal and 1 different. Without a size, the first string's length decides, so "abc"
    // matches "ABCDEF" and "" matches anything. With a size, "abcX" and "ABCY" agree over 3
    // characters but not 4; a size of 0 or less, or a null string, gives 1.
    int expected;
  } cases[] = {
      {"abc", "ABCDEF", kNoSize, 0}, {"abd", "ABC", kNoSize, 1}, {"", "anything", kNoSize, 0},
      {nullptr, "x", kNoSize, 1},    {"x", nullptr, kNoSize, 1}, {"abcX", "ABCY", 3, 0},
      {"abcX", "ABCY", 4, 1},        {"abc", "abc", 0, 1},       {"abc", "abc", -1, 1},
      {"ab", "ABCD", 10, 0},
  };
  for (const Case& c : cases) {
    int got = c.n == kNoSize ? QAV0_CompareNoCase(c.a, c.b) : QAV0_CompareNoCaseWithSize(c.a, c.b, c.n);
    EXPECT_EQ(got, c.expected) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null") << " n " << c.n;
  }
}

TEST(Strings, RemoveLineEnds) {
  struct Case {
    const char* text;
    // 'R' cuts "ab\rc" to "ab" but turns the earlier CR of "a\rbc" into a blank. 'F' changes only
    // the first LF of "x\ny\nz", and an unknown mode changes nothing.
    char mode;
    const char* expected;
  } cases[] = {
      {"line\r\n", 'B', "line"},     {"a\rbc", 'R', "a bc"},  {"ab\rc", 'R', "ab"},
      {"line\r\n", 'F', "line\r"},   {"line\r\n", 'R', "line"}, {"x\ny\nz", 'F', "x y\nz"},
      {"line\r\n", 'X', "line\r\n"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    QAV0_RemoveCRandLF(text.data(), c.mode);
    // Compared through c_str(), since a cut writes a terminator and leaves the std::string's size
    // as it was.
    EXPECT_STREQ(text.c_str(), c.expected) << "mode " << c.mode;
  }
}

TEST(Strings, DumpLines) {
  qtest::TraceCapture trace("ALL");
  // The literal is split because the digits would otherwise be read as part of the \xff escape.
  const char bytes[] = "ABC def\x01\xff" "0123456789";
  // 18 bytes make one full line of 16 and a second with "78"; its offset 10 is hexadecimal. The
  // blank, 01 and ff all show as dots.
  QAV0_PrintDump(bytes, 0, 18);
  EXPECT_TRUE(trace.Has("   0 |41 42 43 20 64 65 66 01 ff 30 31 32 33 34 35 36 | |ABC.def..0123456|"));
  EXPECT_TRUE(trace.Has("  10 |37 38"));
}

TEST(Locks, TimedWaitRunsOut) {
  qth::pthread_mutex_t mutex;
  qth::pthread_cond_t condition;
  QAV0_InitializeMutex(&mutex);
  QAV0_InitializeCondVar(&condition);
  ASSERT_EQ(qth::pthread_mutex_lock(&mutex), 0);
  // Cleared so that the EAGAIN below can only come from the wait.
  errno = 0;
  EXPECT_EQ(QAV0_ConditionTimedWait(&condition, &mutex, 0), -1);
  EXPECT_EQ(errno, EAGAIN);
  // The mutex is still held after the timeout and must be unlocked before it is destroyed.
  qth::pthread_mutex_unlock(&mutex);
  qth::pthread_cond_destroy(&condition);
  qth::pthread_mutex_destroy(&mutex);
}

}  // namespace
