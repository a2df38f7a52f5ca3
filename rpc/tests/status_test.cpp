// Status texts, console messages, the command-line splitter, the keyword
// matcher and the cleanup-frame result.
#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <string>
#include <unistd.h>

#include "internal.h"

namespace {

// A status the tables do not know gets no quoted text and no name: 0x12345678 ends after "rpx".
// The status is printed in hex without leading zeros, so success reads "status=0".
TEST(RpcStatusText, Forms) {
  struct Case {
    status__t status;
    const char* text;
  } cases[] = {
      {0x1C010001, "status=1c010001, \"call communications failure\", rpx/QRP1_STC_COMM_FAILURE"},
      {0x12345678, "status=12345678, rpx"},
      {0, "status=0, \"success\", rpx/QRP1_STC_OK"},
      {0x1C040001, "status=1c040001, \"remote shutdown not allowed\", rpx/QRP1_STC_SHUTDOWN_NOT_ALLOWED"},
      {0x1DC00010, "status=1dc00010, \"packet cksum invalid\", rpx/QRP1_STC_BADPACKETCKSUM"},
  };
  for (const Case& c : cases) {
    char buffer[512];
    EXPECT_STREQ(c.text, error__c_text(c.status, buffer, sizeof buffer));
  }
  // Ten bytes hold nine characters and the NUL, so the cut text is still terminated.
  char small[10];
  error__c_text(0x1C010001, small, sizeof small);
  EXPECT_EQ(9u, strlen(small));
}

// "rpx" fills its three bytes and "unkn" its four, leaving no room for a NUL, so these two are
// compared with memcmp. The name has space to spare and ends in a NUL.
TEST(RpcStatusText, BoundedPartsAreNotTerminatedWhenFull) {
  char module[3], name[100], text[4];
  memset(text, 'z', sizeof text);
  error__c_get_text(0x1C010003, module, sizeof module, name, sizeof name, text, sizeof text);
  EXPECT_EQ(0, memcmp(text, "unkn", 4));
  EXPECT_EQ(0, memcmp(module, "rpx", 3));
  EXPECT_STREQ("QRP1_STC_UNK_IF", name);
}

// A zero argument comes back nonzero, which keeps it apart from the 0 that 0x0304FFFF yields. An
// ordinary status passes through unchanged.
TEST(RpcCleanupFrame, Results) {
  EXPECT_EQ(0x03040003u, pfm___cleanup(0, nullptr));
  EXPECT_EQ(0u, pfm___cleanup(0x0304FFFF, nullptr));
  EXPECT_EQ(0x1C010001u, pfm___cleanup(0x1C010001, nullptr));
}

// The second argument must be a prefix of the first, at least as long as the third says, and in
// the same case.
TEST(RpcCommands, MatchingAbbreviations) {
  EXPECT_EQ(1, QRPM0_MatchCommand("qrpstat", "qrp", 3));
  EXPECT_EQ(0, QRPM0_MatchCommand("qrpstat", "qrp", 4));
  EXPECT_EQ(0, QRPM0_MatchCommand("qrpstat", "qrpstats", 3));
  EXPECT_EQ(0, QRPM0_MatchCommand("qrpstat", "QRP", 3));
}

// The splitter takes a writable char*, so the line is copied with its NUL. The words are copied
// out before that buffer goes, and the list must end in a null pointer, as argv does.
std::vector<std::string> Split(std::string line) {
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  int count = 0;
  char** words = nullptr;
  QRPM0_ArgsGet(text.data(), &count, &words);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(words[i]);
  EXPECT_EQ(nullptr, words[count]);
  return out;
}

TEST(RpcCommands, SplittingLines) {
  using V = std::vector<std::string>;
  EXPECT_EQ((V{"show", "a phrase", "x"}), Split("show \"a phrase\" x"));
  EXPECT_EQ((V{"say", "open end"}), Split("say \"open end"));
  // The backslash keeps the blank inside the word but is not removed itself.
  EXPECT_EQ((V{"a\\ b"}), Split("a\\ b"));
  EXPECT_EQ((V{"pre in post"}), Split("pre\" in \"post"));
  EXPECT_EQ(V{}, Split("   "));
  // Bounded: a line with more words than the area holds keeps what fits.
  std::string many;
  for (int i = 0; i < 400; ++i) many += "w ";
  EXPECT_EQ(255u, Split(many).size());
  // A word too long for the area is dropped whole, not cut.
  std::string long_word(600, 'x');
  EXPECT_TRUE(Split(long_word).empty());
}

TEST(RpcConsole, LongMessageIsCutNotFatal) {
  std::string file(700, 'f');
  testing::internal::CaptureStdout();
  QRPM1_WriteMessage(3, file.c_str(), 12, "status");
  std::string out = testing::internal::GetCapturedStdout();
  // The cut text keeps its newline as the last of the 511 characters.
  EXPECT_EQ(511u, out.size());
  EXPECT_EQ('\n', out.back());
  EXPECT_EQ(0u, out.rfind("QRP00004 fff", 0));
  testing::internal::CaptureStdout();
  QRPR0_StatusPrint("qrpr0.c", 42, QRP1_STC_UNK_IF);
  EXPECT_EQ("QRP00004 qrpr0.c(42): status=1c010003, \"unknown interface\", rpx/QRP1_STC_UNK_IF\n",
            testing::internal::GetCapturedStdout());
}

TEST(RpcTasks, TerminationFaults) {
  for (status__t s : {QRP1_STC_QUIT, QRP1_STC_STOP, QRP1_STC_INTERRUPT})
    EXPECT_EQ(0xFF, QRPR0_TerminationFault(s));
  for (status__t s : {0u, QRP1_STC_COMM_FAILURE}) EXPECT_EQ(0, QRPR0_TerminationFault(s));
}

TEST(RpcTasks, CopiedArgumentAndFaultEndingOnlyTheTask) {
  static std::atomic<int> seen{0};
  static std::atomic<bool> done{false};
  uint64_t argument = 41;
  // Starts nonzero, so that the 0 expected below proves the call stored a status.
  status__t st = 1;
  QRPT0_TaskCreate(
      [](void* a) {
        // Stored before done, so a waiter that sees done also sees the value.
        seen = static_cast<int>(*static_cast<uint64_t*>(a));
        done = true;
        PFM1__Raise(QRP1_STC_COMM_FAILURE);
      },
      &argument, sizeof argument, 0, 0, 0, nullptr, &st);
  argument = 99;  // the task has its own copy
  EXPECT_EQ(0u, st);
  for (int i = 0; i < 500 && !done; ++i) usleep(2000);
  EXPECT_EQ(41, seen.load());
}

}  // namespace
