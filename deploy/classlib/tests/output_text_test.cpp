// A child's output kept as text (src/output_text.h): whatever blocks the bytes arrive in,
// the text is the conversion of all of them as String converts narrow text, and the
// bytes shown to traces are the bytes as read. Runs in the default (UTF-8) process and,
// through OutputTextCases, in the processes of the Japanese code pages.
#include "output_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "output_text_cases.h"
#include "qpl/string.h"

namespace qpl_test {

namespace {

std::u16string U(const QPL::String& s) { return std::u16string(s.getData(), s.length()); }

// Feeds the bytes in blocks cut at the given offsets, as reads of a pipe would.
struct Fed {
  std::u16string text;
  std::string bytes;
  size_t size;
};
Fed Feed(const std::string& bytes, const std::vector<size_t>& cuts) {
  QPL::detail::OutputText output;
  size_t at = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(bytes.size());
  for (size_t end : ends) {
    if (end < at || end > bytes.size()) continue;
    size_t n = end - at;
    char* room = output.room(n == 0 ? 1 : n);
    EXPECT_NE(room, nullptr);
    if (room == nullptr) break;
    std::memcpy(room, bytes.data() + at, n);
    EXPECT_TRUE(output.commit(n));
    at = end;
  }
  Fed fed;
  fed.size = output.size();
  fed.bytes = output.bytes();
  fed.text = U(output.take());
  return fed;
}

}  // namespace

void ExpectOutputTextsAsConversions(const std::vector<std::string>& samples) {
  for (const std::string& sample : samples) {
    SCOPED_TRACE(testing::PrintToString(sample.substr(0, 40)));
    const std::u16string whole = U(QPL::String(sample.c_str()));
    std::vector<std::vector<size_t>> cut_lists = {{}};
    // Every single cut of a short sample, and cuts around every byte that is not ASCII.
    for (size_t i = 0; i <= sample.size(); ++i) {
      bool near_other = false;
      for (size_t k = (i < 3 ? 0 : i - 3); k < sample.size() && k < i + 3; ++k)
        near_other |= static_cast<unsigned char>(sample[k]) - 1u >= 0x7Fu;
      if (sample.size() <= 64 || near_other) cut_lists.push_back({i});
    }
    if (sample.size() > 8) cut_lists.push_back({1, 2, 3, sample.size() / 2, sample.size() - 1});
    for (const std::vector<size_t>& cuts : cut_lists) {
      SCOPED_TRACE(testing::PrintToString(cuts));
      Fed fed = Feed(sample, cuts);
      EXPECT_EQ(fed.text, whole);
      EXPECT_EQ(fed.bytes, sample) << "the bytes as read, for traces";
      EXPECT_EQ(fed.size, sample.size());
      if (testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace qpl_test

namespace {

TEST(QplOutputText, BlocksAddUpToTheConversionOfAllTheBytes) {
  std::string long_ascii;
  for (int i = 0; long_ascii.size() < 3u << 20; ++i)
    long_ascii += "line " + std::to_string(i) + "\n";
  qpl_test::ExpectOutputTextsAsConversions({
      "",
      "plain text\r\n\t\x01\x7F",
      "caf\xC3\xA9",              // other bytes at the end
      "\xC3\xA9t\xC3\xA9 first",  // and at the start
      "ab\xE2\x82\xAC"
      "cd\xF0\x9F\x98\x80"
      "ef",                 // sequences of three and four bytes
      "ab\xFF\xC3(cd\x80",  // bytes that are no UTF-8
      "abc\xE2\x82",        // a sequence cut by the end
      "ab\xEF\xBB\xBF"
      "cd",                                       // a byte-order mark inside the text
      std::string("before\0after \xC3\xA9", 15),  // the text ends at a zero byte
      std::string("plain\0after", 11),
      long_ascii,
      long_ascii + "\xC3\xA9 and on" + long_ascii.substr(0, 100000),
  });
}

TEST(QplOutputText, ALongPlainOutputIsOneTextOfItsBytes) {
  // Blocks of the size runCommand reads, past several doublings of the text's room.
  std::string block(16384, 'y');
  QPL::detail::OutputText output;
  for (int i = 0; i < 300; ++i) {
    char* room = output.room(block.size());
    ASSERT_NE(room, nullptr);
    std::memcpy(room, block.data(), block.size());
    ASSERT_TRUE(output.commit(block.size()));
  }
  EXPECT_EQ(output.size(), 300u * 16384u);
  QPL::String text = output.take();
  ASSERT_EQ(text.length(), 300u * 16384u);
  EXPECT_EQ(text.getData()[0], u'y');
  EXPECT_EQ(text.getData()[text.length() - 1], u'y');
  EXPECT_EQ(text.getData()[text.length()], 0) << "terminated";
  EXPECT_EQ(output.take().length(), 0u) << "taken once";
}

}  // namespace

namespace {

// A zero byte, a byte of 128 and above and a whole UTF-8 sequence at every place of a
// plain run longer than the blocks of bytes the widening looks at together.
TEST(QplOutputText, AnOtherByteAtEveryPlaceOfAPlainRun) {
  const std::string run = "0123456789abcdefghijklmnopqrstuvwxyzABCDEF";
  std::vector<std::string> samples;
  for (const std::string other :
       {std::string(1, '\0'), std::string("\x80"), std::string("\xC3\xA9")})
    for (size_t at = 0; at <= run.size(); ++at)
      samples.push_back(run.substr(0, at) + other + run.substr(at));
  qpl_test::ExpectOutputTextsAsConversions(samples);
}

// An output large enough for its text to get a mapping of its own, read in the blocks
// runCommand reads, with a sequence that is not ASCII near its end.
TEST(QplOutputText, AnOutputOfManyMegabytesIsTheConversionOfItsBytes) {
  std::string sample;
  for (int i = 0; sample.size() < 20u << 20; ++i)
    sample += "row " + std::to_string(i) + " of the output\n";
  sample += "caf\xC3\xA9\n";
  const size_t block = 256 << 10;
  QPL::detail::OutputText output;
  for (size_t at = 0; at < sample.size(); at += block) {
    size_t n = std::min(block, sample.size() - at);
    char* room = output.room(block);
    ASSERT_NE(room, nullptr);
    std::memcpy(room, sample.data() + at, n);
    ASSERT_TRUE(output.commit(n));
  }
  EXPECT_EQ(output.size(), sample.size());
  const std::u16string text = qpl_test::U(output.take());
  EXPECT_TRUE(text == qpl_test::U(QPL::String(sample.c_str())))
      << "text of " << text.size() << " units";
}

}  // namespace
