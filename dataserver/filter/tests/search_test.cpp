// Search lists: found marks over a sample, missing rows, list files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "plan_builder.h"
#include "test_table.h"

namespace fltest {
namespace {

using SV = PoolBuilder::SearchValue;

// Builds a plan of one search element together with the pool holding its list. The variable flag
// switches column, length and type together, so a row must be filled in the matching column.
struct SearchFilter {
  PlanBuilder plan;
  PoolBuilder pool;
  SearchFilter(const std::vector<SV>& values, uint32_t options = 0, bool variable = false) {
    PlanElement e;
    e.op = 33;
    e.function = 12;
    e.col = variable ? kVar : kFix;
    e.colLen = variable ? kVarLen : kFixLen;
    e.type = variable ? 448 : 452;
    // Must equal the id given to the pool's search entry below, as this is how the element finds
    // its list.
    e.lit2 = 1;
    plan.record(kRecord).add(e);
    pool.search(1, values, options, int16_t(e.col));
  }
};

// One sample over rows with these fixed (or variable) column values.
uint32_t sample(const Compiled& f, const std::vector<std::string>& values, bool variable = false) {
  // Runs begin, tests and end as one unit and returns the end status: 0 when every list entry was
  // found, 0x8000 when some were not. Missing rows are fetched after this.
  EXPECT_EQ(FLT1_BeginSample(f.handle(), 0), 0);
  for (const auto& v : values) {
    TableRow r;
    (variable ? r.var : r.fix) = v;
    EXPECT_EQ(f.test(r), 1);  // the search element never passes a row itself
  }
  // A start value that is neither result shows up if the call leaves it unwritten.
  uint32_t stats = 0xFFFF;
  EXPECT_EQ(FLT1_EndSample(f.handle(), &stats), 0);
  return stats;
}

// Drains the missing rows until status 514 and cuts the wanted column out of each. The guard
// allows 20 calls, so at most 19 rows plus the closing 514.
std::vector<std::string> missingRows(const Compiled& f, size_t offset, size_t length) {
  std::vector<std::string> out;
  for (int guard = 0; guard < 20; ++guard) {
    Bytes buf(512, 0);  // room for long values beyond the record
    // Set anew for each call, because the call takes the buffer's capacity here and gives back the
    // row's length.
    int32_t len = int32_t(buf.size());
    const int32_t st = FLT1_RetrieveRecord(f.handle(), buf.data(), &len);
    if (st == 514) return out;
    EXPECT_EQ(st, 0);
    EXPECT_EQ(len, int32_t(kRecord));
    out.emplace_back(reinterpret_cast<const char*>(buf.data() + offset), length);
  }
  ADD_FAILURE() << "retrieval does not end";
  return out;
}

TEST(SearchList, UnseenValuesComeBackAsMissingRows) {
  SearchFilter s({{"ABC     "}, {"ABD     "}, {"ZZZZZZZZ"}});
  Compiled f(s.plan.bytes(), s.pool.bytes());
  ASSERT_EQ(f.status(), 0);
  // QQQ matches no entry and ABD marks its own, which leaves ABC and ZZZZZZZZ to come back in list
  // order.
  EXPECT_EQ(sample(f, {"ABD     ", "QQQ     "}), 0x8000u);
  EXPECT_EQ(missingRows(f, kFix, kFixLen), (std::vector<std::string>{"ABC     ", "ZZZZZZZZ"}));
  // The next sample starts afresh.
  EXPECT_EQ(sample(f, {"ABC     ", "ABD     ", "ZZZZZZZZ"}), 0u);
  EXPECT_TRUE(missingRows(f, kFix, kFixLen).empty());
}

TEST(SearchList, ABufferTooSmallKeepsTheSameRowForTheNextCall) {
  SearchFilter s({{"ABC     "}, {"ABD     "}});
  Compiled f(s.plan.bytes(), s.pool.bytes());
  ASSERT_EQ(f.status(), 0);
  // With no rows tested, no entry is marked and the whole list is missing.
  EXPECT_EQ(sample(f, {}), 0x8000u);
  // One byte short of a record, so the call answers 1. It must not use up ABC, which the full-size
  // calls then still return first.
  Bytes small(kRecord - 1, 0);
  int32_t len = int32_t(small.size());
  EXPECT_EQ(FLT1_RetrieveRecord(f.handle(), small.data(), &len), 1);
  EXPECT_EQ(missingRows(f, kFix, kFixLen), (std::vector<std::string>{"ABC     ", "ABD     "}));
}

TEST(SearchList, OneRowMarksOneEntryUnlessAskedToKeepScanning) {
  // ABCD starts with both values. With options 0 the scan stops at AB and ABC stays missing; with
  // 8 both are marked. The sample's status therefore differs between the rounds, and only the
  // count is checked.
  const std::vector<SV> values{{"AB", 0x04}, {"ABC", 0x04}};  // prefix tests
  for (uint32_t options : {0u, 8u}) {
    SearchFilter s(values, options);
    Compiled f(s.plan.bytes(), s.pool.bytes());
    ASSERT_EQ(f.status(), 0);
    sample(f, {"ABCD    "});
    const auto missing = missingRows(f, kFix, 3);
    EXPECT_EQ(missing.size(), options ? 0u : 1u) << "options " << options;
  }
}

struct KindCase {
  const char* name;
  SV entry;
  std::string row;
  bool found;
};

class SearchKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(SearchKinds, FindsByItsKind) {
  const KindCase& c = GetParam();
  // Bit 0x80 of the entry's kind marks a variable column, so it also decides the plan's column and
  // where the row value is written.
  const bool variable = c.entry.kind & 0x80;
  SearchFilter s({c.entry}, 0, variable);
  Compiled f(s.plan.bytes(), s.pool.bytes());
  ASSERT_EQ(f.status(), 0);
  // The list has a single entry, so the status alone tells whether it was found.
  EXPECT_EQ(sample(f, {c.row}, variable), c.found ? 0u : 0x8000u);
}

// The contains cases compare only part of their value: offset 1 and length 2 take BC out of xBCx.
// Kinds combine as bits, so 0x84 is a prefix test on a variable column; there ABCD cannot be a
// prefix of the three-byte ABC. Test names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchKinds,
    ::testing::Values(KindCase{"equal", {"ABC     ", 0x00}, "ABC     ", true},
                      KindCase{"not_equal", {"ABC     ", 0x00}, "ABD     ", false},
                      KindCase{"contains", {"xBCx", 0x08, 1, 2}, "ABCD    ", true},
                      KindCase{"contains_not", {"xBDx", 0x08, 1, 2}, "ABCD    ", false},
                      KindCase{"prefix", {"AB", 0x04}, "ABCD    ", true},
                      KindCase{"pattern", {"A*D", 0x01}, "ABCD    ", true},
                      KindCase{"pattern_not", {"B*", 0x01}, "ABCD    ", false},
                      KindCase{"always", {"whatever", 0x02}, "ABCD    ", true},
                      KindCase{"variable_equal_padded", {"ABC   ", 0x80}, "ABC", true},
                      KindCase{"variable_prefix_too_short", {"ABCD", 0x84}, "ABC", false},
                      KindCase{"variable_contains", {"BC", 0x88}, "ABCD", true},
                      // Without a locale the locale tests fail, and a failure finds nothing.
                      KindCase{"locale_pattern_error", {"A*", 0x11}, "ABCD    ", false},
                      KindCase{"locale_contains_error", {"BC", 0x18}, "ABCD    ", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchList, VariableColumnMissingRowCarriesItsLength) {
  SearchFilter s({{"XYZ", 0x80}}, 0, true);
  Compiled f(s.plan.bytes(), s.pool.bytes());
  ASSERT_EQ(f.status(), 0);
  EXPECT_EQ(sample(f, {"AB"}, true), 0x8000u);
  const auto rows = missingRows(f, kVar, 5);
  ASSERT_EQ(rows.size(), 1u);
  // Two length bytes, low byte first, come before the text. The length is 3 for the list's XYZ,
  // not 2 for the sampled AB. The explicit 5 keeps the string from ending at the zero byte.
  EXPECT_EQ(rows[0], std::string("\x03\x00XYZ", 5));
}

class SearchFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(std::getenv("QUENDAL_TEST_ROOT")) / "lists";
    std::filesystem::create_directories(dir_);
    // Yields A and C: a value ends at a semicolon or blank, and a line starting with a blank gives
    // none.
    write(dir_ / "hosts.txt", "A;comment\n leading blank\nC D\n");
    write(dir_ / "empty.txt", " \n\n");
    // This file exists one level above the lists, so refusing it tests the location and not a
    // missing file.
    write(dir_.parent_path() / "outside.txt", "X\n");
  }
  // Cases run in parallel processes: each file appears whole or not at all.
  static void write(const std::filesystem::path& p, const std::string& text) {
    const auto tmp = p.string() + "." + std::to_string(::getpid());
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the rename.
    std::ofstream(tmp) << text;
    std::filesystem::rename(tmp, p);
  }
  std::vector<std::string> listFrom(const std::string& value) {
    // Pads short values to the column's eight bytes. The min keeps the subtraction from wrapping:
    // the ten characters of @hosts.txt get no blanks.
    SearchFilter s({{value + std::string(8 - std::min<size_t>(8, value.size()), ' ')}});
    Compiled f(s.plan.bytes(), s.pool.bytes());
    EXPECT_EQ(f.status(), 0);
    // An empty sample leaves every entry missing, so the retrieved rows show the list as it was
    // loaded.
    sample(f, {});
    std::vector<std::string> out;
    for (const auto& r : missingRows(f, kFix, kFixLen)) out.push_back(r);
    return out;
  }
  std::filesystem::path dir_;
};

TEST_F(SearchFile, ListIsReadFromTheNamedFile) {
  EXPECT_EQ(listFrom("@hosts.txt"), (std::vector<std::string>{"A       ", "C       "}));
}

TEST_F(SearchFile, UnusableFilesLeaveTheLiteralList) {
  for (const std::string name : {"@empty.txt", "@missing.txt", "@../outside.txt"}) {
    const auto rows = listFrom(name);
    ASSERT_EQ(rows.size(), 1u) << name;
    // The fallback value is the @ name itself, cut to the column width: @empty.txt comes back as
    // @empty.t.
    EXPECT_EQ(rows[0].substr(0, name.size() > 8 ? 8 : name.size()), name.substr(0, 8));
  }
  const std::string absolute = "@" + (dir_ / "hosts.txt").string();
  SearchFilter s({{absolute}});
  Compiled f(s.plan.bytes(), s.pool.bytes());
  ASSERT_EQ(f.status(), 0);
  sample(f, {});
  EXPECT_EQ(missingRows(f, kFix, 1).size(), 1u);  // the one literal value, not the file's two lines
}

}  // namespace
}  // namespace fltest
