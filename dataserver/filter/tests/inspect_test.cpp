// Reading a filter back, replacing thresholds and releasing filters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plan_builder.h"
#include "qtest/trace_capture.h"
#include "test_table.h"

namespace fltest {
namespace {

// The pool id of the literal goes into lit2, and the column length doubles as the literal length.
// A test whose literal has another length must set valueLen afterwards, as the LIKE test does with
// 4. Fields not set here keep their PlanElement defaults.
PlanElement compare(uint32_t op, uint32_t col, int16_t len, int16_t type, int16_t slot, int16_t lit,
                    std::string name) {
  PlanElement e;
  e.op = op;
  e.col = col;
  e.colLen = len;
  e.type = type;
  e.slot = slot;
  e.lit2 = lit;
  e.valueLen = len;
  e.name = std::move(name);
  return e;
}

// Records are copied as structs, so value and extData still point where the filter put them; use
// the result only while the Compiled object lives. The call comes before the size check, so a
// reader that never reports its end is stopped at the 51st call and fails the status check.
std::vector<FLT1_FILTERINFO> readAll(const Compiled& f) {
  std::vector<FLT1_FILTERINFO> out;
  FLT1_FILTERINFO* info = nullptr;
  int32_t st;
  while ((st = FLT1_GetFilter(f.handle(), &info)) == 0 && out.size() < 50) out.push_back(*info);
  // Status 63 with a null record marks the end. Another non-zero status also leaves the loop and
  // is reported here, and the records read so far are still returned.
  EXPECT_EQ(st, 63);
  EXPECT_EQ(info, nullptr);
  return out;
}

TEST(GetFilter, PlainElementsThenEndThenStartAgain) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement a = compare(7, kS32, 4, 496, 10, 1, "CPU");
  a.logical = 3;
  // From element 0 a jump of 3 goes past the last of the three elements, so a false CPU compare
  // skips the other two.
  a.jumpFalse = 3;
  PlanElement b = compare(9, kU16, 2, 2, 15, 2, "MEM");
  b.logical = 2;
  PlanElement c = compare(8, kFix, kFixLen, 452, 0, 3, "NAME");
  plan.record(kRecord).options(0x0110).add(a).add(b).add(c);
  pool.i32(1, 90);
  pool.i16(2, 7, 2);
  pool.text(3, "HOST    ");
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  auto infos = readAll(f);
  ASSERT_EQ(infos.size(), 3u);
  EXPECT_EQ(infos[0].version, 300);
  // Plan and returned record number the operators differently: plan codes 7, 9 and 8 come back as
  // 6, 3 and 4, and the logical codes 3 and 2 come back as 8 and 7.
  EXPECT_EQ(infos[0].compareOperator, 6);  // GT
  EXPECT_EQ(infos[0].logicalOperator, 8);  // AND
  EXPECT_STREQ(infos[0].columnName, "CPU");
  EXPECT_EQ(infos[0].valueLen, 4);
  EXPECT_EQ(*static_cast<const int32_t*>(infos[0].value), 90);
  EXPECT_EQ(infos[0].features, 0x0110u);
  EXPECT_EQ(infos[1].compareOperator, 3);  // GE
  EXPECT_EQ(infos[1].logicalOperator, 7);  // OR
  EXPECT_EQ(infos[1].attribute, 0x00200000u);
  EXPECT_EQ(infos[2].compareOperator, 4);  // LE
  EXPECT_EQ(std::string(static_cast<const char*>(infos[2].value), 8), "HOST    ");
  // After the end the next call starts at the first element again.
  EXPECT_EQ(readAll(f).size(), 3u);
}

TEST(GetFilter, SearchElementGivesOneRecordPerValue) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement s;
  s.op = 33;
  s.function = 12;
  s.col = kFix;
  s.colLen = kFixLen;
  s.type = 452;
  s.lit2 = 1;
  plan.record(kRecord).add(s).add(compare(4, kS32, 4, 496, 10, 2, "N"));
  // Three list values and the plain element N make four records. The second value has kind 0x01,
  // which is reported as operator 10, while the first, of default kind, reports 1.
  pool.search(1, {{"A"}, {"B*", 0x01}, {"C"}});
  pool.i32(2, 1);
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  auto infos = readAll(f);
  ASSERT_EQ(infos.size(), 4u);
  // OR joins the values of one list, so the first two records carry 7 and the third, which closes
  // the list, shows 0.
  EXPECT_EQ(infos[0].logicalOperator, 7);
  EXPECT_EQ(infos[1].logicalOperator, 7);
  EXPECT_EQ(infos[2].logicalOperator, 0);
  EXPECT_EQ(infos[0].compareOperator, 1);
  EXPECT_EQ(infos[1].compareOperator, 10);
  EXPECT_EQ(std::string(static_cast<const char*>(infos[1].value), infos[1].valueLen), "B*");
  EXPECT_STREQ(infos[3].columnName, "N");
}

// A comparison of column A with the second column, named SECONDCOL by descriptor 1.
PlanElement ColumnAgainstColumn() {
  // op stays 0 and the comparison code, 4, goes into altOp instead. The number before the name, 1,
  // is the id of the pool entry that names the second column, so a caller has to add a descriptor
  // under that id.
  PlanElement cc = compare(0, kS32, 4, 496, 10, 1, "A");
  cc.altOp = 4;
  cc.flags1 = 0x0300;
  cc.flags2 = 0x0204;
  cc.col2 = kS32b;
  cc.type2 = 496;
  return cc;
}

TEST(GetFilter, ColumnAgainstColumnAndParameterElements) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement cc = ColumnAgainstColumn();
  PlanElement parma;
  parma.op = 33;
  parma.function = 1;
  // This function takes its text from lit1 and the length from cmpLen: entry 2 holds PARMS, five
  // characters, which come back through extData and extLen.
  parma.lit1 = 2;
  parma.cmpLen = 5;
  plan.record(kRecord).add(cc).add(parma);
  pool.descriptor(1, "SECONDCOL");
  pool.text(2, "PARMS");
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  auto infos = readAll(f);
  ASSERT_EQ(infos.size(), 2u);
  // A second column is reported through the ext fields, with its name in extData and its type 496
  // in extDataType. The parameter element uses the same fields, and extType tells the two apart.
  EXPECT_EQ(infos[0].extType, 0x8080);
  EXPECT_EQ(std::string(static_cast<const char*>(infos[0].extData), infos[0].extLen), "SECONDCOL");
  EXPECT_EQ(infos[0].extDataType, 496);
  EXPECT_EQ(std::memcmp(infos[0].value, "\0\0\0\0\0\0\0\0", 8), 0);
  EXPECT_EQ(infos[1].extType, 0x0040);
  EXPECT_EQ(infos[1].extDataType, 452);
  EXPECT_EQ(std::string(static_cast<const char*>(infos[1].extData), infos[1].extLen), "PARMS");
}

// A second operand that is a column is shown as eight zero bytes; a value length from the
// plan larger than that must not send a reader past them.
TEST(GetFilter, ColumnOperandShowsNoMoreThanItsZeroBytes) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement cc = ColumnAgainstColumn();
  cc.valueLen = 40;
  plan.record(kRecord).add(cc);
  pool.descriptor(1, "SECONDCOL");
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  auto infos = readAll(f);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].valueLen, 8);
  EXPECT_EQ(std::memcmp(infos[0].value, "\0\0\0\0\0\0\0\0", 8), 0);
}

TEST(GetFilter, LikeThresholdIsShownAsGivenAfterMatching) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement like = compare(59, kFix, kFixLen, 452, 0, 1, "NAME");
  // The pattern has four characters, while compare() took the column length for the literal.
  like.valueLen = 4;
  plan.record(kRecord).add(like);
  pool.text(1, "AB*?");
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  TableRow r;
  r.fix = "ABC     ";
  // The row is tested before the filter is read, so a change that matching made to the pattern
  // would show in the record. AB matches literally, and the rest of the column gives * and ?
  // enough to take.
  EXPECT_EQ(f.test(r), 0);
  auto infos = readAll(f);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(std::string(static_cast<const char*>(infos[0].value), infos[0].valueLen), "AB*?");
}

// The filter-information lines of the trace at level ALL for a one-element filter.
std::vector<std::string> tracedInfo(const Compiled& f) {
  // The capture has to exist before the filter is read, because the wanted lines are traced by the
  // reading itself. With several elements, the lines of all records end up in one list.
  qtest::TraceCapture capture("ALL");
  readAll(f);
  std::vector<std::string> lines;
  for (const std::string& line : capture.Lines())
    if (line.find("filterInfo.") != std::string::npos) lines.push_back(line);
  return lines;
}

bool anyHolds(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

struct SecretThreshold {
  const char* column;
  int16_t type;
  bool marked;        // marked secret by the caller rather than by its name
  const char* clear;  // what an unmasked line would show of the value
};

TEST(GetFilterTrace, ThresholdsOfSecretColumnsAreMaskedOthersShownAsBefore) {
  // PASSWORD and APIKEY must be masked by their names alone, CONTEXT and LIMIT only because the
  // test marks them. Each way is tried once with text and once with a number.
  const SecretThreshold cases[] = {
      {"PASSWORD", 452, false, "S3CRET!!"},
      {"CONTEXT", 452, true, "S3CRET!!"},
      {"APIKEY", 496, false, "1397707603"},
      {"LIMIT", 496, true, "1397707603"},
  };
  for (const SecretThreshold& c : cases) {
    SCOPED_TRACE(c.column);
    PlanBuilder plan;
    PoolBuilder pool;
    const bool text = c.type == 452;
    PlanElement e = text ? compare(7, kFix, kFixLen, 452, 0, 1, c.column)
                         : compare(7, kS32, 4, 496, 10, 1, c.column);
    plan.record(kRecord).add(e);
    if (text)
      pool.text(1, "S3CRET!!");
    else
      pool.i32(1, 0x534F5353);
    Compiled f(plan.bytes(), pool.bytes());
    ASSERT_EQ(f.status(), 0);
    if (c.marked) {
      ASSERT_EQ(FLT1_MarkSecretColumn(f.handle(), c.column), 0);
    }
    const auto lines = tracedInfo(f);
    // This is an ASSERT because the searches for leaked text below would also pass on an empty
    // trace. Four-byte numbers must show the same eight asterisks as eight-byte texts.
    ASSERT_TRUE(anyHolds(lines, "filterInfo.value           ********"));
    // The number 0x534F5353 could leak in several forms: 1397707603 in decimal, 534F5353 in hex,
    // and, as it lies in little-endian memory, the bytes 53534F53, which read as the characters
    // SSOS.
    for (const char* leak : {c.clear, "S3CRET", "SSOS", "534F5353", "53534F53"})
      EXPECT_FALSE(anyHolds(lines, leak)) << leak;
    // The other fields are shown as for any column.
    char columnLine[64];
    // The name is right-aligned in ten places, so LIMIT gets five blanks more than the separating
    // one.
    std::snprintf(columnLine, sizeof columnLine, "%-26s %10s", "filterInfo.columnName", c.column);
    EXPECT_TRUE(anyHolds(lines, columnLine));
    EXPECT_TRUE(anyHolds(
        lines, text ? "filterInfo.valueLen           8" : "filterInfo.valueLen           4"));
  }
}

TEST(GetFilterTrace, PlainColumnsKeepTheirValueAndMarkingOnlyTakesTestedColumns) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement a = compare(7, kS32, 4, 496, 10, 1, "CPU");
  a.logical = 3;
  PlanElement b = compare(8, kFix, kFixLen, 452, 0, 2, "NAME");
  plan.record(kRecord).add(a).add(b);
  pool.i32(1, 90);
  pool.text(2, "HOST    ");
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  EXPECT_EQ(FLT1_MarkSecretColumn(f.handle(), nullptr), FLT1_BAD_ARGUMENT);
  EXPECT_EQ(FLT1_MarkSecretColumn(FLT1_HANDLE{}, "NAME"), FLT1_BAD_ARGUMENT);
  // A column the filter does not test changes nothing.
  EXPECT_EQ(FLT1_MarkSecretColumn(f.handle(), "NAMES"), 0);
  // NAMES differs from the tested column NAME by one letter, so marking by prefix would have
  // masked the text looked for below.
  const auto lines = tracedInfo(f);
  // Numbers are traced in decimal and then in six hex digits; 90 is 0x5A.
  EXPECT_TRUE(anyHolds(lines, "filterInfo.value           90(0X00005A)"));
  EXPECT_TRUE(anyHolds(lines, "filterInfo.value           \"HOST    \""));
  EXPECT_FALSE(anyHolds(lines, "********"));
}

TEST(GetFilterTrace, PasswordFormsInsideAPlainColumnsTextAreMasked) {
  // A take-action command compared as plain text: its password forms stay out of the trace,
  // the rest of it is shown.
  const std::string command = "net use x: PASSWORD=S3cretPw2 /user:u PWD='S3cret Pw3'";
  PlanBuilder plan;
  PoolBuilder pool;
  // The column is made as long as the command, 54 bytes. It still has to end within kRecord, or
  // the filter is refused at creation.
  PlanElement e = compare(7, kFix, static_cast<int16_t>(command.size()), 452, 0, 1, "CMD");
  plan.record(kRecord).add(e);
  pool.text(1, command);
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  const auto lines = tracedInfo(f);
  EXPECT_TRUE(anyHolds(lines, "filterInfo.value           \"net use x: PASSWORD="));
  // Pw3 stands after a blank inside the quotes, so it stays hidden only if masking runs on to the
  // closing quote instead of stopping at the blank.
  for (const char* leak : {"S3cretPw2", "S3cret", "Pw3"}) EXPECT_FALSE(anyHolds(lines, leak)) << leak;
}

struct Modify {
  const char* name;
  int16_t type;
  std::string literal;
  std::string value;
  int32_t status;
  // Expected first bytes of the value after the call. Only as many bytes as this string holds are
  // compared.
  std::string after;
};

class ModifyPredicate : public ::testing::TestWithParam<Modify> {};

TEST_P(ModifyPredicate, ReplacesTheThreshold) {
  const Modify& m = GetParam();
  PlanBuilder plan;
  PoolBuilder pool;
  const bool text = m.type == 452 || m.type == 448;
  // Each type needs its own column and slot: 452 uses kFix with slot 0, 448 uses slot 5 and is
  // moved to kVar below, and 496 uses kS32 with slot 10.
  PlanElement e = compare(4, text ? kFix : kS32, text ? kFixLen : 4, m.type,
                          text ? (m.type == 448 ? 5 : 0) : 10, 1, "COL");
  if (m.type == 448) e.col = kVar, e.colLen = kVarLen;
  e.valueLen = int16_t(m.literal.size());
  plan.record(kRecord).add(e);
  pool.text(1, m.literal, m.type);
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  EXPECT_EQ(FLT1_ModifyPredicate(f.handle(), "COL", 0, m.value.data(), int16_t(m.value.size())),
            m.status);
  auto infos = readAll(f);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(std::string(static_cast<const char*>(infos[0].value), m.after.size()), m.after);
}

// A fixed text keeps its eight bytes, so XYZ is filled up with blanks, while nine bytes give 58
// and leave the old text. A variable text may grow from three to four characters and is shown
// behind a two-byte length, 04 00. That zero byte is why such strings are built with an explicit
// size.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModifyPredicate,
    ::testing::Values(Modify{"fixed_shorter", 452, "ABCDEFGH", "XYZ", 0, "XYZ     "},
                      Modify{"fixed_too_long", 452, "ABCDEFGH", "123456789", 58, "ABCDEFGH"},
                      Modify{"variable", 448, "ABC", "WXYZ", 0, std::string("\x04\x00WXYZ", 6)},
                      Modify{"long", 496, std::string("\x01\0\0\0", 4),
                             std::string("\x09\0\0\0", 4), 0, std::string("\x09\0\0\0", 4)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModifyPredicate, NewThresholdDecidesLaterRowsAndUnknownColumnsChangeNothing) {
  PlanBuilder plan;
  PoolBuilder pool;
  plan.record(kRecord).add(compare(7, kS32, 4, 496, 10, 1, "CPU"));
  pool.i32(1, 90);
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  TableRow r;
  r.s32 = 50;
  EXPECT_EQ(f.test(r), 1);
  const int32_t lower = 10;
  // An unknown column also returns 0, so the status does not tell whether a threshold was
  // replaced; only the next row does. With s32 at 50, the test is false against 90 and true
  // against 10.
  EXPECT_EQ(FLT1_ModifyPredicate(f.handle(), "NOSUCH", 0, &lower, 4), 0);
  EXPECT_EQ(f.test(r), 1);
  EXPECT_EQ(FLT1_ModifyPredicate(f.handle(), "CPU", 0, &lower, 4), 0);
  EXPECT_EQ(f.test(r), 0);
}

TEST(ModifyPredicate, VariableLiteralReplacedTwiceIsFreedWithTheFilter) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement e = compare(4, kVar, kVarLen, 448, 5, 1, "V");
  e.valueLen = 3;
  plan.record(kRecord).add(e);
  pool.text(1, "ABC", 448);
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  EXPECT_EQ(FLT1_ModifyPredicate(f.handle(), "V", 0, "first", 5), 0);
  EXPECT_EQ(FLT1_ModifyPredicate(f.handle(), "V", 0, "x", 1),
            0);  // leak checking catches a lost first copy
  TableRow r;
  r.var = "zzz";
  EXPECT_NE(f.test(r), 0);
}

TEST(ModifyPredicate, StrscanTextIsReplacedByFunctionCode) {
  PlanBuilder plan;
  PoolBuilder pool;
  PlanElement e = compare(4, kFix, kFixLen, 452, 0, 0, "F");
  e.function = 6;
  // Function 6 takes the text to look for from lit1 and its length from cmpLen, not from lit2 and
  // valueLen as a plain compare does.
  e.lit1 = 1;
  e.cmpLen = 2;
  plan.record(kRecord).add(e);
  pool.text(1, "QQ");
  Compiled f(plan.bytes(), pool.bytes());
  ASSERT_EQ(f.status(), 0);
  TableRow r;
  r.fix = "ABCD    ";
  EXPECT_EQ(f.test(r), 207);
  // The element is picked by its function code, 6. QQ was not in the row and gave 207; BCD is
  // found from the second character on.
  EXPECT_EQ(FLT1_ModifyPredicate(f.handle(), "", 6, "BCD", 3), 0);
  EXPECT_EQ(f.test(r), 0);
}

}  // namespace
}  // namespace fltest
