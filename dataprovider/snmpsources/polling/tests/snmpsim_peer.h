// Debian's snmpsim serving tables written by the test: its data and cache directories
// are readable by the user it drops to (it is started as root with nobody:nogroup).
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/peer_on_free_port.h"

namespace gnxhost::test {

struct SimRecord {
  std::string oid;
  int tag;  // 2 INTEGER, 4 OCTET STRING, 64 IpAddress, 65 Counter32, 66 Gauge32, 70 Counter64
  std::string value;
};

class Snmpsim {
 public:
  explicit Snmpsim(std::vector<SimRecord> records) {
    char pattern[] = "/tmp/quendal-snmpsim-XXXXXX";
    if (!mkdtemp(pattern)) return;
    directory_ = pattern;
    chmod(directory_.c_str(), 0755);
    mkdir((directory_ + "/data").c_str(), 0755);
    mkdir((directory_ + "/cache").c_str(), 0755);
    if (const passwd* nobody = getpwnam("nobody")) {
      const group* nogroup = getgrnam("nogroup");
      (void)!chown((directory_ + "/cache").c_str(), nobody->pw_uid,
                   nogroup ? nogroup->gr_gid : nobody->pw_gid);
    }
    // snmpsim walks its file in identifier order.
    auto key = [](const std::string& oid) {
      std::vector<long> arcs;
      std::stringstream in(oid);
      for (std::string part; std::getline(in, part, '.');) arcs.push_back(std::stol(part));
      return arcs;
    };
    std::sort(records.begin(), records.end(),
              [&](const SimRecord& a, const SimRecord& b) { return key(a.oid) < key(b.oid); });
    {
      std::ofstream file(directory_ + "/data/public.snmprec");
      for (const SimRecord& r : records) file << r.oid << "|" << r.tag << "|" << r.value << "\n";
    }
    chmod((directory_ + "/data/public.snmprec").c_str(), 0644);
    if (access("/usr/bin/snmpsimd", X_OK) != 0) return;
    // It serves once it holds the port itself: a port another process took before its
    // bind ends it, and another port is tried.
    sim_ = qtest::StartOnFreePorts(1, SOCK_DGRAM, [&](const std::vector<uint16_t>& ports) {
      port_ = ports[0];
      auto sim = std::make_unique<qtest::ChildProcess>(std::vector<std::string>{
          "/bin/sh", "-c",
          "exec /usr/bin/snmpsimd --data-dir=" + directory_ + "/data --cache-dir=" + directory_ +
              "/cache --agent-udpv4-endpoint=127.0.0.1:" + std::to_string(port_) +
              " --process-user=nobody --process-group=nogroup >>" + directory_ + "/log 2>&1"});
      if (!qtest::WaitUntilHolds(*sim, SOCK_DGRAM, port_, 60)) sim.reset();
      return sim;
    });
  }
  ~Snmpsim() {
    sim_.reset();
    if (!directory_.empty()) (void)!std::system(("rm -rf " + directory_).c_str());
  }
  uint16_t port() const { return port_; }

  // Waits until the agent answers (its data base is built at start).
  bool Up(const std::string& oid, int seconds = 60) const {
    for (int i = 0; i < seconds * 4; ++i) {
      qtest::ChildProcess get({"/usr/bin/snmpget", "-v2c", "-c", "public", "-t", "1", "-r", "0",
                               "127.0.0.1:" + std::to_string(port_), oid},
                              {"MIBS=", "HOME=" + directory_});
      if (!get.ReadLine(3).empty()) return true;
      usleep(250000);
    }
    return false;
  }

 private:
  std::string directory_;
  uint16_t port_ = 0;
  std::unique_ptr<qtest::ChildProcess> sim_;
};

}  // namespace gnxhost::test
