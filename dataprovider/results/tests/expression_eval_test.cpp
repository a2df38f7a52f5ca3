// Formula evaluation: operand type rules, defaults after errors, attribute kinds and the
// built-in functions over successive rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "expression_fixture.h"
#include "gnxhost_runtime/configmap.h"
#include "qlctext/nls2.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

using testing::evaluate;

// One row with an attribute of every value kind.
class TypedRow : public ::testing::Test {
 protected:
  // The values are chosen so that a wrong conversion shows up in the result. Each test gets a new
  // row, so no test sees changes made by another.
  void SetUp() override {
    row_ = std::make_unique<ResultInstance>("row", 8);
    add(std::make_unique<ResultMetric>(rows_.metric("a"), int32_t{7}));
    add(std::make_unique<ResultMetric>(rows_.metric("b"), int32_t{8}));
    add(std::make_unique<ResultMetric>(rows_.metric("L", NUMERIC_64BIT_DATA), int64_t{10}));
    add(std::make_unique<ResultMetric>(rows_.metric("U"), uint64_t{0}));
    // This is 2^63, the smallest value that does not fit a signed 64-bit integer. Doubling it
    // wraps to 0 and negating it gives the same value again.
    add(std::make_unique<ResultMetric>(rows_.metric("H"), uint64_t{9223372036854775808u}));
    // The fraction of 2.9 tells truncation (2) from rounding (3) when the value is turned into an
    // integer.
    add(std::make_unique<ResultMetric>(rows_.metric("D"), 2.9));
    add(std::make_unique<ResultMetric>(rows_.metric("S", STRING_DATA), "str"));
    auto text = std::make_unique<UTF8String>();
    text->initFromUTF8String("t\xC3\xA9xt");
    add(std::make_unique<ResultMetric>(rows_.metric("T", STRING_DATA), std::move(text)));
    Metric* mapped = rows_.metric("M");
    // The map turns the stored 3 into 33, and 33 is what the formulas see.
    mapped->setMapSourceData("0 0 3 33");
    add(std::make_unique<ResultMetric>(mapped, int32_t{3}));
    // These three are not attributes of the row. They are passed as the attribute being derived,
    // whose type selects the default value after an error or for a missing name.
    numeric_ = rows_.metric("derived");
    text_ = rows_.metric("derived text", STRING_DATA);
    delta_ = rows_.metric("derived delta", DELTA_DATA);
  }
  void add(std::unique_ptr<ResultMetric> value) { row_->addMetric(std::move(value)); }

  // Declared before row_ so that it is destroyed after it: the values in the row are made from
  // metrics that this object owns.
  testing::RowMaker rows_;
  std::unique_ptr<ResultInstance> row_;
  Metric* numeric_ = nullptr;
  Metric* text_ = nullptr;
  Metric* delta_ = nullptr;
};

// Two 32-bit operands give a 64-bit result for + and * but stay at 32 bits for -, which is why 0 -
// 2147483647 - 2 wraps to 2147483647. An unsigned operand makes +, - and * unsigned, so U - 1 is
// 2^64 - 1.
TEST_F(TypedRow, OperatorTypeRules) {
  // The % operator is a percentage, not a remainder: 7 % 8 is 7 * 100 / 8 = 87.5, and adding 0.5
  // gives 88. It binds tighter than minus, hence the two different results for -1 and 8. With a
  // 64-bit operand the double is truncated before the operation: L * D is 10 * 2 = 20, not 29.
  struct Case {
    const char* formula;
    const char* value;
  } cases[] = {
      {"a + b", "i64:15"},   {"a - b", "i32:-1"},   {"a * b", "i64:56"},  {"a / b", "dbl:0.875"},
      {"a % b", "i32:88"},   // 87.5 + 0.5
      {"300 % 200", "i32:150"},  // from 100 on only truncated
      {"199 % 200", "i32:100"},  // 99.5 + 0.5
      {"0 - 1 % 8", "i32:-13"},  // 0 - (12.5 + 0.5)
      {"(0 - 1) % 8", "i32:-12"},  // -12.5 + 0.5 truncated toward zero
      {"1 % 0", "i32:0"},    {"a / 0", "dbl:0"},
      {"L + D", "i64:12"},   // a 64-bit operand truncates the double
      {"D + L", "i64:12"},   {"L * D", "i64:20"},   {"L - D", "i64:8"},
      {"L % 3", "i64:333"},  {"L % 30", "i64:33"},  // 33.3 + 0.5
      {"D + a", "dbl:9.9"},  {"a % D", "dbl:241.3793103"},
      {"U - 1", "u64:18446744073709551615"},  {"U + L", "u64:10"},
      {"U + S", "u64:0"},    // the string counts as 0
      {"S - U", "u64:0"},
      {"S + S", "str:strstr"}, {"\"abc\" + \"def\"", "str:abcdef"},
      {"T + S", "str:t\xC3\xA9xtstr"},
      {"M + 0", "i64:33"},   // a mapped value is a 32-bit integer
      {"H * 2", "u64:0"},
      {"S / 2", "dbl:0"},    // division is always double
      {"-a", "i32:-7"},      {"-L", "i64:-10"},     {"-D", "dbl:-2.9"},
      {"-U", "u64:0"},       {"-H", "u64:9223372036854775808"},
      {"2147483647 + 1", "i64:2147483648"},
      {"0 - 2147483647 - 2", "i32:2147483647"},  // wraps in 32 bits
  };
  // Operators keep no state, so no storage is passed.
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.formula, row_.get(), numeric_), c.value) << c.formula;
}

// The numbers in the traces are the operand types: 1 for a 32-bit and 2 for a 64-bit integer, 4
// for a string, 5 for a double, 6 for a list and 0 for no value. A call of an unknown function
// still parses and yields type 0, so the error comes from the operator around it.
TEST_F(TypedRow, UnsupportedCombinationsGiveTheDefaultOfTheAttributeType) {
  struct Case {
    const char* formula;
    Metric* derived;
    const char* value;
    const char* trace;
  } cases[] = {
      {"\"abc\" - \"def\"", numeric_, "i32:0", "Error: unsupported type combination: exp1=4 exp2=4"},
      {"S + a", numeric_, "i32:0", "Error: unsupported type combination: exp1=4 exp2=1"},
      {"L * S", delta_, "i64:0", "Error: unsupported type combination: exp1=2 exp2=4"},
      {"D % S", text_, "str:", "Error: unsupported type combination: exp1=5 exp2=4"},
      {"nosuch(1) + 1", numeric_, "i32:0", "Error: unsupported type combination: exp1=0 exp2=1"},
      {"last(a, 3) + 1", numeric_, "i32:0", "Error: unsupported type combination: exp1=6 exp2=1"},
      {"-S", numeric_, "i32:0", "Error: unsupported type: exp1=4"},
  };
  // Needed by the last() case: without a storage last() gives the double 0, which can be added to
  // 1, and the expected error would not occur.
  ExpressionStorage storage;
  for (const Case& c : cases) {
    // Opened before the evaluation and anew for each case, so a message from an earlier formula
    // cannot satisfy the check.
    qtest::TraceCapture trace("ERROR");
    EXPECT_EQ(evaluate(c.formula, row_.get(), c.derived, storage.table()), c.value) << c.formula;
    EXPECT_TRUE(trace.Has(c.trace)) << c.formula << "\n" << trace.Text();
  }
}

// A bare reference takes the type of the row's value, not that of the derived attribute, so S
// stays a string under a numeric one. M is a 32-bit 33 here, while M + 0 is 64-bit because of the
// addition. A missing name gives a 32-bit 0 even for the delta attribute, unlike the 64-bit 0 that
// follows an operator error.
TEST_F(TypedRow, AttributeReferences) {
  struct Case {
    const char* formula;
    Metric* derived;
    const char* value;
  } cases[] = {
      {"a", numeric_, "i32:7"},          {"L", numeric_, "i64:10"},
      {"H", numeric_, "u64:9223372036854775808"},
      {"D", numeric_, "dbl:2.9"},        {"S", numeric_, "str:str"},
      {"T", numeric_, "str:t\xC3\xA9xt"}, {"M", numeric_, "i32:33"},
      {"missing", numeric_, "i32:0"},
      {"missing", text_, "str:missing"},  // a text attribute takes the reference's own name
      {"missing", delta_, "i32:0"},
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.formula, row_.get(), c.derived), c.value) << c.formula;
}

// A text of the local code page reads as the converter makes it UTF-8, whatever the local
// code page: ASCII and other text, under a UTF-8 locale and under a Latin-1 one.
TEST(LocalCodePageText, ReadsAsTheConvertersUtf8) {
  // ASSERT macros return without a value and cannot be used in a lambda that returns a pointer, so
  // the null check that stops the test comes after both calls.
  auto withCodepage = [](uint32_t codepage) {
    int32_t status = 0;
    NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
    EXPECT_NE(locale, nullptr);
    EXPECT_EQ(NLS2_SetLocaleNumInfo(locale, NLS2_CODEPAGE_ID, codepage, 0), 0);
    return locale;
  };
  NLS2_Locale* latin1 = withCodepage(819);
  NLS2_Locale* utf8 = withCodepage(1208);
  ASSERT_TRUE(latin1 != nullptr && utf8 != nullptr);
  for (NLS2_Locale* locale : {utf8, latin1}) {
    // The locale is set before the value and the converter's text are made, so both are read under
    // the same code page.
    UTF8String::setProcessLocale(locale);
    // The byte E9 is an accented letter in Latin-1 but an incomplete sequence in UTF-8. The bytes
    // C3 A9 are that letter in UTF-8 but two characters in Latin-1. So each locale meets a text
    // written for the other.
    for (const char* local : {"plain ascii", "caf\xE9", "caf\xC3\xA9", ""}) {
      testing::RowMaker rows;
      ResultInstance row("row", 1);
      row.addMetric(std::make_unique<ResultMetric>(rows.metric("S", STRING_DATA), local));
      // The expected text comes from the converter itself, so the test asks for agreement between
      // the two paths and not for particular bytes.
      UTF8String converted;
      converted.initFromASCIIString(local);
      EXPECT_EQ(evaluate("S", &row, rows.metric("derived")),
                std::string("str:") + converted.getUTF8Value())
          << local << (locale == latin1 ? " (Latin-1)" : " (UTF-8)");
    }
  }
  // The setting is process-wide, so it is cleared before the locales are released. Otherwise later
  // conversions would still refer to a released locale.
  UTF8String::setProcessLocale(nullptr);
  NLS2_ReleaseLocale(latin1);
  NLS2_ReleaseLocale(utf8);
}

TEST_F(TypedRow, StatelessFunctions) {
  ::setenv("GNX_T_ENV_ONLY", "from-environment", 1);
  // One name is set in the map, one in the environment and the third in neither, which shows that
  // getenv() looks in both places and falls back to an empty string.
  ConfigMap::instance().setConfigurationProperty("GNX_T_PROPERTY", "from-map");
  // A string counts as 0 among numbers: average(2, 4, S) is 6 / 3 = 2. The deviation is that of a
  // sample: the squares add up to 32, and the root of 32 / 7 is 2.138. tokenize() skips empty
  // fields, so field 1 of "a,,b,c" is b, and a negative field gives the first token. itoa() prints
  // 2^63 as a signed number, hence the minus sign.
  struct Case {
    const char* formula;
    const char* value;
  } cases[] = {
      {"min(3, a, D)", "dbl:2.9"},      {"max(3, a, D, S)", "dbl:7"},
      {"average(2, 4, S)", "dbl:2"},    {"sum(1, 2.5, a)", "dbl:10.5"},
      {"min(S)", "dbl:0"},              {"max(-1, -2)", "dbl:-1"},
      {"stddev(2, 4, 4, 4, 5, 5, 7, 9)", "dbl:2.138089935"},
      {"stddev100(2, 4, 4, 4, 5, 5, 7, 9)", "dbl:213.8089935"},
      {"stddev(5)", "dbl:0"},
      {"round(-2.5)", "dbl:-3"},        {"round(2.5)", "dbl:3"},     {"round(2.4)", "dbl:2"},
      {"round(a, b)", "dbl:0"},         {"abs(0 - 3)", "dbl:3"},     {"abs(D)", "dbl:2.9"},
      {"sqrt(16)", "dbl:4"},            {"sqrt(0 - 4)", "dbl:0"},
      {"atof(\"  3.5xyz\")", "dbl:3.5"}, {"atof(\"\")", "dbl:0"},    {"atof(a)", "dbl:0"},
      {"atof(\"1\", \"2\")", "dbl:0"},
      {"atoi(\"42abc\")", "i64:42"},    {"atoi(\"-7\")", "i64:-7"},  {"atoi(\"x\")", "i64:0"},
      {"atoi(5)", "i64:0"},             {"htoi(\"ff\")", "i64:255"}, {"htoi(\"0x10\")", "i64:16"},
      {"htoi(\"ffffffffffffffff\")", "i64:-1"},
      {"itoa(a)", "str:7"},             {"itoa(D)", "str:2"},        {"itoa(H)", "str:-9223372036854775808"},
      {"itoa(S)", "str:"},              {"itoa(1, 2)", "str:"},
      {"getenv(\"GNX_T_PROPERTY\")", "str:from-map"},
      {"getenv(\"GNX_T_ENV_ONLY\")", "str:from-environment"},
      {"getenv(\"GNX_T_NOWHERE\")", "str:"}, {"getenv(1)", "str:"},
      {"tokenize(\"a,,b,c\", \",\", 1)", "str:b"},
      {"tokenize(\"a,,b,c\", \",\", \"LAST\")", "str:c"},
      {"tokenize(\"a,,b,c\", \",\", 5)", "str:"},
      {"tokenize(\",a;b,\", \",;\", 0 - 3)", "str:a"},
      {"tokenize(\"a,b\", \",\", \"last\")", "str:"},
      {"tokenize(\"a,b\", \",\")", "str:"},
      {"tokenize(\"a,b\", \",\", 1.5)", "str:"},
      {"itoa(atoi(\"12\") * 2)", "str:24"},
  };
  ExpressionStorage storage;
  for (const Case& c : cases)
    EXPECT_EQ(evaluate(c.formula, row_.get(), numeric_, storage.table()), c.value) << c.formula;
}

// Results are ignored here and just the messages count. Each case names the level its message is
// written at: STATE for a wrong number or kind of arguments, ERROR for a bad field of tokenize(),
// DETAIL for values that cannot be used as given. The atof() text has three blanks in a row
// because the argument itself is one blank.
TEST_F(TypedRow, FunctionArgumentErrorsAreTraced) {
  struct Case {
    const char* formula;
    const char* levels;
    const char* trace;
  } cases[] = {
      {"round(last(a, 3))", "STATE", "List result is not supported"},
      {"round(1, 2)", "STATE", "Wrong number of arguments for round() function"},
      {"abs(1, 2)", "STATE", "Wrong number of arguments for abs() function"},
      {"sqrt(1, 2)", "STATE", "Wrong number of arguments for sqrt() function"},
      {"atof(1, 2)", "STATE", "Wrong number of arguments for atof() function"},
      {"htoi(1, 2)", "STATE", "Wrong number of arguments for string to number conversion function"},
      {"itoa(1, 2)", "STATE", "Wrong number of arguments for itoa() function"},
      {"getenv(1, 2)", "STATE", "Wrong number of arguments for getenv() function"},
      {"atoi(5)", "STATE", "Non-String result is not supported"},
      {"itoa(S)", "STATE", "Non Integer input value is not supported"},
      {"trend(5)", "STATE", "First argument to trend() is not of list type"},
      {"tokenize(S)", "STATE",
       "Wrong number of arguments for Tokenize() function-- requires String, token character, field number"},
      {"tokenize(S, S, D)", "STATE",
       "Wrong argument types for Tokenize() function-- requires String, token character, field number"},
      {"tokenize(S, S, \"x\")", "ERROR", "Invalid field argument x: Must be a number or the literal LAST"},
      {"sqrt(0 - 4)", "DETAIL", "sqrt() called on negative number -4"},
      {"atof(\" \")", "DETAIL", "atof() failed - number   converted to 0"},
      {"atoi(\"\")", "DETAIL", "ntoi() failed - number  converted to"},
      {"last(a, 1)", "DETAIL", "Error on last function: invalid number of samples passed 1, using 10 instead"},
  };
  // round(last(a, 3)) needs this, since last() yields a list only when it has a storage to keep
  // samples in.
  ExpressionStorage storage;
  for (const Case& c : cases) {
    qtest::TraceCapture trace(c.levels);
    evaluate(c.formula, row_.get(), numeric_, storage.table());
    EXPECT_TRUE(trace.Has(c.trace)) << c.formula << "\n" << trace.Text();
  }
}

// Evaluates one formula over successive collections: each step is (instance name, x).
std::vector<std::string> overCollections(const char* formula,
                                         const std::vector<std::pair<const char*, double>>& steps,
                                         bool with_storage = true) {
  testing::RowMaker rows;
  Metric* x = rows.metric("x");
  // Parsed once, outside the loop, so the same tree serves all steps and each call in the formula
  // can find its own state again.
  ExpressionParse parse = parseExpression(formula);
  // EXPECT is used because ASSERT cannot leave a function that returns a value.
  EXPECT_TRUE(parse.root) << formula << ": " << parse.error;
  ExpressionStorage storage;
  std::vector<std::string> values;
  for (const auto& [name, value] : steps) {
    // A new row object is made for each step, so the state in the storage can be found again by
    // the instance name alone.
    ResultInstance row(name, 1);
    row.addMetric(std::make_unique<ResultMetric>(x, value));
    parse.root->calculate(nullptr, &row, with_storage ? storage.table() : nullptr);
    // The value is described at once, as the next step overwrites it in the tree.
    values.push_back(testing::describe(*parse.root));
  }
  return values;
}

TEST(ExpressionState, FunctionsOverSuccessiveRows) {
  using Steps = std::vector<std::pair<const char*, double>>;
  using Values = std::vector<std::string>;
  // trend() extends the line through the samples: 2 and 4 lead to 6 one step ahead and to 8 with a
  // second argument of 2, while a single sample gives 0. With windows of 2 and 3, the fourth step
  // sums (3 + 4) + (2 + 3 + 4) = 16. In count(x) * 10 + count(x) a shared counter would advance
  // twice per row, but separate ones give 11 and then 22. A list among the arguments of max()
  // contributes its elements.
  struct Case {
    const char* formula;
    Steps steps;
    Values values;
  } cases[] = {
      {"last(x, 3)",
       {{"r", 1}, {"r", 2}, {"r", 3}, {"r", 4}},
       {"list:[1]", "list:[1,2]", "list:[1,2,3]", "list:[2,3,4]"}},
      {"sum(last(x, 1))",
       Steps(12, {"r", 1.0}),
       {"dbl:1", "dbl:2", "dbl:3", "dbl:4", "dbl:5", "dbl:6", "dbl:7", "dbl:8", "dbl:9", "dbl:10",
        "dbl:10", "dbl:10"}},  // fewer than 2 samples asked: 10 kept
      {"trend(last(x, 5))", {{"r", 2}, {"r", 4}, {"r", 6}}, {"dbl:0", "dbl:6", "dbl:8"}},
      {"trend(last(x, 5), 2)", {{"r", 2}, {"r", 4}, {"r", 6}}, {"dbl:0", "dbl:8", "dbl:10"}},
      {"count(x)",
       {{"r", 0}, {"r", 0}, {"r", 0}, {"s", 0}, {"r", 0}},
       {"i64:1", "i64:2", "i64:3", "i64:1", "i64:4"}},
      // Rows keep apart, and a row that comes back continues its state.
      {"average(last(x, 2))",
       {{"r", 1}, {"s", 10}, {"r", 3}, {"s", 20}, {"r", 5}},
       {"dbl:1", "dbl:10", "dbl:2", "dbl:15", "dbl:4"}},
      // Two calls in one formula keep their own states.
      {"sum(last(x, 2)) + sum(last(x, 3))",
       {{"r", 1}, {"r", 2}, {"r", 3}, {"r", 4}},
       {"dbl:2", "dbl:6", "dbl:11", "dbl:16"}},
      {"count(x) * 10 + sum(last(x, 2))",
       {{"r", 1}, {"r", 2}, {"r", 3}},
       {"i64:11", "i64:23", "i64:35"}},  // a 64-bit integer with a double stays 64-bit
      // Two calls of the same text are two calls: a state each.
      {"sum(last(x, 2)) + sum(last(x, 2))",
       {{"r", 1}, {"r", 2}, {"r", 3}},
       {"dbl:2", "dbl:6", "dbl:10"}},
      {"count(x) * 10 + count(x)", {{"r", 0}, {"r", 0}}, {"i64:11", "i64:22"}},
      // Names that begin with another row's name, and the empty name, are rows of their own.
      {"count(x)",
       {{"r", 0}, {"r1", 0}, {"r", 0}, {"r1", 0}, {"", 0}, {"r", 0}},
       {"i64:1", "i64:1", "i64:2", "i64:2", "i64:1", "i64:3"}},
      {"max(last(x, 3), x)",
       {{"r", 5}, {"r", 1}, {"r", 2}, {"r", 0}},
       {"dbl:5", "dbl:5", "dbl:5", "dbl:2"}},
      {"stddev(last(x, 8))",
       {{"r", 2}, {"r", 4}, {"r", 4}, {"r", 4}, {"r", 5}, {"r", 5}, {"r", 7}, {"r", 9}},
       {"dbl:0", "dbl:1.414213562", "dbl:1.154700538", "dbl:1", "dbl:1.095445115",
        "dbl:1.095445115", "dbl:1.511857892", "dbl:2.138089935"}},
      {"last(x, a)", {{"r", 1}, {"r", 2}}, {"list:[1]", "list:[1,2]"}},  // not a literal: 10
  };
  // Each call of overCollections() has its own storage, so cases can reuse row names without
  // affecting each other.
  for (const Case& c : cases) EXPECT_EQ(overCollections(c.formula, c.steps), c.values) << c.formula;

  // Without a storage, or with too few arguments, the functions give the double 0 instead of a
  // list or a count.
  EXPECT_EQ(overCollections("last(x, 3)", {{"r", 1}}, false), std::vector<std::string>{"dbl:0"});
  EXPECT_EQ(overCollections("count(x)", {{"r", 1}}, false), std::vector<std::string>{"dbl:0"});
  EXPECT_EQ(overCollections("last(x)", {{"r", 1}}), std::vector<std::string>{"dbl:0"});
}

// A window of many samples keeps the newest, oldest first, while it grows (its slots move
// as they grow) and once it is full.
TEST(ExpressionState, LastKeepsTheNewestSamplesWhileItGrowsAndOnceFull) {
  // Must equal the number in the formula at the end of the test, as the expected lists are
  // computed from it.
  constexpr int kWindow = 40;
  std::vector<std::pair<const char*, double>> steps;
  std::vector<std::string> expected;
  // The window fills during the first 40 steps and then drops its oldest sample at each of the
  // other 60.
  for (int i = 1; i <= 100; ++i) {
    steps.emplace_back("r", i);
    std::string list = "list:[";
    // The list starts at 1 until the window is full. At step 41 it runs from 2 to 41, and at step
    // 100 from 61 to 100.
    for (int k = std::max(1, i - kWindow + 1); k <= i; ++k)
      list += std::to_string(k) + (k < i ? "," : "]");
    expected.push_back(list);
  }
  EXPECT_EQ(overCollections("last(x, 40)", steps), expected);
}

// One formula evaluated over rows in turn, as over a collection, takes each row's value of
// the name, as the row's index gives it: whatever place the row before held it at, and the
// last of values that repeat a name (plain or derived).
TEST(AttributeLookup, EachRowGivesItsOwnValueOfTheName) {
  testing::RowMaker maker;
  Metric* a = maker.metric("a");
  Metric* b = maker.metric("b");
  // A lookup that compared metric pointers would miss this one, so it checks that the name
  // decides.
  Metric* other_a = maker.metric("a");  // the same name from another metric
  // Begins with the name looked up, so a comparison that stopped after the first letter would
  // wrongly accept it.
  Metric* ab = maker.metric("ab");
  // The flag selects how the value is added to the row, as a derived value or a plain one.
  struct Value {
    Metric* metric;
    int32_t value;
    bool derived;
  };
  // Each row whose a is not where the row before held it follows one that held it first.
  const std::vector<std::vector<Value>> rows = {
      {{a, 1, false}, {b, 2, false}},
      {{a, 3, false}, {b, 4, false}},  // the same places
      {{a, 7, false}, {a, 8, true}},   // a derived a: the derived
      {{a, 11, false}, {b, 12, false}},
      {{a, 5, false}, {a, 6, false}},    // a repeats: the last
      {{b, 20, false}, {a, 10, false}},  // the other order
      {{b, 9, false}},                   // no a
      {{b, 21, false}, {other_a, 22, false}},
      {{b, 23, false}, {a, 24, false}},  // where the other metric's a was
      {{b, 25, false}, {ab, 26, false}, {a, 27, false}},
      {{b, 28, false}, {ab, 29, false}},  // where an a was, a longer name: no a
  };
  // One result for each row above, in the same order. The loop indexes this array by row number,
  // so a row added there needs its entry here. The rows without an a give the 32-bit 0 of a
  // missing name.
  const char* const expected[] = {"i32:1", "i32:3",  "i32:8",  "i32:11", "i32:6", "i32:10",
                                  "i32:0", "i32:22", "i32:24", "i32:27", "i32:0"};
  // Parsed once for all rows on purpose: a new tree per row would carry nothing over from the row
  // before, and a stale position could not show.
  ExpressionParse parse = parseExpression("a");
  ASSERT_TRUE(parse.root);
  for (size_t r = 0; r < rows.size(); ++r) {
    ResultInstance row("row", static_cast<int32_t>(rows[r].size()));
    for (const Value& v : rows[r]) {
      // Values are added in the order listed, since the position of a within the row is what the
      // cases vary.
      auto value = std::make_unique<ResultMetric>(v.metric, v.value);
      if (v.derived)
        row.addDerivedMetric(std::move(value));
      else
        row.addMetric(std::move(value));
    }
    parse.root->calculate(nullptr, &row, nullptr);
    EXPECT_EQ(testing::describe(*parse.root), expected[r]) << "row " << r;
  }
}

}  // namespace
}  // namespace gnxhost
