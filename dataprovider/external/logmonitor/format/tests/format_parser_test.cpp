// The format language through ReadFmt on real files: tokens in their start conditions,
// the grammar's actions, the error reports and the results.
#include "format_parser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "format_test_support.h"
#include "qlogfmt/read_fmt.h"
#include "qlogfmt/ujx_config.h"
#include "qtest/trace_capture.h"

namespace {

using logfmt_test::Describe;
using logfmt_test::TableSettings;
using logfmt_test::WriteFormatFile;

struct ParseCase {
  const char* name;
  std::string text;
  int result;
  std::string blocks;  // Describe() of what the parse built
  std::string trace;   // a text the trace must hold ("" for none)
};

// Cases print as their names.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.name; }

std::string ParseError(int line, const std::string& token, const std::string& message) {
  return "at line " + std::to_string(line) + ": \"" + token + "\" error is: \"" + message + "\"";
}

// The token of an end of line is a newline, which ends the trace line there.
std::string ParseErrorAtEndOfLine(int line) { return "at line " + std::to_string(line) + ": \""; }

const std::vector<ParseCase>& Cases() {
  static const std::vector<ParseCase> cases = {
      {"comments_and_blank_lines_only", "// first\n\n   \t\n/* block\n comment */\n// last\n", 0,
       "", ""},
      {"keywords_only_in_their_modes",
       "FORMAT FORMAT\nEND FOLLOWS FORMAT PRINTF\nFORMAT FOLLOWS\nEND\n", 0,
       "FORMAT:[END][ ][FOLLOWS][ ][FORMAT][ ][PRINTF] FORMAT=1:FOLLOWS\n", ""},
      {"keyword_only_as_whole_token", "FORMATS A\n", 1, "",
       ParseError(1, "FORMATS", "parse error")},
      {"follows_is_a_keyword_on_the_format_line", "FORMAT FOLLOWS\n", 1, "",
       ParseError(1, "FOLLOWS", "parse error")},
      {"slot_keywords_are_words_again_after_end",
       "FORMAT A\n%s\nEND\nFORMAT END\n%s\nEND\nFORMAT LABEL FOLLOWS END\n%s\nEND\n", 0,
       "A:[%s]\nEND:[%s]\nLABEL<1:[%s]\n", ""},
      {"slot_keyword_keeps_the_value_of_the_slot_name", "FORMAT END\n%s\nmsg LABEL\nEND\n", 0,
       "END:[%s] msg=3:msg\n", ""},
      {"variables_and_percent_signs", "FORMAT V\n%12s %s+ %3s* %d 100% %t%n\nEND\n", 0,
       "V:[%12s][ ][%s+][ ][%3s*][ ][%][d][ ][100][%][ ][%t][%n]\n", ""},
      {"comment_swallows_the_expression_line_end", "FORMAT A\n%s // note\nmsg $1\nEND\n", 0,
       "A:[%s][ ][msg][ ][$1]\n", ""},
      {"comment_swallows_the_format_line_end", "FORMAT A // note\n%s\nEND\n", 1, "",
       ParseError(2, "%", "parse error")},
      {"block_comment_and_word_starting_with_it", "FORMAT A\n%s /* a\nb */ %s\n/*x 'y'\nEND\n", 0,
       "A:[%s][ ][ ][%s] /*x=1:y\n", ""},
      {"lines_of_block_comments_count_those_of_strings_do_not",
       "FORMAT A\n%s\n/* one\ntwo */ msg \"x\ny\"\nbad\nEND\n", 1, "A:[%s] msg=1:x\ny\n",
       ParseErrorAtEndOfLine(6)},
      {"unterminated_block_comment_ends_the_file",
       "FORMAT A\n%s\nEND\n/* never closed\nFORMAT B\n%s\nEND\n", 0, "A:[%s]\n", ""},
      {"end_without_newline", "FORMAT A\n%s\nEND", 1, "A:[%s]\n", ParseError(3, "", "parse error")},
      {"follows_forward_reference",
       "FORMAT Sub FOLLOWS Base\n%s\nEND\nFORMAT Base\n%s\na $1\nEND\n", 0,
       "Sub:[%s]\nBase:[%s] a=0:$1\n", ParseError(1, "Base", "Base is not defined")},
      {"repeated_class_follows_the_first",
       "FORMAT Base\n%s\na 'first'\nEND\nFORMAT Base\n%t\na 'second'\nEND\n"
       "FORMAT Sub FOLLOWS Base\n%n\nEND\n",
       0, "Base:[%s] a=1:first\nBase:[%t] a=1:second\nSub<0:[%n] a=1:first\n", ""},
      {"quoted_string_over_several_lines",
       "FORMAT Q\n%s\nmsg \"say \\\"hi\\\"\nthen\\\nmore\"\nEND\n", 0,
       "Q:[%s] msg=1:say \\\"hi\\\"\nthen\\\nmore\n", ""},
      {"unclosed_quoted_string", "FORMAT Q\n%s\nmsg \"open\nEND\n", 1, "Q:[%s]\n",
       ParseError(3, "\"", "parse error")},
      {"blank_line_before_the_expression", "FORMAT A\n\n%s\nEND\n", 1, "A:\n",
       ParseErrorAtEndOfLine(3)},
      {"blank_line_among_the_slots", "FORMAT A\n%s\n\nEND\n", 1, "A:[%s]\n",
       ParseErrorAtEndOfLine(4)},
      {"word_after_default", "FORMAT A\n%s\nhost DEFAULT extra\nEND\n", 1, "A:[%s]\n",
       ParseError(3, "extra", "parse error")},
      {"slot_value_kinds",
       "FORMAT A\n%s\nc 'constant'\nEND\nFORMAT B\n%s\nr $7\nEND\nFORMAT C\n%s\nd \"quoted\"\nEND\n"
       "FORMAT D\n%s\nn $\nEND\nFORMAT E\n%s\nx $1a\nEND\nFORMAT F\n%s\nf FILENAME\nEND\n",
       0,
       "A:[%s] c=1:constant\nB:[%s] r=0:$7\nC:[%s] d=1:quoted\nD:[%s] n=0:$\nE:[%s] x=1:$1a\n"
       "F:[%s] f=4:f\n",
       ""},
      {"later_slot_of_a_block_replaces_the_earlier", "FORMAT A\n%s\nm 'one'\nm 'two'\nEND\n", 0,
       "A:[%s] m=1:two\n", ""},
      {"line_comment_needs_its_newline", "FORMAT A\n%s\nEND\n// trailing", 1, "A:[%s]\n",
       ParseError(4, "//", "parse error")},
      {"printf_slot", "FORMAT P\n%s %s\nmsg PRINTF(\"%s at %s\", a , b)\nEND\n", 0,
       "P:[%s][ ][%s] msg=5:%s at %s/a/b\n", ""},
      {"printf_without_parenthesis", "FORMAT P\n%s\nmsg PRINTF \"x\"\nEND\n", 1, "P:[%s]\n",
       ParseError(3, "\"x\"", "parse error")},
      {"percent_sign_outside_the_expression", "FORMAT P\n%s\nmsg %s\nEND\n", 1, "P:[%s]\n",
       ParseError(3, "%", "parse error")},
      {"over_long_token_becomes_question_marks", "FORMAT T\n" + std::string(300, 'x') + "\nEND\n",
       0, "T:[\?\?\?]\n", "Error found: token too long " + std::string(100, 'x')},
  };
  return cases;
}

class ParseTable : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, BuildsWhatTheFileSays) {
  const ParseCase& c = GetParam();
  qtest::TraceCapture trace("ERROR");
  TableSettings settings;
  std::string path = WriteFormatFile("case.fmt", c.text);
  gnxhost::UJXConfig config(&settings, path.c_str(), "BC", "Log_Events", nullptr);
  EXPECT_EQ(config.getError(), c.result == 0 ? 0 : 5);
  EXPECT_EQ(Describe(config), c.blocks);
  if (c.trace.empty()) {
    EXPECT_EQ(trace.Count("error is:"), 0) << trace.Text();
  } else {
    EXPECT_TRUE(trace.Has(c.trace)) << trace.Text();
  }
  if (c.result != 0) {
    EXPECT_TRUE(trace.Has("\" error is: \"parse error\"")) << trace.Text();
  }

  // The result code itself, from a parse into a configuration whose own file is missing.
  gnxhost::UJXConfig empty(&settings, "/no/such/file", "BC", "Log_Events", nullptr);
  EXPECT_EQ(gnxhost::ReadFmt(path.c_str(), &empty, &settings), c.result);
  EXPECT_EQ(Describe(empty), c.blocks);
}

INSTANTIATE_TEST_SUITE_P(Formats, ParseTable, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ParseCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ReadFmtResults, MissingFileAndFailedParseReachTheConfiguration) {
  qtest::TraceCapture trace("ERROR");
  TableSettings settings;
  std::string missing = qtest::NamedDirectory("formats", true) + "/absent.fmt";
  gnxhost::UJXConfig none(&settings, missing.c_str(), "BC", "T", nullptr);
  EXPECT_EQ(gnxhost::ReadFmt(missing.c_str(), &none, &settings), -1);
  EXPECT_TRUE(trace.Has("Can't open format file " + missing));

  std::string bad = WriteFormatFile("bad.fmt", "FORMAT A\n%s\nEND");
  EXPECT_EQ(gnxhost::ReadFmt(bad.c_str(), &none, &settings), 1);
  EXPECT_TRUE(trace.Has("Format file parse error in file " + bad +
                        " at line 3: \"\" error is: \"parse error\""));
  EXPECT_EQ(none.getError(), gnxhost::UJXConfig::kFormatFileNotOpened);
  EXPECT_TRUE(trace.Has("Could not open format file " + missing));
  EXPECT_STREQ(none.errorFile(), missing.c_str());

  gnxhost::UJXConfig failed(&settings, bad.c_str(), "BC", "T", nullptr);
  EXPECT_EQ(failed.getError(), gnxhost::UJXConfig::kFormatFileParseFailed);
  EXPECT_TRUE(trace.Has("Parsing of format file " + bad + " failed"));
}

// The grammar never nests deeply, so the stack limit is shown with a parser whose limit
// is lower than the file needs.
TEST(ReadFmtResults, StackStartsAt200GrowsByDoublingAndStopsAtItsLimit) {
  qtest::TraceCapture trace("ERROR");
  TableSettings settings;
  std::string text = "FORMAT P\n%s\nmsg PRINTF(\"%s %s %s\", a, b, c)\nEND\n";
  std::string path = WriteFormatFile("p.fmt", text);
  gnxhost::UJXConfig config(&settings, "/no/such/file", "BC", "T", nullptr);

  gnxhost::FormatParser standard(path.c_str(), &config, &settings);
  EXPECT_EQ(standard.ParseText(text), gnxhost::FormatParser::kAccepted);
  EXPECT_EQ(standard.stackCapacity(), 200);

  gnxhost::FormatParser growing(path.c_str(), &config, &settings, {1 << 20, 2, 10000});
  EXPECT_EQ(growing.ParseText(text), gnxhost::FormatParser::kAccepted);
  EXPECT_EQ(growing.stackCapacity(), 32);  // 2, 4, 8, 16, 32 for about twenty symbols

  gnxhost::FormatParser limited(path.c_str(), &config, &settings, {1 << 20, 2, 12});
  EXPECT_EQ(limited.ParseText(text), gnxhost::FormatParser::kStackExhausted);
  EXPECT_TRUE(trace.Has("error is: \"parser stack overflow\"")) << trace.Text();
}

// A read failure or an over-large file ends the parse as a syntax error; the process goes
// on and the next parse starts afresh.
TEST(ReadFmtResults, ScannerFailuresAreSyntaxErrorsAndTheProcessGoesOn) {
  qtest::TraceCapture trace("ERROR");
  TableSettings settings;
  std::string directory = qtest::NamedDirectory("a_directory.fmt", true);
  gnxhost::UJXConfig config(&settings, directory.c_str(), "BC", "T", nullptr);
  EXPECT_EQ(config.getError(), gnxhost::UJXConfig::kFormatFileParseFailed);
  EXPECT_TRUE(trace.Has("error is: \"input in scanner failed\"")) << trace.Text();

  std::string big = WriteFormatFile("big.fmt", "FORMAT A\n%s\nEND\n" + std::string(5000, '\n'));
  std::FILE* file = std::fopen(big.c_str(), "r");
  ASSERT_NE(file, nullptr);
  gnxhost::FormatParser small(big.c_str(), &config, &settings, {4096, 200, 10000});
  EXPECT_EQ(small.ParseFile(file), gnxhost::FormatParser::kSyntaxError);
  std::fclose(file);
  EXPECT_TRUE(trace.Has("error is: \"fatal error - scanner input buffer overflow\""));

  gnxhost::UJXConfig after(&settings, big.c_str(), "BC", "T", nullptr);
  EXPECT_EQ(after.getError(), 0);
  EXPECT_EQ(Describe(after), "A:[%s]\n");
}

// Parses on several threads at once keep to their own files.
TEST(ReadFmtConcurrency, ParsesOnSeveralThreadsShareNothing) {
  TableSettings settings;
  std::vector<std::string> paths;
  std::vector<std::string> expected;
  for (int i = 0; i < 8; ++i) {
    std::string cls = "Class" + std::to_string(i);
    std::string text = "// file " + std::to_string(i) + "\nFORMAT " + cls + "\n%t %" +
                       std::to_string(i) + "s*\nmsg $" + std::to_string(i) + "\nEND\n";
    if (i % 2 == 1) text += "FORMAT Broken\n\n";
    paths.push_back(WriteFormatFile("t" + std::to_string(i) + ".fmt", text));
    expected.push_back(cls + ":[%t][ ][%" + std::to_string(i) + "s*] msg=0:$" + std::to_string(i) +
                       "\n" + (i % 2 == 1 ? "Broken:\n" : ""));
  }
  std::vector<std::string> failures(paths.size());
  std::vector<std::thread> threads;
  for (size_t t = 0; t < paths.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        gnxhost::UJXConfig config(&settings, paths[t].c_str(), "BC", "T", nullptr);
        int want = t % 2 == 1 ? 5 : 0;
        if (config.getError() != want || Describe(config) != expected[t])
          failures[t] = "round " + std::to_string(round) + ": " + Describe(config);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (size_t t = 0; t < failures.size(); ++t) EXPECT_EQ(failures[t], "") << "file " << t;
}

// A file that arrives in small pieces (through a pipe) reads as the whole file does.
TEST(ReadFmtInput, FileArrivingInFragmentsParsesAsAWhole) {
  TableSettings settings;
  std::string text =
      "FORMAT Base\n%t %s %s*\nmsg $3\nEND\n\nFORMAT Sub FOLLOWS Base\n%s %n\n"
      "note \"two\nlines\"\nEND\n";
  std::string whole = WriteFormatFile("whole.fmt", text);
  gnxhost::UJXConfig reference(&settings, whole.c_str(), "BC", "T", nullptr);
  ASSERT_EQ(reference.getError(), 0);

  std::string fifo = qtest::NamedDirectory("formats", false) + "/pieces.fmt";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    std::FILE* out = std::fopen(fifo.c_str(), "w");
    if (out == nullptr) return;
    for (size_t at = 0, step = 1; at < text.size(); at += step, step = step % 7 + 1) {
      std::fwrite(text.data() + at, 1, std::min(step, text.size() - at), out);
      std::fflush(out);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fclose(out);
  });
  gnxhost::UJXConfig pieces(&settings, fifo.c_str(), "BC", "T", nullptr);
  writer.join();
  EXPECT_EQ(pieces.getError(), 0);
  EXPECT_EQ(Describe(pieces), Describe(reference));
  EXPECT_EQ(Describe(pieces),
            "Base:[%t][ ][%s][ ][%s*] msg=0:$3\nSub<0:[%s][ ][%n] msg=0:$3 note=1:two\nlines\n");
}

}  // namespace
