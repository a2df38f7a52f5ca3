// The SOAP engine as a peer of a test: the data-server double over an SQLite file in the
// hub's dialect, entered in the location brokers the caller started (their environment
// given), and "qopserver -test" in a directory of its own with a hub list naming the
// double under one service name, serving on a free loopback port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/free_port.h"

namespace qtest {

struct SoapEngineOptions {
  std::string qopserver;               // the program
  std::string dataServer;              // the data-server double
  std::string db;                      // its SQLite file
  std::string dialect;                 // the hub dialect file
  std::string schemas;                 // schemas besides Y7SRV and SYSTEM (comma-separated)
  std::string hub;                     // the hub's name in the brokers
  std::string service;                 // its service name and alias in the hub list
  std::string user, password;          // the one user the double takes
  std::string reserved1 = "16777488";  // the hub's flags: no user-id validation
  std::string root;  // the engine's directory's parent, its trace and working directory
  std::vector<std::string> environment;  // the brokers' environment and settings of the run
};

class SoapEnginePeer {
 public:
  // True once the engine accepts connections; else *why says what failed.
  bool Start(const SoapEngineOptions& options, int seconds, std::string* why) {
    const std::string transport =
        "QTR_TRANSPORT=ip.udp unsupportedkeywords:y request:1 ping:1 work:1 shortcontact:2 "
        "contact:5 https:0 http:";
    std::vector<std::string> env = options.environment;
    env.push_back(transport + "0");
    std::vector<std::string> arguments{options.dataServer,
                                       "-db",
                                       options.db,
                                       "-version",
                                       "360",
                                       "-reserved1",
                                       options.reserved1,
                                       "-broker",
                                       options.hub,
                                       "-dialect",
                                       options.dialect,
                                       "-writable",
                                       "yes"};
    if (!options.schemas.empty()) {
      arguments.push_back("-schemas");
      arguments.push_back(options.schemas);
    }
    double_ = std::make_unique<ChildProcess>(arguments, env);
    if (double_->WaitFor("READY port=", seconds).empty()) {
      *why = "the data-server double did not start: " + double_->seen();
      return false;
    }
    double_->Send("user " + options.user + " " + options.password);
    if (double_->WaitFor("OK user", seconds).rfind("OK user", 0) != 0) {
      *why = "the data-server double took no user";
      return false;
    }
    const std::string home = options.root + "/HTML";
    std::filesystem::create_directories(home);
    std::ofstream(home + "/qopxhubs.xml")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ENTERPRISE>\n<HUB>\n<MALVO_Name>"
        << options.hub << "</MALVO_Name>\n<Service_Name>" << options.service
        << "</Service_Name>\n<Alias>" << options.service << "</Alias>\n</HUB>\n</ENTERPRISE>\n";
    port_ = FreeLoopbackPort();
    env.back() = transport + std::to_string(port_);
    for (const std::string& entry :
         {"QOP_DIRECTORY=" + home, "QFN_TRACE_FILE=" + options.root + "/qopserver.trace",
          std::string("QTRB_INTERFACELIST=!127.0.0.1"), std::string("QTRB_INTERFACELIST_IPV6=!::1"),
          std::string("QRP_DATAGRAM_REQUEST=1"), std::string("QRP_DATAGRAM_PING=1"),
          std::string("QRP_DATAGRAM_FRAG=1"), std::string("QRP_DATAGRAM_WORK=1")})
      env.push_back(entry);
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{options.qopserver, "-test"},
                                             env, options.root);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (Accepts()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    *why = "qopserver did not serve: " + server_->seen();
    return false;
  }

  ~SoapEnginePeer() {
    server_.reset();
    if (double_ != nullptr) double_->Send("quit");
  }

  int port() const { return port_; }
  ChildProcess* server() const { return server_.get(); }
  ChildProcess* dataServer() const { return double_.get(); }

 private:
  bool Accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }

  int port_ = 0;
  std::unique_ptr<ChildProcess> double_;
  std::unique_ptr<ChildProcess> server_;
};

}  // namespace qtest
