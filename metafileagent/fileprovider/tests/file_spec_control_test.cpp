// Decoding of //SOURCE FILE path texts into their control blocks.
#include "file_spec_fixture.h"
#include "qtest/trace_capture.h"

namespace xdpudp::testing {
namespace {

using FileSpecControlTest = FileSpecTest;

// Each row compares the complete text from Describe, so a field that is set without need fails the
// row just as a missing one does.
TEST_F(FileSpecControlTest, PathTextsDecode) {
  struct Case {
    const char* pathText;
    bool expression;
    const char* expect;
  };
  // The total counts prefix, patterns, text between patterns and suffix, but not the directory:
  // app{YYYYMMDD}_{###}.log gives 3 + 8 + 1 + 3 + 4 = 19. Each $ lowers the minimum: log{##$$}.txt
  // has total 11 and minimum 9, while ? positions count in both. For a{##}.log* the star is part
  // of the suffix, which is 5 long with the star at offset 4.
  const Case cases[] = {
      {"C:/logs/app.log", false, "file=/logs/app.log"},
      {"C:\\logs\\app.log", false, "file=/logs/app.log"},
      {"{###}.log", false, "suffix=.log total=7 min=7 [###:3/3@0/0@0/0/0]"},
      {"app{###}.log", false, "prefix=app suffix=.log total=10 min=10 [###:3/3@0/0@0/0/0]"},
      {"C:/logs/{YYYY}{MM}.log", false,
       "dir=/logs/ suffix=.log total=10 min=10 [YYYY:4/4@0/0@0/0/0][MM:2/2@0/0@0/0/0]"},
      {"C:/logs/a{##}.log*", false,
       "dir=/logs/ prefix=a suffix=.log* total=8 min=8 star=5@4 [##:2/2@0/0@0/0/0]"},
      {"C:/logs/app{YYYYMMDD}_{###}.log", false,
       "dir=/logs/ prefix=app suffix=.log total=19 min=19 [YYYYMMDD:8/8@0/0@0/0/1/date]"
       "[###:3/3@0/0@0/0/0]"},
      {"D:\\logs\\x\\app{DD-MMM-YYYY}.log", false,
       "dir=/logs/x/ prefix=app suffix=.log total=18 min=18 [DD-MMM-YYYY:11/11@0/0@0/0/0/date]"},
      {"/var/log/log{##$$}.txt", false,
       "dir=/var/log/ prefix=log suffix=.txt total=11 min=9 any=2 [##$$:4/4@0/0@0/2/0]"},
      {"/var/log/log{##??}.txt", false,
       "dir=/var/log/ prefix=log suffix=.txt total=11 min=11 [##??:4/2@0/2@2/0/0]"},
      {"{sarvikLogTime}", false, "total=11 min=11 logtime [sarvikLogTime:11/11@0/0@0/0/0]"},
      {"C:/logs/app.*[.]log", true, "dir=/logs/ total=0 min=0 [regex app.*[.]log@0]"},
      // A "/" separates even where a backslash comes later: the expression keeps it.
      {"/logs/app\\.log", true, "dir=/logs/ total=0 min=0 [regex app\\.log@0]"},
      {"C:\\logs\\app.log", true, "dir=/logs/ total=0 min=0 [regex app.log@0]"},
      // Not plain ASCII with one brace only: no pattern, the whole text names the file.
      {"/logs/\xC3\xA4{x.log", false, "file=/logs/\xC3\xA4{x.log"},
      {"/logs/\xC3\xA4/app{#}.log", false,
       "dir=/logs/\xC3\xA4/ prefix=app suffix=.log total=8 min=8 [#:1/1@0/0@0/0/0]"},
  };
  for (const Case& c : cases) {
    int result = 0;
    SourceEntry* source = Source(c.pathText, c.expression, &result);
    EXPECT_EQ(result, 1) << c.pathText;
    EXPECT_EQ(Describe(source->pFSCB), c.expect) << c.pathText;
    if (source->pFSCB != nullptr) {
      // No row sets an interval, so this is the default, in seconds.
      EXPECT_EQ(source->pFSCB->FileSwitchCheckInterval, 600);
      // Only expectations that start with "file=" begin with an f, and those are the rows where
      // the text names one file and no pattern is in use.
      EXPECT_EQ(source->pFSCB->PatternInUse != 0, c.expect[0] != 'f') << c.pathText;
    }
  }
  EXPECT_TRUE(runtime_.Validations().empty());
}

TEST_F(FileSpecControlTest, SyntaxErrorsFailWithMessage79) {
  struct Case {
    const char* pathText;
    bool expression;
    const char* trace;
  };
  // A stray close brace gives one of two texts. With an open brace somewhere after it, as in a}##{
  // or a{#}x}y{#}, the close brace is reported; with none after it, as in a{#}x}, the text counts
  // as not enclosed.
  const Case cases[] = {
      {"C:/logs/a{##}.l*g", false,
       "wildcard character * must be the last character after the file pattern"},
      {"C:/logs/a*{##}", false,
       "wildcard character * can only be specified after the file pattern"},
      {"C:/logs/a}##{", false, "close brace } found without a prior open brace"},
      {"C:/logs/a{##", false, "not enclosed in open and close braces {}"},
      {"/logs/a{x.log", false, "not enclosed in open and close braces {}"},
      {"/logs/a{#}x{#", false, "not enclosed in open and close braces {}"},
      {"/logs/a{#}x}", false, "not enclosed in open and close braces {}"},
      {"/logs/a{#}x}y{#}", false, "close brace } found without a prior open brace"},
      {"{##X}", false, "unrecognized pattern character detected"},
      {"{##-##}", false, "unrecognized pattern character detected"},  // separators: dates only
      {"{-YYMMDD}", false, "unrecognized pattern character detected"},
      {"app.*[.]log", true, "Unrecognized //SOURCE FILE pathname in app.*[.]log"},
      {"/logs/", true, "Unrecognized //SOURCE FILE pathname"},
      {"/logs/app(", true, "Regular expression parsing error in file pattern [app(]"},
  };
  for (const Case& c : cases) {
    // The capture is made anew and the runtime cleared for each row, so output of an earlier row
    // cannot satisfy a later one.
    qtest::TraceCapture trace("ALL");
    runtime_.Clear();
    // Starting at 1 proves that the 0 checked below was written by the decoder.
    int result = 1;
    SourceEntry* source = Source(c.pathText, c.expression, &result);
    EXPECT_EQ(result, 0) << c.pathText;
    EXPECT_EQ(source->pFSCB, nullptr) << c.pathText;
    EXPECT_TRUE(trace.Has(c.trace)) << c.pathText << "\n" << trace.Text();
    EXPECT_EQ(runtime_.Validations(), (std::vector<ValidationMessage>{{79, c.pathText}}))
        << c.pathText;
  }
}

TEST_F(FileSpecControlTest, SettingsSetWaitAndProcessAll) {
  struct Case {
    const char* wait;
    const char* all;
    uint16_t fileExistWait;
    uint16_t constructList;
  };
  // Empty settings give the defaults, wait on and list off. The wait goes off for "no" and "n" and
  // stays on for an unknown value such as "x"; the list needs a yes in one of the forms shown.
  const Case cases[] = {
      {"", "", 1, 0}, {"no", "yes", 0, 1}, {"n", "y", 0, 1}, {"Y", "N", 1, 0}, {"x", "Yes", 1, 1},
  };
  for (const Case& c : cases) {
    // Both variables are set before Block, because decoding the path text is what carries them
    // into the control block.
    QAV0_PutEnv((std::string("QAVP_DP_FILE_EXIST_WAIT=") + c.wait).c_str());
    QAV0_PutEnv((std::string("QAVP_PROCESS_ALL_MATCH_PATTERN_FILES=") + c.all).c_str());
    FileSpecControlBlock* block = Block("/logs/app{###}.log");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->FileExistWait, c.fileExistWait) << c.wait;
    EXPECT_EQ(block->ConstructSpecFileList, c.constructList) << c.all;
  }
  // Empty values bring back the defaults, as the first row shows, so later cases in this process
  // are not affected.
  QAV0_PutEnv("QAVP_DP_FILE_EXIST_WAIT=");
  QAV0_PutEnv("QAVP_PROCESS_ALL_MATCH_PATTERN_FILES=");
}

TEST_F(FileSpecControlTest, PatternRecordsAppendInOrder) {
  FileSpecControlBlock block{};
  FilePatternInfo* first = QAVP_AllocateFilePatternInfo(&block);
  FilePatternInfo* second = QAVP_AllocateFilePatternInfo(&block);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(block.pFirstPattern, first);
  EXPECT_EQ(first->pNext, second);
  // A new record starts at -1 because 0 is a real offset, the one the expression rows of
  // PathTextsDecode show.
  EXPECT_EQ(second->PatternOffset, -1);
  EXPECT_EQ(second->FileSpecLength, 0);
  // This block is a local that no source holds, so the fixture's destructor will not free its
  // records.
  QAV0_FreeStorage(&second);
  QAV0_FreeStorage(&first);
  // A null source gives 0, the same result as a text that fails to decode.
  EXPECT_EQ(QAVP_InitializeFileSpecControl(nullptr), 0);
}

}  // namespace
}  // namespace xdpudp::testing
