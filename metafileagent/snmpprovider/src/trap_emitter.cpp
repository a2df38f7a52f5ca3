// One SNMPv1 enterprise-specific trap per TRAPEMIT action, sent to each destination under
// the trap lock from sockets set up once per process.
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "qbscore/qbsms.h"
#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "snmp_settings.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/ber.h"
#include "xdpudp/local_host.h"
#include "xdpudp/snmp_trap.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

// Builds and sends the SNMP trap of an action. QAVP_EmitSNMPtrap picks the keyword values out of
// the action's parameter, finds the destinations, encodes the message from the innermost field
// outwards and sends the same bytes to each usable destination in turn. The sockets, encoded
// identifiers and settings come from State, which fills them on the first call; later calls only
// read them, and its lock covers the send loop. The outcome goes back in the action's status and
// result text.
RAS1_EPB emitter_trace = {"trap_emitter", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr qfn::TextSetting kTrapCommunity{"QAVP_TRAP_EMIT_COMMUNITY", "public",
                                          "community of every emitted trap"};
constexpr qfn::TextSetting kUsePolicySeverity{"QAVP_TRAP_USE_POLICY_SEVERITY", "Y",
                                              "N: the specific trap is always 8"};
constexpr qfn::TextSetting kDisableLogging{"QAVP_TRAP_EMIT_DISABLE_LOGGING", "N",
                                           "Y: no message per sent trap"};

// Limit of the whole encoded message in bytes; a longer one is dropped, not cut.
constexpr int kMessageSize = 4096;
// The predicate and list texts are cut to these lengths before encoding, since they are the parts
// most open to growth.
constexpr size_t kPredicateLimit = 325;
constexpr size_t kListLimit = 1024;

// The identifiers of the trap, under the enterprise.
enum OidIndex {
  kEnterprise,
  kSituation,
  kSystem,
  kTime,
  kSeverity,
  kCategory,
  kPredicates,
  kList,
  kOidCount
};
// The order must match OidIndex, because State encodes tail i into oids[i].
constexpr const char* kOidTails[kOidCount] = {".1.3",         ".1.2.1.1.1.1", ".1.2.1.1.1.2",
                                              ".1.2.1.1.1.3", ".1.2.1.1.1.6", ".1.2.1.4.0",
                                              ".1.2.1.1.1.5", ".1.2.1.5.0"};

struct TrapState {
  // A socket stays -1 when its address family is not available.
  int ipv4 = -1;
  int ipv6 = -1;
  uint8_t agentAddress[4] = {0, 0, 0, 0};
  std::vector<uint8_t> oids[kOidCount];
  std::string community;
  bool policySeverity = true;
  bool logging = true;
  // Held for all the sends of one trap, so the sends of two actions do not mix.
  std::mutex lock;
};

TrapState& State() {
  static TrapState state;
  static std::once_flag once;
  // Settings are read here once, so a later change to one has no effect in the running process.
  std::call_once(once, [] {
    int error = 0;
    sockaddr_in6 local{};
    if (QAV0_IsIPv4Available()) {
      // The call also fills in the local address, from which the agent address is copied below.
      state.ipv4 = QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&local),
                                        0, &error, 0);
      if (state.ipv4 >= 0)
        memcpy(state.agentAddress, &reinterpret_cast<sockaddr_in*>(&local)->sin_addr, 4);
    }
    if (QAV0_IsIPv6Available())
      state.ipv6 = QAV0_OpenLocalSocket(AF_INET6, SOCK_DGRAM, 0,
                                        reinterpret_cast<sockaddr*>(&local), 0, &error, 0);
    for (int i = 0; i < kOidCount; ++i) {
      const std::string text = std::string(QAVP_TRAP_ENTERPRISE) + kOidTails[i];
      uint8_t* oid = nullptr;
      int32_t length = 0;
      if (QAV0_FormatOIDfromString(text.c_str(), &oid, &length) == 1) {
        // The encoded identifier is copied into the vector, so the storage it came in can be freed
        // at once.
        state.oids[i].assign(oid, oid + length);
        QAV0_FreeStorage(reinterpret_cast<void**>(&oid));
      }
    }
    state.community = xdpudp::snmp::Read(kTrapCommunity);
    const char* policy = xdpudp::snmp::Read(kUsePolicySeverity);
    // Only a first letter N or n turns this off; any other text leaves it on. The logging switch
    // below works the other way round, with Y or y turning it off.
    state.policySeverity = !(policy[0] == 'N' || policy[0] == 'n');
    const char* quiet = xdpudp::snmp::Read(kDisableLogging);
    state.logging = !(quiet[0] == 'Y' || quiet[0] == 'y');
  });
  return state;
}

// The value of a keyword: from its "(" to the next ")" (LIST: the last ")" after it), or
// to the end; absent when the keyword is not there.
bool KeywordValue(const std::string& text, const char* keyword, bool toLast, std::string* value) {
  // The keyword includes its "(", and the first match in the text counts. When there is none,
  // *value is left as it was.
  const size_t at = text.find(keyword);
  if (at == std::string::npos) return false;
  const size_t start = at + strlen(keyword);
  // The search for the last ")" lets a list hold parentheses of its own: "LIST(a=f(1);b)" gives
  // "a=f(1);b". It looks at the whole text, so anything between LIST and the last ")" becomes part
  // of the list.
  const size_t end = toLast ? text.rfind(')') : text.find(')', start);
  *value =
      text.substr(start, end == std::string::npos || end < start ? std::string::npos : end - start);
  return true;
}

// The position in the table is the number sent, so the order of the name tables is part of the
// trap's meaning. The comparison is exact, including case.
int NumberOf(const std::string& name, const char* const* names, int count, int otherwise) {
  for (int i = 0; i < count; ++i)
    if (name == names[i]) return i;
  return otherwise;
}

// "Critical" is at index 4 and so is sent as 4; "Warning" at index 2 is also what an unknown or
// absent name becomes.
constexpr const char* kSeverities[] = {"Cleared", "Indeterminate", "Warning",
                                       "Minor",   "Critical",      "Major"};
constexpr const char* kCategories[] = {
    "Threshold_Events",    "Network_Topology_Events",   "Error_Events",
    "Status_Events",       "Node_Configuration_Events", "Application_Alert_Events",
    "All_Category_Events", "Log_Only_Events",           "Map_Events"};

// BER pieces appended to a byte vector; a constructed field wraps what was built.
void Put(std::vector<uint8_t>& out, uint8_t type, const void* data, size_t length) {
  // At most four bytes are used: the type, the length marker and two length bytes.
  uint8_t head[8];
  uint8_t* cursor = head;
  *cursor++ = type;
  // BER gives a length below 128 in one byte; a longer one needs a marker with the number of
  // length bytes. A length of 200 becomes 81 C8, and 300 becomes 82 01 2C.
  if (length < 0x80) {
    *cursor++ = static_cast<uint8_t>(length);
  } else if (length < 0x100) {
    *cursor++ = 0x81;
    *cursor++ = static_cast<uint8_t>(length);
  } else {
    *cursor++ = 0x82;
    *cursor++ = static_cast<uint8_t>(length >> 8);
    *cursor++ = static_cast<uint8_t>(length);
  }
  out.insert(out.end(), head, cursor);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Data may be null when the length is 0, as for the NULL value.
  if (length > 0) out.insert(out.end(), bytes, bytes + length);
}

// The type is passed in because the same integer encoding serves INTEGER (0x02) and TimeTicks
// (0x43).
void PutInteger(std::vector<uint8_t>& out, uint8_t type, int32_t value) {
  uint8_t buffer[8];
  uint8_t* cursor = buffer;
  const int written = QAV0_FormatBERintegerType(&cursor, buffer + sizeof buffer, type, value);
  out.insert(out.end(), buffer, buffer + written);
}

// TimeTicks are unsigned: from 2^31 on, a leading zero byte keeps the value positive.
void PutTimeTicks(std::vector<uint8_t>& out, uint32_t value) {
  if (value <= 0x7FFFFFFFu) return PutInteger(out, 0x43, static_cast<int32_t>(value));
  // For 0x80000000 the field is 43 05 00 80 00 00 00; without the zero byte the top bit would read
  // as a sign.
  const uint8_t bytes[5] = {0, static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  Put(out, 0x43, bytes, sizeof bytes);
}

void PutBinding(std::vector<uint8_t>& bindings, const std::vector<uint8_t>& oid,
                const std::vector<uint8_t>& value) {
  // The identifier already carries its own type and length, so the value is simply put after it
  // and the pair is wrapped in a SEQUENCE.
  std::vector<uint8_t> binding(oid);
  binding.insert(binding.end(), value.begin(), value.end());
  Put(bindings, 0x30, binding.data(), binding.size());
}

// A null pointer gives the BER NULL (05 00), which keeps the binding in its place in the trap; any
// string gives an OCTET STRING (04).
std::vector<uint8_t> TextOrNull(const std::string* text) {
  std::vector<uint8_t> value;
  if (text == nullptr)
    Put(value, 0x05, nullptr, 0);
  else
    Put(value, 0x04, text->data(), text->size());
  return value;
}

// Replaces the action's result with a new buffer of fixed size. The entry owns the buffer, and the
// old one is freed first.
void SetResult(ActionEntry* entry, const std::string& text) {
  if (entry->ActionResult != nullptr)
    QAV0_FreeStorage(reinterpret_cast<void**>(&entry->ActionResult));
  entry->ActionResult = static_cast<char*>(QAV0_GetStorage(QAVP_TRAP_RESULT_SIZE));
  if (entry->ActionResult == nullptr) return;
  // One byte less than the buffer, so that the zeroed last byte ends the text.
  const std::string cut = text.substr(0, QAVP_TRAP_RESULT_SIZE - 1);
  memset(entry->ActionResult, 0, QAVP_TRAP_RESULT_SIZE);
  memcpy(entry->ActionResult, cut.data(), cut.size());
  entry->ActionResultLength = static_cast<int32_t>(cut.size());
}

// Frees a list made for one action on every way out of the function. It holds null when the
// default list is used, since that one must survive the call.
struct FreeArray {
  sockaddr_in6* array;
  ~FreeArray() {
    if (array != nullptr) QAV0_FreeStorage(reinterpret_cast<void**>(&array));
  }
};

}  // namespace

void QAVP_EmitSNMPtrap(DP_Anchor* anchor, ActionEntry* entry) {
  // Without parameters the action's status and result stay untouched.
  if (entry->ActionParm == nullptr || entry->ActionParm[0] == 0) {
    RAS1_Printf(&emitter_trace, __LINE__, "Not emitting SNMP trap, no parameters supplied\n");
    return;
  }
  TrapState& state = State();
  // Clears the result of an earlier run before anything can fail.
  SetResult(entry, "");
  const char* start = entry->ActionParm;
  while (*start == ' ') ++start;
  const std::string parameter = start;

  std::string dest, situation, when, node, severityName, categoryName, predicates, list;
  bool hasDest = KeywordValue(parameter, "DEST(", false, &dest);
  // An empty DEST() and the word _DEFAULT both select the default list, as if the keyword were
  // absent.
  if (hasDest && (dest.empty() || dest == "_DEFAULT")) hasDest = false;
  const bool hasSituation =
      KeywordValue(parameter, "SIT(", false, &situation) && !situation.empty();
  const bool hasTime = KeywordValue(parameter, "TIME(", false, &when) && !when.empty();
  const bool hasNode = KeywordValue(parameter, "NODE(", false, &node) && !node.empty();
  // Whether these two are present does not matter: an absent one leaves an empty name, which
  // NumberOf turns into its fallback number.
  KeywordValue(parameter, "SEV(", false, &severityName);
  KeywordValue(parameter, "CAT(", false, &categoryName);
  const bool hasPredicates =
      KeywordValue(parameter, "PRED(", false, &predicates) && !predicates.empty();
  const bool hasList = KeywordValue(parameter, "LIST(", true, &list) && !list.empty();
  if (predicates.size() > kPredicateLimit) predicates.resize(kPredicateLimit);
  if (list.size() > kListLimit) list.resize(kListLimit);
  // The list comes with ";" between its items and is sent with ",".
  for (char& c : list) c = c == ';' ? ',' : c;

  const time_t now = xdpudp::ClockSeconds();
  // Hundredths of a second since the anchor's start, so 90 seconds give 9000. Without an anchor,
  // or with a clock not past the start time, it is 0.
  const int64_t elapsed =
      anchor != nullptr && now > anchor->StartTime ? (now - anchor->StartTime) * 100 : 0;
  // Keeps the low 32 bits, so the count starts again from 0 after about 497 days, as TimeTicks do.
  const auto timeStamp = static_cast<uint32_t>(elapsed);

  int count = 0;
  FreeArray own{hasDest ? QAVP_ConstructTrapDestinationArray(dest.c_str(), &count) : nullptr};
  const sockaddr_in6* destinations = hasDest ? own.array : QAVP_DefaultTrapDestinations(&count);
  // An unresolved entry still counts and does not lead here; it is passed over in the send loop
  // below.
  if (destinations == nullptr || count == 0) {
    if (hasDest)
      RAS1_Printf(&emitter_trace, __LINE__,
                  "Note: Unable to send trap. Trap destination string <%s> contains one or more "
                  "unknown addresses\n",
                  dest.c_str());
    else
      RAS1_Printf(&emitter_trace, __LINE__,
                  "Note: Unable to send trap. Trap destination undefined.\n");
    entry->ActionStatus = 14;
    return;
  }

  const int severity = NumberOf(severityName, kSeverities, 6, 2);
  const int category = NumberOf(categoryName, kCategories, 9, 0);
  std::vector<uint8_t> bindings;
  // The first five bindings are sent in every trap, with NULL for a missing text; the predicates
  // and the list are left out altogether when empty.
  PutBinding(bindings, state.oids[kSituation], TextOrNull(hasSituation ? &situation : nullptr));
  PutBinding(bindings, state.oids[kSystem], TextOrNull(hasNode ? &node : nullptr));
  PutBinding(bindings, state.oids[kTime], TextOrNull(hasTime ? &when : nullptr));
  std::vector<uint8_t> number;
  PutInteger(number, 0x02, severity);
  PutBinding(bindings, state.oids[kSeverity], number);
  // The vector is used again, so the severity must be cleared out before the category goes in.
  number.clear();
  PutInteger(number, 0x02, category);
  PutBinding(bindings, state.oids[kCategory], number);
  if (hasPredicates) PutBinding(bindings, state.oids[kPredicates], TextOrNull(&predicates));
  if (hasList) PutBinding(bindings, state.oids[kList], TextOrNull(&list));

  // The fields follow the fixed order of an SNMPv1 Trap-PDU: enterprise, agent address, generic
  // trap, specific trap, time stamp and bindings. A receiver reads them by position.
  std::vector<uint8_t> pdu(state.oids[kEnterprise]);
  Put(pdu, 0x40, state.agentAddress, 4);
  // Generic trap 6 means enterprise-specific, which is what makes the next number count.
  PutInteger(pdu, 0x02, 6);
  // "Critical" (4) gives specific trap 13 and an unknown severity (2) gives 11; without the policy
  // severity it is 8, below that whole range.
  PutInteger(pdu, 0x02, state.policySeverity ? 9 + severity : 8);
  PutTimeTicks(pdu, timeStamp);
  Put(pdu, 0x30, bindings.data(), bindings.size());
  std::vector<uint8_t> body;
  // Version 0 stands for SNMPv1 in the message, and 0xA4 below is the tag of its Trap-PDU.
  PutInteger(body, 0x02, 0);
  Put(body, 0x04, state.community.data(), state.community.size());
  Put(body, 0xA4, pdu.data(), pdu.size());
  std::vector<uint8_t> message;
  Put(message, 0x30, body.data(), body.size());
  if (message.size() > kMessageSize) {
    RAS1_Printf(&emitter_trace, __LINE__, "Trap of %zu bytes is over %d bytes, not sent\n",
                message.size(), kMessageSize);
    // An empty message keeps the send loop from running, so sent stays 0 and the action ends with
    // status 15.
    message.clear();
  }

  ssize_t sent = 0;
  int error = 0;
  {
    std::lock_guard<std::mutex> hold(state.lock);
    for (int i = 0; i < count && !message.empty(); ++i) {
      auto* address = const_cast<sockaddr*>(reinterpret_cast<const sockaddr*>(&destinations[i]));
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
      const char* text = QAV0_ntoa(address);
      const std::string where = text != nullptr ? text : "?";
      // The port lies at the same offset in the IPv4 and IPv6 address structures, so the IPv4 view
      // serves for both.
      const std::string port = std::to_string(ntohs(v4->sin_port));
      // The family picks both the socket and the address length. A slot left zero by the
      // destination list has neither family and falls through to the last branch.
      if (address->sa_family == AF_INET && v4->sin_addr.s_addr != 0) {
        sent = sendto(state.ipv4, message.data(), message.size(), 0, address, sizeof(sockaddr_in));
      } else if (address->sa_family == AF_INET6 && text != nullptr) {
        sent = sendto(state.ipv6, message.data(), message.size(), 0, address, sizeof(sockaddr_in6));
      } else {
        RAS1_Printf(&emitter_trace, __LINE__, "Trap destination %d passed over\n", i);
        if (hasDest && hasSituation) qbsmswm("QAV0202E", 2, dest.c_str(), situation.c_str());
        // Leaves sent at its earlier value: a skipped entry does not spoil an earlier success, and
        // if all entries are skipped the 0 counts as a failure.
        continue;
      }
      // errno is saved straight after the send, before the message calls can change it.
      error = sent < 0 ? errno : 0;
      if (sent < 0) {
        if (hasSituation)
          qbsmswm("QAV0200E", 4, where.c_str(), port.c_str(), situation.c_str(),
                  std::to_string(error).c_str());
        entry->ActionStatus = -1;
        // The first failed send ends the loop, so later destinations are not tried. The negative
        // sent then leads to the failure branch below, which sets the final status.
        break;
      }
      if (hasSituation && state.logging)
        qbsmswm("QAV0201I", 4, where.c_str(), port.c_str(), situation.c_str(),
                std::to_string(sent).c_str());
    }
  }
  // Looks at the last attempted send; 0 means that none was made.
  if (sent < 1) {
    SetResult(entry, "Send trap rc=" + std::to_string(sent) + " errno=" + std::to_string(error));
    entry->ActionStatus = 15;
    return;
  }
  // Each destination goes in only whole, so the text never runs past the result.
  std::string result = "SNMP trap emitted to destination(s): ";
  for (int i = 0; i < count; ++i) {
    const char* text =
        QAV0_ntoa(const_cast<sockaddr*>(reinterpret_cast<const sockaddr*>(&destinations[i])));
    const std::string piece = std::string(text != nullptr ? text : "0.0.0.0") + ", ";
    if (result.size() >= 239 || result.size() + piece.size() > QAVP_TRAP_RESULT_SIZE - 1) break;
    result += piece;
  }
  // Takes off the ", " after the last destination: "a, b, " becomes "a, b". The opening words hold
  // no comma, so they stay whole if no destination was added.
  const size_t comma = result.rfind(',');
  if (comma != std::string::npos) result.resize(comma);
  entry->ActionStatus = 0;
  SetResult(entry, result);
}
