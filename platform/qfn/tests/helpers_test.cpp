// The shared codecs: byte order, fixed fields and the parsers behind typed settings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <algorithm>
#include <optional>

#include "qfn/bytes.h"
#include "qfn/fixed_field.h"
#include "qfn/settings.h"

namespace {

// One eight-byte array serves both byte orders, so each expected value can be read off it: the
// first two bytes 01 02 give 0x0201 in little-endian order and 0x0102 in big-endian. The last
// byte, 0x88, has its top bit set; a load that went through signed bytes would spread ones over
// the upper half of the 64-bit result.
TEST(QfnBytes, BothOrdersAgainstLaidOutBytes) {
  const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(qfn::LoadLE16(bytes), 0x0201);
  EXPECT_EQ(qfn::LoadBE16(bytes), 0x0102);
  EXPECT_EQ(qfn::LoadLE32(bytes), 0x04030201u);
  EXPECT_EQ(qfn::LoadBE32(bytes), 0x01020304u);
  EXPECT_EQ(qfn::LoadLE64(bytes), 0x8807060504030201ull);
  EXPECT_EQ(qfn::LoadBE64(bytes), 0x0102030405060788ull);
  // The flag of Load32 and Store32 picks the order at run time, true for big-endian, and has to
  // agree with the fixed-order functions.
  EXPECT_EQ(qfn::Load32(bytes, true), qfn::LoadBE32(bytes));
  EXPECT_EQ(qfn::Load32(bytes, false), qfn::LoadLE32(bytes));

  uint8_t out[8] = {};
  qfn::StoreBE64(out, 0x0102030405060788ull);
  EXPECT_EQ(0, memcmp(out, bytes, 8));
  qfn::StoreLE64(out, 0x8807060504030201ull);
  EXPECT_EQ(0, memcmp(out, bytes, 8));
  // Stored big-endian, out starts A1 B2 C3 D4. Swap32 reverses these four bytes in place to D4 C3
  // B2 A1, which a little-endian load reads as the same number again. The 16-bit and 64-bit swaps
  // below are checked by the same round trip.
  qfn::Store32(out, 0xA1B2C3D4u, true);
  EXPECT_EQ(out[0], 0xA1);
  qfn::Swap32(out);
  EXPECT_EQ(qfn::LoadLE32(out), 0xA1B2C3D4u);
  qfn::StoreBE16(out, 0xFFEE);
  qfn::Swap16(out);
  EXPECT_EQ(qfn::LoadLE16(out), 0xFFEE);
  qfn::StoreLE64(out, 0x1122334455667788ull);
  qfn::Swap64(out);
  EXPECT_EQ(qfn::LoadBE64(out), 0x1122334455667788ull);
}

TEST(QfnFixedField, CutsPadsAndReportsCutting) {
  char field[6];
  // The field is filled with x first, so that padding which is not written shows up as leftover x
  // bytes.
  memset(field, 'x', sizeof field);
  EXPECT_TRUE(qfn::CopyToField(field, "abc"));
  EXPECT_EQ(0, memcmp(field, "abc\0\0\0", 6));
  EXPECT_FALSE(qfn::CopyToField(field, "abcdefgh"));  // five bytes and the NUL
  EXPECT_EQ(0, memcmp(field, "abcde\0", 6));
  EXPECT_TRUE(qfn::CopyToField(field, "abcdef", qfn::Pad::kBlank));  // blank fields need no NUL
  EXPECT_EQ(0, memcmp(field, "abcdef", 6));
  // The field still holds abcdef from the copy before, so this also proves that the four bytes
  // after the text are overwritten with blanks.
  EXPECT_TRUE(qfn::CopyToField(field, "ab", qfn::Pad::kBlank));
  EXPECT_EQ(0, memcmp(field, "ab    ", 6));
  EXPECT_EQ(qfn::FieldTextTrimmed(field, sizeof field), "ab");
  memcpy(field, "abcdef", 6);  // full field without NUL: read never passes its end
  EXPECT_EQ(qfn::FieldText(field), "abcdef");
}

// ReadDecimalField returns true only when every byte of the field is a digit, but it stores a
// value in either case. It passes over leading blanks and stops at the first other byte: "12x4"
// gives false and 12, and four blanks give false and 0.
TEST(QfnFixedField, NamesCutAtTheFirstBlankAndDecimalFields) {
  EXPECT_EQ(qfn::FieldTextToBlank("AB CD   ", 8), "AB");
  EXPECT_EQ(qfn::FieldTextToBlank("ABCDEFGH", 8), "ABCDEFGH");  // never past its end
  EXPECT_EQ(qfn::FieldTextToBlank("        ", 8), "");
  struct Case {
    const char* field;
    bool all;
    int64_t value;
  } cases[] = {{"0453", true, 453},
               {"  12", false, 12},
               {"12x4", false, 12},
               {"    ", false, 0},
               {"9999", true, 9999}};
  for (const Case& c : cases) {
    // Starts at -1, a value no row expects, so a call that stores nothing fails the comparison
    // even for the blank field, whose value is 0.
    int64_t value = -1;
    EXPECT_EQ(c.all, qfn::ReadDecimalField(c.field, 4, &value)) << c.field;
    EXPECT_EQ(c.value, value) << c.field;
  }
  char digits[4];
  qfn::WriteDecimalField(digits, 4, 7);
  EXPECT_EQ(0, memcmp(digits, "0007", 4));
  // With a width of 2 the low digits of 1234 are kept, so 34 replaces the first two bytes of the
  // earlier 0007, and the 07 behind them must stay as it was.
  qfn::WriteDecimalField(digits, 2, 1234);  // the field never grows
  EXPECT_EQ(0, memcmp(digits, "3407", 4));
}

TEST(QfnTypedSettings, ParsersRefuseWhatIsNotWhollyANumberOrFlag) {
  struct Case {
    const char* text;
    std::optional<int64_t> expected;
  } numbers[] = {
      {"42", 42},   {" -7 ", -7}, {"+3", 3},     {"0x1F", 31},  {"", std::nullopt},
      {"12abc", std::nullopt},    {"abc", std::nullopt},        {"-", std::nullopt},
      {"1 2", std::nullopt},      {"101", std::nullopt},  // over the range below
      {"99999999999999999999", std::nullopt},
  };
  // Blanks around the number are accepted, blanks inside it are not. The range -100 to 100
  // includes 42 and excludes 101, and the twenty nines do not fit in 64 bits, so they must be
  // refused rather than wrap round to some number.
  for (const Case& c : numbers)
    EXPECT_EQ(qfn::ParseInteger(c.text, -100, 100), c.expected) << "'" << c.text << "'";
  // The whole check, as a library that traces its own way sees it.
  const qfn::IntSetting port{"QFN_T_PORT", 7600, 1, 65535, "a port"};
  // Clamping applies to numbers only: 200 becomes the upper limit 127, while x is no number at all
  // and falls back to the default 10.
  const qfn::IntSetting held{"QFN_T_HELD", 10, 1, 127, "held", qfn::OutOfRange::kClamp};
  const struct {
    const qfn::IntSetting& setting;
    const char* text;  // null: unset
    int64_t value;
    const char* note;  // part of the note, or "" for none
  } checks[] = {{port, nullptr, 7600, ""},
                {port, " 65535 ", 65535, ""},
                {port, "1", 1, ""},
                {port, "0", 7600, "setting QFN_T_PORT=0 refused (a number 1..65535), default 7600"},
                {port, "70000", 7600, "QFN_T_PORT=70000 refused"},
                {port, "abc", 7600, "QFN_T_PORT=abc refused"},
                {port, "", 7600, "QFN_T_PORT= refused"},
                {held, "200", 127, "setting QFN_T_HELD=200 outside 1..127, 127 used"},
                {held, "x", 10, "QFN_T_HELD=x refused"}};
  // A null text means unset and gives the default without a note. An empty text counts as a value
  // that was set, so it is refused with a note although the resulting number is the same 7600.
  for (const auto& c : checks) {
    const qfn::CheckedSetting checked = qfn::CheckSetting(c.setting, c.text);
    EXPECT_EQ(checked.value, c.value) << (c.text ? c.text : "unset");
    // Rows without a note need it to be exactly empty; the others look for their text anywhere in
    // the note, so they can quote just a part of it.
    if (*c.note == '\0')
      EXPECT_EQ(checked.note, "") << (c.text ? c.text : "unset");
    else
      EXPECT_NE(checked.note.find(c.note), std::string::npos) << checked.note;
  }
  EXPECT_EQ(qfn::ParseFlag("yes"), true);
  EXPECT_EQ(qfn::ParseFlag(" Y"), true);
  EXPECT_EQ(qfn::ParseFlag("off"), false);
  EXPECT_EQ(qfn::ParseFlag("0"), false);
  EXPECT_EQ(qfn::ParseFlag("maybe"), std::nullopt);
}

}  // namespace

// Command lines split as a POSIX shell quotes words, with nothing expanded.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qfn/command_line.h"
#include "qfn/fsi1.h"
#include "qfn/safety.h"

namespace {

// A nullopt result marks a line that ends inside a quote or right after a backslash; an empty line
// is valid and has no words, while a pair of quotes with nothing between them makes one empty
// word. Within double quotes the backslash escapes the quote, the backslash and the dollar sign,
// but stays in the text before other letters such as n.
TEST(QfnCommandLine, WordsAndQuotes) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* line;
    std::optional<Words> words;
  } cases[] = {
      {"prog a  b\tc", Words{"prog", "a", "b", "c"}},
      {"", Words{}},
      {"   ", Words{}},
      {"echo 'a b' \"c d\" e\\ f", Words{"echo", "a b", "c d", "e f"}},
      {"x 'it'\\''s'", Words{"x", "it's"}},
      {"\"q\\\"uote\\\\ \\$HOME \\n\"", Words{"q\"uote\\ $HOME \\n"}},
      {"a'b'\"c\"d", Words{"abcd"}},
      {"$(rm -rf x); `y` | z > f", Words{"$(rm", "-rf", "x);", "`y`", "|", "z", ">", "f"}},
      {"C:\\\\dir\\\\x.exe", Words{"C:\\dir\\x.exe"}},
      {"''", Words{""}},
      {"'open", std::nullopt},
      {"\"open", std::nullopt},
      {"trailing\\", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(qfn::SplitCommandLine(c.line), c.words) << c.line;
  // ShellQuote and SplitCommandLine have to be inverses: whatever the text holds, quoting it and
  // splitting the line must give back exactly one word after cmd, also for the empty text.
  for (const char* text : {"plain", "it's \"quoted\" $(x) `y` ; | \\ end", "", " lead and trail "}) {
    auto words = qfn::SplitCommandLine("cmd " + qfn::ShellQuote(text));
    ASSERT_TRUE(words.has_value()) << text;
    EXPECT_EQ(*words, (Words{"cmd", text})) << text;
  }
}

TEST(QfnFileLists, EntriesWithKindAndTime) {
  // This has to be a writable array, because mkdtemp replaces the six X characters in place.
  char dir_template[] = "/tmp/qfn_fsi1_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  std::ofstream(dir + "/file.txt") << "x";
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0700), 0);
  // The link's target does not exist, yet the entry must still be listed, counted among the files
  // and given a time above zero.
  ASSERT_EQ(symlink("/nonexistent", (dir + "/dangling").c_str()), 0);

  FSI1_List* list = nullptr;
  ASSERT_EQ(FSI1_NewList(&list, dir.c_str(), 0), 0);
  FSI1_Entry entry;
  std::vector<std::string> files, directories;
  int status;
  while ((status = FSI1_FetchList(list, &entry)) == 0) {
    (entry.directory ? directories : files).push_back(entry.name);
    EXPECT_GT(entry.timestamp, 0);
  }
  // The loop ends on any status other than 0, so this check tells the normal end of the list from
  // a failed fetch.
  EXPECT_EQ(status, FSI1_END);
  EXPECT_EQ(FSI1_DeleteList(list), 0);
  // A directory gives its entries in no fixed order, so the names are sorted before they are
  // compared.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"dangling", "file.txt"}));
  EXPECT_EQ(directories, (std::vector<std::string>{"sub"}));
  EXPECT_EQ(FSI1_NewList(&list, (dir + "/missing").c_str(), 0), ENOENT);
  // The variable still held the address of the deleted list, so null here shows that a failed
  // FSI1_NewList resets it.
  EXPECT_EQ(list, nullptr);
  std::system(("rm -rf " + qfn::ShellQuote(dir)).c_str());
}

}  // namespace
