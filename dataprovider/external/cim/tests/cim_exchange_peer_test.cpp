// The CIM-XML exchange against the CIM server double: headers, basic and local
// authentication, refused challenges, and the response read into rows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "gnxhost_cim/cim_exchange.h"
#include "gnxhost_cim/cim_messages.h"
#include "gnxhost_cim/cim_xml_handler.h"
#include "qtest/child_process.h"
#include "qtest/test_certificates.h"
#include "qtest/test_directory.h"

namespace gnxhost {
namespace {

// Runs the server double for the life of the object; the mode chooses how it answers. When the
// double cannot start, port() is empty, so the tests assert on it before going on.
class CimServer {
 public:
  explicit CimServer(std::vector<std::string> mode, std::vector<std::string> environment = {}) {
    std::vector<std::string> arguments = {"python3", "-u", CIM_SERVER};
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    program_ = std::make_unique<qtest::ChildProcess>(arguments, environment);
    // The port is the first line the double prints; it has to be taken here, or Next() would
    // return it as a request.
    port_ = program_->ReadLine();
  }
  ~CimServer() { program_->Finish(6, SIGTERM); }
  const std::string& port() const { return port_; }
  // The next request line the double reported ("" when none came in time).
  std::string Next(int seconds = 5) { return program_->ReadLine(seconds); }

 private:
  std::unique_ptr<qtest::ChildProcess> program_;
  std::string port_;
};

CIMSettings Settings(const std::string& auth, const std::string& port) {
  CIMSettings settings;
  settings.auth = auth;
  settings.host = "127.0.0.1";
  settings.port = port;
  return settings;
}

// Sends the request as CIMQueryClass::internalCollectData does: root%2Fcimv2 as the object, the
// separate parts for the body. The result tells only how the exchange went; a CIM error has to be
// read from the response.
int32_t Enumerate(CIMExchange& exchange, const char* class_name, std::string* response) {
  std::vector<std::string> ns = SplitCIMNamespace("root\\cimv2");
  return exchange.makeRequest("EnumerateInstances", JoinCIMNamespace(ns, "%2F"),
                              BuildEnumerateInstances(ns, class_name), response);
}

TEST(CIMExchangePeer, BasicAuthenticationEnumeratesInstances) {
  CimServer server({"basic", "u:p"});
  ASSERT_FALSE(server.port().empty()) << "python3 with the CIM server double could not start";
  CIMSettings settings = Settings("BASIC", server.port());
  settings.user = "u";
  settings.password = "p";
  CIMExchange exchange(settings);
  EXPECT_EQ(exchange.url(), "http://127.0.0.1:" + server.port() + "/cimom");
  std::string response;
  ASSERT_EQ(Enumerate(exchange, "CIM_Process", &response), kCIMObjectActive);
  EXPECT_EQ(server.Next(), "200 EnumerateInstances CIM_Process -");
  // Without metrics the handler still builds a row for each instance, which is enough to check
  // count and names.
  CIMXMLHandler reader(nullptr, 0);
  EXPECT_TRUE(reader.read(response.data()));
  ASSERT_EQ(reader.getResultInstances().size(), 2u);
  EXPECT_STREQ(reader.getResultInstances()[1]->getInstanceName(),
               "CIM_Process.Handle=\"42\",CSName=\"H1\"");

  // An unknown class is still a successful exchange; error 6 shows only when the response is read.
  ASSERT_EQ(Enumerate(exchange, "CIM_Nothing", &response), kCIMObjectActive);
  CIMXMLHandler error(nullptr, 0);
  error.read(response.data());
  EXPECT_EQ(error.getErrorCode(), 6);

  // A refused login, by contrast, ends in the exchange code itself.
  settings.password = "wrong";
  CIMExchange refused(settings);
  EXPECT_EQ(Enumerate(refused, "CIM_Process", &response), kCIMAuthenticationFailed);
}

// A server that sends its head and then one byte of the body every half second: each byte
// comes well within the client's time-out for a piece, yet the exchange ends when the
// request's total deadline (QWB_REQUESTTIMEOUT, 3 s for this program) has passed.
TEST(CIMExchangePeer, DrippingServerEndsInTheRequestDeadline) {
  CimServer server({"drip"});
  ASSERT_FALSE(server.port().empty());
  CIMExchange exchange(Settings("BASIC", server.port()));
  std::string response;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(Enumerate(exchange, "CIM_Process", &response), kCIMGenericError);
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("dripping CIM server: the exchange ended after %.2f s\n", seconds);
  // The limit is the 3 s deadline plus 1.5 s of slack. A time-out per piece would not fire here,
  // as a byte arrives every 0.5 s.
  EXPECT_LT(seconds, 4.5);
  // The part of the body that did arrive is not handed to the caller.
  EXPECT_TRUE(response.empty());
}

TEST(CIMExchangePeer, UnusableCredentialsAreRefusedBeforeSending) {
  CimServer server({"open"});
  ASSERT_FALSE(server.port().empty());
  // In the first case each part is under 63 characters and only the two together, at least 80,
  // pass the limit; a check of the user alone would not catch it.
  struct Case {
    const char* name;
    std::string user, password;
  } cases[] = {{"joined credentials over 63", std::string(40, 'u'), std::string(40, 'p')},
               {"a cipher tag that does not decipher", "u", "{AES256:keyfile:a}not-a-cipher"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CIMSettings settings = Settings("BASIC", server.port());
    settings.user = c.user;
    settings.password = c.password;
    CIMExchange exchange(settings);
    std::string response;
    EXPECT_EQ(Enumerate(exchange, "CIM_Process", &response), kCIMAuthenticationFailed);
    EXPECT_EQ(server.Next(1), "");  // nothing reached the server
  }
}

// CIM_SSL=YES: the exchange goes over HTTPS through the transport's SSL module to the
// double served with Python's ssl module, and reaches it only when the double proves the
// configured host with a certificate of the trusted authority.
TEST(CIMExchangePeer, HttpsReachesOnlyAServerThatProvesItself) {
  qtest::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  // These are set before the first exchange below is built, and stay set for tests that run later
  // in this process.
  setenv("QTRB_SSLMODULE", QTRBE_MODULE, 1);
  setenv("QTRBE_CAFILE", certificates.authority().c_str(), 1);
  setenv("QTR_TRANSPORT", "http:0 https:0", 1);
  // The two rounds differ only in the certificate and its key, so these alone decide the outcome.
  for (const char* leaf : {"server", "untrusted"}) {
    SCOPED_TRACE(leaf);
    CimServer server({"basic", "u:p"}, {"CIM_DOUBLE_CERTIFICATE=" + certificates.certificate(leaf),
                                        "CIM_DOUBLE_KEY=" + certificates.key(leaf)});
    ASSERT_FALSE(server.port().empty());
    // The plain port is a dummy 1 and the real one goes into ssl_port, so the exchange reaches the
    // double only if it picks the SSL port.
    CIMSettings settings = Settings("BASIC", "1");
    settings.ssl = "YES";
    settings.ssl_port = server.port();
    settings.user = "u";
    settings.password = "p";
    CIMExchange exchange(settings);
    EXPECT_EQ(exchange.url(), "https://127.0.0.1:" + server.port() + "/cimom");
    std::string response;
    if (std::string(leaf) == "server") {
      ASSERT_EQ(Enumerate(exchange, "CIM_Process", &response), kCIMObjectActive);
      EXPECT_EQ(server.Next(), "200 EnumerateInstances CIM_Process -");
      CIMXMLHandler reader(nullptr, 0);
      EXPECT_TRUE(reader.read(response.data()));
      EXPECT_EQ(reader.getResultInstances().size(), 2u);
    } else {
      // A server that fails its proof gives the generic error, not the code for refused
      // credentials.
      EXPECT_EQ(Enumerate(exchange, "CIM_Process", &response), kCIMGenericError);
      EXPECT_EQ(server.Next(1), "") << "nothing reached a server that is not trusted";
    }
  }
  // The value is case-sensitive: yes leaves a plain http URL with the plain port.
  CIMSettings settings = Settings("BASIC", "1");
  settings.ssl = "yes";
  EXPECT_EQ(CIMExchange(settings).url(), "http://127.0.0.1:1/cimom");
}

class LocalAuthentication : public ::testing::Test {
 protected:
  // The client accepts challenge files only from this directory, so it is set before a test runs
  // an exchange; the tests that expect success hand the double the same one.
  void SetUp() override {
    directory_ = qtest::FreshDirectory("cimlocal");
    setenv("GNX_DP_CIM_LOCAL_AUTH_DIR", directory_.c_str(), 1);
  }
  std::string directory_;
};

TEST_F(LocalAuthentication, ChallengeIsAnsweredOnce) {
  CimServer server({"local", directory_});
  ASSERT_FALSE(server.port().empty());
  CIMExchange exchange(Settings("LOCAL", server.port()));
  EXPECT_EQ(exchange.url(), "http://localhost:" + server.port() + "/cimom");
  std::string response;
  ASSERT_EQ(Enumerate(exchange, "CIM_Process", &response), kCIMObjectActive);
  // One call makes two requests: the first is refused with a challenge, the second carries the
  // answer and is served.
  EXPECT_EQ(server.Next(), "401 EnumerateInstances -");
  EXPECT_EQ(server.Next(), "200 EnumerateInstances CIM_Process -");
  EXPECT_NE(response.find("sshd &amp; co"), std::string::npos);
}

TEST_F(LocalAuthentication, SecondRefusalGivesAuthenticationFailed) {
  CimServer server({"local-refuse", directory_});
  ASSERT_FALSE(server.port().empty());
  CIMExchange exchange(Settings("LOCAL", server.port()));
  std::string response;
  EXPECT_EQ(Enumerate(exchange, "CIM_Process", &response), kCIMAuthenticationFailed);
  // Both refusals belong to one call: the challenge is answered once, and a further 401 ends the
  // exchange.
  EXPECT_EQ(server.Next(), "401 EnumerateInstances -");
  EXPECT_EQ(server.Next(), "401 EnumerateInstances -");
}

// Each target breaks a rule for challenge files: outside the directory, a link, over the size
// limit, in a subdirectory, or a path that leaves through "..".
TEST_F(LocalAuthentication, ChallengeOutsideTheDirectoryOrThroughALinkIsNotRead) {
  std::string link = directory_ + "/challenge";
  ASSERT_EQ(symlink("/etc/passwd", link.c_str()), 0);
  std::string big = directory_ + "/big";
  // 5000 characters are over kChallengeFileMax, 4096.
  std::ofstream(big) << std::string(5000, 'x');
  std::string nested = directory_ + "/sub";
  mkdir(nested.c_str(), 0700);
  std::ofstream(nested + "/c") << "secret";
  for (const std::string& target :
       {std::string("/etc/passwd"), link, big, nested + "/c", directory_ + "/../x"}) {
    SCOPED_TRACE(target);
    CimServer server({"local-target", target});
    ASSERT_FALSE(server.port().empty());
    CIMExchange exchange(Settings("LOCAL", server.port()));
    std::string response;
    // The code differs from that of a second refusal: here the exchange gives up by itself, with
    // no answer to send.
    EXPECT_EQ(Enumerate(exchange, "CIM_Process", &response), kCIMGenericError);
    EXPECT_EQ(server.Next(), "401 EnumerateInstances -");
    EXPECT_EQ(server.Next(1), "");  // no second request carried the file
  }
}

}  // namespace
}  // namespace gnxhost
