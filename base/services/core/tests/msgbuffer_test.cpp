// Each case runs in its own process and sets the ring's limit before the
// facility's first use.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qbscore/msgbuffer.h"

namespace {

uint32_t le32(const unsigned char* at) { return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24; }

void send(const std::string& text, const std::u16string& help = u"", const char* id = "QBS0001I ") {
  std::u16string wide(text.begin(), text.end());
  ASSERT_EQ(QBS_MsgBufferSend(3, id, wide.data(), static_cast<uint32_t>(wide.size() * 2), help.data(),
                              static_cast<uint32_t>(help.size() * 2)),
            0u);
}

// Walks the ring under its lock and returns the texts, oldest first.
std::vector<std::string> walk() {
  std::vector<std::string> texts;
  QBS_MsgBufferLock(QBS_MSGBUFFER_LOCK);
  int32_t index = -1;
  unsigned char record[512];
  while (QBS_MsgBufferRead(record, sizeof record, &index) == 0)
    texts.emplace_back(reinterpret_cast<char*>(record + le32(record + QBS_MSGREC_TEXT_OFFSET)));
  QBS_MsgBufferLock(QBS_MSGBUFFER_UNLOCK);
  return texts;
}

TEST(QbsMessageBuffer, KeepsTheLastMessagesOldestFirst) {
  setenv("QBS_MSG_BUFFER_LIMIT", "3", 1);
  EXPECT_TRUE(walk().empty());
  for (const char* text : {"one", "two", "three"}) send(text);
  EXPECT_EQ(walk(), (std::vector<std::string>{"one", "two", "three"}));
  send("four");
  send("five");
  EXPECT_EQ(walk(), (std::vector<std::string>{"three", "four", "five"}));
  EXPECT_EQ(QBS_MsgBufferLock(3), 5u);
}

TEST(QbsMessageBuffer, RecordLayoutIsByteExact) {
  setenv("QBS_MSG_BUFFER_LIMIT", "4", 1);
  send("Hello", u"Hilfe \u00e9", "ABC1234E ");
  unsigned char record[128];
  int32_t index = -1;
  ASSERT_EQ(QBS_MsgBufferRead(record, sizeof record, &index), 0u);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(le32(record + 0), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 12), 9), "ABC1234E ");
  EXPECT_EQ(std::memcmp(record + 21, "\0\0\0", 3), 0);
  EXPECT_EQ(le32(record + 24), 3u);
  EXPECT_EQ(le32(record + 28), 5u);
  EXPECT_EQ(le32(record + 32), 52u);
  EXPECT_EQ(le32(record + 36), 8u);  // "Hilfe é" in UTF-8
  EXPECT_EQ(le32(record + 40), 58u);
  EXPECT_EQ(std::memcmp(record + 44, "\0\0\0\0\0\0\0\0", 8), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(record + 52), "Hello");
  EXPECT_STREQ(reinterpret_cast<char*>(record + 58), "Hilfe \xC3\xA9");
  EXPECT_EQ(QBS_MsgBufferRead(record, sizeof record, &index), 5u);
  index = -1;
  EXPECT_EQ(QBS_MsgBufferRead(record, 67, &index), 0u);  // 5 + 8 + 54 bytes
  index = -1;
  EXPECT_EQ(QBS_MsgBufferRead(record, 66, &index), 7u);
}

TEST(QbsMessageBuffer, ShortBufferCutsAndLowersTheTextLength) {
  setenv("QBS_MSG_BUFFER_LIMIT", "4", 1);
  send("abcdef");  // record of 6 + 0 + 54 = 60 bytes
  unsigned char record[59];
  int32_t index = -1;
  EXPECT_EQ(QBS_MsgBufferRead(record, sizeof record, &index), 7u);
  EXPECT_EQ(le32(record + 28), 5u);
  EXPECT_EQ(le32(record + 36), 0u);  // empty help: length 0 ...
  EXPECT_EQ(index, 0);
  unsigned char whole[60];
  index = -1;
  ASSERT_EQ(QBS_MsgBufferRead(whole, sizeof whole, &index), 0u);
  EXPECT_EQ(whole[59], 0);  // ... and a lone terminator
  EXPECT_EQ(QBS_MsgBufferRead(nullptr, 10, &index), 1u);
  EXPECT_EQ(QBS_MsgBufferRead(whole, 0, &index), 1u);
}

TEST(QbsMessageBuffer, LongTextsAreCutToTheirAreas) {
  setenv("QBS_MSG_BUFFER_LIMIT", "2", 1);
  send(std::string(300, 'x'), std::u16string(5000, u'h'));
  std::vector<unsigned char> record(5000);
  int32_t index = -1;
  ASSERT_EQ(QBS_MsgBufferRead(record.data(), static_cast<int32_t>(record.size()), &index), 0u);
  EXPECT_EQ(le32(record.data() + 28), 254u);
  EXPECT_EQ(le32(record.data() + 36), 4094u);
}

TEST(QbsMessageBuffer, DisabledFacilityDropsEverything) {
  setenv("QBS_MSG_BUFFER_LIMIT", "0", 1);
  send("lost");
  unsigned char record[128];
  int32_t index = -1;
  EXPECT_EQ(QBS_MsgBufferRead(record, sizeof record, &index), 5u);
}

TEST(QbsMessageBuffer, ReadsStaySafeWhileWritersReplaceRecords) {
  setenv("QBS_MSG_BUFFER_LIMIT", "8", 1);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000 && !stop; ++i) send("message " + std::to_string(i));
  });
  unsigned char record[128];
  for (int round = 0; round < 200; ++round) {
    int32_t index = -1;
    // A reader that forgets the ring's lock still gets whole copies.
    while (QBS_MsgBufferRead(record, sizeof record, &index) == 0)
      ASSERT_EQ(std::string(reinterpret_cast<char*>(record + 52)).rfind("message ", 0), 0u);
  }
  stop = true;
  writer.join();
}

}  // namespace
