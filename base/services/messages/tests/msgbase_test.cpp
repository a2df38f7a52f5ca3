// Message base files read back: look-ups by id, parameter formatting through
// the definitions' conversions, open and close of handles.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "msg_internal.h"
#include "msgbase_writer.h"
#include "qbscore/qbsms.h"
#include "qtest/test_directory.h"

namespace {

using msg_test::Definition;

// The id prefix of a built text: the id blank-padded to 9, then two blanks.
std::string P(const std::string& id) { return id + std::string(9 - id.size() + 2, ' '); }

std::vector<Definition> sample() {
  return {
      {"KBS0001I", 0, 2, u"User &1 logged on &2 times.", u"Account &1: &2 logons && counting.", "%s\t%d"},
      {"ABC", 10, 0, u"Short id && ampersand.", u"", ""},
      {"KBS00009X", 20, 0, u"Nine characters.", u"", ""},
      {"KBS0002W", 30, 3, u"Sizes &1, &2 and &3.", u"", "%ld\t%lu\t%I64d   "},
  };
}

struct Retrieved {
  int32_t rc;
  std::string text;
  std::string explanation;
};

template <typename... Args>
Retrieved retrieve(const char* id, int32_t count, Args... args) {
  char text[600] = {}, explanation[600] = {};
  qbsms_text_t t{text, static_cast<int16_t>(sizeof text), 0};
  qbsms_text_t e{explanation, static_cast<int16_t>(sizeof explanation), 0};
  int32_t rc = qbsmsrm(id, &t, &e, count, args...);
  return {rc, std::string(text, static_cast<std::size_t>(t.returned)),
          std::string(explanation, static_cast<std::size_t>(e.returned))};
}

class MsgBase : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::FreshDirectory("msgbase");
    path_ = dir_ + "/KBSMSG";
    msg_test::write_base(path_, sample());
    ASSERT_EQ(qbsmsom(path_.c_str(), static_cast<int32_t>(path_.size()), &token_), 0);
  }
  std::string dir_, path_;
  qbsms_token_t token_{};
};

TEST_F(MsgBase, RetrievesFormattedTextWithItsIdPrefix) {
  Retrieved r = retrieve("KBS0001I", 2, "alice", 3);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.text, P("KBS0001I") + "User alice logged on 3 times.");
  EXPECT_EQ(r.explanation, "Account alice: 3 logons & counting.");
}

TEST_F(MsgBase, IdsArePaddedAndCheckedBeforeTheLookUp) {
  struct Case {
    const char* id;
    int32_t rc;
    std::string text;
  } cases[] = {
      {"ABC", 10, P("ABC") + "Short id & ampersand."},
      {"ABC      ", 10, P("ABC") + "Short id & ampersand."},
      {"KBS00009X", 20, P("KBS00009X") + "Nine characters."},
      {"KBS00009XY", QBSMS_BAD_ID, ""},
      {"NOSUCH", QBSMS_UNKNOWN_ID, ""},
      {"MSGBASEID", QBSMS_UNKNOWN_ID, ""},  // the language record is no message
  };
  for (const Case& c : cases) {
    Retrieved r = retrieve(c.id, 0);
    EXPECT_EQ(r.rc, c.rc) << c.id;
    EXPECT_EQ(r.text, c.text) << c.id;
  }
  EXPECT_EQ(retrieve("KBS0001I", 1, "only one").rc, QBSMS_PARM_COUNT);
}

// Definitions written for a 32-bit long read 32-bit arguments; "%I64d" a 64-bit one.
TEST_F(MsgBase, LongConversionsReadFixedWidthArguments) {
  Retrieved r = retrieve("KBS0002W", 3, int32_t{-5}, uint32_t{4000000000u}, int64_t{1} << 40);
  EXPECT_EQ(r.rc, 30);
  EXPECT_EQ(r.text, P("KBS0002W") + "Sizes -5, 4000000000 and 1099511627776.");
}

TEST(MsgFormats, LongFormsBecomeFixedWidth) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"%ld", "%d"},          {"%-8lu\t%lx", "%-8u\t%x"}, {"%lld", "%lld"},   {"%I64d", "%lld"},
      {"%I32u", "%u"},        {"%ls", "%ls"},           {"%lU", "%U"},       {"100%% %ld", "100%% %d"},
      {"%s\t%5.2f", "%s\t%5.2f"},
  };
  for (const Case& c : cases) EXPECT_EQ(qbs::msg::fixed_width_formats(c.in), c.out) << c.in;
}

// The file's formats go into one formatted print of the caller's arguments: a field
// that would take more arguments than the one it stands for, or write through one, or
// read a wide text, leaves the message without text instead.
TEST_F(MsgBase, FormatsThatReachPastTheirParameterAreRefused) {
  struct Case {
    const char* formats;
    bool built;
  } cases[] = {{"%s", true},  {"<%-5.3s>", true}, {"%s%s", false}, {"%n", false},
               {"%*d", false}, {"%ls", false},     {"%q", false},   {"%", false}};
  int file = 0;
  for (const Case& c : cases) {
    // A base is read once per file name: each case has a file of its own.
    std::string path = dir_ + "/FORMATS" + std::to_string(++file);
    msg_test::write_base(path, {{"FMT", 0, 1, u"Got &1.", u"", c.formats}});
    qbsms_token_t token{};
    ASSERT_EQ(qbsmsom(path.c_str(), 0, &token), 0);
    Retrieved r = retrieve("FMT", 1, "x");
    EXPECT_EQ(!r.text.empty(), c.built) << c.formats << ": " << r.text;
    qbsmscm(token);
  }
}

TEST_F(MsgBase, ReadingLimitsOfTheFile) {
  // A short last record is ignored; a base without a usable language record
  // cannot be opened; a missing file neither.
  std::string trailing = dir_ + "/TRAILING";
  msg_test::write_base(trailing, {{"ONE", 0, 0, u"One.", u"", ""}});
  std::ofstream(trailing, std::ios::binary | std::ios::app) << msg_test::record({"TWO", 0, 0, u"Two.", u"", ""}).substr(0, 4000);
  std::string zero_language = dir_ + "/ZERO";
  msg_test::write_base(zero_language, {{"ONE", 0, 0, u"One.", u"", ""}}, 0);
  std::string no_language = dir_ + "/NOLANG";
  std::ofstream(no_language, std::ios::binary) << msg_test::record({"ONE", 0, 0, u"One.", u"", ""});
  std::string duplicate = dir_ + "/DUP";
  msg_test::write_base(duplicate, {{"ONE", 0, 0, u"One.", u"", ""}, {"ONE", 0, 0, u"Again.", u"", ""}});
  struct Case {
    std::string path;
    bool opens;
  } cases[] = {{trailing, true}, {zero_language, false}, {no_language, false}, {duplicate, false},
               {dir_ + "/MISSING", false}, {std::string(300, 'x'), false}};
  for (const Case& c : cases) {
    qbsms_token_t token{};
    int32_t rc = qbsmsom(c.path.c_str(), 0, &token);
    EXPECT_EQ(rc == 0, c.opens) << c.path.substr(0, 80) << " rc " << rc;
    if (rc == 0) {
      EXPECT_EQ(retrieve("TWO", 0).rc, QBSMS_UNKNOWN_ID);
      EXPECT_EQ(retrieve("ONE", 0).text, P("ONE") + "One.");
      qbsmscm(token);
    }
  }
  EXPECT_EQ(qbsmsom(zero_language.c_str(), 0, &token_), QBSMS_BAD_BASE);
  EXPECT_EQ(qbsmsom((dir_ + "/MISSING").c_str(), 0, &token_), QBSMS_OPEN_FAILED);
}

TEST_F(MsgBase, SameFileIsReadOnce) {
  // Change the file: a second open of the same name shares the loaded base.
  msg_test::write_base(path_, {{"KBS0001I", 0, 0, u"Changed.", u"", ""}});
  qbsms_token_t second{};
  ASSERT_EQ(qbsmsom(path_.c_str(), 0, &second), 0);
  EXPECT_EQ(retrieve("KBS0001I", 2, "bob", 1).text, P("KBS0001I") + "User bob logged on 1 times.");
  qbsmscm(second);
}

TEST_F(MsgBase, ClosingHandsTheDefaultOnAndTheLastLeavesNone) {
  std::string other = dir_ + "/OTHER";
  msg_test::write_base(other, {{"ABC", 0, 0, u"From the other base.", u"", ""}});
  qbsms_token_t second{};
  ASSERT_EQ(qbsmsom(other.c_str(), 0, &second), 0);
  // This thread's newest handle wins; a thread with none uses the default.
  EXPECT_EQ(retrieve("ABC", 0).text, P("ABC") + "From the other base.");
  auto from_other_thread = [] {
    Retrieved r;
    std::thread([&r] { r = retrieve("ABC", 0); }).join();
    return r;
  };
  EXPECT_EQ(from_other_thread().text, P("ABC") + "Short id & ampersand.");
  qbsmscm(token_);  // the default: the other handle takes over
  EXPECT_EQ(from_other_thread().text, P("ABC") + "From the other base.");
  qbsmscm(second);
  EXPECT_EQ(from_other_thread().rc, QBSMS_NO_BASE);
  EXPECT_EQ(retrieve("ABC", 0).rc, QBSMS_NO_BASE);
}

TEST_F(MsgBase, CloseFromAnotherThreadLeavesNoStaleHandleInTheOpenersChain) {
  std::string other = dir_ + "/OTHER";
  msg_test::write_base(other, {{"ABC", 0, 0, u"From the other base.", u"", ""}});
  qbsms_token_t second{};
  ASSERT_EQ(qbsmsom(other.c_str(), 0, &second), 0);
  std::thread([second] { qbsmscm(second); }).join();
  // The opener's chain no longer holds the closed handle: its older one applies.
  EXPECT_EQ(retrieve("ABC", 0).text, P("ABC") + "Short id & ampersand.");
}

TEST_F(MsgBase, RetrieveCutsToTheCallersMaximum) {
  char text[10] = {};
  qbsms_text_t t{text, 10, 0};
  EXPECT_EQ(qbsmsrm("KBS0001I", &t, nullptr, 2, "alice", 3), 0);
  EXPECT_EQ(t.returned, 10);
  EXPECT_EQ(std::string(text, 10), P("KBS0001I").substr(0, 10));
}

}  // namespace
