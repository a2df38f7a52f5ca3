/*
 * Checks thread creation, the start mode, pointer checks and several string helpers by their
 * return values, edited buffers and traced errors. The thread functions report back through one
 * shared atomic counter. Helpers that edit in place get writable local arrays, and identifier
 * texts belong to the test, which returns them with QAV0_FreeStorage.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qtest/trace_capture.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"

namespace {

std::atomic<int> runs{0};
void* CountRun(void* argument) {
  runs += *static_cast<int*>(argument);
  return nullptr;
}

// The counter is never reset, so the expected values are cumulative: 1 after the joined thread, 2
// after the detached one.
TEST(Threads, CreateJoinableDetachedAndRefused) {
  int one = 1;
  qth::pthread_t thread = 0;
  ASSERT_EQ(QAV0_CreateThread(&CountRun, &one, 0, &thread), 0);
  ASSERT_EQ(qth::pthread_join(thread, nullptr), 0);
  EXPECT_EQ(runs.load(), 1);
  ASSERT_EQ(QAV0_CreateThread(&CountRun, &one, 1, &thread), 0);
  // A detached thread cannot be joined, so its effect is polled, for 500 waits of 2 ms or about
  // one second at most.
  for (int i = 0; i < 500 && runs.load() < 2; ++i) QAV0_MilliSleep(2);
  EXPECT_EQ(runs.load(), 2);
  qtest::TraceCapture trace("ERROR");
  EXPECT_EQ(QAV0_CreateThread(&CountRun, &one, 2, &thread), -1);
  EXPECT_TRUE(trace.Has("Error: Invalid pthread detach state 2"));
}

TEST(Threads, StartModeAndPointerChecks) {
  EXPECT_EQ(QAV0_GetDPstartMode(), 0);
  QAV0_SetDPstartMode(1);
  EXPECT_EQ(QAV0_GetDPstartMode(), 1);
  int value = 0;
  EXPECT_EQ(QAV0_IsValidPointer(&value), 1);
  EXPECT_EQ(QAV0_IsValidBlockPointer(&value, 4), 1);
  qtest::TraceCapture trace("ERROR");
  EXPECT_EQ(QAV0_IsValidPointer(nullptr), 0);
  EXPECT_EQ(QAV0_IsValidBlockPointer(nullptr, 4), 0);
}

TEST(Strings, TruncateFromLeft) {
  // A positive maximum keeps that many bytes from the right end, so 4 leaves "cdef"; zero,
  // negative or larger values leave the text alone.
  struct Case {
    int maximum;
    const char* expected;
  } cases[] = {{4, "cdef"}, {6, "abcdef"}, {9, "abcdef"}, {0, "abcdef"}, {-2, "abcdef"}, {1, "f"}};
  for (const Case& c : cases) {
    char text[] = "abcdef";
    QAV0_TruncateFromLeft(text, 6, c.maximum);
    EXPECT_STREQ(text, c.expected) << c.maximum;
  }
}

TEST(Strings, MoveByUtf8Characters) {
  char text[] = "a\xC3\xA9z";
  // The accented letter takes two bytes, so two characters span 1 + 2 = 3 bytes.
  EXPECT_EQ(QAV0_MoveStringPointerByChar(text, 2), text + 3);
  qtest::TraceCapture trace("ERROR");
  // Only three characters exist, so the move stops at the terminator, offset 4, and the trace
  // reports the shorter count.
  EXPECT_EQ(QAV0_MoveStringPointerByChar(text, 5), text + 4);
  EXPECT_TRUE(trace.Has("Pointer was moved 3 characters"));
  struct Case {
    const char* text;
    int count;
    int offset;
  } cases[] = {
      {"ab\xC3", 3, 2},               // cut sequence at the end
      {"a\x80z", 2, 1},               // continuation byte without lead
      {"\xC0\xAF", 1, 0},             // overlong form
      {"\xF0\x9F\x98\x80!", 2, 5},    // four-byte character
      {"\xED\xA0\x80", 1, 0},         // surrogate
  };
  // Malformed sequences stop the move in front of the bad byte, even when characters are still to
  // be counted.
  for (const Case& c : cases) {
    std::string s = c.text;
    EXPECT_EQ(QAV0_MoveStringPointerByChar(s.data(), c.count), s.data() + c.offset) << c.count;
  }
  char empty[] = "";
  EXPECT_EQ(QAV0_MoveStringPointerByChar(empty, 1), nullptr);
}

TEST(Strings, TokenisingOnTwoThreadsInLockstep) {
  // Both threads take one token each turn, alternating, so that a shared position would
  // hand one thread the other's tokens.
  std::atomic<int> turn{0};
  // Each thread appends only to its own element, and the test reads both after the joins, so no
  // lock is needed.
  std::vector<std::string> got[2];
  auto tokenise = [&](int self, std::string text) {
    for (int step = 0; step < 5; ++step) {
      while (turn.load() % 2 != self) std::this_thread::yield();
      // Only the first step passes the text; later steps pass null to continue from the calling
      // thread's own position.
      char* token = QAV0_strtok(step == 0 ? text.data() : nullptr, ".,");
      got[self].push_back(token != nullptr ? token : "(end)");
      turn.fetch_add(1);
    }
  };
  std::thread a(tokenise, 0, std::string("1.3.6.1"));
  std::thread b(tokenise, 1, std::string("x,y,,z"));
  a.join();
  b.join();
  EXPECT_EQ(got[0], (std::vector<std::string>{"1", "3", "6", "1", "(end)"}));
  // Adjacent commas yield no empty token, and asking again after the end still gives null.
  EXPECT_EQ(got[1], (std::vector<std::string>{"x", "y", "z", "(end)", "(end)"}));
}

TEST(Strings, ValidNameCharacters) {
  char text[] = "disk c: used%";
  QAV0_SubValidNameCharacter(text);
  EXPECT_STREQ(text, "disk_c__used_");
  char kept[] = "A-b_*9";
  QAV0_SubValidNameCharacter(kept);
  EXPECT_STREQ(kept, "A-b_*9");
}

TEST(Strings, IdentifierText) {
  const uint32_t oid[] = {1, 3, 6, 1, 2, 1};
  char* text = QAV0_ConvertOIDtoString(oid, 6);
  EXPECT_STREQ(text, "1.3.6.1.2.1");
  QAV0_FreeStorage(&text);
  text = QAV0_ConvertOIDtoString(oid, 0);
  EXPECT_STREQ(text, "");
  QAV0_FreeStorage(&text);
  // 200 elements of 4294967295 would need 2,199 characters: the text stops in time.
  std::vector<uint32_t> long_oid(200, 4294967295u);
  text = QAV0_ConvertOIDtoString(long_oid.data(), 200);
  ASSERT_NE(text, nullptr);
  size_t length = strlen(text);
  EXPECT_LE(length, 1023u);
  // Each element takes ten digits and a dot: 1023 / 11 = 93 elements, less the last dot, gives
  // 1022 characters.
  EXPECT_EQ(length, 1023u / 11 * 11 - 1);  // whole elements only
  QAV0_FreeStorage(&text);
}

}  // namespace
