// Metafile validation and its report: the messages of each outcome (by number and insert),
// where the report goes, and the report of a metafile with every kind of line against a
// golden report written out by hand.
#include "validation_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "product_profile.h"
#include "qavengine/extras.h"
#include "qfn/bss1.h"
#include "qtest/test_directory.h"
#include "xdpudp/validation.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

std::string Fixture(const std::string& name) {
  return std::string(EXTRAS_TESTS) + "/validation/" + name;
}

using Messages = std::vector<std::pair<int, std::string>>;

void Record(void* context, int number, const char* argument) {
  static_cast<Messages*>(context)->emplace_back(number, argument != nullptr ? argument : "");
}

// The validation messages of the outcome, without what the compiler shows on the way.
Messages OutcomeMessages(const Messages& all) {
  Messages outcome;
  for (const auto& message : all)
    if (message.first == 0 || message.first == 21 || message.first == 22 || message.first == 88 ||
        message.first == 90)
      outcome.push_back(message);
  return outcome;
}

class ValidationTest : public ::testing::Test {
 protected:
  // The engine's start reads its product profile.
  static void SetUpTestSuite() { extrastest::UseProductProfile("PRODUCT_CODE=vq\n"); }
  void SetUp() override {
    dir_ = qtest::FreshDirectory("qavengine_validation");
    ASSERT_FALSE(dir_.empty());
    // Relative metafile names are found, and their reports written, in the metafile
    // directory.
    ASSERT_EQ(BSS1_PutEnv(("QAVP_META_PATH=" + dir_ + "/").c_str()), 0);
    xdpudp::SetValidationHook(Record, &messages_);
  }
  void TearDown() override { xdpudp::SetValidationHook(nullptr, nullptr); }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  int Validate(const char* name) {
    messages_.clear();
    testing::internal::CaptureStdout();
    int result = QAVP_ValidateMetaFile(name);
    output_ = testing::internal::GetCapturedStdout();
    return result;
  }
  std::string dir_;
  Messages messages_;
  std::string output_;
};

const char kSmall[] =
    "//APPL SMALL\n//NAME Lines P 60\n//SOURCE FILE /var/log/a.log\n"
    "//ATTRIBUTES\nLine D 64\n";

TEST_F(ValidationTest, EachOutcomeShowsItsMessages) {
  EXPECT_EQ(Validate(nullptr), -1);
  EXPECT_EQ(OutcomeMessages(messages_), (Messages{{22, ""}}));
  EXPECT_EQ(Validate(""), -1);
  EXPECT_EQ(OutcomeMessages(messages_), (Messages{{22, ""}}));

  // A metafile that does not compile writes no report.
  Write("broken.mdl", "//NAME Lines P 60\n//ATTRIBUTES\nLine D 64\n");
  EXPECT_EQ(Validate("broken.mdl"), -1);
  ASSERT_FALSE(messages_.empty());
  EXPECT_EQ(messages_.back(), (Messages::value_type{88, ""}));
  EXPECT_FALSE(Exists(dir_ + "/broken.rpt"));

  Write("small.mdl", kSmall);
  EXPECT_EQ(Validate("small.mdl"), 0);
  EXPECT_EQ(OutcomeMessages(messages_), (Messages{{0, ""}, {90, dir_ + "/small.rpt"}}));
  EXPECT_NE(output_.find("QAVPV090I"), std::string::npos) << output_;
  EXPECT_NE(output_.find("QAVPV026I 0001 -> //APPL SMALL"), std::string::npos)
      << "records are echoed";
  EXPECT_TRUE(Exists(dir_ + "/small.rpt"));
}

// The messages of this file have texts of their own in the engine's bundle.
TEST_F(ValidationTest, TheOutcomeMessagesHaveTexts) {
  EXPECT_EQ(Validate(nullptr), -1);
  EXPECT_NE(output_.find("QAVPV022E"), std::string::npos) << output_;
  Write("small.mdl", kSmall);
  EXPECT_EQ(Validate("small.mdl"), 0);
  EXPECT_NE(output_.find("QAVPV000I"), std::string::npos) << output_;
  EXPECT_NE(output_.find("small.rpt"), std::string::npos) << output_;
  Write("broken.mdl", "//NAME Lines P 60\n");
  EXPECT_EQ(Validate("broken.mdl"), -1);
  EXPECT_NE(output_.find("QAVPV088E"), std::string::npos) << output_;
}

TEST_F(ValidationTest, ReportNameAndPlace) {
  struct Case {
    const char* metafile;
    const char* directory;
    const char* name;
    const char* place;
  } cases[] = {
      {"x.mdl", nullptr, "x.rpt", "./x.rpt"},
      {"x.rpt", nullptr, "x.out", "./x.out"},
      {"x.RPT", nullptr, "x.out", "./x.out"},
      {"x.Rpt", nullptr, "x.rpt", "./x.rpt"},
      {"x", nullptr, "x.rpt", "./x.rpt"},
      {"a.b.mdl", nullptr, "a.b.rpt", "./a.b.rpt"},
      {".profile", nullptr, ".profile.rpt", "./profile.rpt"},
      {"x.mdl", "/srv/mdl/", "x.rpt", "/srv/mdl/x.rpt"},
      {"x.mdl", "/srv/mdl", "x.rpt", "/srv/mdl/x.rpt"},
      {"/m/x.mdl", "/srv/mdl", "/m/x.rpt", "/m/x.rpt"},
      {"C:\\m\\x.mdl", nullptr, "C:\\m\\x.rpt", "C:\\m\\x.rpt"},
      {"./sub/x.mdl", "/srv/mdl", "./sub/x.rpt", "/srv/mdl/sub/x.rpt"},
  };
  for (const Case& c : cases) {
    std::string name = qavengine::ReportFileName(c.metafile);
    EXPECT_EQ(name, c.name) << c.metafile;
    EXPECT_EQ(qavengine::ReportPlace(name, c.directory), c.place) << c.metafile;
  }
}

TEST_F(ValidationTest, TheReportGoesUnderTheMetafileDirectoryOrInPlace) {
  Write("small.rpt", kSmall);
  EXPECT_EQ(Validate("small.rpt"), 0) << output_;
  EXPECT_EQ(OutcomeMessages(messages_), (Messages{{0, ""}, {90, dir_ + "/small.out"}}));
  EXPECT_TRUE(Exists(dir_ + "/small.out"));
  // A name with its own directory writes beside the metafile, whatever the setting.
  std::string elsewhere = dir_ + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  std::string inPlace = Write("elsewhere/in_place", kSmall);
  EXPECT_EQ(Validate(inPlace.c_str()), 0) << output_;
  EXPECT_TRUE(Exists(elsewhere + "/in_place.rpt"));
  EXPECT_FALSE(Exists(dir_ + "/in_place.rpt"));
}

TEST_F(ValidationTest, AReportThatCannotBeCreatedLeavesTheResultZero) {
  Write("small.mdl", kSmall);
  ASSERT_EQ(mkdir((dir_ + "/small.rpt").c_str(), 0700), 0) << "a directory where the report goes";
  EXPECT_EQ(Validate("small.mdl"), 0) << output_;
  EXPECT_EQ(OutcomeMessages(messages_), (Messages{{0, ""}})) << "no report message";
}

// Every kind of table, source, delimiter and attribute line, the repeated socket source
// left out, the 30-character name setting the columns: against the golden report.
TEST_F(ValidationTest, TheReportEqualsTheGoldenReport) {
  Write("report.mdl", Read(Fixture("report.mdl")));
  ASSERT_EQ(Validate("report.mdl"), 0) << output_;
  SCOPED_TRACE(output_);
  std::string report = Read(dir_ + "/report.rpt");
  // The definition metafile name is the upper-case copy of the metafile's full name.
  std::string key = dir_;
  for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (size_t at = report.find(key); at != std::string::npos; at = report.find(key))
    report.replace(at, key.size(), "$DIR");
  std::string golden = Read(Fixture("report.rpt"));
  ASSERT_FALSE(golden.empty());
  std::istringstream got(report), want(golden);
  std::string gotLine, wantLine;
  for (int line = 1; std::getline(want, wantLine); ++line) {
    ASSERT_TRUE(std::getline(got, gotLine)) << "the report ends before line " << line;
    EXPECT_EQ(gotLine, wantLine) << "line " << line;
  }
  EXPECT_FALSE(std::getline(got, gotLine)) << "more report than golden: " << gotLine;
  EXPECT_EQ(report.find("s3cret"), std::string::npos) << "the password is not reported";
}

// Table of socket sources: only a source text other than the last reported one (ignoring
// case) is reported again.
TEST_F(ValidationTest, RepeatedSocketSourcesAreReportedOnce) {
  Write("sockets.mdl",
        "//APPL SOCKS\n//NAME Feeds P 60\n//SOURCE SOCK 127.0.0.2 A\n"
        "//SOURCE SOCK 127.0.0.2 a\n//SOURCE SOCK 127.0.0.3 A\n//SOURCE SOCK 127.0.0.2 A\n"
        "//ATTRIBUTES\nLine D 64\n");
  ASSERT_EQ(Validate("sockets.mdl"), 0) << output_;
  std::string report = Read(dir_ + "/sockets.rpt");
  std::vector<std::string> sockets;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("    SOURCE is SOCKET ", 0) == 0) sockets.push_back(line.substr(21));
  EXPECT_EQ(sockets.size(), 3u) << report;
}

// The line of an attribute: type text from column 21 + longest (six blanks, then the type
// name), size text from 44 + longest; details and flags after the size, never past 4,095
// characters.
TEST_F(ValidationTest, AttributeLineColumnsAndLimit) {
  ApplicationEntry application{};
  AttributeEntry attribute{};
  strcpy(attribute.AttrName, "A_thirty_character_name_here_x");
  attribute.AttrType = 'N';
  attribute.AttrSpecSize = 8;
  attribute.AttrAccessible = 1;
  std::string line = qavengine::AttributeLine(application, attribute, 30);
  EXPECT_EQ(line.substr(0, 21), std::string(21, ' '));
  EXPECT_EQ(line.substr(21, 30), attribute.AttrName);
  EXPECT_EQ(line.substr(51, 6), "      ");
  EXPECT_EQ(line.substr(57, 12), "Numeric Type");
  EXPECT_EQ(line.substr(74), "Size 8    ");

  struct SizeCase {
    int64_t size;
    const char* text;
  } sizes[] = {{9, "Size 9    "}, {99, "Size 99   "}, {999, "Size 999  "}, {1000, "Size 1000 "}};
  for (const SizeCase& c : sizes) {
    attribute.AttrSpecSize = c.size;
    EXPECT_EQ(qavengine::AttributeLine(application, attribute, 30).substr(74), c.text);
  }

  // A long type name runs under the size text, which wins.
  attribute.AttrType = '%';
  attribute.AttrSpecSize = 5;
  line = qavengine::AttributeLine(application, attribute, 30);
  EXPECT_EQ(line.substr(51, 23), "      RatePercent Type ");
  EXPECT_EQ(line.substr(74), "Size 5    ");

  attribute.AttrAccessible = 0;
  attribute.KeyAttr = 1;
  attribute.AtomicAttr = 1;
  EXPECT_EQ(qavengine::AttributeLine(application, attribute, 30).substr(84),
            " (Hidden)  KEY  ATOMIC ");

  // A default value of 4,000 characters is cut at the line's end.
  std::string value(4000, 'v');
  attribute.AttrDefault = value.data();
  line = qavengine::AttributeLine(application, attribute, 30);
  EXPECT_EQ(line.size(), 4095u);
  EXPECT_EQ(line.substr(84, 32), " (Hidden)  KEY  ATOMIC  Default=");
}

}  // namespace
