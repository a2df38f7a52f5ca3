// The SNMP take-action commands from the owner "SNMP Control": SET, MONITOR START and STOP,
// MANAGE START, STOP and EXCLUDE, rewritten into the SNMP worker's requests.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "snmp_trace.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/snmp_take_action.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

// Recognizes an operator's SNMP command in an action entry and rewrites the entry's name and
// parameter in place, so that the SNMP worker can run it by its request name.
// QAVP_CheckSNMPtakeAction splits off the command word and the qualifier, then hands the rest to
// the SET, MONITOR or MANAGE branch. The source node's name supplies the application, and for
// MONITOR possibly the attribute group, once its version suffix is cut off. A refusal travels as a
// nonzero status through Refuse into ActionStatus; MANAGE also leaves a request block on the
// entry.
RAS1_EPB check_trace = {"take_action_check", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kOwner = "SNMP Control";
constexpr int kPackagedSolutionEntry = 0;
constexpr int kSubnodeAppendEntry = 35;  // SUBNODE_APPEND_APIS; the others in type order
constexpr int kStartLogMessage = 110;
constexpr int kStopLogMessage = 111;
constexpr int kDefaultPoll = 300;
constexpr int kShortestPoll = 60;
constexpr size_t kMaxNetworkText = 255;
constexpr int kUnresolvedText = 24;

// Works byte by byte, so the length stays the same and a position found in the upper-cased copy
// also fits the original, which KeywordValue relies on.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

size_t SkipBlanks(const std::string& text, size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

// The word at (after blanks) up to the next blank; *next is the position after it.
std::string NextWord(const std::string& text, size_t at, size_t* next) {
  at = SkipBlanks(text, at);
  size_t end = text.find(' ', at);
  if (end == std::string::npos) end = text.size();
  *next = end;
  // Empty when only blanks are left; callers take that as a missing word.
  return text.substr(at, end - at);
}

// The source node's name after its colon.
std::string NodeName(const ActionEntry* entry) {
  const std::string node = entry->SourceNode != nullptr ? entry->SourceNode : "";
  const size_t colon = node.find(':');
  // Splits at the first colon: "HOST:ABC00" gives "ABC00", and a name without a colon is taken
  // whole.
  return colon == std::string::npos ? node : node.substr(colon + 1);
}

std::string CutEnd(const std::string& text, size_t count) {
  // The test keeps the subtraction from wrapping below zero: cutting 2 from "ABC00" gives "ABC",
  // cutting 6 gives an empty text.
  return count >= text.size() ? std::string() : text.substr(0, text.size() - count);
}

void ReplaceParameter(ActionEntry* entry, const std::string& text) {
  // The copy is made before the lock is taken and the old text freed, so the entry never points to
  // freed storage while it is unlocked.
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(text.size() + 1)));
  if (copy == nullptr) return;
  memcpy(copy, text.c_str(), text.size() + 1);
  BSS1_GetLock(&entry->EntryLock);
  QAV0_FreeStorage(&entry->ActionParm);
  entry->ActionParm = copy;
  BSS1_ReleaseLock(&entry->EntryLock);
}

void ReplaceName(ActionEntry* entry, const char* name) {
  const size_t length = strlen(name);
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(length + 1)));
  if (copy == nullptr) return;
  memcpy(copy, name, length + 1);
  BSS1_GetLock(&entry->EntryLock);
  QAV0_FreeStorage(&entry->ActionName);
  entry->ActionName = copy;
  BSS1_ReleaseLock(&entry->EntryLock);
}

// The value of AGENTINFO= from at: a parenthesised list to its closing parenthesis (or
// the end), else the word up to the next blank. *end is the position after it.
std::string AgentInfoValue(const std::string& text, size_t at, size_t* end) {
  at = SkipBlanks(text, at);
  if (at < text.size() && text[at] == '(') {
    int depth = 0;
    // Nested lists are counted, so "(a,(b,c)) X" yields "(a,(b,c))" and not the text up to the
    // first closing parenthesis.
    for (size_t i = at; i < text.size(); ++i) {
      if (text[i] == '(') ++depth;
      if (text[i] == ')' && --depth == 0) {
        *end = i + 1;
        return text.substr(at, i + 1 - at);
      }
    }
    *end = text.size();
    return text.substr(at);
  }
  size_t stop = text.find(' ', at);
  if (stop == std::string::npos) stop = text.size();
  *end = stop;
  return text.substr(at, stop - at);
}

// Commas inside an alternate address list (a parenthesised list within the agent list)
// separate alternates: they become "|", as the agent grammar reads them.
std::string MarkAlternates(std::string value) {
  // When the whole value is parenthesised, depth 1 is the agent list itself and alternates begin
  // at depth 2: "(a,(b,c),d)" becomes "(a,(b|c),d)". Without the outer pair they begin at depth 1:
  // "a,(b,c)" becomes "a,(b|c)".
  const int listDepth = !value.empty() && value[0] == '(' ? 2 : 1;
  int depth = 0;
  for (char& c : value) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth >= listDepth) c = '|';
  }
  return value;
}

std::string WithoutEnclosingParentheses(const std::string& value) {
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')')
    return value.substr(1, value.size() - 2);
  return value;
}

int MonitorCommand(DP_Anchor* anchor, ActionEntry* entry, const std::string& qualifier,
                   std::string parameter) {
  const bool start = qualifier == "START";
  if (!start && qualifier != "STOP") return 12;
  ReplaceName(entry, start ? "SNMPSTARTGET" : "SNMPSTOPGET");
  const std::string node = NodeName(entry);
  const size_t group = parameter.find("ATTRGROUP=");
  if (group != std::string::npos) {
    const size_t first = group + strlen("ATTRGROUP=");
    size_t end = parameter.find(' ', first);
    if (end == std::string::npos) end = parameter.size();
    if (end == first) {
      // A keyword without a value is overwritten with as many blanks, so the worker's request
      // carries no empty group.
      parameter.replace(group, first - group, first - group, ' ');
    } else {
      parameter.replace(first, end - first, Upper(parameter.substr(first, end - first)));
    }
    // The node name goes last because the cut works from the end of the text: with node "ABC00"
    // and an offset of 2, "APPLNAME=ABC00" ends as "APPLNAME=ABC".
    parameter += " APPLNAME=" + node;
    parameter = CutEnd(parameter, QAVP_GetVersionOffset(anchor, node.c_str()));
  } else {
    // Without a group in the command the node name supplies both parts: "ABCDISK00" gives
    // APPLNAME=ABC and ATTRGROUP=DISK00, which the cut of 2 below turns into DISK. The group must
    // stay last for that cut to hit the version.
    parameter += " APPLNAME=" + node.substr(0, 3) +
                 " ATTRGROUP=" + (node.size() > 3 ? node.substr(3) : std::string());
    parameter = CutEnd(parameter, QAVP_GetVersionOffset(anchor, parameter.c_str()));
  }
  std::string agents = parameter;
  const size_t info = parameter.find("AGENTINFO=");
  if (info != std::string::npos) {
    size_t end = 0;
    const size_t first = SkipBlanks(parameter, info + strlen("AGENTINFO="));
    const std::string value = AgentInfoValue(parameter, first, &end);
    // Anything shorter, such as "()", holds no list worth marking; the parameter then stays as it
    // is and the log message shows all of it.
    if (value.size() >= 3) {
      const std::string marked = MarkAlternates(value);
      // MarkAlternates swaps single characters, so the marked value has the old length and fits
      // exactly over the original.
      parameter.replace(first, value.size(), marked);
      agents = WithoutEnclosingParentheses(marked);
    }
  }
  ReplaceParameter(entry, parameter);
  QAVP_SendDPlogMessage5(anchor, start ? kStartLogMessage : kStopLogMessage, agents.c_str(),
                         nullptr, nullptr, nullptr, nullptr);
  return 0;
}

// The value after keyword's "=" (blanks skipped) up to the next blank; -1 when the keyword
// is absent, 0 when it has no "=".
int KeywordValue(const std::string& upper, const std::string& text, const char* keyword,
                 std::string* value) {
  // The keyword is searched in the upper-cased copy but the value is cut from the original text,
  // so host and network names keep their case.
  const size_t at = upper.find(keyword);
  if (at == std::string::npos) return -1;
  size_t first = at + strlen(keyword);
  if (first >= text.size() || text[first] != '=') return 0;
  size_t next = 0;
  *value = NextWord(text, first + 1, &next);
  return 1;
}

// The IPv4 address text of a network: an address (two or three parts filled with ".0"),
// a host name, or a network's symbolic name. Empty when none resolves.
std::string NetworkAddressText(std::string name) {
  if (name.size() > kMaxNetworkText) name.resize(kMaxNetworkText);
  const int kind = QAV0_IsThisAddressString(name.c_str());
  if (kind == QAV_TWO_PARTS) return name + ".0.0";
  if (kind == QAV_THREE_PARTS) return name + ".0";
  if (kind == QAV_IPV4_ADDRESS) return name;
  if (kind == QAV_NOT_ADDRESS && !name.empty()) {
    // The larger IPv6 structure serves only as room for the answer; the family is checked
    // afterwards, so that nothing but an IPv4 result is used.
    sockaddr_in6 address{};
    if (QAV0_ConvertNameToAddr(name.c_str(), AF_INET, 0, reinterpret_cast<sockaddr*>(&address)) ==
            1 &&
        address.sin6_family == AF_INET) {
      char text[64] = "";
      if (QAV0_AddressToString(reinterpret_cast<sockaddr*>(&address), text, sizeof text) != nullptr)
        return text;
    }
    // Tried only after host resolution gave nothing, so a host name wins over a network's symbolic
    // name. The returned text is freed here once it has been copied.
    if (char* network = QAVP_LocateNetworkBySymbolicName(name.c_str())) {
      std::string text = network;
      QAV0_FreeStorage(&network);
      return text;
    }
  }
  return std::string();
}

int ManageCommand(ActionEntry* entry, const std::string& qualifier, const std::string& text) {
  const std::string upper = Upper(text);
  std::string address;
  const int hasAddress = KeywordValue(upper, text, "NETADDR", &address);
  // Status 11 stands for an absent NETADDR, 9 for a keyword not directly followed by "=". Both are
  // decided before the qualifier is judged, so a bad qualifier shows as 12 only when the keywords
  // are in order.
  if (hasAddress < 0) return 11;
  if (hasAddress == 0) return 9;
  std::string pollText;
  const int hasPoll = KeywordValue(upper, text, "POLL", &pollText);
  if (hasPoll == 0) return 9;
  // Only the beginning is compared, so a longer word such as "STARTING" also counts as START.
  const bool start = qualifier.compare(0, 5, "START") == 0;
  const bool stop = qualifier.compare(0, 4, "STOP") == 0;
  const bool exclude = qualifier.compare(0, 7, "EXCLUDE") == 0;
  int poll = start ? kDefaultPoll : 0;
  if (hasPoll > 0) {
    // Text that is not a number reads as 0 and takes the default: POLL=abc and POLL=0 give 300,
    // POLL=30 gives 60, POLL=90 stays 90. This applies to a given POLL whatever the qualifier.
    poll = atoi(pollText.c_str());
    if (poll == 0)
      poll = kDefaultPoll;
    else if (poll <= kShortestPoll)
      poll = kShortestPoll;
  }
  if (!start && !stop && !exclude) return 12;

  const std::string network = NetworkAddressText(address);
  if (network.empty()) {
    SNMP_ERROR(check_trace, "***** SNMP MANAGE network address <%s> unresolved\n", address.c_str());
    QAVP_SetActionResultText(entry, kUnresolvedText);
    return 13;
  }
  auto* request = static_cast<NetManageRequest*>(QAV0_GetStorage(sizeof(NetManageRequest)));
  if (request == nullptr) return 4;
  QAV0_ipAddr(network.c_str(), reinterpret_cast<sockaddr*>(&request->NetworkAddress));
  request->PollInterval = poll;
  request->Mode = start ? QAVP_NET_MANAGE_START : QAVP_NET_MANAGE_STOP;
  // An exclusion has no polling, so PollInterval carries its option instead: 0 when OPTION begins
  // with N or n, otherwise 1, also when OPTION is absent.
  if (exclude) {
    std::string option;
    request->Mode = QAVP_NET_MANAGE_EXCLUDE;
    request->PollInterval = KeywordValue(upper, text, "OPTION", &option) > 0 && !option.empty() &&
                                    (option[0] == 'N' || option[0] == 'n')
                                ? 0
                                : 1;
  }
  ReplaceName(entry, "SNMPMANAGE");
  // A request left from an earlier check is freed before the new one takes its place. The entry
  // owns the block until the worker takes it off to queue it to the automation server.
  QAV0_FreeStorage(&entry->pNetManageRequest);
  entry->pNetManageRequest = request;
  return 0;
}

// Turns a status into the check's answer: 0 is stored and returned as 1 (go on), any other status
// is stored and returned as 0 (refused).
int Refuse(ActionEntry* entry, int status) {
  entry->ActionStatus = status;
  return status == 0 ? 1 : 0;
}

}  // namespace

// The number of characters to cut from the end of a name: 2 in the plain case, or the length of
// the product's append text plus 3 when the name contains that text. An append text of four
// characters thus gives 7. The type is checked against QAVP_DP_TYPES first because it selects the
// profile entry.
int QAVP_GetVersionOffset(DP_Anchor* anchor, const char* name) {
  if (anchor == nullptr || name == nullptr || anchor->DPtype >= QAVP_DP_TYPES ||
      QAV0_QueryProductSpec(kPackagedSolutionEntry) == nullptr)
    return 2;
  const char* append = QAV0_QueryProductSpec(kSubnodeAppendEntry + anchor->DPtype);
  if (append == nullptr || append[0] == '\0' || strstr(name, append) == nullptr) return 2;
  return static_cast<int>(strlen(append)) + 3;
}

int QAVP_CheckSNMPtakeAction(DP_Anchor* anchor, ActionEntry* entry) {
  if (entry == nullptr) return 1;
  // An entry that is not an SNMP command returns 1 with status 0, just like an accepted one;
  // callers cannot tell the two apart by the result alone.
  entry->ActionStatus = 0;
  if (entry->ActionName == nullptr || Upper(entry->ActionName) != "SNMP" ||
      entry->ActionOwner == nullptr || strcmp(entry->ActionOwner, kOwner) != 0)
    return 1;
  // Preset for the early return below: a command word missing or with nothing behind it is refused
  // with 11.
  entry->ActionStatus = 11;
  const std::string parameter = entry->ActionParm != nullptr ? entry->ActionParm : "";
  size_t next = 0;
  const std::string command = Upper(NextWord(parameter, 0, &next));
  if (command.empty() || SkipBlanks(parameter, next) >= parameter.size()) return 0;
  entry->ActionType = QAVP_ACTION_SNMP;
  // The worker reads this flag to tell an operator's command from other requests: it posts replies
  // for it and stops a collection by the special path. It is set before the qualifier is checked,
  // so refused entries can carry it too.
  entry->SNMPActionFlag = 1;

  if (command == "SET") {
    ReplaceName(entry, "SNMPSET");
    const std::string node = NodeName(entry);
    // The command word is dropped and the node appended last, where the version cut reaches it:
    // "SET x" from "HOST:ABC00" becomes "x APPLNAME=ABC" with an offset of 2.
    const std::string rewritten =
        parameter.substr(SkipBlanks(parameter, next)) + " APPLNAME=" + node;
    ReplaceParameter(entry, CutEnd(rewritten, QAVP_GetVersionOffset(anchor, node.c_str())));
    return Refuse(entry, 0);
  }
  size_t after = 0;
  const std::string qualifier = Upper(NextWord(parameter, next, &after));
  const size_t rest = SkipBlanks(parameter, after);
  if (qualifier.empty() || rest >= parameter.size()) return Refuse(entry, 12);
  if (command == "MONITOR")
    return Refuse(entry, MonitorCommand(anchor, entry, qualifier, parameter.substr(rest)));
  if (command == "MANAGE")
    return Refuse(entry, ManageCommand(entry, qualifier, parameter.substr(rest)));
  SNMP_ERROR(check_trace, "***** unrecognized SNMP take action command <%s>\n", command.c_str());
  return Refuse(entry, 12);
}
