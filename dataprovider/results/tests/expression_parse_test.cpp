// Formula syntax: tokens, precedence, the syntax error texts and the stack limit.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "expression_fixture.h"
#include "gnxhost_results/expression.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

using testing::evaluate;

// Feeds formula texts to parseExpression and checks what comes back: a tree in root, or a null
// root with an error text and the number of characters read. A tree holds no result until
// calculate has run on it; describe then renders the result as a type tag and a value, such as
// "i64:14", and evaluate gives the same kind of text directly from the formula. The early tests
// are tables of single formulas, while the later ones cover deep nesting, parses that overlap in
// one thread or across several, the debug output and unknown function names.
TEST(ExpressionParse, PrecedenceAndAssociativity) {
  // The percent operator gives a as a percentage of b, adds 0.5 and truncates toward zero. So 2 %
  // 8 is 25.5 cut to 25, and -2 % 8 is -24.5 cut to -24, which shows where the minus sign binds.
  struct Case {
    const char* formula;
    const char* value;
  } cases[] = {
      {"2 + 3 * 4", "i64:14"},            // a + (b * c)
      {"10 - 4 - 3", "i32:3"},            // (a - b) - c
      {"-2 % 8", "i32:-24"},              // (-a) % b: -25 + 0.5 truncated
      {"-(2 % 8)", "i32:-25"},
      {"2 * 3 % 12", "i64:50"},           // (a * b) % c, one level, left to right
      {"100 % 8 * 2", "i64:2500"},
      {"1 + 8 % 16", "i64:51"},           // a + (b % c)
      {"-3 * 2", "i64:-6"},               // (-a) * b
      {"- - 4", "i32:4"},
      {"((((7))))", "i32:7"},
      {"8 / 2 / 2", "dbl:2"},
  };
  // The type tag is compared too: 10 - 4 - 3 must stay i32, while the sums and products here widen
  // to i64 and division yields a double.
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.formula, nullptr), c.value) << c.formula;
}

TEST(ExpressionParse, Tokens) {
  // String cases are unescaped twice, first by C++ and then by the scanner. The scanner turns a
  // backslash and t into a tab, but a backslash before q is dropped and the q kept.
  struct Case {
    const char* formula;
    const char* value;
  } cases[] = {
      {"12", "i32:12"},
      {"1.5", "dbl:1.5"},
      {"2.5e2", "dbl:250"},
      {"2.5E-1", "dbl:0.25"},
      {"\t1 +\n 2 ", "i64:3"},
      {"\"plain\"", "str:plain"},
      {"\"a\\\"b\"", "str:a\"b"},
      {"\"tab\\there\\n\"", "str:tab\there\n"},
      {"\"back\\\\slash\\q\"", "str:back\\slashq"},
      {"\"line\nend\"", "str:line\nend"},
      {"_under_9", "i32:0"},  // an attribute the row lacks
      {"99999999999", "i32:1215752191"},  // the low 32 bits
  };
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.formula, nullptr), c.value) << c.formula;
}

TEST(ExpressionParse, SyntaxErrorTexts) {
  // The count includes the token that caused the error. "1e5" scans as the number 1 and the
  // identifier e5, so 3 characters are read; a text that ends too early, like "max(1, 2", is read
  // to its full 8.
  struct Case {
    const char* formula;
    const char* error;
    int32_t read;  // characters the scanner read
  } cases[] = {
      {"", "parse error", 0},
      {"a +", "parse error", 3},
      {"f()", "parse error", 3},
      {"* 2", "parse error", 1},
      {"$x", "parse error", 1},
      {"\"open", "parse error", 5},
      {"(a b", "parse error", 4},
      {"(a, b)", "parse error", 3},
      {"f(1,)", "parse error", 5},
      {"a)", "parse error, expecting `$'", 2},
      {"a b", "parse error, expecting `$'", 3},
      {"1.", "parse error, expecting `$'", 2},
      {"1e5", "parse error, expecting `$'", 3},
      {"a\rb", "parse error, expecting `$'", 2},
      {"a, b", "parse error, expecting `$'", 2},
      {"f(a b", "parse error, expecting `')''", 5},
      {"f(a", "parse error, expecting `')''", 3},
      {"max(1, 2", "parse error, expecting `')''", 8},
  };
  for (const Case& c : cases) {
    qtest::TraceCapture trace("ERROR");
    ExpressionParse parse = parseExpression(c.formula);
    EXPECT_EQ(parse.root, nullptr) << c.formula;
    EXPECT_EQ(parse.error, c.error) << c.formula;
    EXPECT_EQ(parse.characters_read, c.read) << c.formula;
    EXPECT_TRUE(trace.Has(std::string("Error found: ") + c.error)) << trace.Text();
  }
}

TEST(ExpressionParse, StackLimit) {
  // Nesting of 9997 parentheses still fits and 9999 does not, so the table brackets the limit
  // closely from both sides.
  struct Case {
    int depth;
    const char* error;
  } cases[] = {{5000, ""}, {9997, ""}, {9999, "parser stack overflow"}, {20000, "parser stack overflow"}};
  for (const Case& c : cases) {
    std::string formula = std::string(static_cast<size_t>(c.depth), '(') + "1" +
                          std::string(static_cast<size_t>(c.depth), ')');
    ExpressionParse parse = parseExpression(formula.c_str());
    EXPECT_EQ(parse.error, c.error) << c.depth;
    // A failed parse has no root, so only the cases without an error may be calculated.
    if (!*c.error) {
      parse.root->calculate(nullptr, nullptr, nullptr);
      EXPECT_EQ(testing::describe(*parse.root), "i32:1");
    }
  }
  std::string negations(6000, '-');
  EXPECT_EQ(parseExpression((negations + "1").c_str()).error, "");
  // A minus sign waits on the stack alone, but an open call keeps both its name and its
  // parenthesis there. That is why 6000 negations pass and 6000 calls overflow. The overflow is
  // also reported before the missing closing parentheses can be.
  std::string calls;
  for (int i = 0; i < 6000; ++i) calls += "abs(";
  EXPECT_EQ(parseExpression((calls + "1").c_str()).error, "parser stack overflow");
}

TEST(ExpressionParse, TwoParsesAtOnceDoNotMeet) {
  // Reentrant: each parse keeps its own scanner and parser state.
  ExpressionParse first = parseExpression("1 + 2");
  // The failure sits between two good parses, so error state carried over from it would show in
  // the second tree.
  ExpressionParse failed = parseExpression("3 +");
  ExpressionParse second = parseExpression("4 * 5");
  ASSERT_TRUE(first.root && second.root);
  EXPECT_FALSE(failed.root);
  // Calculation waits until the three parses are done; a tree that shared storage with a later
  // parse would give a wrong value here.
  first.root->calculate(nullptr, nullptr, nullptr);
  second.root->calculate(nullptr, nullptr, nullptr);
  EXPECT_EQ(testing::describe(*first.root), "i64:3");
  EXPECT_EQ(testing::describe(*second.root), "i64:20");
}

TEST(ExpressionParse, ParsesOnManyThreadsAtOnce) {
  const char* formulas[] = {"1 + 2 * 3", "max(4, 5) - 1", "(7 % 8", "\"a\" + \"b\"", "f(,"};
  const char* expected[] = {"i64:7", "dbl:4", "parse error", "str:ab", "parse error"};
  std::vector<std::thread> threads;
  // One slot per thread, sized before the threads start, so the counters need no lock.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 200; ++round) {
        // The thread number shifts the sequence, so threads in the same round work on different
        // formulas: thread 3 in round 4 takes index 7 % 5 = 2.
        size_t i = static_cast<size_t>(round + t) % 5;
        ExpressionParse parse = parseExpression(formulas[i]);
        std::string got = parse.error;
        if (parse.root) {
          parse.root->calculate(nullptr, nullptr, nullptr);
          got = testing::describe(*parse.root);
        }
        wrong[static_cast<size_t>(t)] += got != expected[i];
      }
    });
  }
  // The threads hold references to the locals of this test, so they must end before wrong is read
  // or anything goes out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

TEST(ExpressionParse, DebuggingWritesTheStepsToStandardError) {
  ::testing::internal::CaptureStderr();
  ExpressionParse parse = parseExpression("max(a, 2) + 1", true);
  // Fetching the text also ends the capture, which has to happen before the next one can start.
  std::string steps = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(parse.root);
  EXPECT_NE(steps.find("Next token is TOKEN_IDENTIFIER (max)"), std::string::npos) << steps;
  EXPECT_NE(steps.find("Reducing via rule 3 (call of max)"), std::string::npos) << steps;
  ::testing::internal::CaptureStderr();
  parseExpression("max(a, 2) + 1");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ExpressionParse, UnknownFunctionsParseAndEvaluateToNone) {
  qtest::TraceCapture trace("ERROR");
  // Function names are case-sensitive: max is known, Max is not, and the grammar accepts both.
  EXPECT_EQ(evaluate("Max(1, 2)", nullptr), "none");
  EXPECT_TRUE(trace.Has("Unknown function Max"));
}

}  // namespace
}  // namespace gnxhost
