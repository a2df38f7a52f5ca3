// What the reader's fast paths could change: the slot order of the flat slot table
// against the chained table it stands for, a large generated file's MDL text and blocks
// against golden files, keywords in every case, quoted strings with escapes, line ends
// and the largest file the reader takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory_resource>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "arena_array.h"
#include "format_parser.h"
#include "format_test_support.h"
#include "gnxhost_runtime/string_hashtable.h"
#include "qlogfmt/ujx_config.h"
#include "qtest/trace_capture.h"
#include "slot_table.h"
#include "ujx_slot.h"

namespace {

using logfmt_test::Describe;
using logfmt_test::TableSettings;
using logfmt_test::WriteFormatFile;
using Values = std::map<std::string, std::string>;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Names of a few lengths and kinds; some share a bucket of 64 or 128.
std::vector<std::string> SlotNames(int count) {
  std::vector<std::string> names;
  uint32_t state = 12345;
  for (int i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    std::string name = i % 3 == 0 ? "s" + std::to_string(i) : "";
    for (uint32_t length = 1 + (state >> 16) % 9, k = 0; k < length; ++k)
      name += static_cast<char>('a' + (state >> (k % 24)) % 26);
    if (i % 17 == 0) name += "\xe9";  // a byte the hash takes as negative
    names.push_back(name);
  }
  return names;
}

// The flat table against StringHashtable itself: the same names put in the same order,
// with replacements among them, iterate in the same order and find the same slots, across
// the sizes where the chained table doubles (past 48 and 96 names).
TEST(SlotTableOrder, IteratesAndFindsAsTheChainedTable) {
  for (int count : {1, 2, 7, 47, 48, 49, 50, 96, 97, 98, 200, 700}) {
    std::pmr::monotonic_buffer_resource arena;
    std::vector<std::string> names = SlotNames(count);
    std::vector<std::unique_ptr<gnxhost::UJXSlot>> slots;
    gnxhost::SlotTable table;
    gnxhost::StringHashtable reference;
    for (size_t i = 0; i < names.size() * 5 / 4; ++i) {
      // A quarter of the puts repeat an earlier name, before and after the table grows.
      const std::string& name = i < names.size() ? names[i] : names[(i * 7) % names.size()];
      slots.push_back(std::make_unique<gnxhost::UJXSlot>(name.c_str(), "v", 1, nullptr));
      table.put(slots.back().get(), &arena);
      reference.put(slots.back()->getName(), slots.back().get());
    }
    std::vector<const gnxhost::UJXSlot*> order;
    table.forEach([&](gnxhost::UJXSlot* slot, uint32_t) { order.push_back(slot); });
    std::vector<const gnxhost::UJXSlot*> expected;
    for (auto it = reference.elements(); it.hasMoreElements();) {
      it.setToNext();
      expected.push_back(static_cast<const gnxhost::UJXSlot*>(it.getValue()));
    }
    EXPECT_EQ(order, expected) << count << " names";
    EXPECT_EQ(table.size(), static_cast<size_t>(reference.size())) << count << " names";
    for (const std::string& name : names)
      EXPECT_EQ(table.get(name), reference.get(name.c_str())) << name;
    EXPECT_EQ(table.get("absent name"), nullptr);
  }
}

// The array keeps its elements across growths in the arena it is handed, inserts in place,
// and refuses a size its 32-bit count cannot hold before asking the arena for anything.
TEST(ArenaArrayGrowth, KeepsElementsAndRefusesMoreThanItCounts) {
  std::pmr::monotonic_buffer_resource arena;
  gnxhost::ArenaArray<int> array;
  static_assert(sizeof(array) == 16);
  for (int i = 0; i < 1000; ++i) array.push_back(i, &arena, 3);
  array.insert(0, -1, &arena);
  ASSERT_EQ(array.size(), 1001u);
  for (size_t i = 0; i < array.size(); ++i) EXPECT_EQ(array[i], static_cast<int>(i) - 1);
  EXPECT_THROW(array.reserve(size_t{UINT32_MAX} + 1, &arena), std::length_error);
  EXPECT_EQ(array.size(), 1001u);
  EXPECT_EQ(array.back(), 999);
}

// A file of several hundred blocks with every kind of part, slot and inheritance: blocks
// that follow earlier ones (and one chain deeper than eight blocks), repeated classes,
// blocks with more slots than 64 and 128 buckets hold, replaced and hidden slots, PRINTF
// slots, multi-line records, regular-expression characters and quoted strings.
std::string LargeFormatText() {
  std::string text = "// generated format file\n";
  for (int i = 0; i < 320; ++i) {
    text += "FORMAT C" + std::to_string(i % 250);
    if (i % 4 == 1) text += " FOLLOWS C" + std::to_string(i / 2);
    text += "\n";
    if (i % 9 == 4)
      text += "%t " + std::to_string(i) + ": %s%n%s+\n";
    else if (i % 11 == 5)
      text += "1.5*x (y) {z} ^a$|b\\c/d?e+f %d 100% %3s*\n";
    else
      text +=
          "%t [mod" + std::to_string(i % 7) + "] %" + std::to_string(i % 20) + "s user=%s %s*\n";
    text += "severity 'W" + std::to_string(i) + "'\nmsg $" + std::to_string(i % 9) + "\n";
    text += "-user $3\n";
    if (i % 3 == 0) text += "fqhostname DEFAULT\nsource FILENAME\nhost LABEL\n";
    if (i % 5 == 0) text += "summary PRINTF(\"%s by %s at %s!\", msg, user, nobody)\n";
    if (i % 6 == 0) text += "msg 'again'\n";
    if (i % 8 == 0) text += "q \"say \\\"hi\\\" \\\\\"\n";
    if (i % 10 == 3) text += "k default\nl Label\nf fileNAME\nx $1a\n";
    if (i % 13 == 0)
      for (int k = 0; k < (i % 26 == 0 ? 110 : 60); ++k)
        text += "s" + std::to_string(k * 7 % 113) + " v" + std::to_string(k) + "\n";
    text += "END\n\n";
  }
  for (int d = 0; d < 12; ++d) {
    text += "FORMAT D" + std::to_string(d);
    if (d > 0) text += " FOLLOWS D" + std::to_string(d - 1);
    text += "\n%s\nd" + std::to_string(d) + " $" + std::to_string(d) + "\n";
    text += "d" + std::to_string(d / 2) + " 'over'\n";
    if (d % 4 == 3) text += "-d1 'hidden'\n";
    text += "END\n";
  }
  return text;
}

// The golden files were written by the reader before it kept its blocks in one arena.
TEST(LargeFormatFile, MdlTextAndBlocksAsTheGoldenFiles) {
  TableSettings settings(Values{{"LogSources", "/l/a.log,/l/b.log"}, {"UnmatchLog", "/l/u"}});
  std::string path = WriteFormatFile("large.fmt", LargeFormatText());
  gnxhost::UJXConfig config(&settings, path.c_str(), "BC", "Log_Events", "/opt/q/evtlog.txt");
  ASSERT_EQ(config.getError(), 0);
  EXPECT_EQ(config.getNumFormats(), 332);
  std::string golden = std::string(LOGFMT_TESTS) + "/golden/large_format";
  std::string mdl = config.mdlStream();
  std::string blocks = Describe(config);
  EXPECT_TRUE(mdl == ReadFile(golden + ".mdl"))
      << "MDL text differs; written to " << WriteFormatFile("large.mdl", mdl);
  EXPECT_TRUE(blocks == ReadFile(golden + ".blocks"))
      << "blocks differ; written to " << WriteFormatFile("large.blocks", blocks);
}

struct KeywordCase {
  std::string name;
  std::string text;
  int error;           // of the configuration
  std::string blocks;  // Describe()
};

void PrintTo(const KeywordCase& c, std::ostream* out) { *out << c.name; }

// Each keyword where it is one: in capitals it acts, in lower or mixed case it is a word.
std::vector<KeywordCase> KeywordCases() {
  struct Keyword {
    std::string upper, lower, mixed;
    std::string before, after;  // the file around the keyword
    std::string as_keyword;     // Describe() when it acts
    int error_as_word;          // of the configuration when it is a word
    std::string as_word;        // Describe() when it is a word; "%k" stands for it
  };
  const Keyword keywords[] = {
      {"FORMAT", "format", "Format", "", " A\n%s\nEND\n", "A:[%s]\n", 5, ""},
      {"FOLLOWS", "follows", "FoLLoWS", "FORMAT B\n%s\nEND\nFORMAT A ", " B\n%s\nEND\n",
       "B:[%s]\nA<0:[%s]\n", 5, "B:[%s]\n"},
      {"END", "end", "eNd", "FORMAT A\n%s\nmsg x\n", "\n", "A:[%s] msg=1:x\n", 5,
       "A:[%s] msg=1:x\n"},
      {"PRINTF", "printf", "Printf", "FORMAT A\n%s\nmsg ", "(\"v\")\nEND\n", "A:[%s] msg=5:v\n", 5,
       "A:[%s]\n"},
      {"DEFAULT", "default", "DeFault", "FORMAT A\n%s\nmsg ", "\nEND\n", "A:[%s] msg=2:UNKNOWN\n",
       0, "A:[%s] msg=1:%k\n"},
      {"LABEL", "label", "Label", "FORMAT A\n%s\nmsg ", "\nEND\n", "A:[%s] msg=3:msg\n", 0,
       "A:[%s] msg=1:%k\n"},
      {"FILENAME", "filename", "FileName", "FORMAT A\n%s\nmsg ", "\nEND\n", "A:[%s] msg=4:msg\n", 0,
       "A:[%s] msg=1:%k\n"},
  };
  std::vector<KeywordCase> cases;
  for (const Keyword& k : keywords) {
    cases.push_back({k.upper, k.before + k.upper + k.after, 0, k.as_keyword});
    for (const std::string& word : {k.lower, k.mixed}) {
      std::string blocks = k.as_word;
      if (size_t at = blocks.find("%k"); at != std::string::npos) blocks.replace(at, 2, word);
      cases.push_back({word, k.before + word + k.after, k.error_as_word, blocks});
    }
  }
  return cases;
}

class KeywordTable : public testing::TestWithParam<KeywordCase> {};

TEST_P(KeywordTable, CapitalsOnly) {
  const KeywordCase& c = GetParam();
  qtest::TraceCapture trace("ERROR");
  TableSettings settings;
  std::string path = WriteFormatFile("keyword.fmt", c.text);
  gnxhost::UJXConfig config(&settings, path.c_str(), "BC", "Log_Events", nullptr);
  EXPECT_EQ(config.getError(), c.error) << trace.Text();
  EXPECT_EQ(Describe(config), c.blocks);
}

INSTANTIATE_TEST_SUITE_P(Keywords, KeywordTable, testing::ValuesIn(KeywordCases()),
                         [](const testing::TestParamInfo<KeywordCase>& info) {
                           return info.param.name;
                         });

// Quoted strings keep their escapes as they are, the last character of a line ends its
// token whatever the line end, and a file's own last token needs no line end after it.
TEST(TokenEdges, QuotedEscapesLineEndsAndTheEndOfTheFile) {
  struct Case {
    const char* name;
    std::string text;
    int error;
    std::string blocks;
    std::string filter;  // of the last block, "" when not checked
  };
  const Case cases[] = {
      {"escaped_quote_and_backslash_before_the_closing_quote",
       "FORMAT Q\n%s\nq \"a \\\"b\\\" c\\\\\"\nEND\n", 0, "Q:[%s] q=1:a \\\"b\\\" c\\\\\n",
       R"(ScanRegEx(0,^(\S+)()$),ReplaceFirst(Q;q='a \"b\" c\\'))"},
      {"escaped_line_end_inside_quotes", "FORMAT Q\n%s\nq \"one\\\ntwo\"\nEND\n", 0,
       "Q:[%s] q=1:one\\\ntwo\n", ""},
      {"carriage_returns_are_blanks", "FORMAT A\r\n%s\r\nmsg $1\r\nEND\r\n", 0,
       "A:[%s][ ] msg=0:$1\n", R"(ScanRegEx(0,^(\S+) ()$),ReplaceFirst(A;msg='$1'))"},
      {"token_ending_at_the_line_end", "FORMAT Long\n%s*\nmsg word\nEND\n", 0,
       "Long:[%s*] msg=1:word\n", R"(ScanRegEx(0,^(.*)()$),ReplaceFirst(Long;msg='word'))"},
      {"token_of_255_characters_and_of_256",
       "FORMAT A\n" + std::string(255, 'w') + "\nEND\nFORMAT B\n" + std::string(256, 'w') +
           "\nEND\n",
       0, "A:[" + std::string(255, 'w') + "]\nB:[\?\?\?]\n", ""},
      {"last_token_without_a_line_end", "FORMAT A\n%s\nEND", 5, "A:[%s]\n", ""},
  };
  for (const Case& c : cases) {
    TableSettings settings;
    std::string path = WriteFormatFile("edge.fmt", c.text);
    gnxhost::UJXConfig config(&settings, path.c_str(), "BC", "Log_Events", nullptr);
    EXPECT_EQ(config.getError(), c.error) << c.name;
    EXPECT_EQ(Describe(config), c.blocks) << c.name;
    if (!c.filter.empty() && config.getNumFormats() > 0) {
      EXPECT_EQ(config.generateMdlFilter(config.getFormatAt(config.getNumFormats() - 1)), c.filter)
          << c.name;
    }
  }
}

// The largest file the reader takes is read whole; one byte more fails as a syntax error.
TEST(LargestFile, SixtyFourMebibytesAndNotOneByteMore) {
  qtest::TraceCapture trace("ERROR");
  const size_t largest = gnxhost::FormatParserLimits{}.max_input_bytes;
  ASSERT_EQ(largest, size_t{64} << 20);
  std::string block = "FORMAT Last\n%s\nmsg $1\nEND\n";
  std::string text(largest - block.size(), '\n');
  text += block;
  TableSettings settings;
  std::string path = WriteFormatFile("largest.fmt", text);
  gnxhost::UJXConfig config(&settings, path.c_str(), "BC", "Log_Events", nullptr);
  EXPECT_EQ(config.getError(), 0);
  EXPECT_EQ(Describe(config), "Last:[%s] msg=0:$1\n");

  path = WriteFormatFile("over.fmt", text + "\n");
  gnxhost::UJXConfig over(&settings, path.c_str(), "BC", "Log_Events", nullptr);
  EXPECT_EQ(over.getError(), gnxhost::UJXConfig::kFormatFileParseFailed);
  EXPECT_TRUE(trace.Has("error is: \"fatal error - scanner input buffer overflow\""));
  std::filesystem::remove_all(qtest::NamedDirectory("formats", false));
}

}  // namespace
