// Debian's SMTP server (python3-aiosmtpd, tests/peers/smtp/smtp_sink.py) on a free loopback
// port for the engine's mail tests: what it was told and the message it took.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/test_directory.h"

namespace soaptest {

class MailSink {
 public:
  explicit MailSink(const std::string& tag = "soap-smtp") : dir_(qtest::FreshDirectory(tag)) {
    sink_ = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", QUENDAL_SOURCE "/tests/peers/smtp/smtp_sink.py", "serve", "--dir", dir_,
        "--sessions", "1"});
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ + "/port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    port_ = Read(dir_ + "/port");
  }
  ~MailSink() { sink_->Finish(5, SIGTERM); }
  const std::string& port() const { return port_; }
  std::string commands() const { return Read(dir_ + "/commands.log"); }
  std::string message() const { return Read(dir_ + "/message-1.eml"); }
  // The message once it came, waiting at most seconds.
  std::string awaitMessage(int seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string text;
    while ((text = message()).empty() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return text;
  }
  // The message's parts as the sink's reader prints them.
  std::string parsed() const {
    return qtest::RunProgram({"/usr/bin/python3", QUENDAL_SOURCE "/tests/peers/smtp/smtp_sink.py",
                              "parse", dir_ + "/message-1.eml"},
                             "")
        .value_or("");
  }

 private:
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string dir_;
  std::string port_;
  std::unique_ptr<qtest::ChildProcess> sink_;
};

}  // namespace soaptest
