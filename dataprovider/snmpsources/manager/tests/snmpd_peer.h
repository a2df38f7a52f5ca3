// net-snmp's snmpd on 127.0.0.1 and ::1 (one free port, its own directory), with SNMPv1,
// SNMPv2c and SNMPv3 users of every level, and snmpgetnext to compare with.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/test_directory.h"

namespace gnxhost::test {

inline std::string Program(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin"}) {
    const std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

class Snmpd {
 public:
  // Lines of snmpd.conf beyond the common ones ("override" values, say).
  explicit Snmpd(const std::string& moreConfiguration = "") {
    directory_ = qtest::FreshDirectory("snmpd");
    if (Program("snmpd").empty()) return;
    // It serves once it holds the port itself: a port another process took before snmpd's
    // bind ends snmpd, and another port is tried.
    snmpd_ = qtest::StartOnFreePorts(1, SOCK_DGRAM, [&](const std::vector<uint16_t>& ports) {
      port_ = ports[0];
      std::ofstream(directory_ + "/snmpd.conf")
          << "agentAddress udp:127.0.0.1:" << port_ << ",udp6:[::1]:" << port_ << "\n"
          << "exactEngineID 0x80001f8803a1b2c3d4e5\n"
          << "sysName quendaltest\nsysLocation testlab\nsysContact tester\n"
          << "rocommunity public 127.0.0.1\nrocommunity6 public ::1\n"
          << "createUser noauth\n"
          << "createUser md5auth MD5 \"md5password\"\n"
          << "createUser shaauth SHA \"shapassword\"\n"
          << "createUser md5user MD5 \"md5password\" DES \"md5privpass\"\n"
          << "createUser shauser SHA \"shapassword\" DES \"shaprivpass\"\n"
          << "rouser noauth noauth\nrouser md5auth auth\nrouser shaauth auth\n"
          << "rouser md5user priv\nrouser shauser priv\n"
          << moreConfiguration;
      auto snmpd = std::make_unique<qtest::ChildProcess>(
          std::vector<std::string>{Program("snmpd"), "-f", "-Lf", directory_ + "/snmpd.log", "-C",
                                   "-c", directory_ + "/snmpd.conf", "-p",
                                   directory_ + "/snmpd.pid"},
          std::vector<std::string>{"SNMP_PERSISTENT_DIR=" + directory_,
                                   "MIBS=", "HOME=" + directory_});
      if (!qtest::WaitUntilHolds(*snmpd, SOCK_DGRAM, port_, 20)) snmpd.reset();
      return snmpd;
    });
  }

  uint16_t port() const { return port_; }
  const std::string& directory() const { return directory_; }

  // snmpgetnext -On -Oq of the starts at the address: "identifier value" lines.
  std::vector<std::string> GetNext(const std::string& address,
                                   const std::vector<std::string>& starts,
                                   const std::vector<std::string>& security = {"-v2c", "-c",
                                                                               "public"}) const {
    std::vector<std::string> arguments = {
        Program("snmpgetnext"), "-On", "-Oq", "-t", "2", "-r", "1"};
    arguments.insert(arguments.end(), security.begin(), security.end());
    arguments.push_back(address + ":" + std::to_string(port_));
    arguments.insert(arguments.end(), starts.begin(), starts.end());
    qtest::ChildProcess run(arguments, {"MIBS=", "HOME=" + directory_,
                                        "SNMP_PERSISTENT_DIR=" + directory_ + "/client"});
    std::vector<std::string> lines;
    for (std::string line = run.ReadLine(10); !line.empty(); line = run.ReadLine(10)) {
      lines.push_back(line);
    }
    return lines;
  }

  // Waits until the agent answers on both families.
  bool Up() const {
    for (int i = 0; i < 50; ++i) {
      if (GetNext("udp:127.0.0.1", {"1.3.6.1.2.1.1.5"}).size() == 1 &&
          GetNext("udp6:[::1]", {"1.3.6.1.2.1.1.5"}).size() == 1) {
        return true;
      }
      usleep(100000);
    }
    return false;
  }

 private:
  std::string directory_;
  uint16_t port_ = 0;
  std::unique_ptr<qtest::ChildProcess> snmpd_;
};

}  // namespace gnxhost::test
