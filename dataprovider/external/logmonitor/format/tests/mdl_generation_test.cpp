// The MDL text generated from parsed format files: filters byte for byte, slot order and
// visibility, PRINTF slots, the SOURCE statements from the settings and the host names
// of DEFAULT slots.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "format_test_support.h"
#include "gnxhost_runtime/ovx_emitter.h"
#include "qlogfmt/ujx_config.h"
#include "qtest/trace_capture.h"
#include "ujx_format_node.h"
#include "ujx_slot.h"

namespace {

using logfmt_test::TableSettings;
using Values = std::map<std::string, std::string>;
using logfmt_test::WriteFormatFile;

std::unique_ptr<gnxhost::UJXConfig> Parse(const std::string& text, TableSettings* settings,
                                          const char* event_log = nullptr) {
  std::string path = WriteFormatFile("mdl.fmt", text);
  auto config =
      std::make_unique<gnxhost::UJXConfig>(settings, path.c_str(), "BC", "Log_Events", event_log);
  EXPECT_EQ(config->getError(), 0) << text;
  return config;
}

TEST(MdlText, WorkedExamplesByteForByte) {
  TableSettings settings(Values{{"LogSources", "C:/logs/app.log"}});
  auto filter = Parse("FORMAT Base\n%t %s %s*\nmsg $3\nEND\n", &settings);
  EXPECT_EQ(filter->generateMdlFilter(filter->getFormat("Base")),
            R"(ScanRegEx(0,^(\S+\s+\S+\s+\S+) (\S+) (.*)()$),ReplaceFirst(Base;msg='$3'))");

  auto whole = Parse("FORMAT Base\n%s %s*\nmsg $2\nEND\n", &settings);
  EXPECT_EQ(whole->mdlStream(),
            "//APPL BC_Log_Events\n"
            "//NAME Log_Events E\n"
            "//SOURCE FILE 'C:/logs/app.log' TAIL\n"
            "//ATTRIBUTES NEWLINE\n"
            R"(OVXEvent Z 2048 +FILTER={ScanRegEx(0,^(\S+) (.*)()$),ReplaceFirst(Base;msg='$2')})"
            " @Generated Evantra Event\n");
}

TEST(MdlText, FileWithoutBlocksHasAnEmptyFilter) {
  TableSettings settings(Values{{"LogSources", "/var/log/app.log"}});
  auto config = Parse("// nothing but a comment\n", &settings);
  EXPECT_EQ(config->mdlStream(),
            "//APPL BC_Log_Events\n//NAME Log_Events E\n//SOURCE FILE '/var/log/app.log' TAIL\n"
            "//ATTRIBUTES NEWLINE\nOVXEvent Z 2048 +FILTER={} @Generated Evantra Event\n");
}

struct FilterCase {
  const char* name;
  const char* text;  // a format file whose last block is the one examined
  const char* filter;
  const char* trace;  // a text the error trace must hold, or ""
};

// Cases print as their names.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

const FilterCase kFilterCases[] = {
    {"regex_characters_are_escaped_but_not_closing_bracket",
     "FORMAT E\n1.5*x [y] (z) {q} ^a$|b\\c/d?e+f\nEND\n",
     R"(ScanRegEx(0,^1\.5\*x \[y] \(z\) \{q\} \^a\$\|b\\c\/d\?e\+f()$),ReplaceFirst(E))", ""},
    {"widths_and_repeat_signifiers", "FORMAT W\n%12s %3s+ %3s* %t%n\nEND\n",
     R"(ScanRegEx(0,^(\S+) (\S+\s+.*) (.*) (\S+\s+\S+\s+\S+)\n()$),ReplaceFirst(W))", ""},
    {"percent_d_is_an_illegal_variable_and_a_word", "FORMAT X\n%d\nEND\n",
     R"(ScanRegEx(0,^d()$),ReplaceFirst(X))",
     "Format for class X contains illegal variable \"%\" in format expression \"%d\""},
    {"hundred_percent", "FORMAT H\n100%\nEND\n", R"(ScanRegEx(0,^100()$),ReplaceFirst(H))",
     "Variable of type  not recognized"},
    {"values_go_in_as_they_are", "FORMAT V\n%s\nq \"it's\"\nEND\n",
     R"(ScanRegEx(0,^(\S+)()$),ReplaceFirst(V;q='it's'))", ""},
    {"filename_and_unknown_default", "FORMAT F\n%s\n-d DEFAULT\nf FILENAME\nEND\n",
     R"(ScanRegEx(0,^(\S+)()$),ReplaceFirst(F;f='%XDP_FILENAME%'))",
     "ERROR: unrecognized DEFAULT slot: d"},
    {"printf_with_too_few_variables",
     "FORMAT P\n%s %s\n-user $1\n-host $2\nmsg PRINTF(\"%s@%s:%s!\", user, host)\nEND\n",
     R"(ScanRegEx(0,^(\S+) (\S+)()$),ReplaceFirst(P;msg='$1@$2:!'))",
     "Invalid PRINTF in format P, slot msg.  There are not enough variables to satisfy all the "
     "'%s' controls in the format string"},
    {"printf_inherited_undefined_and_surplus_variables",
     "FORMAT Base\n%s\n-who $1\nEND\nFORMAT Sub FOLLOWS Base\n%s %s*\n"
     "msg PRINTF(\"%s/%s 100%\", who, nobody, extra)\nEND\n",
     R"(ScanRegEx(0,^(\S+) (.*)()$),ReplaceFirst(Sub;msg='$1/nobody 100%'))",
     "WARNING: undefined slot nobody in printf, continuing with literal value"},
    {"inherited_slots_come_first_and_a_replaced_one_moves_last",
     "FORMAT Base\n%s %s\na $1\nb $2\nEND\nFORMAT Sub FOLLOWS Base\n%s %s\na 'x'\nEND\n",
     R"(ScanRegEx(0,^(\S+) (\S+)()$),ReplaceFirst(Sub;b='$2';a='x'))", ""},
    {"invisible_slot_hides_an_inherited_one",
     "FORMAT Base\n%s %s\na $1\nb $2\nEND\nFORMAT Hid FOLLOWS Base\n%s\n-b 'h'\nEND\n",
     R"(ScanRegEx(0,^(\S+)()$),ReplaceFirst(Hid;a='$1'))", ""},
    {"slots_along_a_chain",
     "FORMAT Base\n%s %s\na $1\nb $2\nEND\nFORMAT Sub FOLLOWS Base\n%s\na 'x'\nEND\n"
     "FORMAT Deep FOLLOWS Sub\n%s\nc $3\nEND\n",
     R"(ScanRegEx(0,^(\S+)()$),ReplaceFirst(Deep;b='$2';a='x';c='$3'))", ""},
};

class FilterTable : public testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, FilterOfTheLastBlock) {
  const FilterCase& c = GetParam();
  qtest::TraceCapture trace("ERROR");
  TableSettings settings;
  auto config = Parse(c.text, &settings);
  ASSERT_GT(config->getNumFormats(), 0);
  const gnxhost::UJXFormatNode* last = config->getFormatAt(config->getNumFormats() - 1);
  EXPECT_EQ(config->generateMdlFilter(last), c.filter);
  if (*c.trace != '\0') {
    EXPECT_TRUE(trace.Has(c.trace)) << trace.Text();
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FilterTable, testing::ValuesIn(kFilterCases),
                         [](const testing::TestParamInfo<FilterCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(MdlText, FiltersRunFromTheLastBlockAndMultiLineOnesFormTheRecordSet) {
  TableSettings settings(Values{{"LogSources", "/var/log/a.log"}});
  auto config = Parse("FORMAT A\n%s%n%s\nEND\nFORMAT B\n%t\nEND\nFORMAT C\nx%n\nEND\n", &settings);
  EXPECT_EQ(config->mdlStream(),
            "//APPL BC_Log_Events\n//NAME Log_Events E\n//SOURCE FILE '/var/log/a.log' TAIL\n"
            R"(//RECORDSET 3 END(0,regex,^x\n()$|^(\S+)\n(\S+)()$|^.*\n$))"
            "\n//ATTRIBUTES NEWLINE\n"
            R"(OVXEvent Z 2048 +FILTER={ScanRegEx(0,^x\n()$),ReplaceFirst(C) OR )"
            R"(ScanRegEx(0,^(\S+\s+\S+\s+\S+)()$),ReplaceFirst(B) OR )"
            R"(ScanRegEx(0,^(\S+)\n(\S+)()$),ReplaceFirst(A)})"
            " @Generated Evantra Event\n");
}

// A backslash and an "n" side by side anywhere in a filter, its slot values included,
// make the block's record one of several lines; the two apart, or the other way round, not.
TEST(MdlText, ABackslashBeforeAnNAnywhereInAFilterMakesItMultiLine) {
  TableSettings settings(Values{{"LogSources", "/var/log/a.log"}});
  const std::string record_set = R"(//RECORDSET 2 END(0,regex,^(\S+)()$|^.*\n$))";
  for (size_t before = 0; before < 40; ++before) {
    for (const char* end : {"\\n", "\\n\\", "\\m", "n\\", "\\xn"}) {
      std::string value = std::string(before, 'v') + end;
      SCOPED_TRACE(value);
      auto config = Parse("FORMAT A\n%s\nmsg " + value + "\nEND\n", &settings);
      std::string mdl = config->mdlStream();
      ASSERT_NE(mdl.find(";msg='" + value + "'"), std::string::npos) << mdl;
      EXPECT_EQ(mdl.find(record_set) != std::string::npos, value.find("\\n") != std::string::npos)
          << mdl;
      EXPECT_EQ(mdl.find("//RECORDSET") != std::string::npos,
                value.find("\\n") != std::string::npos);
    }
  }
}

struct SourceCase {
  const char* name;
  std::optional<std::string> log_sources;
  std::optional<std::string> unmatch_log;
  const char* event_log;
  std::string sources;  // the SOURCE statements expected
};

// Cases print as their names.
void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.name; }

const SourceCase kSourceCases[] = {
    {"three_files_share_the_unmatch_log", "/l/a.log,/l/b.log,/l/c.log", "/l/unmatched", nullptr,
     "//SOURCE FILE '/l/a.log' UNMATCHLOG='/l/unmatched' TAIL\n"
     "//SOURCE FILE '/l/b.log' UNMATCHLOG='/l/unmatched' TAIL\n"
     "//SOURCE FILE '/l/c.log' UNMATCHLOG='/l/unmatched' TAIL\n"},
    {"leading_comma_gives_an_empty_name", ",/l/a.log", std::nullopt, nullptr,
     "//SOURCE FILE '' TAIL\n//SOURCE FILE '/l/a.log' TAIL\n"},
    {"empty_item_between_commas", "/l/a.log,,/l/b.log", std::nullopt, nullptr,
     "//SOURCE FILE '/l/a.log' TAIL\n//SOURCE FILE '' TAIL\n//SOURCE FILE '/l/b.log' TAIL\n"},
    {"nothing_after_a_trailing_comma", "/l/a.log,", std::nullopt, nullptr,
     "//SOURCE FILE '/l/a.log' TAIL\n"},
    {"event_log_file_comes_last", "/l/a.log", "/l/u", "/opt/q/evtlog.txt",
     "//SOURCE FILE '/l/a.log' UNMATCHLOG='/l/u' TAIL\n"
     "//SOURCE FILE '/opt/q/evtlog.txt' UNMATCHLOG='/l/u' TAIL\n"},
    {"without_log_sources_no_source_at_all", std::nullopt, "/l/u", "/opt/q/evtlog.txt", ""},
};

class SourceTable : public testing::TestWithParam<SourceCase> {};

TEST_P(SourceTable, SourceStatements) {
  const SourceCase& c = GetParam();
  std::map<std::string, std::string> values;
  if (c.log_sources) values["LogSources"] = *c.log_sources;
  if (c.unmatch_log) values["UnmatchLog"] = *c.unmatch_log;
  TableSettings settings(values, "/opt/q/config/ujx.conf");
  qtest::TraceCapture trace("ERROR");
  auto config = Parse("FORMAT A\n%s\nEND\n", &settings, c.event_log);
  std::string mdl = config->mdlStream();
  std::string head = "//APPL BC_Log_Events\n//NAME Log_Events E\n";
  ASSERT_EQ(mdl.compare(0, head.size(), head), 0) << mdl;
  size_t end = mdl.find("//ATTRIBUTES NEWLINE\n");
  EXPECT_EQ(mdl.substr(head.size(), end - head.size()), c.sources);
  EXPECT_EQ(trace.Has("No LogSources entry found in conf file /opt/q/config/ujx.conf, MDL won't "
                      "work without SOURCE statement"),
            !c.log_sources);
}

INSTANTIATE_TEST_SUITE_P(Settings, SourceTable, testing::ValuesIn(kSourceCases),
                         [](const testing::TestParamInfo<SourceCase>& info) {
                           return std::string(info.param.name);
                         });

// The host's emitter has no settings: the text gets no SOURCE statement, and the error
// names the emitter's configuration file.
TEST(MdlText, ConfigurationReadingTheEmittersSettings) {
  qtest::TraceCapture trace("ERROR");
  gnxhost::OVXEmitter emitter("/opt/q/config/emitter.conf");
  std::string path = WriteFormatFile("e.fmt", "FORMAT A\n%s\nmsg $1\nEND\n");
  gnxhost::UJXConfig config(&emitter, path.c_str(), "BC", "Log_Events", "/opt/q/evtlog.txt");
  EXPECT_EQ(config.getError(), 0);
  EXPECT_EQ(config.mdlStream(),
            "//APPL BC_Log_Events\n//NAME Log_Events E\n//ATTRIBUTES NEWLINE\n"
            R"(OVXEvent Z 2048 +FILTER={ScanRegEx(0,^(\S+)()$),ReplaceFirst(A;msg='$1')})"
            " @Generated Evantra Event\n");
  EXPECT_TRUE(trace.Has("No LogSources entry found in conf file /opt/q/config/emitter.conf"));
}

// VEXO_HOSTNAME is set for this program (CMakeLists.txt).
TEST(MdlText, HostNamesOfLabelAndDefaultSlots) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  TableSettings settings;
  auto config = Parse(
      "FORMAT H\n%s\nl LABEL\nEND\nFORMAT O\n%s\no DEFAULT\nEND\n"
      "FORMAT N\n%s\nhostname DEFAULT\nEND\n",
      &settings);
  EXPECT_EQ(config->generateMdlFilter(config->getFormat("H")),
            R"(ScanRegEx(0,^(\S+)()$),ReplaceFirst(H;l='console-7.example'))");
  EXPECT_EQ(config->generateMdlFilter(config->getFormat("O")),
            R"(ScanRegEx(0,^(\S+)()$),ReplaceFirst(O;o='UNKNOWN'))");
  EXPECT_EQ(config->generateMdlFilter(config->getFormat("N")),
            std::string(R"(ScanRegEx(0,^(\S+)()$),ReplaceFirst(N;hostname=')") + host + "')");
  auto origin = gnxhost::UJXSlot("origin", nullptr, gnxhost::UJXSlot::kDefault, &settings);
  EXPECT_STREQ(origin.getValue(), host);
}

// The fqhostname values for each FQDomain setting (null: unset), computed in a child
// process with a host name and a hosts file of its own (UTS and mount namespaces, and a
// name service that reads only that file). Each value is followed by "!" when the
// resolver failure was reported. An error text when the child could not be set up.
std::string FqHostnames(const std::string& hostname, const std::string& hosts,
                        const std::vector<std::optional<std::string>>& domains,
                        std::vector<std::string>* values) {
  std::string hosts_file = WriteFormatFile("hosts", hosts);
  std::string nsswitch_file = WriteFormatFile("nsswitch.conf", "hosts: files\n");
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe failed";
  pid_t child = fork();
  if (child < 0) return std::string("fork failed: ") + std::strerror(errno);
  if (child == 0) {
    close(pipe_fds[0]);
    std::string out;
    auto finish = [&](const std::string& text) {
      (void)!write(pipe_fds[1], text.data(), text.size());
      _exit(0);
    };
    if (unshare(CLONE_NEWUTS | CLONE_NEWNS) != 0)
      finish(std::string("E unshare of UTS and mount namespaces failed (root needed): ") +
             std::strerror(errno));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(hosts_file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
        mount(nsswitch_file.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0)
      finish(std::string("E bind mounts over /etc failed: ") + std::strerror(errno));
    if (sethostname(hostname.data(), hostname.size()) != 0)
      finish(std::string("E sethostname failed: ") + std::strerror(errno));
    qtest::TraceCapture trace("ERROR");
    for (const auto& domain : domains) {
      TableSettings settings(domain ? std::map<std::string, std::string>{{"FQDomain", *domain}}
                                    : std::map<std::string, std::string>{});
      trace.Clear();
      gnxhost::UJXSlot slot("fqhostname", nullptr, gnxhost::UJXSlot::kDefault, &settings);
      out += std::string("V ") + slot.getValue() +
             (trace.Has("ERROR: getfqhostname() failed, sticking with short hostname") ? "!" : "") +
             "\n";
    }
    finish(out);
  }
  close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child process failed";
  if (text.rfind("E ", 0) == 0) return text.substr(2);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    values->push_back(text.substr(at + 2, end - at - 2));
    at = end + 1;
  }
  return "";
}

TEST(DefaultSlots, FqHostnameFollowsFqDomain) {
  struct HostCase {
    std::string hostname;
    std::vector<std::optional<std::string>> domains;
    std::vector<std::string> values;
  };
  const std::string hosts =
      "127.0.0.1 localhost\n127.0.1.1 node7.corp.example node7\n127.0.1.2 node8.lab\n";
  const HostCase cases[] = {
      {"node7",
       {std::nullopt, "no", "NO", "corp", "Yes", "YES"},
       {"", "", "", "node7.corp", "node7.corp.example", "node7.corp.example"}},
      {"node8.lab", {std::nullopt, "corp", "yes"}, {"", "node8.lab", "node8.lab"}},
      {"lonely", {"yes", "corp"}, {"lonely!", "lonely.corp"}},
  };
  for (const HostCase& c : cases) {
    std::vector<std::string> values;
    std::string error = FqHostnames(c.hostname, hosts, c.domains, &values);
    ASSERT_EQ(error, "") << "host " << c.hostname;
    EXPECT_EQ(values, c.values) << "host " << c.hostname;
  }
}

}  // namespace
