// Each case runs in its own process (the table is read once per process).
#include "xdpudp/product_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "qfn/bss1.h"
#include "qtest/child_process.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace {

// QUENDAL_BUILD_LIB must be set before the tests run, because a std::string cannot be built from
// the null that getenv gives for a missing variable. The program is looked for in the bin
// directory beside that library directory.
std::string WriterProgram() { return std::string(std::getenv("QUENDAL_BUILD_LIB")) + "/../bin/qavpsf_writer"; }

// A product profile file made by the writer program from plain lines; the
// settings point the engine at it, its directory written with or without the closing "/".
void UseProfile(const std::string& lines, bool closing_separator = true) {
  // Each call gets its own directory, so one test can write several profiles in turn. The ASSERT
  // macros return from this helper alone, not from the test that called it.
  std::string dir = qtest::FreshDirectory("prodspec");
  ASSERT_FALSE(dir.empty());
  ASSERT_TRUE(qtest::RunProgram({WriterProgram(), dir + "/QAVPSF"}, lines).has_value())
      << "the writer program did not run";
  // The engine learns the path from the environment, so this has to run before
  // QAV0_InitializeProductSpec.
  BSS1_PutEnv(("QAV_PRODSPEC_PATH=" + dir + (closing_separator ? "/" : "")).c_str());
}

// Turns a null entry into the text "(null)", so that set and unset entries can stand in one table
// of expected strings and a null never reaches the std::string constructor.
std::string Entry(int index) {
  const char* value = QAV0_QueryProductSpec(index);
  return value != nullptr ? value : "(null)";
}

TEST(ProductSpec, OwnProductDefaults) {
  // The code is given in lower case and entry 1 is expected as "VQ", so the value is folded to
  // upper case on reading.
  UseProfile("PRODUCT_CODE=vq\n");
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 0), 1);
  struct Case {
    int index;
    const char* value;
  } cases[] = {{0, "(null)"}, {1, "VQ"},        {2, "ZJ"},          {3, "Quillax"},
               {4, "VUZ_OMNEX"}, {6, "VUZ_OMNEX_DATA"}, {8, "0000000u071"}, {9, "Y"},
               {14, "Y"},     {17, "(null)"},  {21, "1919"},       {22, "0"},
               {23, "QAVPCNFG"}, {24, "TRAPCNFG"}, {33, "(null)"}, {34, "Y"},
               {46, "(null)"}, {49, "15"}};
  for (const Case& c : cases) EXPECT_EQ(Entry(c.index), c.value) << c.index;
  // For entries 5 and 7 just the length is checked, 43 characters each.
  EXPECT_EQ(Entry(5).size(), 43u);
  EXPECT_EQ(Entry(7).size(), 43u);
  // The indexes on both sides of the range 0 to 49 give null instead of reading outside the table.
  EXPECT_EQ(QAV0_QueryProductSpec(50), nullptr);
  EXPECT_EQ(QAV0_QueryProductSpec(-1), nullptr);
  EXPECT_EQ(QAV0_InitializeProductSpec(nullptr, 0), 1);  // a second call changes nothing
}

// One profile mixes good and bad lines, and the bad ones are traced and skipped without failing
// the call. Blanks before a keyword are dropped, but the blank in "PRODUCT_NAME =" becomes part of
// the keyword, so entry 3 keeps its default. "file,sock,xyz" becomes "2,8" with XYZ left out. Of
// the two REPORT_REQUEST_EXPIRATION lines the later wins, giving "30". METAFILES_TO_LOAD loses its
// leading blanks but keeps the inner and trailing ones.
TEST(ProductSpec, InstanceNameAndKeywords) {
  UseProfile(
      "PRODUCT_CODE=VQ\n"
      "\n"
      "   DP_TO_START=file,sock,xyz\n"
      "ENABLE_DPLOG=no\n"
      "ENABLE_SNMP_DISCOVERY=No thanks\n"
      "AGENT_VERSION=12345\n"
      "PRODUCT_NAME =ignored\n"
      "METAFILES_TO_LOAD=   a.mdl  b.mdl  \n"
      "no equals here\n"
      "REPORT_REQUEST_EXPIRATION=20\n"
      "REPORT_REQUEST_EXPIRATION=30\n");
  // The capture has to exist before the call whose trace lines are checked below.
  qtest::TraceCapture trace("ALL");
  // The instance name is stored as entry 33 and also appended to default names, so "TRAPCNFG"
  // becomes "TRAPCNFG_inst1".
  ASSERT_EQ(QAV0_InitializeProductSpec("inst1", 0), 1);
  struct Case {
    int index;
    const char* value;
  } cases[] = {{17, "2,8"},          {14, "(null)"}, {11, "N"},         {46, "(null)"},
               {3, "Quillax"},       {18, "a.mdl  b.mdl  "}, {49, "30"},  {33, "inst1"},
               {24, "TRAPCNFG_inst1"}, {32, "QAVPURLS_inst1"}};
  for (const Case& c : cases) EXPECT_EQ(Entry(c.index), c.value) << c.index;
  EXPECT_TRUE(trace.Has("*****Error: Invalid DP [XYZ], ignored"));
  EXPECT_TRUE(trace.Has("*****Unrecognized product profile keyword PRODUCT_NAME . Ignored"));
  EXPECT_TRUE(trace.Has("*****Product Profile syntax error. Ignored"));
  EXPECT_TRUE(trace.Has("specifies invalid AGENT_VERSION=12345"));
  EXPECT_TRUE(trace.Has("Product profile initialization successful"));
}

TEST(ProductSpec, UpdatesKeepEarlierTexts) {
  UseProfile("PRODUCT_CODE=VQ\nAGENT_VERSION=062000\nDP_TO_START=xyz\n");
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 0), 1);
  EXPECT_EQ(Entry(46), "062000");
  // A list with no valid name left in it gives a null entry, and initialization still succeeds.
  EXPECT_EQ(Entry(17), "(null)");
  ASSERT_EQ(QAV0_UpdateProductSpec(34, "N"), 1);
  EXPECT_EQ(Entry(34), "N");
  EXPECT_EQ(Entry(9), "Y");  // the shared "Y" of other entries is not touched
  // Entry 14 turns "No" into null, while entry 34 above keeps its "N" as text.
  ASSERT_EQ(QAV0_UpdateProductSpec(14, "No"), 1);
  EXPECT_EQ(Entry(14), "(null)");
  const char* before = QAV0_QueryProductSpec(46);
  ASSERT_EQ(QAV0_UpdateProductSpec(46, "070000"), 1);
  EXPECT_EQ(Entry(46), "070000");
  EXPECT_STREQ(before, "062000");  // a text handed out earlier stays readable
  EXPECT_EQ(QAV0_UpdateProductSpec(50, "x"), 0);
}

TEST(ProductSpec, Refusals) {
  struct Case {
    const char* name;
    const char* lines;
    const char* trace;
  } cases[] = {
      {"no product code", "NODE_TYPE=ZJ\n", "*****Error: Product Code not specified"},
      {"packaged without port",
       "PRODUCT_CODE=X1\nNODE_TYPE=X1\nPRODUCT_NAME=P\nAGENT_VUZ_NAME=%D\n"
       "SUBNODE_VUZ_NAME=%E\nDP_TO_START=FILE\nDP_PORT_OFFSET=0\nINITCNFG_FILE_NAME=A\n"
       "QAVATBLS_FILE_NAME=B\nSUBNODE_VUZ_FEAT=00000000000\n",
       "Required product profile entries not defined for non-ZJ product"},
      {"feature length", "PRODUCT_CODE=VQ\nSUBNODE_VUZ_FEAT=123\n", "Affinity feature length 3"},
      {"affinity name", "PRODUCT_CODE=VQ\nAGENT_VUZ_NAME=VUZ_NOT_THERE\n",
       "*****Error: Agent affinity name invalid <VUZ_NOT_THERE>"},
  };
  // All the cases run in one process, which works because a failed initialization leaves the table
  // unset and the next call reads the profile again. The query for entry 1 checks that nothing of
  // a refused profile can be read.
  for (const Case& c : cases) {
    UseProfile(c.lines);
    qtest::TraceCapture trace("ALL");
    EXPECT_EQ(QAV0_InitializeProductSpec(nullptr, 0), 0) << c.name;
    EXPECT_TRUE(trace.Has(c.trace)) << c.name;
    EXPECT_TRUE(trace.Has("*****Product profile initialization failed")) << c.name;
    EXPECT_EQ(QAV0_QueryProductSpec(1), nullptr) << c.name;
  }
  // A later call may still succeed.
  UseProfile("PRODUCT_CODE=VQ\n");
  // The success has to come last, since once the table is set a further call changes nothing.
  EXPECT_EQ(QAV0_InitializeProductSpec(nullptr, 0), 1);
}

TEST(ProductSpec, PackagedSolution) {
  // Passes false to leave off the closing "/", so this test also covers a directory setting
  // without one.
  UseProfile(
      "PRODUCT_CODE=x1\nNODE_TYPE=X1\nPRODUCT_NAME=Packaged\nAGENT_VUZ_NAME=%DYNAMIC\n"
      "SUBNODE_VUZ_NAME=VUZ_OMNEX_DATA\nDP_TO_START=snmp,NODP\nDCH_PORT_NUMBER=2020\n"
      "DP_PORT_OFFSET=5\nINITCNFG_FILE_NAME=X1CNFG\nQAVATBLS_FILE_NAME=X1TBLS\n",
      false);
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 0), 1);
  EXPECT_EQ(Entry(8), "00000000000");  // the packaged solution's feature default
  EXPECT_EQ(Entry(0), "Y");
  EXPECT_EQ(Entry(1), "X1");
  EXPECT_EQ(Entry(5), "%DYNAMIC");
  // The names are matched without regard to case: "snmp,NODP" gives "7,9".
  EXPECT_EQ(Entry(17), "7,9");
  EXPECT_EQ(Entry(2), "X1");
  EXPECT_EQ(Entry(24), "(null)");  // no defaults for a packaged solution
  EXPECT_EQ(Entry(34), "Y");
}

TEST(ProductSpec, WrongFileIdAndMissingFile) {
  std::string dir = qtest::FreshDirectory("psx");
  // Written directly rather than by the writer program, so that the first line can carry a wrong
  // file ID.
  std::ofstream(dir + "/QAVPSF") << "//PSX\nPRODUCT_CODE=VQ\n";
  BSS1_PutEnv(("QAV_PRODSPEC_PATH=" + dir + "/").c_str());
  qtest::TraceCapture trace("ALL");
  EXPECT_EQ(QAV0_InitializeProductSpec(nullptr, 0), 0);
  EXPECT_TRUE(trace.Has("*****ERROR: Invalid product profile file ID <//PSX>"));
  // The directory setting stays as it is and the file name alone changes, so this call fails at
  // the open, before any ID is read.
  BSS1_PutEnv("QAV_PRODSPEC_NAME=NOSUCHFILE");
  EXPECT_EQ(QAV0_InitializeProductSpec(nullptr, 0), 0);
  EXPECT_TRUE(trace.Has("open failed"));
}

TEST(ProductSpec, CommonProviderMode) {
  // No profile is written here: with 1 as the second argument the defaults are expected without
  // one.
  ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
  EXPECT_EQ(Entry(1), "VQ");
  EXPECT_EQ(Entry(2), "ZJ");
}

// The port offset's text as the providers add it to their base ports.
TEST(ProductSpec, PortOffsetText) {
  // 57735 is the last value taken and 57736 the first refused. Trailing characters refuse the
  // whole text, so "10x" gives 0 and not 10.
  const struct {
    const char* text;  // null: not set
    int offset;
    bool refused;
  } cases[] = {{nullptr, 0, false},     {"0", 0, false},    {"25", 25, false},
               {"57735", 57735, false}, {"57736", 0, true}, {"70000", 0, true},
               {"-1", 0, true},         {"abc", 0, true},   {"10x", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "not set");
    qtest::TraceCapture trace;
    EXPECT_EQ(xdpudp::ProductPortOffset(c.text), c.offset);
    // Compared in both directions: a refused text must leave this line, and an accepted or missing
    // one must not.
    EXPECT_EQ(trace.Has(std::string("setting DP_PORT_OFFSET=") + (c.text ? c.text : "") +
                        " refused (a number 0..57735), default 0 used"),
              c.refused);
  }
}

// The demand request expiration's text: seconds from 0 up.
TEST(ProductSpec, ReportExpirationText) {
  // The upper bound is the largest int32_t, so 2147483648 is refused instead of wrapping round.
  // "0" and a refused text both return 0, and the trace line alone tells them apart.
  const struct {
    const char* text;  // null: not set
    int32_t seconds;
    bool refused;
  } cases[] = {{nullptr, 0, false},     {"15", 15, false},
               {"0", 0, false},         {"2147483647", 2147483647, false},
               {"2147483648", 0, true}, {"-5", 0, true},
               {"15x", 0, true},        {"abc", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "not set");
    qtest::TraceCapture trace;
    EXPECT_EQ(xdpudp::ProductReportExpiration(c.text), c.seconds);
    EXPECT_EQ(trace.Has(std::string("setting REPORT_REQUEST_EXPIRATION=") + (c.text ? c.text : "") +
                        " refused"),
              c.refused);
  }
}

TEST(ProductSpec, NumericText) {
  EXPECT_TRUE(isNumeric("062000"));
  // Empty text counts as numeric, so a caller that needs at least one digit has to check the
  // length itself.
  EXPECT_TRUE(isNumeric(""));
  EXPECT_FALSE(isNumeric("06a"));
}

}  // namespace
