// The target agents of SNMP collection actions: the AGENTINFO parameter read into agent
// entries with interest counts, and their release.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "agent_text.h"
#include "lock_hold.h"
#include "qfn/safety.h"
#include "snmp_decoders.h"
#include "snmp_settings.h"
#include "snmp_trace.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/model.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB agents_trace = {"agent_nodes", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
using xdpudp::snmp::CopyText;
using xdpudp::snmp::SkipBlanks;
using xdpudp::snmp::UpTo;

constexpr int16_t kRowDeletion = 221;
constexpr size_t kAddressPrefix = 31;

using xdpudp::snmp::Hold;

using Item = xdpudp::snmp::AgentItem;

// Reads one item ("agent(alternates)" or "{agent community|alternates}"); false when a
// name or community passes its bound.
bool ReadItem(std::string_view text, Item* item) {
  text = SkipBlanks(text);
  bool braced = !text.empty() && text[0] == '{';
  if (braced) text = SkipBlanks(text.substr(1));
  std::string_view agent = UpTo(text, braced ? " (}|" : " (");
  std::string_view rest = text.substr(agent.size());
  if (!rest.empty() && rest[0] == '(') {
    size_t close = rest.find(')');
    item->alternates =
        std::string(rest.substr(1, close == std::string_view::npos ? rest.npos : close - 1));
    item->hasAlternates = true;
    rest = close == std::string_view::npos ? std::string_view() : rest.substr(close + 1);
  }
  std::string_view community;
  if (braced) {
    rest = SkipBlanks(rest);
    community = UpTo(rest, " }|)");
    rest = rest.substr(community.size());
    size_t bar = rest.find('|');
    if (bar != std::string_view::npos && !item->hasAlternates) {
      std::string_view alternates = rest.substr(bar + 1);
      item->alternates = std::string(UpTo(alternates, "}"));
      item->hasAlternates = true;
    }
  }
  if (agent.size() > QAVP_SNMP_MAX_AGENT_NAME || community.size() > QAVP_SNMP_MAX_AGENT_NAME) {
    SNMP_ERROR(agents_trace,
               "*****AGENTINFO item with a name or community over %d characters passed over\n",
               QAVP_SNMP_MAX_AGENT_NAME);
    return false;
  }
  item->agent = std::string(agent);
  item->community = community.empty() ? QAVP_SNMPdefaultCommunity() : std::string(community);
  return true;
}

// The agent list between the first "(" and the last ")" of the parameter, cut into items.
bool CutItems(const char* parameter, std::vector<std::string>* items) {
  std::string_view text = parameter != nullptr ? parameter : "";
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    SNMP_ERROR(agents_trace,
               "***** Invalid QAVSMIBI AGENTINFO parameter %s is not enclosed in (), ignoring\n",
               qfn::MaskSecret(text).c_str());
    return false;
  }
  std::string_view list = text.substr(open + 1, close - open - 1);
  // Commas inside an item's alternates "(...)" do not end the item.
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i <= list.size(); ++i) {
    char c = i < list.size() ? list[i] : ',';
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (c != ',' || depth > 0) continue;
    if (static_cast<int>(items->size()) >= QAVP_SNMP_MAX_AGENT_ITEMS) {
      SNMP_ERROR(agents_trace, "*****AGENTINFO items past %d passed over\n",
                 QAVP_SNMP_MAX_AGENT_ITEMS);
      break;
    }
    items->emplace_back(list.substr(start, i - start));
    start = i + 1;
  }
  return true;
}

// The agents an item names: one host, the hosts of a network, or none.
std::vector<std::string> AgentsOf(DP_Anchor* anchor, const std::string& agent, bool expand,
                                  bool* networkMember) {
  *networkMember = false;
  int kind = QAV0_IsThisAddressString(agent.c_str());
  if (kind == QAV_NOT_ADDRESS) {
    char* network = QAVP_LocateNetworkBySymbolicName(agent.c_str());
    if (network == nullptr) return {agent};
    std::string address = network;
    QAV0_FreeStorage(&network);
    return {address};
  }
  // Only a whole address names a host; the resolver would read "10.20" as 10.0.0.20. A
  // numeric text back is no name.
  bool resolved = false;
  if (kind == QAV_IPV4_ADDRESS || kind == QAV_IPV6_ADDRESS) {
    char* name = QAV0_ResolveAddressToName(agent.c_str());
    resolved = name != nullptr && QAV0_IsThisAddressString(name) == QAV_NOT_ADDRESS;
    QAV0_FreeStorage(&name);
  }
  if (resolved) return {agent};
  std::string address = agent.substr(0, kAddressPrefix);
  if (kind == QAV_TWO_PARTS && address.size() < 28) address += ".0.0";
  if (kind == QAV_THREE_PARTS && address.size() < 30) address += ".0";
  if (kind == QAV_IPV6_ADDRESS) return {agent};  // a node: IPv6 networks are never expanded
  std::vector<std::string> hosts;
  if (expand) {
    sockaddr_in6 record{};
    QAV0_ipAddr(address.c_str(), reinterpret_cast<sockaddr*>(&record));
    char* list = nullptr;
    if (QAVP_ConstructNetworkNodeList(anchor, &list, record) > 0 && list != nullptr) {
      std::string_view rest = list;
      while (!(rest = SkipBlanks(rest)).empty()) {
        std::string_view host = UpTo(rest, " ");
        hosts.emplace_back(host);
        rest = rest.substr(host.size());
      }
      *networkMember = true;
    }
    QAV0_FreeStorage(&list);
  }
  if (!hosts.empty()) return hosts;
  size_t lastDot = address.rfind('.');
  bool node = kind == QAV_IPV4_ADDRESS && lastDot != std::string::npos &&
              atoi(address.c_str() + lastDot + 1) >= 1;
  if (node) return {address};
  if (kind == QAV_IPV4_ADDRESS)
    SNMP_ERROR(agents_trace,
               ">>>>>Input network address <%s> is undiscovered and not class C. Bypassed\n",
               address.c_str());
  else
    SNMP_ERROR(agents_trace,
               ">>>>>Input address <%s> is undiscovered network and not class C. Bypassed\n",
               address.c_str());
  return {};
}

// A new agent entry: head, node name and community in one allocation.
SNMPMonitorNodeEntry* NewEntry(const std::string& nodeName, const std::string& community,
                               const char* addressText, const sockaddr_in6& address, uint16_t port,
                               bool networkMember, AlternateSNMPMonitorNodeEntry* alternates) {
  const size_t size = sizeof(SNMPMonitorNodeEntry) + nodeName.size() + 1 + community.size() + 1;
  auto* entry = static_cast<SNMPMonitorNodeEntry*>(QAV0_GetStorage(static_cast<int32_t>(size)));
  if (entry == nullptr) return nullptr;
  entry->AddressText = static_cast<char*>(QAV0_GetStorage(QAVP_SNMP_ADDRESS_TEXT_SIZE));
  if (entry->AddressText == nullptr) {
    QAV0_FreeStorage(&entry);
    return nullptr;
  }
  snprintf(entry->AddressText, QAVP_SNMP_ADDRESS_TEXT_SIZE, "%s", addressText);
  entry->NodeName = reinterpret_cast<char*>(entry + 1);
  memcpy(entry->NodeName, nodeName.c_str(), nodeName.size() + 1);
  entry->Community = entry->NodeName + nodeName.size() + 1;
  memcpy(entry->Community, community.c_str(), community.size() + 1);
  entry->SocketAddress = address;
  entry->pAlternates = alternates;
  entry->Port = port;
  entry->InterestCount = 1;
  entry->NetworkMember = networkMember ? 1 : 0;
  return entry;
}

MonitorAgentNameEntry* NewNameEntry(const char* addressText, uint16_t port) {
  const size_t length = strlen(addressText);
  auto* entry = static_cast<MonitorAgentNameEntry*>(
      QAV0_GetStorage(static_cast<int32_t>(sizeof(MonitorAgentNameEntry) + length + 1)));
  if (entry == nullptr) return nullptr;
  entry->Port = port;
  memcpy(entry->AddressText, addressText, length + 1);
  return entry;
}

// Adds the item's agents under the locks the caller holds.
void AddItem(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension, const Item& item, bool expand,
             bool namesOnly, MonitorAgentNameEntry*** tail) {
  AlternateSNMPMonitorNodeEntry* alternates =
      item.hasAlternates ? QAVP_ConstructAlternateSNMPMonitorNodeEntry(item.alternates.c_str())
                         : nullptr;
  std::string agent = std::string(UpTo(UpTo(item.agent, " "), "("));
  std::string community = std::string(UpTo(item.community, " "));
  uint16_t port = QAVP_SNMP_AGENT_PORT;
  QAVP_ObtainAgentPortNumber(agent.data(), &port, 1);
  agent.resize(strlen(agent.c_str()));
  bool networkMember = false;
  for (const std::string& host : AgentsOf(anchor, agent, expand, &networkMember)) {
    if (host.rfind("XXXXXX", 0) == 0) continue;
    sockaddr_in6 address{};
    if (QAV0_ConvertNameToAddr(host.c_str(), AF_INET, port,
                               reinterpret_cast<sockaddr*>(&address)) == 0) {
      SNMP_ERROR(agents_trace, "*****Input agent name <%s> unresolved, ignored\n", host.c_str());
      continue;
    }
    char addressText[QAVP_SNMP_ADDRESS_TEXT_SIZE] = {};
    QAV0_AddressToString(reinterpret_cast<sockaddr*>(&address), addressText, sizeof addressText);
    if (MonitorAgentNameEntry* name = NewNameEntry(addressText, port)) {
      **tail = name;
      *tail = &name->pNext;
    }
    if (namesOnly || extension == nullptr) continue;
    std::lock_guard<std::mutex> hold(extension->SNMPMonitorNodeLock);
    SNMPMonitorNodeEntry** link = &extension->pSMNE;
    for (; *link != nullptr; link = &(*link)->pNext) {
      if ((*link)->Port == port && strcmp((*link)->AddressText, addressText) == 0) break;
    }
    if (*link != nullptr) {
      ++(*link)->InterestCount;
      continue;
    }
    std::string chosen = community;
    if (chosen == QAVP_SNMPdefaultCommunity()) {
      if (const char* configured =
              QAVP_LocateSNMPnodeCommunityName(reinterpret_cast<const sockaddr*>(&address)))
        chosen = configured;
    }
    if (chosen.empty())
      SNMP_ERROR(agents_trace, "Warning: Community name not assigned for target agent %s\n",
                 host.c_str());
    SNMPMonitorNodeEntry* entry = NewEntry(host, chosen, addressText, address, port, networkMember,
                                           xdpudp::snmp::CopyAlternates(alternates));
    if (entry == nullptr) {
      SNMP_ERROR(agents_trace, "*****Unable to allocate SNMPMonitorNodeEntry for %s\n",
                 host.c_str());
      continue;
    }
    SNMP_DETAIL(agents_trace, "Target agent %s address %s port %d community %s\n", entry->NodeName,
                entry->AddressText, port, qfn::MaskSecret(entry->Community).c_str());
    *link = entry;
    extension->ChangeFlag = 1;
  }
  QAVP_FreeAlternateSNMPMonitorNodeEntry(alternates);
}

// The row that tells the table the agent is gone: every value empty but Agent_Name.
void SendRowDeletion(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension,
                     const SNMPMonitorNodeEntry* entry) {
  TableEntry* table = extension->pSNMPmibGroup;
  SourceEntry* source = table != nullptr ? table->pSE : nullptr;
  if (source == nullptr || source->pATR == nullptr) {
    SNMP_ERROR(agents_trace, "*****No table, source or attributes for the deletion row of %s\n",
               entry->NodeName);
    return;
  }
  {
    Hold hold(&source->SourceAttrLock);
    for (AttributeEntry* attribute = source->pATR; attribute != nullptr;
         attribute = attribute->pNext) {
      memset(attribute->AttrValue, 0, 1);
      attribute->ActualAttrValueSize = 0;
      if (strcmp(attribute->AttrName, "Agent_Name") != 0) continue;
      int32_t length = static_cast<int32_t>(strlen(entry->NodeName));
      if (length > attribute->MaxAttrValueSize) length = attribute->MaxAttrValueSize;
      if (length < 0) length = 0;
      memcpy(attribute->AttrValue, entry->NodeName, static_cast<size_t>(length));
      attribute->AttrValue[length] = '\0';
      attribute->ActualAttrValueSize = length;
    }
  }
  // The data option code goes as the row's control field: 221 has the collector delete it.
  int32_t option = source->DataSequence;
  source->DataSequence = kRowDeletion;
  QAVP_UpdateSourceEntryState(source, QAVP_Output);
  QAVP_QueueAndWaitDCHstatus(anchor, anchor != nullptr ? anchor->pStatPE : nullptr, source);
  source->DataSequence = option;
}

}  // namespace

void QAVP_SNMPaddAgentNodes(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension,
                            const char* parameter, MonitorAgentNameEntry** names, int namesOnly) {
  if (names != nullptr) *names = nullptr;
  if (anchor == nullptr || names == nullptr) return;
  if (extension != nullptr) {
    QAV0_FreeStorage(&extension->ActionInfo);
    extension->ActionInfo = CopyText(parameter != nullptr ? parameter : "");
  }
  const char* construct = xdpudp::snmp::Read(xdpudp::snmp::kConstructMibList);
  const bool expand = construct == nullptr || (construct[0] != 'N' && construct[0] != 'n');
  Hold interest(&anchor->GlobalNodeInterestLock);
  std::vector<Item> items;
  if (!xdpudp::snmp::ParseAgentInfo(parameter, &items)) return;
  MonitorAgentNameEntry** tail = names;
  for (const Item& item : items) AddItem(anchor, extension, item, expand, namesOnly != 0, &tail);
}

namespace xdpudp::snmp {

bool ParseAgentInfo(const char* parameter, std::vector<AgentItem>* items) {
  std::vector<std::string> texts;
  if (!CutItems(parameter, &texts)) return false;
  for (const std::string& text : texts) {
    AgentItem item;
    if (ReadItem(text, &item) && !item.agent.empty()) items->push_back(std::move(item));
  }
  return true;
}

}  // namespace xdpudp::snmp

namespace {

// The worker is the action's own link when served is null.
void WithdrawAgents(DP_Anchor* anchor, ActionEntry* action, ActionWorkerTaskEntry* served) {
  if (anchor == nullptr || action == nullptr) return;
  MonitorAgentNameEntry* names = nullptr;
  SNMPWorkerTaskExtension* extension = nullptr;
  {
    // A start's own worker frees its list under GlobalActionLock as it ends it, and an
    // ending worker lets go of its extension under GlobalActionTaskLock.
    Hold tasks(&anchor->GlobalActionTaskLock);
    Hold actions(&anchor->GlobalActionLock);
    if (action->pSNMPGetTargetAgentNameList == nullptr) {
      SNMP_ERROR(agents_trace, "*****Action has no SNMP target agent list\n");
      return;
    }
    ActionWorkerTaskEntry* worker = served;
    if (worker == nullptr) {
      Hold fields(&action->EntryLock);
      worker = action->pAW;
    }
    extension = worker != nullptr ? worker->pWorkerTaskExtension : nullptr;
    if (extension == nullptr) {
      SNMP_ERROR(agents_trace, "*****Action worker has no SNMP worker task extension\n");
      return;
    }
    names = action->pSNMPGetTargetAgentNameList;
    action->pSNMPGetTargetAgentNameList = nullptr;
  }
  Hold interest(&anchor->GlobalNodeInterestLock);
  std::lock_guard<std::mutex> hold(extension->SNMPMonitorNodeLock);
  for (MonitorAgentNameEntry* name = names; name != nullptr; name = name->pNext) {
    for (SNMPMonitorNodeEntry* entry = extension->pSMNE; entry != nullptr; entry = entry->pNext) {
      if (entry->Port == name->Port && strcmp(entry->AddressText, name->AddressText) == 0) {
        if (entry->InterestCount > 0) --entry->InterestCount;
        break;
      }
    }
  }
  QAVP_FreeMonitorAgentNameList(names);
  // Entries after the head first, then the head.
  SNMPMonitorNodeEntry* head = extension->pSMNE;
  if (head == nullptr) return;
  for (SNMPMonitorNodeEntry** link = &head->pNext; *link != nullptr;) {
    SNMPMonitorNodeEntry* entry = *link;
    if (entry->InterestCount >= 1) {
      link = &entry->pNext;
      continue;
    }
    *link = entry->pNext;
    extension->ChangeFlag = 1;
    QAVP_SNMPfreeMonitorNodeEntry(anchor, extension, entry);
  }
  if (head->InterestCount < 1) {
    extension->pSMNE = head->pNext;
    extension->ChangeFlag = 1;
    QAVP_SNMPfreeMonitorNodeEntry(anchor, extension, head);
  }
}

}  // namespace

namespace xdpudp::snmp {

void DeleteAgentNodes(DP_Anchor* anchor, ActionEntry* action, ActionWorkerTaskEntry* worker) {
  if (worker != nullptr) WithdrawAgents(anchor, action, worker);
}

}  // namespace xdpudp::snmp

void QAVP_SNMPdeleteAgentNodes(DP_Anchor* anchor, ActionEntry* action) {
  WithdrawAgents(anchor, action, nullptr);
}

void QAVP_SNMPfreeMonitorNodeEntry(DP_Anchor* anchor, SNMPWorkerTaskExtension* extension,
                                   SNMPMonitorNodeEntry* entry) {
  if (entry == nullptr) return;
  QAV0_FreeStorage(&entry->AddressText);
  QAVP_FreeAlternateSNMPMonitorNodeEntry(entry->pAlternates);
  entry->pAlternates = nullptr;
  if (entry->pAttrEntry != nullptr) {
    SourceEntry* source = extension != nullptr && extension->pSNMPmibGroup != nullptr
                              ? extension->pSNMPmibGroup->pSE
                              : nullptr;
    if (source != nullptr && source->pATR == entry->pAttrEntry) source->pATR = nullptr;
    for (AttributeEntry* attribute = entry->pAttrEntry; attribute != nullptr;) {
      AttributeEntry* next = attribute->pNext;
      QAVP_FreeAttributeEntry(attribute);
      attribute = next;
    }
    entry->pAttrEntry = nullptr;
  }
  if (extension != nullptr) SendRowDeletion(anchor, extension, entry);
  if (entry->CommunityReplaced != 0) QAV0_FreeStorage(&entry->Community);
  QAV0_FreeStorage(&entry);
}
