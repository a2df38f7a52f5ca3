// The process-wide state of the MIB interest file and the MIBSTATUS rows.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace xdpudp::snmp {

inline constexpr int kDefaultAgentsPerRecord = 10;

struct InterestFiles {
  std::once_flag once;
  std::string active;  // SNMPMIBI_FILE_NAME in the work directory
  std::string backup;  // its last character "X"
  std::string fresh;   // its last character "N"
  int maxAgents = kDefaultAgentsPerRecord;
  bool ready = false;                   // the paths are known
  std::mutex accessLock;                // MIBinterestFileAccessLock: the three files
  std::mutex updateLock;                // MIBinterestUpdateLock: the MIBSTATUS rows
  std::atomic<bool> inProgress{false};  // a rewrite runs
};

InterestFiles& TheInterestFiles();

}  // namespace xdpudp::snmp
