// The manager's status mapping, log lines and files, time stamp and hexadecimal dump.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gnxhost_manager/snmp_mgr_log.h"
#include "gnxhost_manager/snmp_mgr_status.h"
#include "qtest/case_directory.h"

namespace gnxhost {
namespace {

// The stamp is 20 characters of date and time plus two blanks. Tests cut it off by length, since
// its content changes with the clock.
constexpr size_t kStampLength = 22;  // "Dec 19 2026 08:41:00  "

// A file that cannot be opened gives an empty string, so a check that some text is absent proves
// little unless another check finds text that is present.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sets the log file for the whole process, not just for the calling test.
std::string LogFile() {
  std::string path = qtest::NamedDirectory("log", true) + "/snmp.log";
  plfmSnmpSetLogFile(path.c_str());
  return path;
}

// The list lives as long as the process. A test that compares it without clearing it first needs a
// process in which no earlier test left messages.
std::vector<std::pair<int, std::string>>& Received() {
  static std::vector<std::pair<int, std::string>> messages;
  return messages;
}

// The log function gets no context pointer, so it can only reach its list through a static. There
// is no lock: messages must come from the test's own thread.
void Receive(int type, const char* text) { Received().emplace_back(type, text); }

// Three engine codes, -4, -5 and -6, fold into -4. Codes the manager has no match for, among them
// the positive 5, become -99.
TEST(SnmpManagerStatus, EngineCodesMapOntoManagerCodes) {
  const std::vector<std::pair<int32_t, int32_t>> cases = {
      {0, 0},     {-1, -1},   {-4, -4},   {-5, -4},   {-6, -4},   {-3, -99},
      {-8, -8},   {-9, -9},   {-12, -12}, {-13, -13}, {-18, -18}, {-21, -21},
      {-41, -41}, {-63, -63}, {-64, -64}, {-65, -65}, {-66, -66}, {-67, -99},
      {-68, -68}, {-69, -69}, {-70, -99}, {-77, -77}, {-7, -99},  {5, -99},
  };
  for (const auto& [engine, manager] : cases) {
    EXPECT_EQ(snmpReturnCodeCheck(engine), manager) << "engine code " << engine;
  }
}

// With no level ever set every category reaches the file, each line stamped but the dump,
// and a "%" in a text is written as it stands.
TEST(SnmpManagerLog, UnsetLevelWritesEveryCategoryToTheFile) {
  const std::string path = LogFile();
  plfmSnmpLogMessage(SNMP_LOG_ERROR, "cannot open 100% of %s");
  plfmSnmpLogMessage(SNMP_LOG_TRACE, "entry");
  plfmSnmpLogDump(SNMP_DUMP_REQUEST, "30 0c\n");
  plfmSnmpLogMessage(3, "no such category");

  std::istringstream lines(ReadFile(path));
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  // substr throws when its start lies past the end, so a line that is too short must stop the test
  // here.
  ASSERT_GT(line.size(), kStampLength);
  EXPECT_EQ(line.substr(kStampLength), "SNMPAPI: ERROR:   cannot open 100% of %s");
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line.substr(kStampLength), "SNMPAPI: TRACE:   entry");
  std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  // The exact comparison also proves two absences: the dump carries no stamp, and the message of
  // category 3 left no line.
  EXPECT_EQ(rest,
            "================ Begin Request Dump Info ================\n"
            "30 0c\n"
            "===================== End Dump Info =====================\n");
}

TEST(SnmpManagerLog, EachDumpKindHasItsBanner) {
  ASSERT_EQ(snmpSetLogFunction(Receive), 0);
  // The runs of equals signs make up for the length of the kind's name, so the banners are spelled
  // out whole rather than built from one pattern.
  const std::vector<std::pair<int, std::string>> banners = {
      {SNMP_DUMP_REQUEST, "================ Begin Request Dump Info ================\n"},
      {SNMP_DUMP_RESPONSE, "================ Begin Response Dump Info ===============\n"},
      {SNMP_DUMP_REPORT, "================ Begin Report Dump Info =================\n"},
      {SNMP_DUMP_TRAP, "================= Begin Trap Dump Info ==================\n"},
      {SNMP_DUMP_INFORM, "================ Begin Inform Dump Info =================\n"},
  };
  const std::string end = "===================== End Dump Info =====================\n";
  for (const auto& [kind, banner] : banners) {
    Received().clear();
    plfmSnmpLogDump(kind, "x\n");
    // Banner, body and end line must arrive in a single call, so that a log function never sees
    // half a frame.
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].first, SNMP_LOG_DUMP);
    EXPECT_EQ(Received()[0].second, banner + "x\n" + end);
  }
  // Outside a dump unit a dump message has no frame.
  Received().clear();
  plfmSnmpLogMessage(SNMP_LOG_DUMP, "y\n");
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].second, "y\n");
}

// The level is taken once; a later one is ignored (with a trace line), one outside 0..7
// is refused. The file then gets only the error category, the log function everything.
TEST(SnmpManagerLog, LevelIsSetOnceAndFiltersTheFile) {
  const std::string path = LogFile();
  ASSERT_EQ(snmpSetLogFunction(Receive), 0);
  EXPECT_EQ(snmpSetLogLevel(1), 0);
  // The ignored call still returns 0; only the level read back on the next line shows that 7 was
  // not taken.
  EXPECT_EQ(snmpSetLogLevel(7), 0);
  EXPECT_EQ(plfmSnmpLogLevel(), 1);
  // The range is checked before the question whether a level is already set: 8 and -1 give -41 and
  // an error line, not the "previously set" trace.
  EXPECT_EQ(snmpSetLogLevel(8), -41);
  EXPECT_EQ(snmpSetLogLevel(-1), -41);
  EXPECT_FALSE(plfmSnmpDumpEnabled());
  plfmSnmpLogMessage(SNMP_LOG_TRACE, "hidden trace");
  plfmSnmpLogDump(SNMP_DUMP_RESPONSE, "hidden dump\n");

  const std::string file = ReadFile(path);
  // Finding this line proves that the file was written, which gives the two absence checks below
  // their meaning.
  EXPECT_NE(file.find("SNMPAPI: ERROR:   logLevel is not valid\n"), std::string::npos);
  EXPECT_EQ(file.find("TRACE"), std::string::npos) << file;
  EXPECT_EQ(file.find("hidden"), std::string::npos) << file;

  // One entry for each call that logs, in call order. With dumps off, the dump is handled like a
  // plain text: it gets the prefix and an extra line end but no banner. The category word such as
  // "ERROR:" appears only in the file.
  const std::vector<std::pair<int, std::string>> expected = {
      {SNMP_LOG_TRACE, "SNMPAPI: Trace level previously set.  Ignoring call.\n"},
      {SNMP_LOG_ERROR, "SNMPAPI: logLevel is not valid\n"},
      {SNMP_LOG_ERROR, "SNMPAPI: logLevel is not valid\n"},
      {SNMP_LOG_TRACE, "SNMPAPI: hidden trace\n"},
      {SNMP_LOG_DUMP, "SNMPAPI: hidden dump\n\n"},
  };
  EXPECT_EQ(Received(), expected);
}

TEST(SnmpManagerLog, AMissingLogFunctionIsRefused) {
  const std::string path = LogFile();
  EXPECT_EQ(snmpSetLogFunction(nullptr), -69);
  EXPECT_NE(ReadFile(path).find("SNMPAPI: ERROR:   funcName is NULL\n"), std::string::npos);
}

TEST(SnmpManagerLog, AnUnwritableFileLosesOnlyTheLine) {
  // The parent directories do not exist, so opening the file must fail. The message still has to
  // reach the log function.
  plfmSnmpSetLogFile((qtest::NamedDirectory("log", true) + "/missing/dir/snmp.log").c_str());
  ASSERT_EQ(snmpSetLogFunction(Receive), 0);
  plfmSnmpLogMessage(SNMP_LOG_ERROR, "still delivered");
  ASSERT_EQ(Received().size(), 1u);
  EXPECT_EQ(Received()[0].second, "SNMPAPI: still delivered\n");
}

TEST(SnmpManagerLog, TimeStampHasMonthDayYearAndTwoBlanks) {
  // Time 0 must read as midnight of 1 January 1970, so the texts are in UTC. For the second case,
  // 1798275661 is 20813 days and 32461 seconds, and 32461 = 9 * 3600 + 61 gives 09:01:01. The
  // third falls on a leap day.
  const std::vector<std::pair<std::time_t, std::string>> cases = {
      {0, "Jan 01 1970 00:00:00  "},
      {1798275661, "Dec 26 2026 09:01:01  "},
      {951782400, "Feb 29 2000 00:00:00  "},
  };
  for (const auto& [when, text] : cases) {
    char buffer[32];
    plfmSnmpTimeStampAt(when, buffer, sizeof buffer);
    EXPECT_EQ(buffer, text);
  }
  // Eight bytes hold seven characters and the terminator, so the stamp is cut after "Jan 01 ".
  char small[8];
  plfmSnmpTimeStampAt(0, small, sizeof small);
  EXPECT_STREQ(small, "Jan 01 ");
}

TEST(SnmpManagerDump, TwentyBytesGiveTwoLinesWithAlignedTabs) {
  const uint8_t bytes[20] = {'0', '1', '2', '3', '4', '5', '6',  '7',  '8', '9',
                             'A', 'B', 'C', 'D', 'E', 'F', 0x00, 0x01, 'a', 'b'};
  char buffer[160] = "";
  dumpOctet(bytes, sizeof bytes, buffer, sizeof buffer);
  const std::string first =
      "30 31 32 33 34 35 36 37   38 39 41 42 43 44 45 46 \t01234567  89ABCDEF\n";
  // The hexadecimal part is 50 columns wide: 16 bytes of three columns plus a gap of two after the
  // eighth. Four bytes fill 12, leaving 12 for the rest of the first half, 2 for the gap and 24
  // for the second half.
  const std::string second = "00 01 61 62 " + std::string(12 + 2 + 24, ' ') + "\t..ab\n";
  EXPECT_EQ(std::string(buffer), first + second);
  EXPECT_EQ(first.find('\t'), second.find('\t'));
}

TEST(SnmpManagerDump, LineBreaksAndGapsAtTheBoundaries) {
  struct Case {
    size_t length;
    std::string expected;
  };
  const uint8_t bytes[32] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k',
                             'l', 'm', 'n', 'o', 'p', 'q', 'r', 's', 't', 'u', 'v',
                             'w', 'x', 'y', 'z', '[', ']', '^', '_', '`', '~'};
  const std::string hex1 = "61 62 63 64 65 66 67 68   69 6a 6b 6c 6d 6e 6f 70 ";
  const std::string hex2 = "71 72 73 74 75 76 77 78   79 7a 5b 5d 5e 5f 60 7e ";
  // No bytes still give one padded line. Eight bytes already bring the gap into the text column,
  // though no ninth follows. Sixteen end without an empty second line, as a new line starts only
  // when more bytes come.
  const std::vector<Case> cases = {
      {0, std::string(50, ' ') + "\t\n"},
      {1, "61 " + std::string(47, ' ') + "\ta\n"},
      {8, "61 62 63 64 65 66 67 68   " + std::string(24, ' ') + "\tabcdefgh  \n"},
      {16, hex1 + "\tabcdefgh  ijklmnop\n"},
      {32, hex1 + "\tabcdefgh  ijklmnop\n" + hex2 + "\tqrstuvwx  yz[]^_`~\n"},
  };
  for (const Case& c : cases) {
    char buffer[200] = "";
    dumpOctet(bytes, c.length, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), c.expected) << c.length << " bytes";
  }
}

// The dump appends to what the buffer holds and never writes past its size.
TEST(SnmpManagerDump, AppendsAndStaysWithinTheBuffer) {
  const uint8_t bytes[4] = {0xde, 0xad, 0xbe, 0xef};
  char buffer[24] = "hdr:";
  buffer[sizeof buffer - 1] = 'X';
  // The size passed is 23, so 22 characters and the terminator fit: 4 of "hdr:", 12 of hexadecimal
  // and 6 blanks of padding. The last byte of the array stays outside that size and guards it.
  dumpOctet(bytes, sizeof bytes, buffer, sizeof buffer - 1);
  EXPECT_EQ(std::string(buffer), "hdr:de ad be ef       ");
  EXPECT_EQ(buffer[sizeof buffer - 1], 'X');
}

}  // namespace
}  // namespace gnxhost
