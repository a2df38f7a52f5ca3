// issueSoapRequest through the real SOAP client against the SOAP-hub double: the body the
// hub records, the rows it answers, what curl sends beside it, failing and hostile hubs.
#include "soaphub/soaphub_peer.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qclcore/soap_request.h"
#include "qclcore/soap_response.h"
#include "qtest/test_certificates.h"
#include "qtest/test_directory.h"
#include "qtest/trace_capture.h"

namespace {

using soaphub::kFixtures;
using soaphub::ReadFile;
using SoapHub = soaphub::SoapHubPeer;

const char kSelect[] = "SELECT SITNAME,AFFINITIES FROM Y7SRV.TSITDESC WHERE LSTUSRPRF='&QIBUSER'";

// The value of a key of the double's flat JSON records, as its text ("null" when null).
std::string JsonValue(const std::string& json, const std::string& key) {
  size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return "<missing>";
  at += key.size() + 4;
  if (json[at] != '"') return json.substr(at, json.find_first_of(",}", at) - at);
  return json.substr(at + 1, json.find('"', at + 1) - at - 1);
}

// A program the test needs; its absence fails the test with the reason.
bool Have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct Sent {
  int status = -1;
  int flag = 0;
  std::string response;
  bool answered = false;
  double seconds = 0;
};

Sent Issue(const SoapHub& hub, const char* userid, const char* password, const char* sql,
           uint32_t timeout = 0, std::string protocol = "http://", std::string host = "127.0.0.1") {
  std::string port = hub.port(), user = userid;
  std::string secret = password != nullptr ? password : "";
  QCL_Connection connection{protocol.data(),
                            port.data(),
                            host.data(),
                            user.data(),
                            password != nullptr ? secret.data() : nullptr,
                            QOP_HTTPOptions{timeout}};
  Sent sent;
  char* response = nullptr;
  auto started = std::chrono::steady_clock::now();
  sent.status = issueSoapRequest(&connection, sql, nullptr, &response, &sent.flag);
  sent.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  sent.answered = response != nullptr;
  if (response != nullptr) sent.response = response;
  std::free(response);
  return sent;
}

std::vector<std::string> RowsOf(const std::string& answer, int columns) {
  int count = 0;
  char** rows = nullptr;
  std::vector<std::string> texts;
  if (parseSoapResponseIntoArray(answer.c_str(), &count, columns, &rows) != 0) return {"<failed>"};
  for (int i = 0; i < count * columns; ++i) {
    texts.push_back(rows[i]);
    std::free(rows[i]);
  }
  std::free(rows);
  return texts;
}

TEST(SoapHubPeer, TheGoldenQueryIsSentAsCurlSendsItAndAnswersItsRows) {
  for (const char* program : {"python3", "curl", "xmllint"})
    ASSERT_TRUE(Have(program)) << program << " is needed";
  SoapHub hub;
  ASSERT_FALSE(hub.port().empty());
  Sent sent = Issue(hub, "ABCDEFGHIJKL", nullptr, kSelect);
  ASSERT_EQ(sent.status, 0);
  EXPECT_EQ(sent.flag, 1);
  const std::string goldenBody = ReadFile(kFixtures + "/soaphub/select_sitdesc.body.xml");
  const std::string goldenAnswer = ReadFile(kFixtures + "/soaphub/select_sitdesc.answer.xml");
  EXPECT_EQ(hub.body(1), goldenBody);
  EXPECT_EQ(sent.response, goldenAnswer);
  EXPECT_EQ(std::system(("xmllint --noout " + hub.record() + "/body-1.xml").c_str()), 0);

  // The rows are the database's own for the 10 characters that took the marker's place.
  std::optional<std::string> database = qtest::RunProgram(
      {"python3", "-c",
       "import sqlite3,sys\n"
       "d=sqlite3.connect(':memory:'); d.execute(\"ATTACH ':memory:' AS Y7SRV\")\n"
       "d.executescript(open(sys.argv[1]).read())\n"
       "for r in d.execute(\"SELECT SITNAME,AFFINITIES FROM Y7SRV.TSITDESC WHERE "
       "LSTUSRPRF='ABCDEFGHIJ'\"): print(r[0]); print(r[1])\n",
       kFixtures + "/soaphub/hub_tables.sql"},
      "");
  ASSERT_TRUE(database.has_value());
  std::vector<std::string> expected;
  std::istringstream lines(*database);
  for (std::string line; std::getline(lines, line);) expected.push_back(line);
  EXPECT_EQ(expected.size(), 4u);
  EXPECT_EQ(RowsOf(sent.response, 2), expected);

  // curl posting the golden body to the same URL: the same request, the golden answer.
  std::optional<std::string> viaCurl = qtest::RunProgram(
      {"curl", "-s", "-X", "POST", "-H", "Content-Type: text/xml", "--data-binary",
       "@" + kFixtures + "/soaphub/select_sitdesc.body.xml", hub.url()},
      "");
  ASSERT_TRUE(viaCurl.has_value());
  EXPECT_EQ(*viaCurl, goldenAnswer);
  EXPECT_EQ(hub.body(2), goldenBody);
  for (const char* key : {"method", "path", "content_length", "content_type"})
    EXPECT_EQ(JsonValue(hub.request(1), key), JsonValue(hub.request(2), key)) << key;
  EXPECT_EQ(JsonValue(hub.request(1), "path"), "///malvo/soap");
}

// The password travels as character references and arrives as it was typed; no trace
// line and no file of the run holds it.
TEST(SoapHubPeer, APasswordWithMarkupArrivesIntactAndIsInNoFile) {
  ASSERT_TRUE(Have("sha256sum")) << "sha256sum is needed";
  const std::string password = "Pw<9&x";
  qtest::TraceCapture trace;
  SoapHub hub;
  Sent sent = Issue(hub, "ABCDEFGHIJ", password.c_str(), "SELECT UTCTIME FROM Y7SRV.UTCTIME");
  ASSERT_EQ(sent.status, 0);
  EXPECT_EQ(RowsOf(sent.response, 1), std::vector<std::string>{"1261229120000000"});
  std::optional<std::string> digest = qtest::RunProgram({"sha256sum"}, password);
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(JsonValue(hub.request(1), "password_sha256"), digest->substr(0, 64));
  for (const std::string& form : {password, std::string("Pw&lt;9&amp;x")}) {
    EXPECT_FALSE(trace.Has(form)) << form;
    const char* root = std::getenv("QUENDAL_TEST_ROOT");
    ASSERT_NE(root, nullptr);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      if (entry.is_regular_file())
        EXPECT_EQ(ReadFile(entry.path().string()).find(form), std::string::npos)
            << entry.path() << " holds the password";
    }
  }
}

// Over https the hub has to prove itself with a certificate of the trusted authority;
// another authority's certificate ends the request before anything is sent.
TEST(SoapHubPeer, HttpsReachesOnlyAProvenHub) {
  qtest::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  setenv("QTRB_SSLMODULE", QTRBE_MODULE, 1);
  setenv("QTRBE_CAFILE", certificates.authority().c_str(), 1);
  setenv("QTR_TRANSPORT", "http:0 https:0", 1);
  struct Case {
    const char* leaf;
    bool answered;
  } cases[] = {{"server", true}, {"untrusted", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leaf);
    SoapHub hub("answer", certificates.certificate(c.leaf), certificates.key(c.leaf));
    ASSERT_FALSE(hub.port().empty());
    Sent sent = Issue(hub, "ABCDEFGHIJKL", nullptr, kSelect, 5, "https://", "localhost");
    if (c.answered) {
      ASSERT_EQ(sent.status, 0);
      EXPECT_EQ(sent.response, ReadFile(kFixtures + "/soaphub/select_sitdesc.answer.xml"));
      EXPECT_EQ(hub.body(1), ReadFile(kFixtures + "/soaphub/select_sitdesc.body.xml"));
    } else {
      EXPECT_NE(sent.status, 0);
      EXPECT_FALSE(sent.answered);
      EXPECT_FALSE(std::filesystem::exists(hub.record() + "/request-1.json"));
    }
  }
}

// Hubs that fail still answer (status 0, the caller judges the text); hubs that keep
// silent, trickle or flood give a failure within the options block's deadline.
TEST(SoapHubPeer, FailingAndHostileHubs) {
  struct Case {
    const char* mode;
    bool answered;
    const char* holds;  // a text of the answer
  } cases[] = {
      {"fault", true, "Invalid Hub Alias."},
      {"http500", true, "Internal Server Error"},
      {"failure79", true, "Request Failure"},
      {"badxml", true, "<TABLE>"},
      {"silence", false, ""},
      {"trickle", false, ""},
      {"oversized", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SoapHub hub(c.mode);
    Sent sent = Issue(hub, "ABCDEFGHIJ", nullptr, "SELECT 1", 1);
    EXPECT_EQ(sent.flag, 1);
    EXPECT_LT(sent.seconds, 4.0);
    if (c.answered) {
      EXPECT_EQ(sent.status, 0);
      EXPECT_NE(sent.response.find(c.holds), std::string::npos) << sent.response;
      EXPECT_EQ(RowsOf(sent.response, 1).size(), 1u);  // "<failed>": no rows
    } else {
      EXPECT_NE(sent.status, 0);
      EXPECT_FALSE(sent.answered);
    }
  }
}

}  // namespace
