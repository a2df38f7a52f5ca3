// Trap emission of the standalone library: the action text's keywords into one SNMPv1
// enterprise-specific trap, sent to each destination of its DEST( list.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "discovery_trace.h"
#include "qfn/ber.h"
#include "qfn/settings.h"
#include "standalone_engine.h"
#include "xdpudp/addresses.h"

namespace qavsnmplib {

namespace {

RAS1_EPB emit_trace = {"QAVP_EmitSNMPtrap", __FILE__, "QAVS", 0, 0};

inline constexpr qfn::TextSetting kTrapCommunity{"QAVP_TRAP_EMIT_COMMUNITY", "public",
                                                 "community of emitted traps"};
inline constexpr qfn::FlagSetting kPolicySeverity{"QAVP_TRAP_USE_POLICY_SEVERITY", true,
                                                  "specific-trap 9 plus the severity number"};

constexpr size_t kMessageLimit = 4096;
constexpr size_t kPredicateLimit = 325;
constexpr size_t kListLimit = 1024;
constexpr uint16_t kTrapPort = 162;
// The system's enterprise identifier, 1.3.6.1.4.1.32473.
const std::vector<uint32_t> kEnterprise = {1, 3, 6, 1, 4, 1, 32473};

const char* const kSeverities[] = {"Cleared", "Indeterminate", "Warning",
                                   "Minor",   "Critical",      "Major"};
const char* const kCategories[] = {
    "Threshold_Events",    "Network_Topology_Events",   "Error_Events",
    "Status_Events",       "Node_Configuration_Events", "Application_Alert_Events",
    "All_Category_Events", "Log_Only_Events",           "Map_Events"};

const auto kStarted = std::chrono::steady_clock::now();

// The value after keyword up to the next ")" (LIST: the last one), or none.
bool Keyword(const std::string& text, const char* keyword, bool toLast, std::string* value) {
  size_t at = text.find(keyword);
  if (at == std::string::npos) return false;
  size_t start = at + strlen(keyword);
  size_t end = toLast ? text.rfind(')') : text.find(')', start);
  if (end == std::string::npos || end < start) end = text.size();
  *value = text.substr(start, end - start);
  return true;
}

int IndexOf(const std::string& name, const char* const* names, int count, int otherwise) {
  for (int i = 0; i < count; ++i)
    if (name == names[i]) return i;
  return otherwise;
}

std::string Tlv(uint8_t tag, const std::string& content) {
  uint8_t length[qfn::ber::kMaxLength];
  size_t used = qfn::ber::WriteLength(length, static_cast<uint32_t>(content.size()));
  return std::string(1, static_cast<char>(tag)) +
         std::string(reinterpret_cast<char*>(length), used) + content;
}

std::string Integer(uint8_t tag, int64_t value) {
  uint8_t out[qfn::ber::kMaxInteger];
  size_t used = qfn::ber::WriteSigned(out, value);
  return Tlv(tag, std::string(reinterpret_cast<char*>(out), used));
}

std::string Oid(std::vector<uint32_t> arcs) {
  std::string out(qfn::ber::ObjectIdentifierSize(arcs.data(), arcs.size()), '\0');
  qfn::ber::WriteObjectIdentifier(reinterpret_cast<uint8_t*>(out.data()), arcs.data(), arcs.size());
  return Tlv(qfn::ber::kObjectIdentifier, out);
}

std::vector<uint32_t> Under(std::initializer_list<uint32_t> suffix) {
  std::vector<uint32_t> arcs = kEnterprise;
  arcs.insert(arcs.end(), suffix);
  return arcs;
}

std::string Binding(std::initializer_list<uint32_t> suffix, const std::string& value) {
  return Tlv(qfn::ber::kSequence, Oid(Under(suffix)) + value);
}

std::string TextOrNull(bool present, const std::string& text) {
  return present && !text.empty() ? Tlv(qfn::ber::kOctetString, text) : Tlv(qfn::ber::kNull, "");
}

// host[port] entries separated by commas; those that do not resolve are left out.
std::vector<sockaddr_in> Destinations(const std::string& list) {
  std::vector<sockaddr_in> out;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    std::string entry =
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    start = comma == std::string::npos ? list.size() + 1 : comma + 1;
    entry.erase(0, entry.find_first_not_of(' '));
    if (entry.empty()) continue;
    uint16_t port = kTrapPort;
    size_t open = entry.find('['), close = entry.find(']');
    if (open != std::string::npos && close != std::string::npos && close > open) {
      std::optional<int64_t> number =
          qfn::ParseInteger(entry.substr(open + 1, close - open - 1), 1, 65535);
      if (number)
        port = static_cast<uint16_t>(*number);
      else
        QAVS_ERROR(emit_trace,
                   "Warning: Ignoring invalid port number parameter in trap destination <%s>\n",
                   entry.c_str());
    }
    if (open != std::string::npos) entry.resize(open);
    sockaddr_storage resolved{};
    if (QAV0_ConvertNameToAddr(entry.c_str(), AF_INET, port,
                               reinterpret_cast<sockaddr*>(&resolved)) != 1 ||
        resolved.ss_family != AF_INET) {
      QAVS_ERROR(emit_trace, "Trap destination <%s> does not resolve\n", entry.c_str());
      continue;
    }
    auto address = *reinterpret_cast<sockaddr_in*>(&resolved);
    address.sin_port = htons(port);
    out.push_back(address);
  }
  return out;
}

std::mutex& TrapLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

void StandaloneEngine::EmitSNMPtrap(const std::string& actionText) {
  if (actionText.empty()) {
    QAVS_DETAIL(emit_trace, "Not emitting SNMP trap, no parameters supplied\n");
    return;
  }
  std::string text = actionText.substr(actionText.find_first_not_of(' ') == std::string::npos
                                           ? actionText.size()
                                           : actionText.find_first_not_of(' '));
  std::string dest, situation, time, node, severity, category, predicates, list;
  Keyword(text, "DEST(", false, &dest);
  bool hasSituation = Keyword(text, "SIT(", false, &situation);
  bool hasTime = Keyword(text, "TIME(", false, &time);
  bool hasNode = Keyword(text, "NODE(", false, &node);
  Keyword(text, "SEV(", false, &severity);
  Keyword(text, "CAT(", false, &category);
  bool hasPredicates = Keyword(text, "PRED(", false, &predicates) && !predicates.empty();
  bool hasList = Keyword(text, "LIST(", true, &list) && !list.empty();
  if (predicates.size() > kPredicateLimit) predicates.resize(kPredicateLimit);
  if (list.size() > kListLimit) list.resize(kListLimit);
  for (char& c : list)
    if (c == ';') c = ',';
  int severityNumber = IndexOf(severity, kSeverities, 6, 2);
  int categoryNumber = IndexOf(category, kCategories, 9, 0);
  // The library has no default destinations: a trap goes where its DEST( says.
  std::vector<sockaddr_in> destinations =
      dest.empty() || dest == "_DEFAULT" ? std::vector<sockaddr_in>{} : Destinations(dest);
  if (destinations.empty()) {
    QAVS_ERROR(emit_trace, "Note: Unable to send trap. Trap destination undefined.\n");
    return;
  }
  std::string bindings = Binding({1, 2, 1, 1, 1, 1}, TextOrNull(hasSituation, situation)) +
                         Binding({1, 2, 1, 1, 1, 2}, TextOrNull(hasNode, node)) +
                         Binding({1, 2, 1, 1, 1, 3}, TextOrNull(hasTime, time)) +
                         Binding({1, 2, 1, 1, 1, 6}, Integer(qfn::ber::kInteger, severityNumber)) +
                         Binding({1, 2, 1, 4, 0}, Integer(qfn::ber::kInteger, categoryNumber));
  if (hasPredicates)
    bindings += Binding({1, 2, 1, 1, 1, 5}, Tlv(qfn::ber::kOctetString, predicates));
  if (hasList) bindings += Binding({1, 2, 1, 5, 0}, Tlv(qfn::ber::kOctetString, list));
  int specific = qfn::ReadSetting(kPolicySeverity) ? 9 + severityNumber : 8;
  auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - kStarted)
                   .count() /
               10;
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    QAVS_ERROR(emit_trace, "Send trap rc=%d errno=%d\n", -1, errno);
    return;
  }
  sockaddr_in local{};
  socklen_t localLength = sizeof(local);
  std::string agentAddress(4, '\0');
  std::lock_guard<std::mutex> hold(TrapLock());
  for (const sockaddr_in& destination : destinations) {
    // The agent address is the one this host sends from towards the destination.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&destination), sizeof(destination)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0)
      memcpy(agentAddress.data(), &local.sin_addr.s_addr, 4);
    std::string body = Oid(Under({1, 3})) + Tlv(0x40, agentAddress) +
                       Integer(qfn::ber::kInteger, 6) + Integer(qfn::ber::kInteger, specific) +
                       Integer(0x43, ticks & 0xFFFFFFFF) + Tlv(qfn::ber::kSequence, bindings);
    std::string message =
        Tlv(qfn::ber::kSequence, Integer(qfn::ber::kInteger, 0) +
                                     Tlv(qfn::ber::kOctetString, qfn::ReadSetting(kTrapCommunity)) +
                                     Tlv(0xA4, body));
    if (message.size() > kMessageLimit) {
      QAVS_ERROR(emit_trace, "Trap of %d bytes is over the limit, not sent\n",
                 static_cast<int>(message.size()));
      break;
    }
    ssize_t sent = send(fd, message.data(), message.size(), 0);
    if (sent < 1) {
      QAVS_ERROR(emit_trace, "Send trap rc=%d errno=%d\n", static_cast<int>(sent), errno);
      break;
    }
  }
  close(fd);
}

}  // namespace qavsnmplib
