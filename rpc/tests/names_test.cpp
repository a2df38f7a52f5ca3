// UUID names: the symbol tables, the names file and the name conversions of
// a process that found the suite's names file under its install directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "internal.h"
#include "symbol_table.h"

namespace {

using qrp::SymData;
using qrp::SymKey;
using qrp::SymTable;

// Keys over text that outlives them: a string literal or a named string.
SymKey Key(const char* s) { return SymKey{s, static_cast<uint32_t>(strlen(s))}; }
// The length comes from size(), so bytes after an embedded zero still count. With strlen the two
// three-byte cases a, 0, b and a, 0, c would both shrink to "a" and compare equal.
SymKey Key(const std::string& s) { return SymKey{s.data(), static_cast<uint32_t>(s.size())}; }

TEST(RpcSymbolTable, KeysOrderByBytesThenLength) {
  struct Case {
    std::string a, b;
    int sign;
  };
  const Case cases[] = {
      {"abc", "abc", 0},  {"abc", "abd", -1}, {"abd", "abc", 1},
      {"ab", "abc", -1},  {"abc", "ab", 1},   {"", "", 0},
      {"", "a", -1},      {"\xff", "a", 1},  // bytes compare unsigned
      {std::string("a\0b", 3), std::string("a\0c", 3), -1},
  };
  for (const Case& c : cases) {
    // Just the sign of the result is compared: (r > 0) - (r < 0) turns 7 into 1 and -7 into -1, so
    // SymCompare may return a difference of any size.
    int r = qrp::SymCompare(Key(c.a), Key(c.b));
    EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " / " << c.b;
  }
}

TEST(RpcSymbolTable, ManyKeysStayBalancedAndAreFound) {
  SymTable table;
  // A null key, a null table and an empty table each give null instead of failing, so callers may
  // look up before anything was loaded.
  EXPECT_EQ(nullptr, QRPM0_SymFetchData(&table, nullptr));
  SymKey missing = Key("x");
  EXPECT_EQ(nullptr, QRPM0_SymFetchData(nullptr, &missing));
  EXPECT_EQ(nullptr, QRPM0_SymFetchData(&table, &missing));
  // Ascending, descending and interleaved insertions all split nodes.
  std::vector<std::string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back("k" + std::to_string(i));
  // 7919 shares no factor with 300, so i * 7919 % 300 takes each value from 0 to 299 once, in
  // scattered order: 299 gives d181, 298 gives d62. No key repeats, which the count of 600 below
  // relies on.
  for (int i = 299; i >= 0; --i) keys.push_back("d" + std::to_string(i * 7919 % 300));
  for (const std::string& k : keys) {
    // This string dies at the end of each round, while the lookups below still expect its text.
    // They hold only if the table keeps its own copy of the value bytes.
    std::string value = "v:" + k;
    SymInsert(&table, Key(k), SymData{value.data(), static_cast<uint32_t>(value.size())});
  }
  EXPECT_EQ(600u, table.size);
  EXPECT_GE(qrp::SymLeafDepth(&table), 4);  // a real tree, all leaves at one depth
  for (const std::string& k : keys) {
    SymKey key = Key(k);
    const SymData* d = QRPM0_SymFetchData(&table, &key);
    ASSERT_NE(nullptr, d) << k;
    EXPECT_EQ("v:" + k, std::string(static_cast<const char*>(d->value), d->length));
  }
  // A key already present keeps its first value.
  std::string other = "other";
  // The refused value has 5 bytes and the stored "v:k5" has 4, so the length alone tells which of
  // the two survived.
  EXPECT_FALSE(SymInsert(&table, Key("k5"), SymData{other.data(), 5}));
  SymKey k5 = Key("k5");
  EXPECT_EQ(4u, QRPM0_SymFetchData(&table, &k5)->length);
  // "k" begins 300 of the stored keys but was never inserted itself; a lookup must match the full
  // length, not a prefix.
  SymKey prefix = Key("k");
  EXPECT_EQ(nullptr, QRPM0_SymFetchData(&table, &prefix));
  qrp::SymClear(&table);
  EXPECT_EQ(nullptr, QRPM0_SymFetchData(&table, &k5));
}

// Replaces a file of the same name left by an earlier run. mkdir fails when the directory is
// already there, which is expected and ignored; it makes one level, so the parent must exist.
std::string WriteFile(const char* name, const std::string& content) {
  const char* root = getenv("QUENDAL_TEST_ROOT");
  std::string dir = root ? root : "/tmp";
  mkdir(dir.c_str(), 0700);
  std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
  return path;
}

// The table is keyed by the 16 raw bytes of the decoded UUID, not by its text, so the text is
// decoded first. A UUID without an entry gives an empty string.
std::string NameOf(const SymTable& to_name, const char* uuid_text) {
  uuid__t u{};
  status__t st = 0;
  uuid__decode(uuid_text, &u, &st);
  SymKey key{&u, sizeof u};
  const SymData* d = QRPM0_SymFetchData(&to_name, &key);
  return d ? std::string(static_cast<const char*>(d->value), d->length) : "";
}

TEST(RpcUuidNamesFile, GoodLinesLoadAndBadOnesAreSkipped) {
  std::string content =
      "# comment line\n"
      "\n"
      "   00000001000a.02.00.00.00.00.00.00.01   first  \r\n"   // blanks and CRLF
      "00000002000a.02.00.00.00.00.00.00.02 second extra\n"    // a word too many
      "00000003000a.02.00.00.00.00.00.00 third\n"              // UUID too short
      "0000000g000a.02.00.00.00.00.00.00.04 fourth\n"          // not hex
      "00000005000a.02.00.00.00.00.00.00.05\n"                 // no name
      "00000006000a.02.00.00.00.00.00.00.06 first\n"           // name given before
      "00000001000a.02.00.00.00.00.00.00.01 again\n"           // UUID given before
      "00000007000a.02.00.00.00.00.00.00.07 " + std::string(300, 'n') + "\n" +  // name too long
      "00000008000a.02.00.00.00.00.00.00.08 " + std::string(600, 'm') + " x\n" +  // line too long
      "00000009000a.02.00.00.00.00.00.00.09 ninth";            // last line without newline
  std::string path = WriteFile("names.txt", content);
  SymTable to_name, from_name;
  // Two of the lines survive, "first" and "ninth". The latter also shows that loading goes on
  // after an overlong line and does not need a final newline.
  EXPECT_EQ(2u, qrp::LoadUuidNames(path.c_str(), &to_name, &from_name));
  EXPECT_EQ("first", NameOf(to_name, "00000001000a.02.00.00.00.00.00.00.01"));
  EXPECT_EQ("ninth", NameOf(to_name, "00000009000a.02.00.00.00.00.00.00.09"));
  // A repeated name drops its whole line, so the new UUID gets no entry either and both tables
  // stay one to one.
  EXPECT_EQ("", NameOf(to_name, "00000006000a.02.00.00.00.00.00.00.06"));
  SymKey key = Key("ninth");
  const SymData* d = QRPM0_SymFetchData(&from_name, &key);
  ASSERT_NE(nullptr, d);
  ASSERT_EQ(16u, d->length);
  uuid__t u;
  // Copied out because the value is a plain byte pointer with no promise of alignment for a
  // uuid__t.
  memcpy(&u, d->value, sizeof u);
  // The text 00000009000a puts its first eight hex digits in time_high, and the last pair, 09,
  // lands in host[6].
  EXPECT_EQ(9u, u.time_high);
  EXPECT_EQ(9u, u.host[6]);
  qrp::SymClear(&to_name);
  qrp::SymClear(&from_name);
  // A file that cannot be opened counts as zero names, not as an error.
  EXPECT_EQ(0u, qrp::LoadUuidNames((path + ".missing").c_str(), &to_name, &from_name));
}

TEST(RpcUuidNamesFile, EntriesStopAtTheLimit) {
  std::string content;
  char line[64];
  for (uint32_t i = 0; i < qrp::kUuidNamesMax + 5; ++i) {
    // The index goes into both the UUID and the name, as in 0000000a0000 with n10, so no line is
    // dropped as a duplicate and the limit alone stops the loading. A line needs at most 49
    // characters, which fits the buffer.
    snprintf(line, sizeof line, "%08x0000.02.00.00.00.00.00.00.00 n%u\n", i, i);
    content += line;
  }
  std::string path = WriteFile("many.txt", content);
  SymTable to_name, from_name;
  EXPECT_EQ(qrp::kUuidNamesMax, qrp::LoadUuidNames(path.c_str(), &to_name, &from_name));
  EXPECT_EQ(qrp::kUuidNamesMax, to_name.size);
  qrp::SymClear(&to_name);
  qrp::SymClear(&from_name);
}

// This process runs with the install directory holding the suite's names.
TEST(RpcUuidNamesProcess, NamesFromTheFileTextFormOtherwise) {
  char text[64];
  EXPECT_EQ(4u, QRPU0_ToName(&conv__if_spec.id, text, sizeof text));
  EXPECT_STREQ("conv", text);
  // Without this fill, zeros left by the previous call could hide a missing terminator.
  memset(text, 'x', sizeof text);
  // The result is the full length of the name even when the text is cut, so a caller detects
  // truncation by comparing it with the buffer size: 4 does not fit in 3.
  EXPECT_EQ(4u, QRPU0_ToName(&conv__if_spec.id, text, 3));  // cut, terminated
  EXPECT_STREQ("co", text);
  uuid__t other{0x12345678, 0x9abc, 0, 2, {1, 2, 3, 4, 5, 6, 7}};
  // A UUID without a name comes out as text: 12 hex digits, then eight groups of a dot and two
  // digits, 12 + 8 * 3 = 36 characters.
  EXPECT_EQ(36u, QRPU0_ToName(&other, text, sizeof text));
  EXPECT_STREQ("123456789abc.02.01.02.03.04.05.06.07", text);

  struct Case {
    const char* name;
    const uuid__t* expected;  // null: not a name
  };
  const Case cases[] = {
      {"rrpc", &rrpc__if_spec.id},
      {"conv", &conv__if_spec.id},
      {"123456789abc.02.01.02.03.04.05.06.07", &other},
      {"nosuch", nullptr},
      {"conv ", nullptr},
  };
  for (const Case& c : cases) {
    uuid__t u{};
    status__t st = 0;
    // The text form is accepted as well as a name, so what QRPU0_ToName writes can be read back.
    // Names must match exactly: "conv" with a trailing blank is refused.
    uint8_t found = QRPU0_FromName(c.name, &u, &st);
    if (c.expected) {
      EXPECT_EQ(0xFF, found) << c.name;
      EXPECT_EQ(0u, st) << c.name;
      EXPECT_TRUE(uuid__equal(c.expected, &u)) << c.name;
    } else {
      EXPECT_EQ(0, found) << c.name;
      // Failure shows twice, as a zero result and as a status with all bits set.
      EXPECT_EQ(0xFFFFFFFFu, st) << c.name;
    }
  }
}

}  // namespace
