// Script groups running real commands: output lines into typed rows, the error codes of a
// run, the time-out setting, the <script> element and subnode copies with their own
// environment and substitutions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_runtime/utilities.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "gnxhost_scripts/shell_query_class.h"
#include "process_locale.h"
#include "qfn/safety.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace gnxhost {
namespace {

void AddMetric(ShellQueryClass& query, const char* name, int32_t raw_type) {
  auto* metric = new Metric();
  metric->setPortavaName(name);
  metric->setMetricName(name);
  metric->setRawMetricType(raw_type);
  query.addMetric(metric);
}

// A group of a text NAME and a number COUNT.
std::unique_ptr<ShellQueryClass> TextAndNumber(const std::string& command,
                                               const char* separator = ",") {
  auto query = std::make_unique<ShellQueryClass>("TST", "SCRIPT_ROWS", command.c_str(), separator,
                                                 "rows", false, false);
  AddMetric(*query, "NAME", STRING_DATA);
  AddMetric(*query, "COUNT", NUMERIC_64BIT_DATA);
  return query;
}

// A value as text, whatever its kind.
std::string ValueText(const ResultMetric& value) {
  std::unique_ptr<UTF8String> owned;
  UTF8String* text = value.toUTF8String(&owned);
  return text && text->getUTF8Value() ? text->getUTF8Value() : "";
}

// The new rows, each as its values.
std::vector<std::vector<std::string>> Rows(const ShellQueryClass& query) {
  std::vector<std::vector<std::string>> rows;
  for (ListCursor r = query.getNewResultInstanceCursor(); r.hasMoreElements(); r.setToNext()) {
    auto* row = static_cast<ResultInstance*>(r.getCurrentElement());
    std::vector<std::string> values;
    for (ListCursor v = row->getMetricCursor(); v.hasMoreElements(); v.setToNext())
      values.push_back(ValueText(*static_cast<ResultMetric*>(v.getCurrentElement())));
    rows.push_back(values);
  }
  return rows;
}

// A command that writes the text exactly (printf reads the escapes itself).
std::string PrintfCommand(const std::string& text) { return "printf " + qfn::ShellQuote(text); }

using Row = std::vector<std::string>;

TEST(ShellQuery, OutputLinesBecomeRowsSplitBySeparatorCharacters) {
  struct Case {
    const char* output;
    const char* separator;
    std::vector<Row> rows;
    bool missing_trace;
  } cases[] = {
      {"web,42\\n", ",", {{"web", "42"}}, false},
      {"web,\\n", ",", {{"web", "0"}}, false},  // the empty number
      {"web\\n", ",", {}, true},                // too few values: skipped
      {"a,7,c\\n", ",", {{"a", "7"}}, false},   // c ignored
      {"x,1\\r\\n", ",", {{"x", "1"}}, false},  // carriage return removed
      {"x,1\\n\\ny,2\\n", ",", {{"x", "1"}, {"y", "2"}}, false},
      {"x,1\\ny,2", ",", {{"x", "1"}, {"y", "2"}}, false},  // no final newline
      {"a;3,c\\n", ";,", {{"a", "3"}}, false},
      {"a,,c\\n", ",", {{"a", "0"}}, false},  // two separators: an empty value
      {"web,42\\n", "", {}, true},            // no separator: one value a line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    qtest::TraceCapture trace;
    auto query = TextAndNumber(PrintfCommand(c.output), c.separator);
    query->internalCollectData(nullptr);
    EXPECT_EQ(Rows(*query), c.rows);
    EXPECT_EQ(query->getPerfObjectStatus(), PERF_OBJECT_ACTIVE);
    EXPECT_EQ(query->getPerfErrorCode(), c.rows.empty() ? NO_INSTANCES_RETURNED : OBJECT_ACTIVE);
    EXPECT_EQ(trace.Has("Missing metrics. Skipping row"), c.missing_trace);
  }
}

// Separators are appended before splitting: an empty last field still counts, and a
// separator of two characters adds a further empty value.
TEST(ShellQuery, EveryTextValueOfALine) {
  struct Case {
    const char* output;
    const char* separator;
    Row values;
  } cases[] = {
      {"a;b,c\\n", ";,", {"a", "b", "c", ""}},
      {"web,\\n", ",", {"web", "", "", ""}},      // too few values: no row
      {"a,,c,d,e\\n", ",", {"a", "", "c", "d"}},  // e ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    auto query = std::make_unique<ShellQueryClass>(
        "TST", "SCRIPT_TEXTS", PrintfCommand(c.output).c_str(), c.separator, "texts", true, false);
    for (const char* name : {"A", "B", "C", "D"}) AddMetric(*query, name, STRING_DATA);
    query->internalCollectData(nullptr);
    std::vector<Row> expected;
    if (std::string(c.output) != "web,\\n") expected.push_back(c.values);
    EXPECT_EQ(Rows(*query), expected);
  }
}

// Text values reach the row as UTF-8: read as UTF-8 when the group says its output is, else
// converted from the process's code page by the national-language layer. An "é" written
// in UTF-8 and in Latin-1, under a UTF-8 (1208) and a Latin-1 (819) process code page.
TEST(ShellQuery, NonAsciiOutputThroughBothConversions) {
  struct Case {
    const char* name;
    bool utf8_input;
    uint32_t codepage;
    const char* output;  // printf's escapes
    const char* value;   // the UTF-8 bytes of the row
  } cases[] = {
      {"UTF-8 output read as UTF-8", true, 819, "caf\\303\\251,1\\n", "caf\xC3\xA9"},
      {"UTF-8 output in a UTF-8 code page", false, 1208, "caf\\303\\251,1\\n", "caf\xC3\xA9"},
      {"Latin-1 output in a Latin-1 code page", false, 819, "caf\\351,1\\n", "caf\xC3\xA9"},
      // Read in the wrong code page: each byte its own character, or the replacement
      // character for the byte that is no UTF-8.
      {"UTF-8 output in a Latin-1 code page", false, 819, "caf\\303\\251,1\\n",
       "caf\xC3\x83\xC2\xA9"},
      {"Latin-1 output in a UTF-8 code page", false, 1208, "caf\\351,1\\n", "caf\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessLocale locale(c.codepage);
    auto query = std::make_unique<ShellQueryClass>(
        "TST", "SCRIPT_TEXT", PrintfCommand(c.output).c_str(), ",", "text", c.utf8_input, false);
    AddMetric(*query, "NAME", STRING_DATA);
    AddMetric(*query, "COUNT", NUMERIC_64BIT_DATA);
    query->internalCollectData(nullptr);
    EXPECT_EQ(Rows(*query), (std::vector<Row>{{c.value, "1"}}));
  }
}

TEST(ShellQuery, ErrorCodesOfARun) {
  // A program found in the search path without execute permission.
  std::string directory = qtest::FreshDirectory("scripts-errors");
  std::ofstream(directory + "/script-tests-not-executable") << "#!/bin/sh\n";
  ::setenv("PATH", (directory + ":" + std::getenv("PATH")).c_str(), 1);
  struct Case {
    const char* command;
    size_t rows;
    int32_t status;
    int32_t error;
  } cases[] = {
      {"sh -c 'printf \"x,1\\ny,2\\n\"; exit 3'", 2, PERF_OBJECT_ACTIVE, SCRIPT_NONZERO_RETURN},
      {"true", 0, PERF_OBJECT_ACTIVE, NO_INSTANCES_RETURNED},
      {"sh -c 'exit 4'", 0, PERF_OBJECT_ACTIVE, SCRIPT_NONZERO_RETURN},
      {"no-such-program-of-the-script-tests", 0, PERF_OBJECT_INACTIVE, SCRIPT_NOT_FOUND},
      {"script-tests-not-executable", 0, PERF_OBJECT_INACTIVE, ACCESS_DENIED},
      {"printf 'unclosed", 0, PERF_OBJECT_INACTIVE, SCRIPT_LAUNCH_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    auto query = TextAndNumber(c.command);
    query->internalCollectData(nullptr);
    EXPECT_EQ(Rows(*query).size(), c.rows);
    EXPECT_EQ(query->getPerfObjectStatus(), c.status);
    EXPECT_EQ(query->getPerfErrorCode(), c.error);
  }
}

TEST(ShellQuery, TimeoutSettingHasAFloorOfTenSeconds) {
  struct Case {
    const char* value;  // null: unset
    int32_t seconds;
  } cases[] = {{nullptr, 30}, {"5", 10}, {"10", 10}, {"11", 11}, {"ten", 10}, {"-3", 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      ::setenv("GNX_DP_SCRIPT_TIMEOUT", c.value, 1);
    else
      ::unsetenv("GNX_DP_SCRIPT_TIMEOUT");
    EXPECT_EQ(TextAndNumber("true")->getTimeout(), c.seconds);
  }
  ::unsetenv("GNX_DP_SCRIPT_TIMEOUT");
}

// Words are split before references are resolved: a value with blanks, quotes and shell
// operators arrives as one argument and adds no words.
TEST(ShellQuery, SubstitutedValuesStayInTheirWord) {
  const char* value = "a b 'c' \"d\" ; echo x | y";
  ::setenv("QUENDAL_HOME", value, 1);
  auto query = TextAndNumber("printf '%s,1\\n' ${QUENDAL_HOME}");
  ::unsetenv("QUENDAL_HOME");
  query->internalCollectData(nullptr);
  EXPECT_EQ(Rows(*query), (std::vector<Row>{{value, "1"}}));
}

TEST(ScriptElement, DefinitionBuildsARegisteredGroup) {
  ConfigXMLParser dispatcher;
  parseAgentDefinition(
      "<script app=\"TST\" ag=\"SCRIPT_XML\" command=\"printf 'a|5\\n'\" separator=\"|\" "
      "name=\"xml rows\" utf8_input=\"true\" ssh=\"false\">"
      "<metric name=\"A\" type=\"STRING_DATA\"/><metric name=\"N\" type=\"NUMERIC_64BIT_DATA\"/>"
      "<File Name=\"ignored.sh\"/></script>",
      &dispatcher);
  ASSERT_EQ(dispatcher.fatalMessage(), "");
  auto* query =
      dynamic_cast<ShellQueryClass*>(Utilities::getClientClassList()->getClientClass("SCRIPT_XML"));
  ASSERT_NE(query, nullptr);
  EXPECT_STREQ(query->getPerfObjectName(), "xml rows");
  EXPECT_TRUE(query->getIsUTF8Input());
  EXPECT_EQ(query->getMetricCount(), 2);
  query->internalCollectData(nullptr);
  EXPECT_EQ(Rows(*query), (std::vector<Row>{{"a", "5"}}));
  deleteGlobalQueryClasses();
}

// A group asking for SSH that cannot load the SSH library runs nothing, here or anywhere,
// and its status says why.
TEST(ShellQuery, SshWithoutTheLibraryRunsNothingAndSaysWhy) {
  const std::string empty = qtest::FreshDirectory("no_ssh_library");
  ::setenv("QUENDAL_LIB_DIR", empty.c_str(), 1);
  qtest::TraceCapture trace;
  const std::string marker = empty + "/ran";
  ShellQueryClass query("TST", "SCRIPT_SSH", ("touch " + marker).c_str(), ",", "ssh", false, true);
  ::unsetenv("QUENDAL_LIB_DIR");
  AddMetric(query, "NAME", STRING_DATA);
  EXPECT_TRUE(query.isSsh());
  EXPECT_TRUE(trace.Has("Error initializing SSH Connector class - the group collects nothing"));
  for (int pass = 0; pass < 2; ++pass) {
    query.internalCollectData(nullptr);
    EXPECT_EQ(query.getPerfObjectStatus(), PERF_OBJECT_INACTIVE);
    EXPECT_EQ(query.getPerfErrorCode(), MISSING_LIBRARY);
  }
  EXPECT_TRUE(Rows(query).empty());
  EXPECT_FALSE(std::ifstream(marker).good()) << "the command ran locally";
}

// The remote shell reads a remote command line: a value is quoted for the place it lands
// in, outside quotes, inside '...' and inside "...", and stays text in each.
TEST(ShellQuery, RemoteValuesStayTextWhereverTheyLand) {
  const char* value = "it's \"q\" $(echo no) `echo no` $HOME \\ ;";
  ::setenv("QUENDAL_HOME", value, 1);
  ::setenv("QUENDAL_LIB_DIR", qtest::FreshDirectory("remote_quoting").c_str(), 1);
  ShellQueryClass query(
      "TST", "SCRIPT_SSH",
      "printf '%s|%s|%s' \"in double ${QUENDAL_HOME}\" 'in single ${QUENDAL_HOME}' ${QUENDAL_HOME}",
      ",", "ssh", false, true);
  ::unsetenv("QUENDAL_HOME");
  ::unsetenv("QUENDAL_LIB_DIR");
  // What sh makes of the line, as the remote host's shell runs it.
  FILE* shell = popen(query.getClassName(), "r");
  ASSERT_NE(shell, nullptr);
  char printed[512] = {};
  const size_t n = fread(printed, 1, sizeof printed - 1, shell);
  pclose(shell);
  EXPECT_EQ(std::string(printed, n),
            std::string("in double ") + value + "|in single " + value + "|" + value)
      << query.getClassName();
}

// A subnode copy runs with the subnode's variables in its environment and its own
// substitutions; the base query keeps the program's environment.
TEST(ShellQuery, SubnodeCopiesHaveTheirOwnEnvironment) {
  ConfigMap& map = ConfigMap::instance();
  map.setEnvProperty(kProductCodeProperty, "q18", true, false);
  ASSERT_EQ(map.addSection("SRV", "one"), 1);
  const char* odd = "it's \"two words\" $(id)";
  map.setSubnodeProperty("SRV", 1, "SCRIPT_VALUE", odd, false);
  map.setSubnodeProperty("SRV", 1, "QUENDAL_HOME", odd, false);
  AttributeGroupMeta meta("TST", "SCRIPT_SUB");
  meta.setSubnodeType("SRV");

  ShellQueryClass base("TST", "SCRIPT_SUB",
                       "sh -c 'printf \"%s,%s\\n\" \"$SCRIPT_VALUE\" \"$1\"' sh ${QUENDAL_HOME}",
                       ",", "sub", false, false);
  base.setAttributeGroupMeta(&meta);
  AddMetric(base, "VALUE", STRING_DATA);
  AddMetric(base, "ARGUMENT", STRING_DATA);
  std::unique_ptr<ZJClientClass> copy(base.subnodeCopy("one", nullptr));
  auto& sub = static_cast<ShellQueryClass&>(*copy);
  ASSERT_NE(sub.getEnvironmentBlock(), nullptr);
  sub.internalCollectData(nullptr);
  EXPECT_EQ(Rows(sub), (std::vector<Row>{{odd, odd}}));

  ::unsetenv("SCRIPT_VALUE");
  base.internalCollectData(nullptr);
  EXPECT_EQ(Rows(base), (std::vector<Row>{{"", ""}}));
}

}  // namespace
}  // namespace gnxhost
