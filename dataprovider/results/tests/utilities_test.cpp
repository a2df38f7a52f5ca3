// Numeric conversion of attribute texts, "${NAME}" substitution, the running average, the
// host name helpers and the UTF-8/UTF-16 conversions.
#include "gnxhost_runtime/utilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

// Runs the conversion and host helpers on tables of inputs and checks the traces they write along
// with the values they return. Number parsing takes a Metric as well as a text, because the scale
// settings of the metric influence the kind of the result. Substitution reads its values from the
// process-wide ConfigMap, which has to be filled before the cases run; nothing here clears it, so
// the entries stay for later tests in the same process. Trace captures are opened close to the
// calls they judge, so that messages from earlier cases do not count.
TEST(Utilities, ParseNumericString) {
  Metric plain;
  plain.setPortavaName("n");
  plain.setMetricName("n");
  Metric decimal;
  decimal.setPortavaName("d");
  decimal.setMetricName("d");
  decimal.setScale(2);
  // Scale and transparency together make even a whole number a double: "7" comes back as
  // kNumberDouble here but as kNumber64 for the plain metric.
  decimal.setScaleTransparent(true);
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Whole numbers, and the empty text, give a 64-bit integer. Text left over after the digits
  // switches the result to double: "1.25" is then used up entirely, while "12abc" still leaves
  // "abc" and is traced. Out of range values are clamped to the nearest limit, and a null text
  // gives a 32-bit zero.
  struct Case {
    const Metric* metric;
    const char* text;
    int32_t kind;
    double value;
    const char* trace;  // null: no error trace
  } cases[] = {
      {&plain, "42", ResultMetric::kNumber64, 42, nullptr},
      {&plain, "-7", ResultMetric::kNumber64, -7, nullptr},
      {&plain, "", ResultMetric::kNumber64, 0, nullptr},
      {&plain, "12abc", ResultMetric::kNumberDouble, 12,
       "Invalid characters abc found getting numeric value from 12abc, returning 12.000000"},
      {&plain, "1.25", ResultMetric::kNumberDouble, 1.25, nullptr},
      {&plain, "abc", ResultMetric::kNumberDouble, 0, "Invalid characters abc found"},
      {&plain, "99999999999999999999", ResultMetric::kNumber64, static_cast<double>(kMax),
       "Out of range error for numeric conversion: 99999999999999999999"},
      {&plain, "-99999999999999999999", ResultMetric::kNumber64, static_cast<double>(kMin),
       "Out of range error for numeric conversion: -99999999999999999999"},
      {&plain, nullptr, ResultMetric::kNumber, 0, "NULL string provided for numeric conversion"},
      {&decimal, "1.5", ResultMetric::kNumberDouble, 1.5, nullptr},
      {&decimal, "7", ResultMetric::kNumberDouble, 7, nullptr},
  };
  for (const Case& c : cases) {
    qtest::TraceCapture trace("ERROR");
    auto value = parseNumericString(c.metric, c.text);
    const char* text = c.text ? c.text : "null";
    EXPECT_EQ(value->getKind(), c.kind) << text;
    // The getter has to match the kind; the double then serves as common ground for the
    // comparison.
    double got = value->isNumberDouble() ? value->getMetricValueDouble()
                 : value->isNumber64()   ? static_cast<double>(value->getMetricValue64())
                                         : value->getMetricValue();
    EXPECT_EQ(got, c.value) << text;
    // A case without an expected trace demands that no error line was written at all.
    if (c.trace)
      EXPECT_TRUE(trace.Has(c.trace)) << text << "\n" << trace.Text();
    else
      EXPECT_TRUE(trace.Lines().empty()) << text << "\n" << trace.Text();
  }
  // A double cannot hold the largest 64-bit integer and rounds it to 2^63, so the table would not
  // notice a result that is off by one. Both limits are compared again as integers.
  EXPECT_EQ(parseNumericString(&plain, "99999999999999999999")->getMetricValue64(), kMax);
  EXPECT_EQ(parseNumericString(&plain, "-99999999999999999999")->getMetricValue64(), kMin);
}

TEST(Utilities, FactoryAtoll) {
  qtest::TraceCapture trace("ERROR");
  EXPECT_EQ(factory_atoll("123"), 123);
  // Unlike parseNumericString, this function drops trailing characters without a trace, which the
  // next check relies on.
  EXPECT_EQ(factory_atoll("-5x"), -5);
  // Must come before the null and overflow calls, because the capture goes on collecting.
  EXPECT_TRUE(trace.Lines().empty());
  EXPECT_EQ(factory_atoll(nullptr), 0);
  EXPECT_TRUE(trace.Has("NULL string provided for numeric conversion"));
  EXPECT_EQ(factory_atoll("99999999999999999999"), std::numeric_limits<int64_t>::max());
  EXPECT_TRUE(trace.Has("Out of range error for numeric conversion: 99999999999999999999"));
}

TEST(Utilities, SubstituteEnvVars) {
  ConfigMap& map = ConfigMap::instance();
  map.setConfigurationProperty(kProductCodeProperty, "q01");
  map.setConfigurationProperty("QUENDAL_HOME", "/opt/q");
  map.setConfigurationProperty("PORT", "8080");
  ASSERT_EQ(map.addSection("SRV", "alpha"), 1);
  // The index 1 is the one addSection returned for "alpha". This PORT applies to that section only
  // and hides the global 8080 there.
  map.setSubnodeProperty("SRV", 1, "PORT", "9090", false);
  ::setenv("PATH_ONLY_IN_ENV", "/x", 1);
  // A refused or unset name is replaced by nothing, but an unclosed "${" is left as it stands.
  // With a type and key the section is searched first and the global value used if that fails, so
  // "nobody" gets 8080. Text that contains a newline ends with one afterwards: "x\ny" gains it,
  // "x\n...\n" does not get a second.
  struct Case {
    const char* text;
    bool allow_all;
    const char* type;
    const char* key;
    const char* result;
    int refusals;  // "not allowed" traces
  } cases[] = {
      {"a${PATH}b", false, nullptr, nullptr, "ab", 1},
      {"a${X}b", true, nullptr, nullptr, "ab", 0},
      {"a${X b", false, nullptr, nullptr, "a${X b", 0},
      {"${QUENDAL_HOME}/bin:${AGENT_BIN_DIR}", false, nullptr, nullptr, "/opt/q/bin:", 0},
      {"${QUENDALHOME}${quendal_home}", false, nullptr, nullptr, "", 1},
      {"port ${PORT}", true, nullptr, nullptr, "port 8080", 0},
      {"port ${PORT}", true, "SRV", "alpha", "port 9090", 0},
      {"port ${PORT}", true, "SRV", "nobody", "port 8080", 0},
      {"port ${PORT}", false, "SRV", "alpha", "port ", 1},
      {"x\ny", false, nullptr, nullptr, "x\ny\n", 0},
      {"x\n${QUENDAL_HOME}\n", false, nullptr, nullptr, "x\n/opt/q\n", 0},
      {"${A}${B}${QUENDAL_HOME}", false, nullptr, nullptr, "/opt/q", 2},
      {"", true, nullptr, nullptr, "", 0},
  };
  for (const Case& c : cases) {
    qtest::TraceCapture trace("ERROR");
    EXPECT_EQ(Utilities::substituteEnvVars(c.text, c.type, c.key, c.allow_all), c.result) << c.text;
    // Refusals are counted per occurrence, so two forbidden names in one text give 2. A name that
    // is allowed but has no value adds nothing.
    EXPECT_EQ(trace.Count("not allowed"), c.refusals) << c.text << "\n" << trace.Text();
  }
  qtest::TraceCapture trace("ERROR");
  Utilities::substituteEnvVars("${PATH}", nullptr, nullptr, false);
  EXPECT_TRUE(trace.Has("Substitution of environment variable PATH not allowed"));
}

TEST(Utilities, RunningAverageHostNamesAndWideText) {
  struct Average {
    double previous, value;
    int32_t n;
    double result;
  } averages[] = {{10, 20, 1, 15}, {-1.0, 20, 5, 20}, {10, 20, 0, 20}, {10, 40, 2, 20}};
  // The new average is (previous * n + value) / (n + 1): 10, 40 and n = 2 give 60 / 3 = 20. With n
  // = 0 or a previous value of -1.0 the new value is returned unchanged.
  for (const Average& a : averages)
    EXPECT_DOUBLE_EQ(Utilities::computeRunningAverage(a.previous, a.value, a.n), a.result);

  struct Trim {
    const char* text;
    const char* trimmed;
  } trims[] = {{" \t host.example \r\n", "host.example"}, {"\r\n", ""}, {"a b", "a b"}};
  // Only the ends are trimmed; the blank in "a b" stays.
  for (const Trim& t : trims) EXPECT_EQ(trimWhitespace(t.text), t.trimmed);

  EXPECT_EQ(getUNCHostname(u"srv"), u"\\\\srv");
  const char* utf8 = "H\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::u16string wide = Utilities::utf8ToWide(utf8);
  // The last character lies beyond 16 bits and needs two units, so ten bytes of UTF-8 become five
  // units.
  EXPECT_EQ(wide, (std::u16string{u'H', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utilities::wideToUtf8(wide.c_str()), utf8);
  EXPECT_EQ(Utilities::utf8ToWide(""), u"");

  EXPECT_TRUE(isSubstitutionAllowed("AGENT_ETC_DIR"));
  EXPECT_FALSE(isSubstitutionAllowed("agent_etc_dir"));
}

TEST(Utilities, FullyQualifiedHostNameStartsNoChildAndWritesNoFile) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The file is removed beforehand, so a leftover from an earlier run cannot fail the check below.
  std::string dropped = std::string(cwd) + "/nsLookup.output";
  ::unlink(dropped.c_str());
  qtest::TraceCapture trace(nullptr);
  // Starts with a text so that the test can tell a cleared result from an untouched one.
  std::string name = "stale";
  // Names under .invalid are reserved and never resolve, so the failure does not depend on the
  // network.
  EXPECT_EQ(getfqhostname("no-such-host.invalid", &name), 0);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(trace.Has("getaddrinfo failed for no-such-host.invalid")) << trace.Text();
  EXPECT_NE(::access(dropped.c_str(), F_OK), 0);
  EXPECT_EQ(getfqhostname("", &name), 0);
  EXPECT_EQ(name, "");
  // A name that resolves to itself has no longer form under it.
  EXPECT_EQ(getfqhostname("127.0.0.1", &name), 0);
  EXPECT_EQ(name, "");
}

}  // namespace
}  // namespace gnxhost

// The running agent's query classes, as the results library hands them out.
TEST(Utilities, ClientClassListIsTheProcessWideList) {
  // Compares addresses: a copy with the same entries would not pass.
  EXPECT_EQ(gnxhost::Utilities::getClientClassList(), &gnxhost::globalQueryClassList());
}
