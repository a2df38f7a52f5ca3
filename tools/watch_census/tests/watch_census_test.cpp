// The tool's pieces: the command line, the exclusions, the attribute lines, the export
// reader and the rewrite, and one driver command's exit code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "watch_census/arg_info.h"
#include "watch_census/attribute_files.h"
#include "watch_census/driver.h"
#include "watch_census/exclusions.h"
#include "watch_census/file_lines.h"
#include "watch_census/report_output.h"
#include "watch_census/situation_text.h"

namespace watch_census {
namespace {

namespace fs = std::filesystem;

// Binary mode leaves the bytes as given, so a case can place "\r\n" exactly; the temporary stream
// closes at the end of the statement, which means the file is complete when the caller reads it
// back.
void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Both objects get the same root and results name, so their paths agree unless the clock moves on
// between the two set-ups. A pair with different paths is discarded and tried again, at most three
// times, before the test gives up with a failure.
TEST(ReportOutput, RunsInTheSameSecondAppendToOneResultsFile) {
  const std::string root = qtest::NamedDirectory("home", true);
  fs::create_directories(root + "/malvo/logs");
  for (int attempt = 0; attempt < 3; ++attempt) {
    ReportOutput first, second;
    first.SetInstallRoot(root);
    second.SetInstallRoot(root);
    first.SetResultsName("watch_census_results");
    second.SetResultsName("watch_census_results");
    if (first.resultsPath() != second.resultsPath()) continue;  // a second went by
    // The percent sign sits in the argument, not the format, and must come out unchanged. ShowText
    // gets "%n" directly, which would be a conversion if the text were ever handed on as a format.
    first.Show("%s\n", "one 100%s");
    second.ShowText("two %n\n");
    // The file is read while both objects are still alive, so each write has to be in the file by
    // the time its call returns, in call order.
    std::ifstream in(first.resultsPath());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("one 100%s\ntwo %n\n", text);
    struct stat st {};
    ASSERT_EQ(0, ::stat(first.resultsPath().c_str(), &st));
    // The mask drops the file type bits and leaves the permissions: read and write for the owner
    // alone.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    return;
  }
  FAIL() << "no two results names within one second";
}

// One command line without the program name, and what the parser should make of it. The expected
// ArgInfo is filled by position, so a field moved or inserted in that struct shifts the values of
// the rows.
struct ArgCase {
  std::vector<const char*> args;
  ArgInfo expected;
  const char* notUnderstood;  // null: all understood
};

// Option names are case-sensitive: "--Force" and "-R" come back as not understood. Parsing stops
// at the first such argument but keeps what came before it: with "--report", "extra", "-f" the
// report flag is set and the update flag stays 0.
TEST(CommandLine, OptionsValuesAndStrayArguments) {
  const ArgCase cases[] = {
      {{"-r"}, {0, "", 0, 1, 0, ""}, nullptr},
      {{"--report", "--force", "-e", "qwd:qmz", "-l", "/data/attr", "-a"},
       {1, "qwd:qmz", 1, 1, 1, "/data/attr"},
       nullptr},
      // An option with a value as the last argument is ignored.
      {{"--report", "--exclude"}, {0, "", 0, 1, 0, ""}, nullptr},
      {{"--report", "--localFiles"}, {0, "", 0, 1, 0, ""}, nullptr},
      // The value is taken whatever it looks like.
      {{"-l", "-r"}, {0, "", 1, 0, 0, "-r"}, nullptr},
      {{"--report", "--Force"}, {0, "", 0, 1, 0, ""}, "--Force"},
      {{"-R"}, {}, "-R"},
      {{"--report", "extra", "-f"}, {0, "", 0, 1, 0, ""}, "extra"},
  };
  for (const ArgCase& c : cases) {
    // The rows hold only the arguments proper; argv carries the program name in front of them.
    std::vector<const char*> argv = {"watch_census"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const ParsedArgs parsed = ParseArgs(static_cast<int>(argv.size()), argv.data());
    const std::string where = c.args.empty() ? "" : c.args.back();
    EXPECT_EQ(c.notUnderstood != nullptr, parsed.notUnderstood.has_value()) << where;
    // value_or turns a missing value into a failed comparison, so the loop goes on to the
    // remaining checks instead of ending in an exception.
    if (c.notUnderstood != nullptr) {
      EXPECT_EQ(c.notUnderstood, parsed.notUnderstood.value_or("")) << where;
    }
    EXPECT_EQ(c.expected.updateFlag, parsed.argInfo.updateFlag) << where;
    EXPECT_EQ(c.expected.exclude, parsed.argInfo.exclude) << where;
    EXPECT_EQ(c.expected.useLocalFiles, parsed.argInfo.useLocalFiles) << where;
    EXPECT_EQ(c.expected.reportFlag, parsed.argInfo.reportFlag) << where;
    EXPECT_EQ(c.expected.procAgentSits, parsed.argInfo.procAgentSits) << where;
    EXPECT_EQ(c.expected.localAttrFilesDir, parsed.argInfo.localAttrFilesDir) << where;
  }
}

// A pattern may sit anywhere, so "xqop.atr" and "qby_x.atr" are excluded like the plain names.
// "qr8.atr" and "QR8.atr" both match while the mixed spellings "Qr8" and "qR8" do not, so case is
// not folded. An empty name matches nothing.
TEST(Exclusions, BuiltInPatternsMatchCaseSensitivelyAnywhereInTheName) {
  ReportOutput out;
  const std::pair<const char*, int> cases[] = {
      {"qop.atr", 1}, {"qhf.atr", 1},  {"qpl.atr", 1}, {"qr8.atr", 1},   {"qwy.atr", 1},
      {"QR8.atr", 1}, {"qwl.atr", 1},  {"qby.atr", 1}, {"qby_x.atr", 1}, {"Qr8.atr", 0},
      {"qR8.atr", 0}, {"xqop.atr", 1}, {"qop.ATR", 0}, {"qlq.atr", 0},   {"", 0},
  };
  for (const auto& [name, excluded] : cases)
    EXPECT_EQ(excluded, checkIfFileExcluded(out, name)) << name;
  // The count catches a pattern that is added or removed without a row for it above.
  EXPECT_EQ(9u, BuiltInFileExclusions().size());
}

// The string is a list of codes parted by colons, and a code must equal the file name up to its
// first dot: "qwd.x.atr" has the stem "qwd" and is excluded. The name ".atr" has an empty stem,
// yet the empty entry in "a::b" does not exclude it.
TEST(Exclusions, CommandLineCodesAreWholeStems) {
  const std::tuple<const char*, const char*, int> cases[] = {
      {"qwd.atr", "qwd:qmz:qr8", 1},
      {"qmz.atr", "qwd:qmz:qr8", 1},
      {"qr8.atr", "qwd:qmz:qr8", 1},
      // Only part of a code, or of the whole string, no longer excludes.
      {"wd.atr", "qwd:qmz:qr8", 0},
      {"d:q.atr", "qwd:qmz:qr8", 0},
      {"QWD.atr", "qwd:qmz", 0},
      {"qwd.x.atr", "qwd", 1},
      {"qwd.atr", "", 0},
      {".atr", "a::b", 0},
      {"qlq.atr", "qlq", 1},
  };
  for (const auto& [file, exclude, excluded] : cases)
    EXPECT_EQ(excluded, checkIfExcluded(file, exclude)) << file << " / " << exclude;
}

// Names from the file must match whole, so "First" is not excluded by "First_Sit", and reading
// ends at the blank line, which leaves Second_Sit out. The built-in prefix is case-sensitive and
// needs at least one character after it: "DOVIDAZO_" alone stays in.
TEST(Exclusions, SituationsByPrefixAndByTheExcludeFileUpToItsFirstEmptyLine) {
  ReportOutput out;
  const std::string path = qtest::NamedDirectory("lst", true) + "/situations_exclude.lst";
  Write(path, "First_Sit\n\nSecond_Sit\n");
  const SitExclusions exclusions = SitExclusions::loadExcludeFile(path);
  EXPECT_EQ(1, exclusions.checkIfSitExcluded(out, "First_Sit"));
  EXPECT_EQ(0, exclusions.checkIfSitExcluded(out, "Second_Sit"));
  EXPECT_EQ(0, exclusions.checkIfSitExcluded(out, "First"));
  EXPECT_EQ(1, exclusions.checkIfSitExcluded(out, "DOVIDAZO_Gen"));
  EXPECT_EQ(0, exclusions.checkIfSitExcluded(out, "DOVIDAZO_"));
  EXPECT_EQ(0, exclusions.checkIfSitExcluded(out, "dovidazo_gen"));
  // A missing exclude file is no error: it gives a list without names, and an empty situation name
  // does not match it.
  EXPECT_EQ(0, SitExclusions::loadExcludeFile(path + ".absent").checkIfSitExcluded(out, ""));
}

// A line counts if it starts with "name " in lower case and ends in "_U"; the text between is kept
// without the suffix. A trailing blank or carriage return hides the suffix, and "name _U" leaves
// no name. The second blank in "name  Z_U" belongs to the name, hence " Z".
TEST(AttributeFiles, NameLinesWithTheSecondForm) {
  ReportOutput out;
  const std::vector<std::string> lines = {
      "name Disk_Free_U", "name Disk_Free", "name Busy_U ", "name Load_U\r", "name _U",
      "name X_U",         "Name Y_U",       "name  Z_U",    "  name W_U",    "name Host_Name_U"};
  EXPECT_EQ((std::vector<std::string>{"Disk_Free", "X", " Z", "Host_Name"}),
            keepAttributeLines(out, lines));
  // Five lines more than the limit give exactly the limit: the surplus is dropped, and equal names
  // are not merged.
  std::vector<std::string> many(kAttributeNameLimit + 5, "name A_U");
  EXPECT_EQ(kAttributeNameLimit, keepAttributeLines(out, many).size());
}

// The extension matches in either case, but the exclusions do not, so "Qr8.atr" stays while
// "qr8.atr", "QR8.atr" and "xqop.atr" go. The order is by byte value, which puts upper case before
// lower case.
TEST(AttributeFiles, ListingKeepsRegularAtrFilesSortedWithoutBuiltInExclusions) {
  ReportOutput out;
  const std::string dir = qtest::NamedDirectory("attr", true);
  for (const char* name : {"qlq.atr", "abc.ATR", "Qr8.atr", "qr8.atr", "QR8.atr", "xqop.atr",
                           "notes.txt", "qlq.atr.bak"})
    Write(dir + "/" + name, "name A_U\n");
  // Three entries with the right extension that are not regular files: a directory, a symbolic
  // link to a good file and a named pipe. The listing must leave out each of them.
  fs::create_directory(dir + "/dir.atr");
  fs::create_symlink(dir + "/qlq.atr", dir + "/link.atr");
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here, so
  // a loader that simply opened the file would hang the test.
  ASSERT_EQ(0, ::mkfifo((dir + "/pipe.atr").c_str(), 0600));
  EXPECT_EQ((std::vector<std::string>{"Qr8.atr", "abc.ATR", "qlq.atr"}),
            getAttrFilesWin(out, dir + "/"));
  // A directory that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(getAttrFilesWin(out, dir + "/absent").empty());
  EXPECT_EQ((std::vector<std::string>{"A"}), loadAttributeFile(out, dir, "qlq.atr"));
  EXPECT_TRUE(loadAttributeFile(out, dir, "pipe.atr").empty());  // refused, not waited on
}

// A code is the first three characters of the name after the last slash or backslash, with its
// case kept: "x/q5.atr" gives "q5." with the dot, and the short "ab" is taken whole.
TEST(AttributeFiles, ProductCodesAndShippedAgentSituations) {
  ReportOutput out;
  const auto codes = getListOfAtrNames({"qlq.atr", "QMZ.atr", "dir\\abc.atr", "x/q5.atr", "ab"});
  EXPECT_EQ((std::vector<std::string>{"qlq", "QMZ", "abc", "q5.", "ab"}), codes);
  // The start of the text is folded to lower case but the code is compared as it stands. "QLQ
  // Disk" therefore matches the code "qlq", while "QMZ sit" does not match the code "QMZ". A text
  // shorter than the code, such as "ql", does not match.
  const std::pair<const char*, int> cases[] = {
      {"QLQ Disk", 1}, {"qlq", 1}, {"Qlq_x", 1}, {"QMZ sit", 0}, {"ql", 0}, {"", 0}, {"abcd", 1}};
  for (const auto& [text, agent] : cases)
    EXPECT_EQ(agent, checkIfAgentSit(out, text, codes)) << text;
}

// Lines end at "\n" alone, so a carriage return or a trailing blank stays in the line. Empty lines
// count, a last line without a newline counts too, and a newline at the very end adds no extra
// empty line.
TEST(FileLines, NewlinesCarriageReturnsAndLimits) {
  const std::string dir = qtest::NamedDirectory("lines", true);
  Write(dir + "/a", "one\r\ntwo \n\nlast");
  EXPECT_EQ((std::vector<std::string>{"one\r", "two ", "", "last"}), readFileLines(dir + "/a"));
  Write(dir + "/b", "x\n");
  EXPECT_EQ((std::vector<std::string>{"x"}), readFileLines(dir + "/b"));
  // File "a" has 15 bytes, over the limit of 5, and the result is empty rather than the first five
  // bytes.
  EXPECT_TRUE(readFileLines(dir + "/a", 5).empty());
  EXPECT_TRUE(readFileLines(dir + "/absent").empty());
  std::string many;
  for (size_t i = 0; i < kLineLimit + 3; ++i) many += "l\n";
  // Splitting stops at the line limit; the three lines beyond it are dropped.
  EXPECT_EQ(kLineLimit, SplitLines(many).size());
}

// A bare opening mark comes back unchanged, but an opening mark followed by one or two characters
// and no end gives an empty value. Entities are replaced in a single pass: "&amp;lt;" becomes
// "&lt;" and is not decoded again to "<". Unknown names and "&lt" without its semicolon stay as
// they are.
TEST(SituationText, CdataValuesAndEntitiesInOnePass) {
  const std::pair<const char*, const char*> cdata[] = {
      {"<![CDATA[abc]]>", "abc"},    {"<![CDATA[", "<![CDATA["},
      {"<![CDATA[]]>", ""},          {"<![CDATA[x", ""},
      {"<![CDATA[xy", ""},           {"plain", "plain"},
      {"<![CDATA[a < b]]>", "a < b"}};
  for (const auto& [text, value] : cdata) EXPECT_EQ(value, stripCDATA(text)) << text;
  const std::pair<const char*, const char*> entities[] = {
      {"&amp;lt;", "&lt;"},   {"a &lt; b &gt; c", "a < b > c"}, {"&apos;&quot;", "'\""},
      {"&amp;amp;", "&amp;"}, {"&unknown; &", "&unknown; &"},   {"&lt", "&lt"}};
  for (const auto& [text, value] : entities) EXPECT_EQ(value, fixCharsToRealVals(text)) << text;
  // This replacement works on each occurrence with no regard to word boundaries, unlike
  // searchNReplace below.
  EXPECT_EQ("a-b-", searchNReplaceChars("a&b&", "&", "-"));
}

// One export text and the values expected from its PDT, CMD and TEXT elements, in that order; the
// label names the row when a check fails.
struct ExportCase {
  const char* label;
  std::string text;
  const char* formula;
  const char* action;
  const char* description;
};

// Blanks and line breaks around a value are trimmed, those inside a CDATA section are kept.
// Neighbouring sections are joined: "a]]" from the first and ">b" from the second give "a]]>b".
// Entities are not decoded at this stage, so "&lt;" is still there in the expected action.
TEST(SituationText, ExportValuesWhereverTheLineBreaksFall) {
  // Declared ahead of the table because the last row keeps a pointer into this string, which has
  // to outlive the rows.
  const std::string longValue(5000, 'x');
  const ExportCase cases[] = {
      {"one line as the export writes it",
       "<TABLE><ROW><SITNAME>Disk_Low</SITNAME><TEXT><![CDATA[QLQ Disk]]></TEXT>"
       "<AFFINITIES>8000</AFFINITIES><PDT><![CDATA[*IF *VALUE A.B *EQ 1]]></PDT>"
       "<CMD></CMD><DISTRIBUTION>n1</DISTRIBUTION><SITINFO><![CDATA[SEV=Critical]]></SITINFO>"
       "</ROW></TABLE>",
       "*IF *VALUE A.B *EQ 1", "", "QLQ Disk"},
      {"tags and values on lines of their own",
       "<TABLE>\n  <PDT>  \n  <![CDATA[*IF *VALUE A.B *EQ 1]]>  \n</PDT>\n<TEXT>\n\tQLQ "
       "Disk\t\n</TEXT>\n<CMD>\r\necho a &lt; b\r\n</CMD>\n</TABLE>\n",
       "*IF *VALUE A.B *EQ 1", "echo a &lt; b", "QLQ Disk"},
      {"a break inside a value stays",
       "<PDT><![CDATA[*IF *VALUE A.B *EQ 1\n*AND *VALUE A.C *EQ 2]]></PDT>",
       "*IF *VALUE A.B *EQ 1\n*AND *VALUE A.C *EQ 2", "", ""},
      {"blanks inside CDATA stay", "<PDT><![CDATA[ a ]]></PDT>", " a ", "", ""},
      {"a value holding the CDATA end is split into sections",
       "<CMD><![CDATA[a]]]]><![CDATA[>b]]></CMD>", "", "a]]>b", ""},
      {"an unterminated section takes the rest of the text", "<PDT><![CDATA[</PDT><CMD>c</CMD>", "",
       "", ""},
      {"an empty section", "<PDT><![CDATA[]]></PDT>", "", "", ""},
      {"tags inside CDATA are not tags",
       "<TEXT><![CDATA[see <PDT>x</PDT> and </TEXT>]]></TEXT><PDT>y</PDT>", "y", "",
       "see <PDT>x</PDT> and </TEXT>"},
      {"a section of another element hides its tags",
       "<SITINFO><![CDATA[<PDT>x</PDT>]]></SITINFO><PDT>z</PDT>", "z", "", ""},
      {"a later element replaces the value", "<PDT>a</PDT><PDT>b</PDT>", "b", "", ""},
      {"an element without its closing tag has no value", "<PDT>a</PDT><CMD>b", "a", "", ""},
      {"an unterminated section has no value", "<PDT><![CDATA[a</PDT>", "", "", ""},
      {"tag names are case-sensitive", "<pdt>a</pdt><Cmd>b</Cmd>", "", "", ""},
      {"nothing", "", "", "", ""},
      {"no cut", "<PDT>" + longValue + "</PDT>", longValue.c_str(), "", ""},
  };
  for (const ExportCase& c : cases) {
    const parsedSitInfo info = getSitChangeInfo(c.text);
    EXPECT_EQ(c.formula, info.PDTOrig) << c.label;
    EXPECT_EQ(c.action, info.CMDOrig) << c.label;
    EXPECT_EQ(c.description, info.sitAgentType) << c.label;
  }
}

// The line break inside the section must survive the way through the file. A file longer than the
// given limit, 10 bytes here, yields an empty text and not its beginning, the same as a missing
// file.
TEST(SituationText, ExportFileReadWhole) {
  const std::string dir = qtest::NamedDirectory("export", true);
  Write(dir + "/sit.txt", "<TABLE><ROW><PDT><![CDATA[*IF\n*TRUE]]></PDT></ROW></TABLE>");
  EXPECT_EQ("*IF\n*TRUE", getSitChangeInfo(readFileText(dir + "/sit.txt")).PDTOrig);
  EXPECT_EQ("", readFileText(dir + "/sit.txt", 10));
  EXPECT_EQ("", readFileText(dir + "/absent"));
}

// A formula and an action to rewrite with the given attribute names, which are listed without
// their "_U".
struct RewriteCase {
  const char* formula;
  const char* action;
  std::vector<std::string> attributes;
  const char* newFormula;  // null: unchanged
  const char* newAction;
};

// A name is replaced after the start of the text, a blank, a dot or a line break, and before a
// blank, a line break or the end. Underscores, letters and tabs are no boundary: "Host_Name",
// "Names" and "A\t*EQ" stay. With the names A and XA, "T.XA" becomes "T.XA_U" once, since its A
// follows an X.
TEST(SituationText, RewriteNeedsABoundaryOnBothSides) {
  const RewriteCase cases[] = {
      {"*VALUE Disk.Name *EQ x", "", {"Name"}, "*VALUE Disk.Name_U *EQ x", nullptr},
      {"*VALUE Disk.Host_Name *EQ x", "", {"Name"}, nullptr, nullptr},
      {"*VALUE Disk.HostName *EQ x", "", {"Name"}, nullptr, nullptr},
      {"*VALUE Disk.Name", "echo Name", {"Name"}, "*VALUE Disk.Name_U", "echo Name_U"},
      {"Name\nName\rName Name_U", "", {"Name"}, "Name_U\nName_U\rName_U Name_U", nullptr},
      {"*VALUE Disk.Name_U *EQ x", "", {"Name"}, nullptr, nullptr},
      {"*VALUE Disk.Names *EQ x", "", {"Name"}, nullptr, nullptr},
      {"*VALUE T.XA *EQ 1 *AND *VALUE T.A *EQ 2",
       "",
       {"A", "XA"},
       "*VALUE T.XA_U *EQ 1 *AND *VALUE T.A_U *EQ 2",
       nullptr},
      {"Free_Bytes *LT 5 *AND Bytes *GT 1",
       "",
       {"Free_Bytes", "Bytes"},
       "Free_Bytes_U *LT 5 *AND Bytes_U *GT 1",
       nullptr},
      {"", "", {"A"}, nullptr, nullptr},
      {"A\t*EQ", "", {"A"}, nullptr, nullptr},
  };
  ReportOutput out;
  for (const RewriteCase& c : cases) {
    parsedSitInfo info;
    info.PDTOrig = c.formula;
    info.CMDOrig = c.action;
    checkAndChangeSitInfo(out, info, c.attributes);
    // The flags are checked for unchanged rows as well; the modified texts are compared only where
    // a change is expected.
    EXPECT_EQ(c.newFormula != nullptr, info.PDTChanged == 1) << c.formula;
    EXPECT_EQ(c.newAction != nullptr, info.CMDChanged == 1) << c.action;
    if (c.newFormula != nullptr) {
      EXPECT_EQ(c.newFormula, info.PDTMod);
    }
    if (c.newAction != nullptr) {
      EXPECT_EQ(c.newAction, info.CMDMod);
    }
    // A second rewrite finds nothing more.
    parsedSitInfo again;
    // The result of the first rewrite goes in as the original. "Name_U" has an underscore after
    // the name, so the boundary rule protects it from becoming "Name_U_U".
    again.PDTOrig = info.PDTChanged ? info.PDTMod : info.PDTOrig;
    again.CMDOrig = info.CMDChanged ? info.CMDMod : info.CMDOrig;
    checkAndChangeSitInfo(out, again, c.attributes);
    EXPECT_EQ(0, again.PDTChanged + again.CMDChanged) << c.formula;
  }
  // The name lies beyond 3000 characters and ends the text, which shows that long formulas are not
  // cut and that the end counts as a boundary.
  const std::string longFormula = std::string(3000, 'y') + " Name";
  EXPECT_EQ(std::string(3000, 'y') + " Name_U", searchNReplace(longFormula, "Name", "Name_U"));
}

// A listing line gives the text before its first comma, and only if there is a comma and the text
// is not empty: "a," gives "a", while "alone" and ",x" give nothing. A usable file name is not
// empty, not "." or "..", and holds no slash or zero byte; a backslash is allowed.
TEST(SituationText, ListingNamesAndNamesUsableInAFileName) {
  const std::pair<const char*, const char*> lines[] = {
      {"Disk_Low,Linux OS", "Disk_Low"},
      {"a,b,c", "a"},
      {"alone", nullptr},
      {"a,", "a"},
      {",x", nullptr},
      {",", nullptr},
      {"", nullptr},
      {"O'Brien <&> Sit,Linux OS", "O'Brien <&> Sit"}};
  for (const auto& [line, name] : lines) {
    const auto got = ListingName(line);
    EXPECT_EQ(name != nullptr, got.has_value()) << line;
    if (name != nullptr) {
      EXPECT_EQ(name, got.value_or(""));
    }
  }
  for (const char* bad : {".", "..", "a/b", "/", ""}) EXPECT_FALSE(UsableInFileName(bad)) << bad;
  // The explicit length keeps the zero byte in the string; built from the literal alone it would
  // end after "a" and test an ordinary name.
  EXPECT_FALSE(UsableInFileName(std::string("a\0b", 3)));
  for (const char* good : {"...", "a..b", "O'Brien <&> Sit", "a\\b"})
    EXPECT_TRUE(UsableInFileName(good));
}

// Values up to 99 pass unchanged; larger ones are divided by 256 and capped at 99. So 1280 gives
// 5, 100 gives 0, and 25600 gives 100, capped to 99. The sign is dropped: -300 gives 1 just as 300
// does.
TEST(Driver, WaitStatusesAboveNinetyNineAreShiftedAndCapped) {
  ReportOutput out;
  const std::pair<long long, int> cases[] = {{0, 0},      {5, 5},    {99, 99},  {300, 1},
                                             {25600, 99}, {-300, 1}, {1280, 5}, {100, 0}};
  for (const auto& [status, code] : cases) EXPECT_EQ(code, NormaliseStatus(out, status)) << status;
  // Entries that do not begin with a slash are removed, the empty ones included, because an empty
  // entry in a search path stands for the working directory.
  EXPECT_EQ("/a:/b/c", AbsoluteSearchPath(":/a:.:bin::/b/c:"));
  EXPECT_EQ("", AbsoluteSearchPath(""));
}

// A driver made of a shell line, found through a search path that holds only its
// directory behind a relative and an empty entry.
class DriverRun : public ::testing::Test {
 protected:
  // Writes the body as an executable script and runs it with fixed arguments. PATH holds no system
  // directory afterwards, so a body has to use shell built-ins or full paths such as /bin/sleep.
  int Run(const std::string& body, std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
    dir_ = qtest::NamedDirectory("bin", true);
    const std::string program = dir_ + "/opsctl";
    Write(program, "#!/bin/sh\n" + body + "\n");
    ::chmod(program.c_str(), 0700);
    ::setenv("PATH", (":.:" + dir_).c_str(), 1);
    ReportOutput out;
    // Built after PATH is set, so the search sees the new value whether it happens in the
    // constructor or in executeCommand.
    Driver driver(out, "opsctl", deadline);
    return driver.executeCommand({"enumwatch", "-d", ","}, dir_ + "/out.txt");
  }
  // Kept after Run so that a test can look at out.txt in the same directory.
  std::string dir_;
};

// Exit codes above 99 are capped, and a driver ended by a signal counts as 99 whichever of the two
// signals it was.
TEST_F(DriverRun, ExitCodesSignalsAndTheOutputFile) {
  const std::pair<const char*, int> cases[] = {
      {"echo \"$@\"; exit 0", 0}, {"exit 5", 5}, {"exit 99", 99},
      {"exit 150", 99},           {"exit 2", 2}, {"kill -KILL $$", 99},
      {"kill -TERM $$", 99}};
  for (const auto& [body, code] : cases) EXPECT_EQ(code, Run(body)) << body;
  EXPECT_EQ(0, Run("echo \"$0|$1|$2|$3\""));
  std::ifstream in(dir_ + "/out.txt");
  std::string line;
  std::getline(in, line);
  // The shell may put a directory in front of "$0", so the comparison starts at the program name.
  // The lone comma must arrive as an argument of its own.
  EXPECT_EQ("opsctl|enumwatch|-d|,", line.substr(line.find("opsctl")));
  struct stat st {};
  ASSERT_EQ(0, ::stat((dir_ + "/out.txt").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // Emptied, not appended to.
  EXPECT_EQ(0, Run("echo x"));
  // "x" and its newline are two bytes; the longer line of the run before would show in the size if
  // it were still there.
  EXPECT_EQ(2u, fs::file_size(dir_ + "/out.txt"));
}

// The script leaves one sleep in the background and waits for another, so ending the shell alone
// would leave children running. Code 5 could also come from an ordinary exit, so the elapsed time
// is checked too: it must stay far below the 60 seconds of the sleeps.
TEST_F(DriverRun, AHangingDriverIsEndedAtTheDeadlineAsTimeout) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(5, Run("/bin/sleep 60 & /bin/sleep 60", std::chrono::milliseconds(500)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(DriverRun, NoDriverInTheAbsoluteSearchPathIs99) {
  // An opsctl in the working directory, reached through the empty and the "." entry,
  // stays unused.
  const std::string dir = qtest::NamedDirectory("cwd", true);
  Write(dir + "/opsctl", "#!/bin/sh\nexit 0\n");
  ::chmod((dir + "/opsctl").c_str(), 0700);
  ::setenv("PATH", ":.:relative", 1);
  // Makes the directory with the stand-alone opsctl the current one. That script exits with 0, so
  // if a relative entry were followed the result would be 0 instead of 99.
  ASSERT_EQ(0, ::chdir(dir.c_str()));
  ReportOutput out;
  Driver driver(out, "opsctl", std::chrono::seconds(5));
  EXPECT_EQ(99, driver.executeCommand({"enumwatch"}, dir + "/out.txt"));
}

}  // namespace
}  // namespace watch_census
