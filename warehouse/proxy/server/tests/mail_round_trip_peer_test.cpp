// The mail round trip between two proxies, each started by its host program: proxy A
// ("qysxprto SERVER" in notification mail mode, with a customer id) takes an export from
// the real history client and mails it through Debian's SMTP server; the captured message
// goes into the Maildir of a Dovecot of the test's own; proxy B ("QYSXPRTP POP3", with A's
// customer id among its senders) loads the rows into PostgreSQL under that id and deletes
// the message.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dovecot_peer.h"
#include "qtest/child_process.h"
#include "qtest/free_port.h"
#include "qtest/peer_on_free_port.h"
#include "warehouse_peer.h"

namespace {

using whpeer::Engine;

constexpr const char* kCustomer = "cust7";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

template <typename F>
bool WaitUntil(F done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

class MailRoundTrip : public whpeer::WarehousePeer {
 protected:
  std::unique_ptr<qtest::ChildProcess> StartHost(const std::string& name, const std::string& mode,
                                                 const std::string& tag,
                                                 std::vector<std::string> env) {
    for (const char* n : {"KEYFILE_DIR", "QUENDAL_REGISTRY_DB", "QUENDAL_EVENTLOG_DIR",
                          "QUENDAL_EVENTLOG_SYSLOG", "ODBCSYSINI", "ODBCINI"})
      if (const char* v = getenv(n)) env.push_back(std::string(n) + "=" + v);
    std::filesystem::create_directories(dir_ + "/" + tag);
    env.insert(
        env.end(),
        {"QUENDAL_LIB_DIR=" + std::string(QYS_LIB_DIR), "QFN_RAS1=ERROR (COMP:QYS ALL)",
         "QFN_TRACE_FILE=" + dir_ + "/" + tag + "/proxy.trc", "VEXO_LOG_PATH=" + dir_ + "/" + tag,
         "QYS_SOCKET_TIMEOUT=10",
         "ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:log_path=" + dir_ + "/sanitizer",
         "UBSAN_OPTIONS=print_stacktrace=1:log_path=" + dir_ + "/sanitizer",
         "LSAN_OPTIONS=suppressions=" + std::string(QYS_LSAN_SUPPRESSIONS)});
    return std::make_unique<qtest::ChildProcess>(
        std::vector<std::string>{std::string(QYS_HOST_DIR) + "/" + name, mode}, env,
        dir_ + "/" + tag);
  }
  std::vector<std::string> SanitizerReports() {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      if (e.path().filename().string().rfind("sanitizer", 0) != 0) continue;
      std::string text = ReadAll(e.path().string());
      if (text.find("ERROR:") != std::string::npos ||
          text.find("runtime error") != std::string::npos)
        found.push_back(text);
    }
    return found;
  }
};

TEST_P(MailRoundTrip, ExportMailedByOneProxyIsLoadedByTheOther) {
  // The SMTP server that takes A's mail.
  std::string smtp = dir_ + "/smtp";
  std::filesystem::create_directories(smtp);
  qtest::ChildProcess sink({"/usr/bin/python3",
                            std::string(QUENDAL_SOURCE) + "/tests/peers/smtp/smtp_sink.py", "serve",
                            "--dir", smtp});
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(smtp + "/port"); }, 10))
      << "smtp_sink.py did not start (package python3-aiosmtpd)";
  std::string smtpPort = ReadAll(smtp + "/port");
  while (!smtpPort.empty() && (smtpPort.back() == '\n' || smtpPort.back() == '\r'))
    smtpPort.pop_back();

  // Proxy A: brokers and the monitoring server are the double; its export listener is on
  // the reserved port of a moved well-known port.
  std::string hubPort;
  uint16_t sitePort = 0;
  auto hub = qtest::StartOnFreeUdpPortAndSite(
      {QGN_MONITOR_DOUBLE, "-broker"},
      [](uint16_t port) {
        std::string site = "ip.udp:127.0.0.1[" + std::to_string(port) + "]";
        return std::vector<std::string>{"QRP_LLBLIST=" + site, "QRP_GLBLIST=" + site};
      },
      dir_, &hubPort, &sitePort);
  ASSERT_NE(nullptr, hub);
  const std::string site = "ip.udp:127.0.0.1[" + std::to_string(sitePort) + "]";
  uint32_t reserved = qtest::FreeLoopbackPort(SOCK_DGRAM);
  uint32_t wellKnown = (reserved & 0x0FFF) | ((((reserved >> 12) & 0xF) + 1) & 0xF) << 12;
  auto a = StartHost(
      "qysxprto", "SERVER", "a",
      {"QRP_LLBLIST=" + site, "QRP_GLBLIST=" + site,
       "QRP_PORTS=(2 1918 " + std::to_string(wellKnown) + ")",
       "JQ_MALVOLIST=ip.udp:127.0.0.1[" + hubPort + "]", "JQ_MALVODIRECT=Y", "VEXO_IP_PORT=0",
       "VEXO_HOSTNAME=QYSPROXYA", "QYS_YOZEMAIL=Y", std::string("QYS_YOZCUSTOMERID=") + kCustomer,
       "QYS_YOZEMAILADDRESS=warehouse@example.test", "QYS_SMTPSERVER=127.0.0.1:" + smtpPort});
  ASSERT_EQ("rpc interface registration successful", a->WaitFor("rpc interface", 60)) << a->seen();

  // The real history client exports a short-term history file to A.
  std::string agent = dir_ + "/agent";
  std::filesystem::create_directories(agent);
  const std::string fixtures = std::string(QUENDAL_SOURCE) + "/tests/fixtures/history/";
  for (const char* name : {"DSKTAB", "DSKTAB.hdr"})
    std::filesystem::copy_file(fixtures + name, agent + "/" + name);
  qtest::ChildProcess client(
      {QYS_EXPORT_CLIENT, "ip:127.0.0.1[" + std::to_string(reserved) + "]", "DSKTAB"},
      {"VEXO_HIST_DIR=" + agent}, agent);
  EXPECT_EQ("STATUS DSKTAB 0", client.WaitFor("STATUS", 60)) << client.seen();
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(smtp + "/message-1.eml"); }, 30))
      << ReadAll(dir_ + "/a/proxy.trc");
  a->Signal(SIGTERM);
  a->Finish(30);
  std::string message = ReadAll(smtp + "/message-1.eml");
  ASSERT_NE(std::string::npos, message.find("X-Jq-Exporter-Version")) << message;

  // Proxy B polls the mailbox at once when it starts.
  mailpeer::DovecotPeer dovecot;
  ASSERT_EQ("", dovecot.Start(dir_ + "/dovecot"));
  dovecot.Deliver("1.mail", message);
  auto b = StartHost("QYSXPRTP", "POP3", "b",
                     {"QYS_SMTPSERVER=127.0.0.1", "QYS_POP3PORT=" + std::to_string(dovecot.port()),
                      std::string("QYS_POP3USERID=") + mailpeer::kMailUser,
                      std::string("QYS_POP3PASSWORD=") + mailpeer::kMailPassword,
                      std::string("QYS_POP3_SENDERS=other,") + kCustomer, "QYS_POP3INTERVAL=5",
                      "VEXO_HOSTNAME=QYSPROXYB"});
  EXPECT_TRUE(WaitUntil([&] { return dovecot.Waiting().empty(); }, 60))
      << "the loaded message is deleted\n"
      << ReadAll(dir_ + "/b/proxy.trc");
  EXPECT_EQ("3\n", Sql("SELECT COUNT(*) FROM \"DSKTAB\";"));
  EXPECT_EQ(kCustomer + std::string("\n"),
            Sql("SELECT DISTINCT TRIM(\"ORIGINNODE\") FROM \"WAREHOUSELOG\" WHERE "
                "TRIM(\"OBJECT\") = 'DSKTAB';"));
  b->Signal(SIGTERM);
  b->Finish(30);
  hub->Send("quit");
  EXPECT_EQ(std::vector<std::string>{}, SanitizerReports());
  // Only the mailbox server's own passwd file holds the mailbox password.
  std::vector<std::string> holding = FilesHolding(mailpeer::kMailPassword);
  ASSERT_EQ(1u, holding.size());
  EXPECT_NE(std::string::npos, holding[0].find("dovecot/passwd"));
}

INSTANTIATE_TEST_SUITE_P(Proxies, MailRoundTrip, ::testing::Values(Engine::PostgreSQL),
                         [](const auto&) { return std::string("PostgreSQL"); });

}  // namespace
