// QYS_SendMail reaches a real SMTP server on loopback (python3 -m aiosmtpd).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qyslink/qyslink.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";

class MailPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, access(kPython, X_OK)) << "needs " << kPython;
    ASSERT_EQ(0, system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null"))
        << "needs the Debian package python3-aiosmtpd";
    // Ready once it listens itself: a port taken by another process before the server's
    // bind ends the server, and another port is tried.
    server_ = qtest::StartOnFreePorts(1, SOCK_STREAM, [&](const std::vector<uint16_t>& ports) {
      port_ = ports[0];
      auto server = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
          kPython, "-u", "-m", "aiosmtpd", "-n", "-c", "aiosmtpd.handlers.Debugging", "-l",
          "127.0.0.1:" + std::to_string(port_)});
      if (!qtest::WaitUntilHolds(*server, SOCK_STREAM, port_, 20)) server.reset();
      return server;
    });
    ASSERT_NE(server_, nullptr) << "aiosmtpd did not start";
  }
  std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
  uint16_t port_ = 0;
  std::unique_ptr<qtest::ChildProcess> server_;
};

TEST_F(MailPeerTest, AMailReachesTheServer) {
  EXPECT_EQ(0u, QYS_SendMail(0, Server().c_str(), "ops@example.org", "agent@example.org",
                             "Disk C: nearly full", "Free space is down to 3 percent.", nullptr,
                             nullptr, 0));
  // Blank lines are part of the message: read on until its end or the time limit.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server_->seen().find("END MESSAGE") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    server_->ReadLine(1);
  const std::string& seen = server_->seen();
  EXPECT_NE(std::string::npos, seen.find("Subject: Disk C: nearly full")) << seen;
  EXPECT_NE(std::string::npos, seen.find("Free space is down to 3 percent.")) << seen;
  EXPECT_NE(std::string::npos, seen.find("ops@example.org")) << seen;
}

// Header texts that could add lines to the mail are refused before any connection.
TEST_F(MailPeerTest, LineBreaksInHeaderTextsAreRefused) {
  EXPECT_EQ(1u, QYS_SendMail(0, Server().c_str(), "ops@example.org", "agent@example.org",
                             "Disk\r\nBcc: victim@example.org", "text", nullptr, nullptr, 0));
  EXPECT_EQ(1u, QYS_SendMail(0, Server().c_str(), "ops@example.org\r\nRCPT TO:<x@y>",
                             "agent@example.org", "Disk", "text", nullptr, nullptr, 0));
}

}  // namespace
