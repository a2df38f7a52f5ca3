// The typed comparisons of thresholds and the predicate array's filter elements.
#include <gtest/gtest.h>

#include <cstring>

#include "qgn/predicate.h"
#include "qgn/request.h"

namespace {

TEST(IsException, TextComparisons) {
  struct Case {
    _IntfOper op;
    const char* value;
    const char* threshold;
    int length;  // 0: the unpadded form
    int expected;
  };
  const Case cases[] = {
      {IntfGE, "abc  ", "abc", 0, 1},  // trailing blanks do not count
      {IntfEQ, "abc  ", "abc", 0, 1},
      {IntfLT, "abb", "abc", 0, 1},
      {IntfGT, "abb", "abc", 0, 0},
      {IntfEQ, "abc", "abc  ", 5, 1},  // both filled to 5 with blanks
      {IntfNE, "abcde", "abcdX", 4, 0},  // only 4 characters compared
      {IntfEQ, "ab", "abc", 5, 0},
      {static_cast<_IntfOper>(7), "a", "a", 0, 0},
      {static_cast<_IntfOper>(0), "a", "a", 3, 0},
  };
  for (const Case& c : cases) {
    int got = c.length == 0 ? vexo::IsException(c.op, c.value, c.threshold)
                            : vexo::IsException(c.op, c.value, c.threshold, c.length);
    EXPECT_EQ(got, c.expected) << c.value << " op " << c.op << " " << c.threshold;
  }
}

TEST(IsException, NumericComparisonsUseTheValuesType) {
  EXPECT_EQ(vexo::IsException(IntfGT, uint32_t{10}, "-1"), 0);  // -1 is the largest unsigned
  EXPECT_EQ(vexo::IsException(IntfGT, int32_t{10}, "-1"), 1);
  EXPECT_EQ(vexo::IsException(IntfLE, uint16_t{65535}, "65535"), 1);
  EXPECT_EQ(vexo::IsException(IntfLT, int16_t{-2}, "-1"), 1);
  EXPECT_EQ(vexo::IsException(IntfGE, 2.5, "2.5"), 1);
  EXPECT_EQ(vexo::IsException(IntfNE, 1.5f, "1.5"), 0);
  EXPECT_EQ(vexo::IsException(IntfEQ, int32_t{5}, int32_t{5}), 1);
  EXPECT_EQ(vexo::IsException(IntfLT, uint32_t{1}, uint32_t{0xFFFFFFFF}), 1);
  for (_IntfOper bad : {static_cast<_IntfOper>(0), static_cast<_IntfOper>(7)}) {
    EXPECT_EQ(vexo::IsException(bad, int32_t{1}, int32_t{1}), 0);
    EXPECT_EQ(vexo::IsException(bad, 1.0, "1"), 0);
    EXPECT_EQ(vexo::IsException(bad, uint16_t{1}, "1"), 0);
  }
}

TEST(StringHelpers, UnpadAndCopy) {
  EXPECT_EQ(vexo::GetUnpadStringLength("ab  "), 2);
  EXPECT_EQ(vexo::GetUnpadStringLength("    "), 0);
  char source[] = "xyz   tail";
  char target[16];
  EXPECT_STREQ(vexo::StringCopyUnpad(target, source, 6), "xyz");
  char inPlace[] = "abc   ";
  EXPECT_STREQ(vexo::StringCopyUnpad(nullptr, inPlace, 0), "abc");
}

std::vector<unsigned char> Entries(std::initializer_list<std::tuple<uint16_t, const char*, const char*>> list) {
  std::vector<unsigned char> bytes(list.size() * NOVEM_PRED_ENTRY, 0);
  size_t i = 0;
  for (const auto& [oper, column, value] : list) {
    unsigned char* e = bytes.data() + i++ * NOVEM_PRED_ENTRY;
    memcpy(e, &oper, 2);
    strncpy(reinterpret_cast<char*>(e + 2), column, 12);
    strncpy(reinterpret_cast<char*>(e + 14), value, 64);
  }
  return bytes;
}

TEST(PredicateArray, FilterElementsOfAnAndArray) {
  auto bytes = Entries({{8, "", ""}, {IntfEQ, "STATUS", "UP"}, {IntfGT, "CPU", "90"}});
  Novem_PredicateArray array(3, bytes.data());
  EXPECT_EQ(array.Combining(), 8);
  FLT1_FILTERINFO* info = nullptr;
  for (int round = 0; round < 2; ++round) {  // starts over after the end
    ASSERT_EQ(array.GetFilterInfo(&info), 0);
    EXPECT_STREQ(info->columnName, "STATUS");
    EXPECT_EQ(info->logicalOperator, 8);
    ASSERT_EQ(array.GetFilterInfo(&info), 0);
    EXPECT_STREQ(info->columnName, "CPU");
    EXPECT_EQ(info->compareOperator, IntfGT);
    EXPECT_EQ(info->logicalOperator, 0);
    EXPECT_EQ(array.GetFilterInfo(&info), 63);
  }
  EXPECT_EQ(array.GetFilterInfoForColumn("CPU", &info), 0);
  EXPECT_EQ(array.GetFilterInfoForColumn("NONE", &info), 2);
  EXPECT_EQ(array.ModifyPredicate(nullptr, "CPU", "95", 2), 0);
  ASSERT_EQ(array.GetFilterInfoForColumn("CPU", &info), 0);
  EXPECT_EQ(std::string(static_cast<const char*>(info->value), info->valueLen), "95");
}

TEST(PredicateArray, EmptyAndOversizedArrays) {
  Novem_PredicateArray empty(0, nullptr);
  EXPECT_EQ(empty.Combining(), 7);
  EXPECT_EQ(empty.Count(), 0);
  std::vector<unsigned char> many(12 * NOVEM_PRED_ENTRY, 0);
  Novem_PredicateArray capped(12, many.data());
  EXPECT_EQ(capped.Count(), NOVEM_PRED_MAX);
}

// The base class's value conversion, seen through a predicate that exposes it.
class Exposed : public Novem_PredicateArray {
 public:
  Exposed() : Novem_PredicateArray(0, nullptr) {}
  void Fill(FLT1_FILTERINFO* e, IntfDtype t, const char* text) { fillFilterInfo(e, t, text); }
};

TEST(PredicateBase, ValueConversionByColumnType) {
  Exposed p;
  FLT1_FILTERINFO e{};
  p.Fill(&e, IntfShort, "-12");
  EXPECT_EQ(e.dataType, 500);
  ASSERT_EQ(e.valueLen, 2);
  int16_t s;
  memcpy(&s, e.value, 2);
  EXPECT_EQ(s, -12);
  p.Fill(&e, IntfChar, "text");
  EXPECT_EQ(e.dataType, 460);
  EXPECT_EQ(e.valueLen, 4);
  EXPECT_STREQ(static_cast<const char*>(e.value), "text");
  p.Fill(&e, IntfDouble, "2.5");
  EXPECT_EQ(e.dataType, 1000);
  double d;
  memcpy(&d, e.value, 8);
  EXPECT_EQ(d, 2.5);
  p.Fill(&e, IntfStruct, "x");
  EXPECT_EQ(e.dataType, 0);
  EXPECT_EQ(e.valueLen, 0);
  Novem_PredicateFilter invalid(0, 0, nullptr);
  void* out = nullptr;
  short length = 0;
  EXPECT_EQ(static_cast<Novem_Predicate&>(p).Novem_Predicate::ModifyPredicate(nullptr, "A", "1", 1), 1);
  EXPECT_EQ(static_cast<Novem_Predicate&>(p).Novem_Predicate::ConvertTextThres(nullptr, "A", "1", 1, &out, &length), 1);
  EXPECT_EQ(invalid.PrefilterStatus(), 4);
  EXPECT_EQ(invalid.CheckForException(nullptr, nullptr), 1);  // filtering off: every row passes
}

}  // namespace
