// The deploy utilities as tables: the statements the builders leave, the readers' results
// and message requests for each kind of answer, the option lists, the record's widths,
// the deploy service's parameters and catalogue, and the enciphering of values.
#include "qplcli/deploy_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue_tree.h"
#include "qbscore/cry.h"
#include "qclcore/messages.h"
#include "qclcore/prompts.h"
#include "qclcore/soap_request.h"
#include "qpl/deploy_service.h"
#include "qtest/test_directory.h"

namespace {

using qcltest::Printed;

std::string Table(const std::string& rows) {
  return "<SOAP-CHK:Success><TABLE name=\"Y7SRV.INODESTS\">\n<OBJECT>INODESTS</OBJECT>\n" +
         (rows.empty() ? "" : "<DATA>\n" + rows + "</DATA>") + "</TABLE></SOAP-CHK:Success>";
}
const std::string kFault =
    "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>Request Failure"
    "</faultstring></SOAP-ENV:Fault>";

// A step of the driver's: its buffer and flags, as a keeping driver leaves them.
class StepFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setUserAuthorization(1);
    qplcli::initAgentInfoStruct(agent_);
    qplcli::SetField(agent_.msn, "inst1");
    qplcli::SetField(agent_.nodeId, "node1");
    session_.current = &agent_;
  }
  void TearDown() override { setUserAuthorization(1); }
  std::string Left() const { return buffer_.get(); }

  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(QCL_REQUEST_LIMIT);
  char* request_ = buffer_.get();
  char processed_ = 'Y';
  char send_ = 'Y';
  qplcli::Step step_{&request_, &processed_, &send_};
  qplcli::AgentInfo agent_;
  qplcli::Session session_;
};

TEST(ProductClauses, EachCodeOfTheListOnce) {
  const std::pair<const char*, const char*> cases[] = {
      {"WD,MZ,OV", " AND (PRODUCT = 'WD' OR PRODUCT = 'MZ' OR PRODUCT = 'OV')"},
      {"WD", " AND (PRODUCT = 'WD')"},
      {"", ""},
      {",WD,,MZ,", " AND (PRODUCT = 'WD' OR PRODUCT = 'MZ')"},
  };
  for (const auto& [list, clause] : cases) EXPECT_EQ(clause, qplcli::appendProductTypesQuery(list));
}

TEST(HostNames, TheTextBetweenTheMarkersInTheirOrder) {
  const struct {
    const char* hostaddr;
    bool found;
    const char* host;
  } cases[] = {
      {"ip.pipe:#10.0.0.1[1918]<NM>hosta</NM>", true, "hosta"},
      {"<NM>a</NM><NM>b</NM>", true, "a"},
      {"<NM></NM>", true, ""},
      {"ip:#10.0.0.1", false, ""},
      {"</NM>hosta<NM>", false, ""},
      {"<NM>hosta", false, ""},
  };
  for (const auto& c : cases) {
    std::string host = "unchanged";
    EXPECT_EQ(c.found, qplcli::getHostnameFromHostaddrResponse(c.hostaddr, &host)) << c.hostaddr;
    EXPECT_EQ(c.found ? c.host : "unchanged", host) << c.hostaddr;
  }
}

TEST(DeploymentParameters, SplitAtCommasWithoutEmptyPiecesAtMostFive) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"a,,b", {"a", "b"}},
      {"", {}},
      {",x,", {"x"}},
      {"1,2,3,4,5,6,7", {"1", "2", "3", "4", "5"}},
      {"/home/q/qvrcli  -launchprobe -aqul", {"/home/q/qvrcli  -launchprobe -aqul"}},
  };
  for (const auto& [text, parameters] : cases)
    EXPECT_EQ(parameters, qplcli::DeploymentParameters(text)) << text;
}

TEST_F(StepFixture, BuildersLeaveTheirStatementWithBothFlagsAndTheirRequest) {
  struct Case {
    const char* name;
    int (*build)(qplcli::Session&, const qplcli::Step&);
    int request;
    const char* statement;
  };
  qplcli::SetField(agent_.hostname, "hosta");
  qplcli::SetField(agent_.productCode, "ul");
  const Case cases[] = {
      {"managed system", &qplcli::setupGetManagedSystemInfoQuery, qplcli::GET_MANAGED_SYSTEM_INFO,
       "SELECT PRODUCT, HOSTADDR, Y7ONLINE, VERSION, RESERVED FROM Y7SRV.INODESTS WHERE "
       "NODE='inst1'"},
      {"node", &qplcli::setupGetNodeHostnameQuery, qplcli::GET_NODE_HOSTNAME,
       "SELECT HOSTADDR FROM Y7SRV.INODESTS WHERE NODE='node1' AND (PRODUCT = 'WD' OR PRODUCT = "
       "'MZ' OR PRODUCT = 'OV')"},
      {"agents of host", &qplcli::setupGetAgentManagedSystemInfoQuery,
       qplcli::GET_AGENT_MANAGED_SYSTEM_INFO,
       "SELECT NODE, Y7ONLINE, VERSION FROM Y7SRV.INODESTS WHERE HOSTADDR LIKE "
       "'*&lt;NM&gt;hosta&lt;/NM&gt;*' AND PRODUCT = 'UL'"},
  };
  for (const Case& c : cases) {
    processed_ = 'Y';
    send_ = 'N';
    EXPECT_EQ(0, c.build(session_, step_)) << c.name;
    EXPECT_EQ(c.statement, Left()) << c.name;
    EXPECT_EQ(c.request, session_.request) << c.name;
    EXPECT_EQ('N', processed_) << c.name;
    EXPECT_EQ('Y', send_) << c.name;
  }
  EXPECT_EQ(0, qplcli::setupGetSystemsManagedByAgent(session_, step_, "inst1"));
  EXPECT_EQ("SELECT NODE FROM Y7SRV.INODESTS WHERE THRUNODE='inst1'", Left());
  EXPECT_EQ(qplcli::GET_SYSTEMS_MANAGED_BY_AGENT, session_.request);
  qplcli::SetField(agent_.productCode, "UL");
  EXPECT_EQ(
      "SELECT RETVAL, RETMSGID, RETMSGPARM FROM QPL.QPLDPLY WHERE TARGETMSN = 'inst1' AND NODEID = "
      "'node1' AND PRODUCT = 'UL' AND COMMAND = 'STOP'",
      qplcli::createDeployTableQuery(agent_, "'STOP'"));
}

TEST_F(StepFixture, ValuesReachStatementsQuotedAndEscaped) {
  qplcli::SetField(agent_.msn, "a'b<c&d>");
  EXPECT_EQ(0, qplcli::setupGetManagedSystemInfoQuery(session_, step_));
  EXPECT_EQ(
      "SELECT PRODUCT, HOSTADDR, Y7ONLINE, VERSION, RESERVED FROM Y7SRV.INODESTS WHERE "
      "NODE='a''b&lt;c&amp;d&gt;'",
      Left());
}

TEST_F(StepFixture, NotLoggedOnEndsBeforeAnyStatement) {
  setUserAuthorization(0);
  send_ = 'N';
  EXPECT_EQ(2, qplcli::setupGetManagedSystemInfoQuery(session_, step_));
  EXPECT_EQ("001E@S", Left());
  EXPECT_EQ('Y', processed_);
  EXPECT_EQ('Y', send_) << "the managed-system query sets both";
  send_ = 'Y';
  processed_ = 'N';
  EXPECT_EQ(2, qplcli::setupGetNodeHostnameQuery(session_, step_));
  EXPECT_EQ("001E@S", Left());
  EXPECT_EQ('Y', processed_);
  EXPECT_EQ('N', send_);
  EXPECT_EQ(qplcli::NO_REQUEST, session_.request);
}

TEST_F(StepFixture, ReadersAnswerEachKindOfAnswer) {
  const std::string host = "<HOSTADDR>ip:#1[1918]&lt;NM&gt;hosta&lt;/NM&gt;</HOSTADDR>";
  auto managed = [&](const std::string& product, const std::string& hostaddr,
                     const std::string& version) {
    return Table("<ROW><PRODUCT>" + product + "</PRODUCT>" + hostaddr +
                 "<Y7ONLINE>Y</Y7ONLINE><VERSION>" + version +
                 "</VERSION><RESERVED>r</RESERVED></ROW>");
  };
  using Reader = std::function<int(const char*)>;
  const Reader system = [&](const char* r) {
    return qplcli::processGetManagedSystemInfoQuery(session_, step_, r);
  };
  const Reader os = [&](const char* r) {
    return qplcli::processGetManagedOSInfoQuery(session_, step_, r, "022E");
  };
  const Reader node = [&](const char* r) {
    return qplcli::processGetNodeHostnameQuery(session_, step_, r, "004E");
  };
  struct Case {
    const char* name;
    const Reader* reader;
    std::string answer;
    int result;
    const char* left;  // the message request or statement
  };
  const Case cases[] = {
      {"system without row", &system, Table(""), 9, "005E@S@2@inst1@HP"},
      {"system fault", &system, kFault, 9, "005E@S@2@inst1@HP"},
      {"system without host", &system, managed("UL", "<HOSTADDR>ip:#1</HOSTADDR>", "1"), 8,
       "099E@S"},
      {"system markers reversed", &system,
       managed("UL", "<HOSTADDR>&lt;/NM&gt;h&lt;NM&gt;</HOSTADDR>", "1"), 8, "099E@S"},
      {"system version too long", &system, managed("UL", host, "0123456789abc"), 8, "099E@S"},
      {"system product too long", &system, managed(std::string(33, 'P'), host, "1"), 8, "099E@S"},
      {"system found", &system, managed("UL", host, "06.23.00"), 0,
       "SELECT NODE FROM Y7SRV.INODESTS WHERE HOSTADDR LIKE '*&lt;NM&gt;hosta&lt;/NM&gt;*' AND "
       "(PRODUCT = 'WD' OR PRODUCT = 'MZ' OR PRODUCT = 'OV')"},
      {"node host", &node, Table("<ROW>" + host + "</ROW>"), 0, ""},
      {"node without row", &node, Table(""), 8, "004E@S@2@node1@HP"},
      {"node empty host", &node, Table("<ROW><HOSTADDR>&lt;NM&gt;&lt;/NM&gt;</HOSTADDR></ROW>"), 8,
       "004E@S@2@node1@HP"},
      {"node without markers", &node, Table("<ROW><HOSTADDR>ip:#1</HOSTADDR></ROW>"), 8,
       "004E@S@2@node1@HP"},
      {"node not xml", &node, "<TABLE name='x'><ROW>", 9, "004E@S@2@node1@HP"},
      {"node fault", &node, kFault, 9, "004E@S@2@node1@HP"},
      {"node host too long", &node,
       Table("<ROW><HOSTADDR>&lt;NM&gt;" + std::string(33, 'h') + "&lt;/NM&gt;</HOSTADDR></ROW>"),
       8, "099E@S"},
      {"os agent found", &os, Table("<ROW><NODE>Primary:hosta:NT</NODE></ROW>"), 0, ""},
      {"no os agent", &os, Table(""), 6, "022E@S"},
      {"os fault", &os, kFault, 8, "099E@S"},
      {"os not xml", &os, "<TABLE name='x'><ROW>", 8, "099E@S"},
      {"os node too long", &os, Table("<ROW><NODE>" + std::string(65, 'n') + "</NODE></ROW>"), 8,
       "099E@S"},
  };
  for (const Case& c : cases) {
    request_[0] = '\0';
    processed_ = 'N';
    send_ = 'N';
    EXPECT_EQ(c.result, (*c.reader)(c.answer.c_str())) << c.name;
    EXPECT_EQ(c.left, Left()) << c.name;
    EXPECT_EQ(c.result != 0 ? 'Y' : 'N', processed_) << c.name;
  }
  EXPECT_STREQ("hosta", agent_.hostname);
  EXPECT_STREQ("Primary:hosta:NT", agent_.nodeId);
  EXPECT_STREQ("UL", agent_.productCode);
  EXPECT_STREQ("06.23.00", agent_.version);
  EXPECT_EQ('Y', agent_.online);
}

TEST_F(StepFixture, ManagedSystemsStartWithTheAgentsOwnName) {
  const std::pair<std::string, const char*> cases[] = {
      {Table(""), "inst1"},
      {kFault, "inst1"},
      {Table("<ROW><NODE>a</NODE></ROW><ROW><NODE>b</NODE></ROW>"), "inst1, a, b"},
  };
  for (const auto& [answer, systems] : cases) {
    EXPECT_EQ(0, qplcli::processGetSystemsManagedByAgent(agent_, answer.c_str()));
    EXPECT_EQ(systems, agent_.managedSystems);
  }
  bool online = true;
  const std::string rows = Table("<ROW><A>x</A><B>Yes</B></ROW>");
  EXPECT_EQ(0, qplcli::isManagedSystemOnline(rows.c_str(), &online, 2, 1));
  EXPECT_TRUE(online);
  EXPECT_EQ(0, qplcli::isManagedSystemOnline(rows.c_str(), &online, 2, 0));
  EXPECT_FALSE(online);
  online = true;
  EXPECT_EQ(8, qplcli::isManagedSystemOnline(Table("").c_str(), &online, 2, 1));
  EXPECT_FALSE(online);
  EXPECT_EQ(8, qplcli::isManagedSystemOnline(rows.c_str(), &online, 2, 2)) << "no such column";
  EXPECT_EQ(1, qplcli::doesEntityExist(rows.c_str()));
  EXPECT_EQ(0, qplcli::doesEntityExist(Table("").c_str()));
  EXPECT_EQ(0, qplcli::doesEntityExist(kFault.c_str()));
}

TEST(OptionLists, TheFirstMatchingOptionUpToTheNextHyphenWord) {
  struct Case {
    std::vector<std::string> words;
    bool upper;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {{"opsctl", "haltprobe", "-m", "a", "b", "-f"}, false, {"a", "b"}},
      {{"opsctl", "haltprobe", "--SYSTEM", "a"}, false, {"a"}},
      {{"opsctl", "haltprobe", "-t", "ul", "Lq"}, true, {"UL", "LQ"}},
      {{"opsctl", "haltprobe", "-f", "-m"}, false, {}},  // the last word has no values
      {{"opsctl", "-m", "a"}, false, {}},                // words 0 and 1 are not read
      {{"opsctl", "x", "-m", "a", "-m", "b"}, false, {"a"}},
      {{"opsctl", "x", "-m", "-f", "a"}, false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = c.words;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    std::vector<std::string> values;
    const bool isType = words.size() > 2 && (words[2] == "-t");
    const std::vector<std::string> names = isType ? std::vector<std::string>{"-t", "--type"}
                                                  : std::vector<std::string>{"-m", "--system"};
    qplcli::collectOptionValues(static_cast<int>(argv.size()), argv.data(), names, &values,
                                c.upper);
    EXPECT_EQ(c.values, values) << words.size();
    const char* plain[] = {names[0].c_str(), names[1].c_str()};
    const auto taken =
        qplcli::collectOptionWords(static_cast<int>(argv.size()), argv.data(), plain, 2);
    ASSERT_EQ(c.values.size(), taken.size());
    for (size_t i = 0; i < taken.size() && !c.upper; ++i) EXPECT_EQ(c.values[i], taken[i]);
  }
}

TEST(RecordWidths, ValuesUpToTheWidthFitLongerOrControlOnesAreRefused) {
  qplcli::AgentInfo agent;
  qplcli::initAgentInfoStruct(agent);
  EXPECT_EQ('N', agent.online);
  EXPECT_TRUE(qplcli::SetField(agent.msn, std::string(64, 'm')));
  EXPECT_FALSE(qplcli::SetField(agent.msn, std::string(65, 'x')));
  EXPECT_EQ(std::string(64, 'm'), agent.msn) << "unchanged";
  EXPECT_FALSE(qplcli::SetField(agent.msn, "a\nb"));
  EXPECT_TRUE(qplcli::SetField(agent.version, "123456789012"));
  EXPECT_FALSE(qplcli::SetField(agent.version, "1234567890123"));
  EXPECT_TRUE(qplcli::SetField(agent.hostname, std::string(32, 'h')));
  EXPECT_FALSE(qplcli::SetField(agent.hostname, std::string(33, 'h')));
}

// The catalogues the build gathered.
class Catalogues : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tree = std::getenv("QCL_MESSAGES");
    ASSERT_NE(nullptr, tree) << "QCL_MESSAGES names the build's catalogue tree";
    setenv("QCLFILEPATH", tree, 1);
  }
};

TEST_F(Catalogues, EveryMessageIdOfTheDeployServiceHasAText) {
  int ids = 0;
  for (int code = 1001; code <= 1035; ++code) {
    const auto id = getMsgId(static_cast<TASK_RC>(code));
    if (id.length() == 0) continue;
    ++ids;
    const QPL::CharStar narrow = id.c_str();
    const char* text = narrow;
    const std::string shown = Printed([&] { qplcli::displayDeploymentErrorMessage(text, "p"); });
    EXPECT_GT(shown.size(), 1u) << text;
  }
  EXPECT_EQ(35, ids);
  const std::string shown = Printed([] {
    qplcli::displayDeploymentErrorMessage("QPL1024E", ",,/h/qvrcli  -launchprobe -aqul,x");
  });
  EXPECT_EQ("\nThe agent command failed: /h/qvrcli  -launchprobe -aqul\n", shown);
}

TEST_F(Catalogues, EachCommandsCatalogueHoldsEveryMessageItUses) {
  const char* ids[] = {"001E", "002E", "004E", "005E", "006I", "007I", "008I",
                       "009E", "010E", "013E", "014I", "015I", "016E", "017E",
                       "018I", "019E", "020I", "021E", "022E", "023W", "099E"};
  for (const char* catalogue :
       {"qcllaunchprobeErr.xml", "qclhaltprobeErr.xml", "qclrelaunchprobeErr.xml"})
    for (const char* id : ids) {
      char* parameters[] = {const_cast<char*>("a"), const_cast<char*>("b"), const_cast<char*>("c")};
      std::unique_ptr<char, decltype(&std::free)> text(
          displayMsg(id, parameters, catalogue, 0, 3, 0), &std::free);
      EXPECT_TRUE(text != nullptr && text.get()[0] != '\0') << catalogue << " " << id;
    }
}

TEST(PropertyCipher, ValuesComeBackAndAFailureLeavesTheOutputAlone) {
  // The default key source is the cipher service's key file, made in this directory.
  setenv("KEYFILE_DIR", qtest::FreshDirectory("deploy-cipher").c_str(), 1);
  const std::string key(32, 'k');
  ASSERT_EQ(0, CRY_SetKey("AES256", reinterpret_cast<const unsigned char*>(key.data()), 32));
  auto buffer = std::make_unique<char[]>(QCL_REQUEST_LIMIT);
  char* request = buffer.get();
  request[0] = '\0';
  QPL::String cipher;
  ASSERT_EQ(0, qplcli::encryptString(QPL::String("s3cret value"), &cipher, &request));
  const std::string tag = static_cast<const char*>(cipher.c_str());
  EXPECT_EQ('{', tag[0]) << tag;
  EXPECT_EQ(std::string::npos, tag.find("s3cret"));
  QPL::String plain;
  ASSERT_EQ(0, qplcli::decryptString(cipher, &plain, &request));
  EXPECT_TRUE(plain == "s3cret value");
  EXPECT_STREQ("", request);

  QPL::String untouched("before");
  EXPECT_EQ(8, qplcli::decryptString(QPL::String("{nonsense}xx"), &untouched, &request));
  EXPECT_STREQ("099E@S", request);
  EXPECT_TRUE(untouched == "before");
  request[0] = '\0';
  setenv("QPL_CLI_CIPHER_TYPE", "NOSUCH", 1);
  EXPECT_EQ(8, qplcli::encryptString(QPL::String("x"), &untouched, &request));
  unsetenv("QPL_CLI_CIPHER_TYPE");
  EXPECT_STREQ("099E@S", request);
  EXPECT_TRUE(untouched == "before");
}

}  // namespace
