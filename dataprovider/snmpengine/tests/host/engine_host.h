// A host for the SNMP engine in tests: it owns a UDP endpoint on 127.0.0.1, hands each
// datagram to the engine on its own thread, sends the engine's answers back through the
// same endpoint, records what the host handlers receive, and loads its users and
// access-control rows, targets and communities from a small text file.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace snmp_test {

class EngineHost {
 public:
  // Lines of the configuration file (blank lines and '#' comments are ignored):
  //   user NAME AUTH(MD5|SHA|none) AUTHPASS PRIV(DES|none) PRIVPASS
  //                                  (AUTHPASS "0x" and 40 hex digits: a localized key)
  //   group MODEL NAME GROUP [STORAGETYPE]
  //   access GROUP MODEL LEVEL READVIEW [WRITEVIEW]   (the read view is also the notify view)
  //   view NAME SUBTREE included|excluded
  //   defaultviews KIND
  //   vacmtables                            (managers may change the access-control tables)
  //   usmtables                             (managers may change the user table)
  //   targettables                          (managers may change the target tables)
  //   notifytables                          (managers may change the notification tables)
  //   communitytables                       (managers may change the community table)
  //   target NAME PORT TAGS PARAMS          (an address on 127.0.0.1; TAGS one word)
  //   params NAME MPMODEL SECMODEL SECNAME LEVEL
  //   notify NAME TAG trap|inform
  //   community INDEX NAME SECNAME [TAG]
  // Empty on success, else what went wrong.
  std::string Start(const std::string& config_path);
  ~EngineHost();

  uint16_t port() const { return port_; }
  // The engine id in hex, as net-snmp's -e takes it.
  std::string engine_id_hex() const;
  // "trap", "trapv2", "inform", "report", "response" and "config OID" (a committed or
  // undone set of the engine's own objects) lines, in order.
  std::vector<std::string> trace() const;

 private:
  void Serve();

  uint32_t handle_ = 0;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace snmp_test
