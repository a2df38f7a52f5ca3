// The mail modes against real peers: the notification exporter sends its rows through a
// real SMTP server (Debian's aiosmtpd), the captured message goes into the Maildir of a
// Dovecot of the test's own, and a polling pass of the mailbox client loads it into the
// warehouse (PostgreSQL, SQLite) under the sender's customer id. Also the mailer task's
// queries through the SELECT source.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../database/tests/memory_source.h"
#include "../../database/tests/warehouse_peer.h"
#include "dovecot_peer.h"
#include "qtest/network_namespace.h"
#include "qtest/test_certificates.h"
#include "qtest/test_directory.h"
#include "qys/platform.h"
#include "qys/settings.h"
#include "qysdb/odbc_source.h"
#include "qysware/mail_message.h"
#include "qysware/pop3_client_task.h"
#include "qysware/pop3_source.h"
#include "qysware/yoz_exporter.h"
#include "qysware/yoz_mailer_task.h"

namespace {

using whpeer::Engine;

// Default text of the YOZCust part and the value of QYS_YOZCUSTOMERID, so a message built here and
// one sent by the exporter load under the same id.
constexpr const char* kCustomer = "cust7";
// Same text as kCustomer in another role: it is the From address and the one entry in
// QYS_POP3_SENDERS. A message can thus pass the sender check and still carry a bad customer part.
constexpr const char* kSender = "cust7";  // the notification mail's originator

// Mail lines end in CRLF while the encoder breaks its lines with a bare line feed, so each one is
// widened. The encoder's buffer belongs to the caller and goes back through JQFree once it is
// copied.
std::string Base64(const std::string& bytes) {
  char* text = nullptr;
  size_t length = 0;
  JQBase64::encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &text, &length);
  std::string out;
  for (size_t i = 0; i < length; ++i)
    out += text[i] == '\n' ? std::string("\r\n") : std::string(1, text[i]);
  JQFree(text);
  return out;
}

// Packs the rows end to end with no separator, as the reader cuts them apart by the row length in
// the schema header. VALUE counts up from first: Rows(2, 7) gives 7 and 8.
std::string Rows(int count, int first) {
  std::string rows;
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> row = whpeer::BasicRow(first + i, "1231219120000000", "mailed");
    rows.append(row.begin(), row.end());
  }
  return rows;
}

// The header's last three fields are column count, row length and row count. Each column line
// starts with name, length and type and ends with the offset, which must agree with the lengths
// before it: 0+4=4, 4+16=20, 20+32=52, 52+4=56, and 56+24=80 is the row length the headers give. A
// change to one column moves all the later offsets and that 80.
std::string Schema(const std::string& header) {
  return header +
         "\nTMZDIFF 4 496 0 0 0\nWRITETIME 16 452 0 0 4\nORIGINNODE 32 452 0 0 20\nVALUE 4 496 0 0 "
         "52\n"
         "NOTE 24 452 0 0 56\n";
}

// An export message as the e-mail exporter lays it out in notification mode.
std::string ExportMessage(const std::string& from, const std::string& schema,
                          const std::string& rows, const std::string& customer = kCustomer) {
  // Separator lines in the body are this text with two more hyphens in front; the last one also
  // has two behind it.
  const std::string b = "------------D4E7174EE6B10BEA26B3111C";
  auto part = [&](const std::string& name, const std::string& body) {
    return "\r\n--" + b + "\r\nContent-type: application/octet-stream; name=\"" + name +
           "\"\r\nContent-transfer-encoding: base64\r\n\r\n" + Base64(body) + "\r\n";
  };
  // The X-Jq-Exporter-Version header is what marks the mail as an export; without it the pass
  // treats the message as ordinary. The data part is named CPU_MAIL whatever the schema says, so
  // callers put the same name in their schema header.
  return "From:" + from + "\r\nX-Jq-Exporter-Version: 100\r\nMIME-Version: 1.0\r\nSubject: \r\n" +
         "Content-Type: multipart/mixed; boundary=\"" + b +
         "\"\r\n\r\nThis is a multi-part message.\r\n\r\n--" + b +
         "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n\r\n" + part("Schema", schema) +
         part("YOZCust", customer) + part("CPU_MAIL", rows) + "\r\n--" + b + "--\r\n";
}

// Has no exporter mark in its headers, so a pass has to leave it in the mailbox.
std::string Ordinary(int n) {
  return "From: someone@example.org\r\nSubject: note " + std::to_string(n) +
         "\r\n\r\nJust a note.\r\n";
}

// Runs each test once per database engine, with a fresh Dovecot beside the warehouse of the base
// class. Tests steer the code under test through environment variables and TheGlobalParms, both
// shared by the whole process, so a test that sets a variable Settings does not cover has to unset
// it again.
class MailPeer : public whpeer::WarehousePeer {
 protected:
  // A failed ASSERT in the base class only leaves that function, hence the check before going on.
  // Settings comes last because it publishes the port of the running Dovecot.
  void SetUp() override {
    WarehousePeer::SetUp();
    if (HasFatalFailure()) return;
    std::string why = dovecot_.Start(dir_ + "/dovecot");
    ASSERT_EQ("", why);
    Settings(kSender);
  }
  // Both servers keep their files under dir_, so they end before the base class tears down the
  // rest.
  void TearDown() override {
    dovecot_.Stop();
    sink_.reset();
    WarehousePeer::TearDown();
  }

  // The proxy's settings for this run, read afresh as a starting proxy reads them.
  void Settings(const std::string& senders, const std::string& smtp = "127.0.0.1") {
    // This address serves for the mailbox as well as for sending, as there is no separate setting
    // for the POP3 host. A test that pointed it at the SMTP sink therefore calls Settings(kSender)
    // again before it polls Dovecot.
    setenv("QYS_SMTPSERVER", smtp.c_str(), 1);
    setenv("QYS_POP3PORT", std::to_string(dovecot_.port()).c_str(), 1);
    setenv("QYS_POP3USERID", mailpeer::kMailUser, 1);
    setenv("QYS_POP3PASSWORD", mailpeer::kMailPassword, 1);
    setenv("QYS_POP3_SENDERS", senders.c_str(), 1);
    setenv("QYS_YOZCUSTOMERID", kCustomer, 1);
    setenv("QYS_YOZEMAILADDRESS", "warehouse@example.test", 1);
    setenv("QYS_SOCKET_TIMEOUT", "10", 1);
    // Setting the variables is not enough for values held in this object, so it is built anew.
    // Nothing may keep a pointer to the old one across this call.
    delete TheGlobalParms;
    TheGlobalParms = new JQGlobalParameters("qystest");
  }

  // Starts Debian's SMTP server; returns "127.0.0.1:port".
  std::string StartSink(int sessions = 1) {
    std::string script =
        std::string(std::getenv("QUENDAL_SOURCE_DIR")) + "/tests/peers/smtp/smtp_sink.py";
    std::filesystem::create_directories(dir_ + "/smtp");
    sink_ = std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", script, "serve", "--dir", dir_ + "/smtp",
                                 "--sessions", std::to_string(sessions)});
    // The script writes its port to a file once it serves; this waits for it up to 200 times 50
    // ms, that is 10 seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ + "/smtp/port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(dir_ + "/smtp/port");
    std::string port;
    in >> port;
    // ASSERT cannot be used in a function that returns a value, so the test goes on after this
    // failure with an address that has no port.
    EXPECT_FALSE(port.empty()) << "smtp_sink.py did not start (package python3-aiosmtpd)";
    return "127.0.0.1:" + port;
  }
  // Messages are numbered from 1 in the order they arrive. Waits up to 5 seconds; a message that
  // never comes gives an empty string, not a failure, so the caller has to check.
  std::string Captured(int n) {
    std::string path = dir_ + "/smtp/message-" + std::to_string(n) + ".eml";
    for (int i = 0; i < 100 && !std::filesystem::exists(path); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // One VALUE per line in ascending order, whatever order the rows went in. Tests give their
  // messages different VALUE ranges, so the text shows which message was loaded.
  std::string Loaded() { return Sql("SELECT \"VALUE\" FROM \"CPU_MAIL\" ORDER BY 1;"); }

  mailpeer::DovecotPeer dovecot_;
  // Null until a test calls StartSink; most of the tests that only read the mailbox need no SMTP
  // server.
  std::unique_ptr<qtest::ChildProcess> sink_;
};

TEST_P(MailPeer, NotificationMailRoundTripLoadsUnderTheCustomerId) {
  std::string server = StartSink();
  Settings(kSender, server);
  {
    // The inner scope ends the exporter and its parameters before Settings replaces TheGlobalParms
    // below.
    JQExporterParameters parameters;
    parameters.setOptions(QYS_OPT_REMOTE_NOTIFICATION);
    JQYOZEMailExporter mail(&parameters);
    ASSERT_EQ(0u, mail.initInstance());
    ASSERT_EQ(0u, mail.extractRouteParameters(nullptr, 0));
    std::vector<std::vector<uint8_t>> rows;
    for (int i = 0; i < 3; ++i)
      rows.push_back(whpeer::BasicRow(41 + i, "1231219120000000", "mailed"));
    whpeer::MemorySource source("CPU_MAIL", whpeer::BasicColumns(), rows);
    int32_t count = 0;
    ASSERT_EQ(0u, mail.driveExport(&source, 2, &count));
    EXPECT_EQ(3, count);
  }
  std::string message = Captured(1);
  ASSERT_FALSE(message.empty());
  EXPECT_NE(std::string::npos, message.find("X-Jq-Exporter-Version"));
  dovecot_.Deliver("1.mail", message);
  // Back to the plain loopback address: the pass must reach Dovecot, not the sink.
  Settings(kSender);
  ASSERT_EQ(0u, POP3ClientTask::runPass());
  EXPECT_EQ("41\n42\n43\n", Loaded());
  // The log row has to carry the id from the mail's YOZCust part. DISTINCT makes a single line
  // prove that all log rows for this object agree.
  EXPECT_EQ(kCustomer + std::string("\n"), Sql("SELECT DISTINCT TRIM(\"ORIGINNODE\") FROM "
                                               "\"WAREHOUSELOG\" WHERE \"OBJECT\" = 'CPU_MAIL';"));
  EXPECT_TRUE(dovecot_.Waiting().empty()) << "the loaded message is deleted";
}

// Each message but the last breaks one rule: two lack the exporter mark, one has a sender that is
// not listed, one has four header fields where five are needed, and one has a blank in its
// customer id. All sit in one mailbox, so the test also shows that a refused message does not keep
// a later one from loading.
TEST_P(MailPeer, MessagesThatAreNotLoadedStayInTheMailbox) {
  dovecot_.Deliver("1.ordinary", Ordinary(1));
  dovecot_.Deliver("2.ordinary", Ordinary(2));
  dovecot_.Deliver("3.stranger", ExportMessage("intruder@example.org", Schema("CPU_MAIL n 5 80 1"),
                                               Rows(1, 900)));
  dovecot_.Deliver("4.four", ExportMessage(kSender, Schema("CPU_MAIL n 5 80"), Rows(1, 800)));
  dovecot_.Deliver("5.badcust",
                   ExportMessage(kSender, Schema("CPU_MAIL n 5 80 1"), Rows(1, 700), "two words"));
  // Four rows are sent, 320 bytes, but the header counts two. Only the first 2 * 80 = 160 bytes
  // may be loaded, giving 1 and 2 but not 3 and 4.
  dovecot_.Deliver("6.more", ExportMessage(kSender, Schema("CPU_MAIL n 5 80 2"), Rows(4, 1)));
  POP3ClientTask::runPass();
  // Only the counted rows of the one good message went in.
  EXPECT_EQ("1\n2\n", Loaded());
  std::vector<std::string> left = dovecot_.Waiting();
  // Six delivered, one loaded and deleted.
  EXPECT_EQ(5u, left.size()) << "two ordinary, the stranger's, the four-field and the bad customer";
  for (const std::string& name : left) EXPECT_EQ(std::string::npos, name.find("more")) << name;
}

TEST_P(MailPeer, DatabaseFailureKeepsTheMessageForTheNextPass) {
  dovecot_.Deliver("1.mail", ExportMessage(kSender, Schema("CPU_MAIL n 5 80 2"), Rows(2, 7)));
  // A database object that cannot log in: the pass fails and the message stays.
  JQODBC refused;
  // Points at a local object, so it has to be set back to db_ before the test returns. Only EXPECT
  // is used until then, because a failing ASSERT would return early.
  TheDBCBase = &refused;
  // SQLite has no login that a wrong password could fail, so that run uses a data source name that
  // does not work instead.
  StoreParameters(GetParam() == Engine::SQLite ? "QysLiteGone" : dsn_, "wrong-password");
  EXPECT_NE(0u, POP3ClientTask::runPass());
  EXPECT_EQ(1u, dovecot_.Waiting().size());
  TheDBCBase = &db_;
  StoreParameters(dsn_, whpeer::kPassword);
  // The same message loads now, and each row appears once: the failed pass left nothing behind.
  EXPECT_EQ(0u, POP3ClientTask::runPass());
  EXPECT_EQ("7\n8\n", Loaded());
  EXPECT_TRUE(dovecot_.Waiting().empty());
}

TEST_P(MailPeer, PasswordNeverLeavesInClearNorLandsInAFile) {
  // Has to exist before the first session, so that it records everything the sessions below trace.
  qtest::TraceCapture trace("ALL");
  // A server that offers no STLS gets no login once TLS is asked for.
  setenv("QYS_POP3_CAFILE", "/nonexistent/ca.pem", 1);
  {
    JQExporterParameters parameters;
    JQPOP3Source source(&parameters);
    ASSERT_EQ(0u, source.initInstance());
    EXPECT_NE(0u, source.startSession(nullptr, 2));
    EXPECT_FALSE(source.connected());
  }
  // With the setting gone, the pass further down may log in to the loopback Dovecot, which has no
  // TLS.
  unsetenv("QYS_POP3_CAFILE");
  // Without a password nothing is sent at all.
  setenv("QYS_POP3PASSWORD", "", 1);
  unsetenv("QYS_POP3PASSWORD");
  // The password is held in the parameters object, so removing the variable shows only after a
  // rebuild.
  delete TheGlobalParms;
  TheGlobalParms = new JQGlobalParameters("qystest");
  {
    JQExporterParameters parameters;
    JQPOP3Source source(&parameters);
    ASSERT_EQ(0u, source.initInstance());
    EXPECT_NE(0u, source.startSession(nullptr, 2));
    EXPECT_FALSE(source.connected());
  }
  Settings(kSender);
  dovecot_.Deliver("1.mail", ExportMessage(kSender, Schema("CPU_MAIL n 5 80 1"), Rows(1, 5)));
  ASSERT_EQ(0u, POP3ClientTask::runPass());
  EXPECT_EQ("5\n", Loaded());
  EXPECT_FALSE(trace.Has(mailpeer::kMailPassword)) << trace.Find(mailpeer::kMailPassword);
  // The one expected hit is also a check on the search itself: a scan that found nothing at all
  // would prove nothing.
  std::vector<std::string> holding = FilesHolding(mailpeer::kMailPassword);
  // Only the mailbox server's own passwd file may hold it.
  ASSERT_EQ(1u, holding.size());
  EXPECT_NE(std::string::npos, holding[0].find("dovecot/passwd"));
}

TEST_P(MailPeer, MailerTaskMailsEveryQueryLine) {
  // Two exports first, so that WAREHOUSELOG has rows to mail.
  dovecot_.Deliver("1.mail", ExportMessage(kSender, Schema("CPU_MAIL n 5 80 2"), Rows(2, 1)));
  ASSERT_EQ(0u, POP3ClientTask::runPass());
  // Two sessions, as only two of the four configuration lines below lead to a mail.
  std::string server = StartSink(2);
  Settings(kSender, server);
  std::string work = dir_ + "/mailer";
  std::filesystem::create_directories(work);
  std::string cwd = std::filesystem::current_path().string();
  // The task finds qysyoz.cfg in the current directory. That directory belongs to the whole
  // process, so it is put back right after the pass.
  std::filesystem::current_path(work);
  // The unnamed stream closes at the end of the statement, so the file is complete before the task
  // reads it. WHLOGB fails because SELECT is matched in capitals only; WHLOGC after it shows that
  // a bad line does not stop the rest.
  std::ofstream(work + "/qysyoz.cfg")
      << "WHLOGA some words SELECT \"OBJECT\", \"ROWSINSERTED\" FROM \"WAREHOUSELOG\"\n"
      << "WHLOGB select * from WAREHOUSELOG\n"
      << "WHLOGC SELECT \"ORIGINNODE\" FROM \"WAREHOUSELOG\"\n"
      << std::string(5000, 'X') << " SELECT 1\n";
  // A period of one day and a start hour of 2; neither matters here, as the test calls runPass
  // itself and does not wait for the timer.
  YOZEMailerTask task(86400, 2, nullptr, 0, "YOZ Emailer");
  ASSERT_EQ(0u, task.initInstance());
  EXPECT_EQ(JQX_MailerLineError, task.runPass()) << "the last line is over the limit";
  std::filesystem::current_path(cwd);
  std::string first = Captured(1), second = Captured(2);
  QYSExportMessage a, b;
  ASSERT_EQ(0u, QYSParseExportMessage(first, &a)) << first;
  ASSERT_EQ(0u, QYSParseExportMessage(second, &b)) << second;
  EXPECT_EQ(kCustomer, a.customer);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix:
  // the table name of the configuration line becomes the object name of the schema.
  EXPECT_EQ(0u, a.schema.rfind("WHLOGA ", 0)) << a.schema;
  EXPECT_EQ(0u, b.schema.rfind("WHLOGC ", 0)) << b.schema;
  EXPECT_NE(std::string::npos, std::string(a.rows.begin(), a.rows.end()).find("CPU_MAIL"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/smtp/message-3.eml"));
}

TEST_P(MailPeer, SelectSourceReadsThroughThePoolAndGivesTheConnectionBack) {
  dovecot_.Deliver("1.mail", ExportMessage(kSender, Schema("CPU_MAIL n 5 80 2"), Rows(2, 30)));
  ASSERT_EQ(0u, POP3ClientTask::runPass());
  JQExporterParameters parameters;
  JQODBCSource source(&parameters);
  ASSERT_EQ(0u, source.initInstance());
  ASSERT_EQ(0u, source.specifySQL("APPL", "T1",
                                  "SELECT \"VALUE\", \"NOTE\" FROM \"CPU_MAIL\" ORDER BY 1"));
  // A null argument leaves its field as it was, so only the table name changes here; the
  // application name and the statement stay.
  ASSERT_EQ(0u, source.specifySQL(nullptr, "T2", nullptr));
  EXPECT_STREQ("APPL", source.getApplName()) << "a text not given keeps its field";
  EXPECT_EQ("SELECT \"VALUE\", \"NOTE\" FROM \"CPU_MAIL\" ORDER BY 1", source.sql());
  ColumnSchema* schema = nullptr;
  ASSERT_EQ(0u, source.startSession(nullptr, 2));
  ASSERT_EQ(0u, source.open(&schema));
  ASSERT_NE(nullptr, schema);
  ASSERT_EQ(2u, schema->columns().size());
  // Two rows were loaded, 30 and 31, so the third fetch is the first to report the end.
  EXPECT_EQ(0u, source.fetch());
  EXPECT_EQ(0u, source.fetch());
  EXPECT_EQ(JQX_EndOfData, source.fetch());
  EXPECT_EQ(JQX_EndOfData, source.fetch()) << "and stays at the end";
  EXPECT_EQ(0u, source.close(0));
  // Both pool connections are free again: two callers get one each without waiting.
  JQCnxBase* a = Reserved();
  JQCnxBase* b = Reserved();
  EXPECT_NE(nullptr, a);
  EXPECT_NE(nullptr, b);
  pool_->returnCnx(a);
  pool_->returnCnx(b);
  // A statement the database refuses fails the open and keeps nothing reserved.
  ASSERT_EQ(0u, source.specifySQL(nullptr, nullptr, "SELECT * FROM \"NO_SUCH_TABLE\""));
  EXPECT_NE(0u, source.open(&schema));
  a = Reserved();
  b = Reserved();
  // Checking the second connection is enough: had the failed open kept one, only one of the two
  // would be free.
  EXPECT_NE(nullptr, b);
  pool_->returnCnx(a);
  pool_->returnCnx(b);
}

// Over STLS with a certificate of the test's authority the pass logs in and loads; with an
// authority that did not sign it, it does not log in. The capture of the link holds
// neither the PASS command nor the password.
TEST_P(MailPeer, StlsFirstAndVerified) {
  qtest::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  // The fixture's own server offers no TLS, so a second one with a certificate takes its place for
  // this test.
  dovecot_.Stop();
  mailpeer::DovecotPeer secure;
  ASSERT_EQ("", secure.Start(dir_ + "/dovecot-tls", "127.0.0.1", certificates.certificate("server"),
                             certificates.key("server")));
  setenv("QYS_POP3PORT", std::to_string(secure.port()).c_str(), 1);
  secure.Deliver("1.mail", ExportMessage(kSender, Schema("CPU_MAIL n 5 80 1"), Rows(1, 61)));

  // The rogue authority did not sign the server's certificate. Refusing it must leave the message
  // in place, since the verified pass below loads that same message.
  setenv("QYS_POP3_CAFILE", (certificates.directory() + "/rogue.pem").c_str(), 1);
  delete TheGlobalParms;
  TheGlobalParms = new JQGlobalParameters("qystest");
  EXPECT_NE(0u, POP3ClientTask::runPass()) << "a certificate the authority did not sign";
  EXPECT_EQ(1u, secure.Waiting().size());

  std::string capture = dir_ + "/link.pcap";
  ASSERT_EQ(0, access("/usr/bin/tshark", X_OK)) << "tshark missing (package tshark)";
  qtest::ChildProcess tshark({"/usr/bin/tshark", "-i", "lo", "-f",
                              "tcp port " + std::to_string(secure.port()), "-w", capture});
  // Waits up to 10 seconds for the capture file; the further half second gives the capture time to
  // get going before the session starts.
  for (int i = 0; i < 100 && !std::filesystem::exists(capture); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // No new parameters object is built this time: the test relies on this setting being read when
  // the session starts.
  setenv("QYS_POP3_CAFILE", certificates.authority().c_str(), 1);
  EXPECT_EQ(0u, POP3ClientTask::runPass());
  EXPECT_EQ("61\n", Loaded());
  EXPECT_TRUE(secure.Waiting().empty());
  // Lets the last packets reach tshark before it is told to stop; the fixed 5 seconds after the
  // signal are for it to finish writing the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  tshark.Signal(SIGINT);
  for (int i = 0; i < 50; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream in(capture, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GT(bytes.size(), 200u) << "the capture holds the session";
  // Guards the two checks that follow: not finding the password means something only if the
  // capture did see the session up to the switch to TLS.
  EXPECT_NE(std::string::npos, bytes.find("STLS")) << "the clear part of the session was captured";
  EXPECT_EQ(std::string::npos, bytes.find("PASS "));
  EXPECT_EQ(std::string::npos, bytes.find(mailpeer::kMailPassword));
  // Settings does not touch this variable, so it would otherwise carry over into the tests that
  // run later in this process.
  unsetenv("QYS_POP3_CAFILE");
  secure.Stop();
}

// The mailbox server on another host: Dovecot in a network namespace of its own, joined
// by a link to the client's namespace, on an address that is not loopback. Without any
// authority setting the client asks for STLS by itself; a server without TLS gets no
// login, one whose certificate the named authority signed does. The capture of the link
// holds neither USER nor PASS nor the password.
TEST(MailboxOverALink, StlsBeforeAnyLoginAndNothingInClear) {
  constexpr const char* kServer = "10.45.110.1";
  // Each end of the link lives in its own namespace, so the traffic crosses a non-loopback
  // interface although everything runs on one machine.
  qtest::NetworkNamespace server_side("pops"), client_side("popc");
  ASSERT_TRUE(server_side.ok()) << server_side.error();
  ASSERT_TRUE(client_side.ok()) << client_side.error();
  ASSERT_TRUE(qtest::ConnectNamespaces(server_side, "vs", client_side, "vc"));
  ASSERT_TRUE(server_side.Run(std::string("ip addr add ") + kServer + "/24 dev vs"));
  ASSERT_TRUE(client_side.Run("ip addr add 10.45.110.2/24 dev vc"));
  ASSERT_EQ(0, access("/usr/bin/tshark", X_OK)) << "tshark missing (package tshark)";

  // A server certificate for the link's address from the test's authority.
  qtest::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok()) << certificates.error();
  const std::string certs = certificates.directory();
  // The client connects to a bare IP address, so the certificate has to name that address as an IP
  // entry for verification to succeed.
  std::ofstream(certs + "/link.ext") << "basicConstraints=CA:FALSE\nsubjectAltName=IP:" << kServer
                                     << "\nextendedKeyUsage=serverAuth\n";
  ASSERT_TRUE(qtest::RunProgram(
      {"sh", "-c",
       "cd '" + certs +
           "' && openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=" +
           kServer +
           " -keyout link.key -out link.csr 2>&1 && openssl x509 -req -in link.csr -CA ca.pem "
           "-CAkey ca.key -CAcreateserial -days 2 -extfile link.ext -out link.pem 2>&1 && chmod "
           "644 link.key"},
      "", 60));

  std::string dir = qtest::FreshDirectory("mailbox-link");
  ASSERT_FALSE(dir.empty());
  std::string capture = dir + "/link.pcap";
  // Started inside the client's namespace, the only place where vc exists, and before any login,
  // so that the capture covers all three attempts.
  qtest::ChildProcess tshark(client_side.Exec({"/usr/bin/tshark", "-i", "vc", "-w", capture}));
  for (int i = 0; i < 100 && !std::filesystem::exists(capture); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  mailpeer::DovecotPeer plain, secure;
  ASSERT_EQ("", plain.Start(dir + "/plain", kServer, "", "", &server_side));
  ASSERT_EQ("", secure.Start(dir + "/secure", kServer, certs + "/link.pem", certs + "/link.key",
                             &server_side));
  setenv("QYS_SMTPSERVER", kServer, 1);
  setenv("QYS_POP3USERID", mailpeer::kMailUser, 1);
  setenv("QYS_POP3PASSWORD", mailpeer::kMailPassword, 1);
  setenv("QYS_SOCKET_TIMEOUT", "10", 1);
  // Makes one login attempt and returns whether the session came up. A null authority removes the
  // variable altogether, which is the case where the client has to ask for STLS by itself. The
  // settings are rebuilt first, then the thread enters the client's namespace for the rest of the
  // call, since the server's address is reachable only from there.
  auto login = [&](uint16_t port, const char* authority) {
    setenv("QYS_POP3PORT", std::to_string(port).c_str(), 1);
    if (authority != nullptr)
      setenv("QYS_POP3_CAFILE", authority, 1);
    else
      unsetenv("QYS_POP3_CAFILE");
    delete TheGlobalParms;
    TheGlobalParms = new JQGlobalParameters("qystest");
    qtest::EnterNetworkNamespace on_client(client_side);
    EXPECT_TRUE(on_client.entered());
    JQExporterParameters parameters;
    JQPOP3Source source(&parameters);
    EXPECT_EQ(0u, source.initInstance());
    bool in = source.startSession(nullptr, 2) == 0 && source.connected();
    if (in) source.endSession();
    return in;
  };
  qtest::TraceCapture trace("ALL");
  // The loopback tests load mail from a server without TLS under the same settings; on this
  // address the same client has to refuse.
  EXPECT_FALSE(login(plain.port(), nullptr)) << "\"ssl = no\": no login";
  EXPECT_FALSE(login(secure.port(), (certs + "/rogue.pem").c_str()))
      << "an authority that did not sign the certificate";
  EXPECT_TRUE(login(secure.port(), certificates.authority().c_str()));
  unsetenv("QYS_POP3_CAFILE");
  EXPECT_FALSE(trace.Has(mailpeer::kMailPassword)) << trace.Find(mailpeer::kMailPassword);

  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  tshark.Signal(SIGINT);
  for (int i = 0; i < 50; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream in(capture, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(std::string::npos, bytes.find("STLS")) << "the clear part of the sessions was captured";
  EXPECT_NE(std::string::npos, bytes.find("+OK")) << "both servers' greetings";
  // The blank after USER and PASS picks out the commands with their argument; the bare word USER
  // may also stand in a server's list of capabilities.
  for (const char* secret : {"USER ", "PASS ", mailpeer::kMailUser, mailpeer::kMailPassword})
    EXPECT_EQ(std::string::npos, bytes.find(secret)) << secret;
  secure.Stop();
  plain.Stop();
}

INSTANTIATE_TEST_SUITE_P(Engines, MailPeer, ::testing::Values(Engine::PostgreSQL, Engine::SQLite),
                         [](const auto& info) {
                           // Ends each test name with the engine instead of an index, as in
                           // Engines/MailPeer.StlsFirstAndVerified/SQLite.
                           return info.param == Engine::PostgreSQL ? "PostgreSQL" : "SQLite";
                         });

}  // namespace
