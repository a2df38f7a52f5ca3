// The FTP client against the partitioned-data-set double (tests/peers/ftp_pds/): logon
// over TLS with certificates made by the test, directories, listings and ASCII puts;
// refused certificates, plain FTP only when allowed; and the double's hostile modes, each
// ending within its bound.
#include "qftp/ftp_connection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ftp_pds/ftp_pds_peer.h"
#include "qftp/ftp_errors.h"
#include "qtest/case_directory.h"
#include "qtest/free_port.h"
#include "qtest/freed_text_watch.h"
#include "qtest/test_certificates.h"

namespace {

namespace fs = std::filesystem;
using qftp::FtpConnection;
using qftp::FtpOptions;

constexpr char kPassword[] = "Pds-Secret-7781";

// Each test gets a fresh directory tree and its own options, while the certificates are made once
// for the suite and shared. A test calls Start before Open, because Start stores the port that
// Open then connects to.
class FtpConnectionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { certificates_ = new qtest::TestCertificates(); }
  static void TearDownTestSuite() { delete certificates_; }

  // A fatal failure here keeps the test body from running, so a missing package or certificate
  // shows up as one message instead of a string of failed logons.
  void SetUp() override {
    std::string missing = ftp_pds::MissingPackages();
    ASSERT_TRUE(missing.empty()) << "the FTP double needs: " << missing;
    ASSERT_TRUE(certificates_->ok()) << certificates_->error();
    case_ = qtest::TestCaseRoot();
    // Files left by an earlier run would change the listing sizes the tests compare.
    fs::remove_all(case_);
    fs::create_directories(case_ / "host" / "USER" / "CATLIB");
    fs::create_directories(case_ / "state");
    options_.caFile = certificates_->authority();
    options_.commandTimeout = std::chrono::seconds(3);
  }

  // Runs the double on this case's host directory and points options_ at its port. The caller must
  // hold the returned peer for as long as it talks to it or wants its command log.
  std::unique_ptr<ftp_pds::FtpPdsPeer> Start(ftp_pds::PeerOptions peer,
                                             const char* leaf = "server") {
    peer.password = kPassword;
    // A plain peer gets no certificate, and one that the caller set is kept; otherwise leaf picks
    // which of the test certificates the server shows.
    if (!peer.plain && peer.certificate.empty()) {
      peer.certificate = certificates_->certificate(leaf);
      peer.key = certificates_->key(leaf);
    }
    auto started = std::make_unique<ftp_pds::FtpPdsPeer>((case_ / "host").string(),
                                                         (case_ / "state").string(), peer);
    EXPECT_GT(started->port(), 0) << "ftp_pds.py did not start";
    options_.port = static_cast<uint16_t>(started->port());
    return started;
  }

  // Reads options_ at the time of the call, so changes to the port, the timeout or allowPlain must
  // come first.
  std::unique_ptr<FtpConnection> Open(int* error, const std::string& host = "127.0.0.1") {
    return FtpConnection::Open(host, "user", kPassword, options_, error);
  }

  static std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  static qtest::TestCertificates* certificates_;
  fs::path case_;
  FtpOptions options_;
};

qtest::TestCertificates* FtpConnectionTest::certificates_ = nullptr;

// Follows one session from logon to QUIT, then compares the files the double stored and the
// commands it logged.
TEST_F(FtpConnectionTest, TlsSessionListsAndPutsWithCrLf) {
  auto peer = Start({});
  int error = -1;
  auto connection = Open(&error);
  ASSERT_NE(connection, nullptr) << error;
  EXPECT_TRUE(connection->Secure());
  ASSERT_TRUE(connection->SetCurrentDirectory("'USER'"));
  std::vector<std::string> entries;
  ASSERT_TRUE(connection->List("*", &entries));
  // The listing has one line more than the directory has entries, so CATLIB, the only entry, is at
  // index 1.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_NE(entries[1].find("PO  CATLIB"), std::string::npos) << entries[1];
  ASSERT_TRUE(connection->SetCurrentDirectory("CATLIB"));
  fs::path local = case_ / "k_c_sample.atr";
  // Covers four line ends: a bare LF becomes CR LF, an existing CR LF is not doubled, an empty
  // line stays, and the unfinished last line gets nothing added.
  std::ofstream(local, std::ios::binary) << "line one\nline two\r\n\nlast";
  ASSERT_TRUE(connection->PutAscii(local.string(), "ampleatr"));
  EXPECT_EQ(FileText(case_ / "host" / "USER" / "CATLIB" / "AMPLEATR"),
            "line one\r\nline two\r\n\r\nlast");
  // A CR LF split between two reads of the file stays one line end.
  std::string split = std::string(64 * 1024 - 1, 'a') + "\r\nb\n";
  // After 65535 letters the CR is at offset 65535 and the LF at 65536, on either side of a 64 KiB
  // boundary.
  std::ofstream(local, std::ios::binary) << split;
  ASSERT_TRUE(connection->PutAscii(local.string(), "splitatr"));
  EXPECT_EQ(FileText(case_ / "host" / "USER" / "CATLIB" / "SPLITATR"),
            std::string(64 * 1024 - 1, 'a') + "\r\nb\r\n");
  ASSERT_TRUE(connection->List("*", &entries));
  // The vector still held two lines from the first listing, so three also shows that List replaces
  // its contents; appending would give five.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].substr(0, 9), "AMPLEATR ");
  connection->Close();
  // Read after Close, so that QUIT is in the log as well.
  std::string commands = peer->Commands();
  for (const char* expected :
       {"AUTH TLS", "PBSZ 0", "PROT P", "USER user", "PASS ****", "TYPE A", "CWD 'USER'",
        "CWD CATLIB", "PORT 127,0,0,1,", "LIST *", "STOR ampleatr", "QUIT"})
    EXPECT_NE(commands.find(expected), std::string::npos) << expected << "\n" << commands;
  EXPECT_EQ(commands.find(kPassword), std::string::npos);
}

// PORT can carry only an IPv4 address. EPRT names the address family first, and 2 stands for IPv6.
TEST_F(FtpConnectionTest, IpV6AnnouncesItsDataPortByEprt) {
  auto peer = Start({.address = "::1"});
  int error = -1;
  auto connection = Open(&error, "::1");
  ASSERT_NE(connection, nullptr) << error;
  ASSERT_TRUE(connection->SetCurrentDirectory("'USER'"));
  std::vector<std::string> entries;
  ASSERT_TRUE(connection->List("*", &entries));
  EXPECT_EQ(entries.size(), 2u);
  connection->Close();
  // The text stops before the port, which differs from run to run.
  EXPECT_NE(peer->Commands().find("EPRT |2|::1|"), std::string::npos) << peer->Commands();
}

// A refusal concerns one command: it sets LastError and LastReply but must not mark the connection
// broken, which the successful put of the same file under another name confirms.
TEST_F(FtpConnectionTest, RefusedStorLeavesTheSessionUsable) {
  auto peer = Start({.refuse = {"ABCCAT"}});
  int error = -1;
  auto connection = Open(&error);
  ASSERT_NE(connection, nullptr) << error;
  ASSERT_TRUE(connection->SetCurrentDirectory("'USER'"));
  ASSERT_TRUE(connection->SetCurrentDirectory("CATLIB"));
  fs::path local = case_ / "abc.cat";
  std::ofstream(local) << "x\n";
  EXPECT_FALSE(connection->PutAscii(local.string(), "abccat"));
  EXPECT_FALSE(connection->Broken());
  EXPECT_EQ(connection->LastError(), qftp::kFtpExtendedError);
  EXPECT_EQ(connection->LastReply().code, 550);
  EXPECT_TRUE(connection->PutAscii(local.string(), "other"));
  // A FIFO is never opened as a local file.
  ASSERT_EQ(mkfifo((case_ / "pipe.cat").c_str(), 0600), 0);
  // Nothing writes to this FIFO, so a blocking open for reading would hang the test here.
  EXPECT_FALSE(connection->PutAscii((case_ / "pipe.cat").string(), "pipe"));
  EXPECT_EQ(connection->LastError(), qftp::kFtpLocalFile);
  EXPECT_FALSE(connection->Broken());
  // A missing data set is a refusal too.
  EXPECT_FALSE(connection->SetCurrentDirectory("NOSUCH"));
  EXPECT_FALSE(connection->Broken());
}

// The two certificate cases allow plain FTP on purpose: a certificate that fails its check must
// end the logon, not turn it into a plain one. In the refused cases the user name must not have
// been sent either.
TEST_F(FtpConnectionTest, CertificatesAndPlainFtp) {
  struct Case {
    const char* what;
    const char* leaf;  // nullptr: a plain server
    bool allowPlain;
    int error;  // kFtpOk: logs on
    bool userSent;
  } cases[] = {
      {"untrusted authority", "untrusted", true, qftp::kFtpSecurityError, false},
      {"another host's name", "other", true, qftp::kFtpSecurityError, false},
      {"plain server, not allowed", nullptr, false, qftp::kFtpPlainRefused, false},
      {"plain server, allowed", nullptr, true, qftp::kFtpOk, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ftp_pds::PeerOptions peerOptions;
    peerOptions.plain = c.leaf == nullptr;
    auto peer = Start(peerOptions, c.leaf != nullptr ? c.leaf : "server");
    // options_ lives across the cases, so the flag is set anew for each one, as Start does with
    // the port.
    options_.allowPlain = c.allowPlain;
    int error = -1;
    auto connection = Open(&error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(connection != nullptr, c.error == qftp::kFtpOk);
    if (connection) connection->Close();
    EXPECT_EQ(peer->Commands().find("USER") != std::string::npos, c.userSent) << peer->Commands();
  }
}

// Counts freed memory that still holds the password while the logon runs.
TEST_F(FtpConnectionTest, ThePasswordLineGoesWiped) {
  ftp_pds::PeerOptions peerOptions;
  peerOptions.plain = true;
  auto peer = Start(peerOptions);
  options_.allowPlain = true;
  int error = -1;
  std::unique_ptr<FtpConnection> connection;
  {
    // The inner block ends the watch right after the logon, before the other checks allocate and
    // free text of their own.
    qtest::FreedTextWatch watch(kPassword);
    connection = Open(&error);
    EXPECT_EQ(watch.Count(), 0) << "a freed copy of the PASS line held the password";
  }
  ASSERT_EQ(error, qftp::kFtpOk);
  ASSERT_TRUE(connection);
  // Without this check, a logon that never got as far as PASS would also give a count of zero.
  EXPECT_NE(peer->Commands().find("PASS"), std::string::npos) << peer->Commands();
  connection->Close();
}

// The port stays closed for the whole test, so the error code tells the cases apart:
// kFtpCannotConnect means a connection was tried, kFtpLoginFailure that the values were turned
// down without one.
TEST_F(FtpConnectionTest, ClosedPortAndUnsafeValues) {
  // A bound port nobody listens on refuses the connection.
  qtest::LoopbackSocket closed = qtest::BindLoopback(SOCK_STREAM);
  ASSERT_GE(closed.fd, 0);
  // The socket stays open until the end of the test, which keeps another process from taking the
  // port and listening on it.
  options_.port = closed.port;
  int error = -1;
  EXPECT_EQ(Open(&error), nullptr);
  EXPECT_EQ(error, qftp::kFtpCannotConnect);
  for (const char* host : {"127.0.0.1\r\nQUIT", "127.0.0.1'"}) {
    EXPECT_EQ(Open(&error, host), nullptr);
    EXPECT_EQ(error, qftp::kFtpLoginFailure);
  }
  // On the control connection a CR LF ends a command, so this password would otherwise send DELE X
  // as a command of its own.
  EXPECT_EQ(FtpConnection::Open("127.0.0.1", "user", "pw\r\nDELE X", options_, &error), nullptr);
  EXPECT_EQ(error, qftp::kFtpLoginFailure);
  close(closed.fd);
}

// Each mode must end with its own error and in bounded time. Those marked atLogon fail inside
// Open; the others log on normally and fail in the first List.
TEST_F(FtpConnectionTest, HostileServersEndWithinTheirBounds) {
  struct Case {
    const char* mode;
    int error;
    bool atLogon;
  } cases[] = {
      {"silent", qftp::kFtpTimeout, true},          {"trickle", qftp::kFtpTimeout, true},
      {"longreply", qftp::kFtpReplyTooLarge, true}, {"forged", qftp::kFtpInvalidReply, true},
      {"nodata", qftp::kFtpTimeout, false},         {"foreign", qftp::kFtpForeignData, false},
      {"hugelist", qftp::kFtpReplyTooLarge, false},
  };
  options_.allowPlain = true;
  // Shorter than the fixture's three seconds, as several of the modes run until the timeout.
  options_.commandTimeout = std::chrono::seconds(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ftp_pds::PeerOptions peerOptions;
    peerOptions.mode = c.mode;
    peerOptions.plain = true;
    auto peer = Start(peerOptions);
    auto started = std::chrono::steady_clock::now();
    int error = -1;
    auto connection = Open(&error);
    if (c.atLogon) {
      EXPECT_EQ(connection, nullptr);
      EXPECT_EQ(error, c.error);
    } else {
      ASSERT_NE(connection, nullptr) << error;
      std::vector<std::string> entries;
      // The clock restarts here, so the time the logon took does not count against List.
      started = std::chrono::steady_clock::now();
      EXPECT_FALSE(connection->List("*", &entries));
      EXPECT_EQ(connection->LastError(), c.error);
      EXPECT_TRUE(connection->Broken());
      // A listing that fails part way hands over none of its lines.
      EXPECT_TRUE(entries.empty());
      // Broken: later calls fail at once.
      EXPECT_FALSE(connection->SetCurrentDirectory("CATLIB"));
    }
    // One command's deadline, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(6));
  }
}

}  // namespace
