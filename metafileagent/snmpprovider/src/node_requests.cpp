// MNLADD and MNLREMOVE, the identity query of a node and the automatic start and stop of
// MIB collection for the applications that describe it.
#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "lock_hold.h"
#include "node_list_records.h"
#include "snmp_settings.h"
#include "snmp_trace.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_entry.h"
#include "xdpudp/action_worker.h"
#include "xdpudp/action_workers.h"
#include "xdpudp/addresses.h"
#include "xdpudp/anchor.h"
#include "xdpudp/ber.h"
#include "xdpudp/local_host.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_node_lists.h"
#include "xdpudp/snmp_node_requests.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB requests_trace = {"node_requests", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr int kResultLimit = 256;
constexpr int kParameterSize = 512;
constexpr int kIdentityPort = 161;
constexpr char kEnterprises[] = "1.3.6.1.4.1.";

// The identifiers asked of a node, BER-encoded (06, length, content).
constexpr uint8_t kSysServices[] = {0x06, 0x08, 0x2B, 6, 1, 2, 1, 1, 7, 0};
constexpr uint8_t kSysDescr[] = {0x06, 0x08, 0x2B, 6, 1, 2, 1, 1, 1, 0};
constexpr uint8_t kSysObjectID[] = {0x06, 0x08, 0x2B, 6, 1, 2, 1, 1, 2, 0};
constexpr int kTagInteger = 0x02;
constexpr int kTagOctets = 0x04;
constexpr int kTagOID = 0x06;

void SetResult(ActionEntry* entry, const std::string& text) {
  if (entry->ActionResult == nullptr)
    entry->ActionResult = static_cast<char*>(QAV0_GetStorage(kResultLimit + 1));
  if (entry->ActionResult == nullptr) return;
  std::string cut = text.substr(0, kResultLimit);
  memcpy(entry->ActionResult, cut.c_str(), cut.size() + 1);
  entry->ActionResultLength = static_cast<int32_t>(cut.size());
}

// "<head><name><tail>" with the name cut so that the whole stays within the result.
std::string Fitted(const char* head, const std::string& name, const char* tail) {
  size_t room = kResultLimit - strlen(head) - strlen(tail);
  return head + name.substr(0, room) + tail;
}

bool YesSetting(const qfn::TextSetting& setting) {
  const char* value = xdpudp::snmp::Read(setting);
  return value != nullptr && (value[0] == 'Y' || value[0] == 'y');
}

struct AutoSettings {
  bool autoStart;
  bool mib2;
  int interval;
};

const AutoSettings& Settings() {
  static const AutoSettings settings{
      YesSetting(xdpudp::snmp::kAutoStartMibCollection),
      YesSetting(xdpudp::snmp::kAutoStartCollectionMib2),
      static_cast<int>(xdpudp::snmp::Read(xdpudp::snmp::kCustomMibGetInterval))};
  return settings;
}

// The node's OID cut after its enterprise number ("1.3.6.1.4.1.9." of "1.3.6.1.4.1.9.1.1").
std::string EnterprisePrefix(const char* oid) {
  std::string text = oid;
  if (text.compare(0, strlen(kEnterprises), kEnterprises) != 0) return text;
  size_t dot = text.find('.', strlen(kEnterprises));
  return dot == std::string::npos ? text : text.substr(0, dot + 1);
}

bool IsSNMPattribute(const AttributeEntry* attribute) {
  return attribute->AttrOID != nullptr || attribute->AttrOIDstring != nullptr ||
         strcmp(attribute->AttrName, "_ObjectInstance") == 0;
}

bool Stopping(const DP_Anchor* anchor) {
  return anchor->JobTermination != 0 || anchor->ShutdownInProgress != 0;
}

// An automatic-start action for one table handed to a worker; false when no worker could
// be had.
bool StartAction(DP_Anchor* anchor, const std::string& parameter, bool stop) {
  SNMP_NOTE(requests_trace, "Automatic %s <%s>\n", stop ? "stop" : "start", parameter.c_str());
  ActionEntry* entry = QAVP_AllocateAutoStartActionEntry(anchor);
  if (entry == nullptr) return true;
  BSS1_GetLock(&entry->EntryLock);
  entry->ActionParm = xdpudp::CopyActionText(parameter.substr(0, kParameterSize - 1).c_str());
  if (stop) {
    // The worker runs it as a stop; its owner still marks an automatic entry.
    QAV0_FreeStorage(&entry->ActionName);
    entry->ActionName = xdpudp::CopyActionText("SNMPSTOPGET");
    entry->AutoStopEntry = 1;
  }
  BSS1_ReleaseLock(&entry->EntryLock);
  ActionWorkerTaskEntry* worker =
      QAVP_AllocateActionWorkerTask(anchor->CommHandle, entry->ActionType, 1);
  if (worker == nullptr) {
    QAVP_ReleaseActionEntry(entry);
    return false;
  }
  qth::pthread_mutex_lock(&worker->WorkerMutex);
  worker->CurrentAction = entry;
  qth::pthread_cond_signal(&worker->WorkerCondition);
  qth::pthread_mutex_unlock(&worker->WorkerMutex);
  return true;
}

void CollectionActions(DP_Anchor* anchor, ManagedNodeEntry* node, bool stop) {
  if (anchor == nullptr || node == nullptr || node->ManagedNodeOID[0] == '\0') return;
  const AutoSettings& settings = Settings();
  const std::string prefix = EnterprisePrefix(node->ManagedNodeOID);
  // The applications are complete once the start-up configuration is processed; a
  // stopping provider ends the wait.
  while (anchor->StartupConfigProcessed == 0) {
    if (Stopping(anchor)) return;
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  xdpudp::snmp::Hold hold(&anchor->GlobalApplLock);
  for (ApplicationEntry* application = anchor->pFirstAE; application != nullptr;
       application = application->pNext) {
    const char* oid = application->pEnterpriseOID;
    if (oid == nullptr) continue;
    bool mib2 = strcmp(application->ApplName, "MIB-2") == 0 && (settings.mib2 || node->MIB2 != 0);
    // An enterprise OID names its enterprise without the closing dot of the prefix.
    std::string enterprise = oid;
    if (!enterprise.empty() && enterprise.back() != '.') enterprise += '.';
    if (enterprise.compare(0, prefix.size(), prefix) != 0 && !mib2) continue;
    for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
      SourceEntry* source = table->pSE;
      const AttributeEntry* foreign = nullptr;
      for (AttributeEntry* a = source != nullptr ? source->pATR : nullptr; a != nullptr;
           a = a->pNext)
        if (!IsSNMPattribute(a)) {
          foreign = a;
          break;
        }
      if (foreign != nullptr) {
        SNMP_ERROR(requests_trace,
                   "Non-SNMP application table <%s> attribute <%s>. Data collection bypassed\n",
                   table->TableName, foreign->AttrName);
        continue;
      }
      if (table->VisibleAttrCount <= 2) continue;
      std::string parameter = "AGENTINFO=( " + node->NodeName + " ) ";
      if (!stop) parameter += "INTERVAL=" + std::to_string(settings.interval) + " ";
      parameter +=
          std::string("APPLNAME=") + application->ApplName + " ATTRGROUP=" + table->TableName;
      if (!StartAction(anchor, parameter, stop)) {
        SNMP_ERROR(requests_trace, stop ? "*****Auto worker thread creation failed. MIB auto "
                                          "stop bypassed\n"
                                        : "*****Auto worker thread creation failed. MIB auto "
                                          "start bypassed\n");
        break;
      }
    }
  }
}

// The node names of "NODE=a, b,...": at most QAVP_MNL_REQUEST_NODES, longer names passed by.
std::vector<std::string> NodeNames(const std::string& list) {
  std::vector<std::string> names;
  for (size_t at = 0; at <= list.size() && names.size() < QAVP_MNL_REQUEST_NODES;) {
    size_t comma = list.find(',', at);
    if (comma == std::string::npos) comma = list.size();
    std::string name = list.substr(at, comma - at);
    name.erase(0, name.find_first_not_of(' '));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.size() > QAVP_MNL_NODE_NAME_SIZE)
      SNMP_ERROR(requests_trace, "***** Node name over %d characters passed over\n",
                 QAVP_MNL_NODE_NAME_SIZE);
    else if (!name.empty())
      names.push_back(name);
    at = comma + 1;
  }
  return names;
}

}  // namespace

namespace xdpudp::snmp {

bool ParseNodeRequest(const std::string& parameter, std::string* listName,
                      std::vector<std::string>* nodes) {
  size_t list = parameter.find("LIST=");
  size_t node = parameter.find("NODE=");
  if (list == std::string::npos || node == std::string::npos) return false;
  *listName = parameter.substr(list + 5);
  *listName = listName->substr(0, listName->find(' '));
  *nodes = NodeNames(parameter.substr(node + 5));
  return true;
}

}  // namespace xdpudp::snmp

void QAVP_ManagedNodeListRequest(DP_Anchor* anchor, ActionEntry* entry, const char* name,
                                 const char* parameterText) {
  if (entry == nullptr || name == nullptr) return;
  const bool add = strcmp(name, "MNLADD") == 0;
  std::string parameter = parameterText != nullptr ? parameterText : "";
  std::string listName;
  std::vector<std::string> nodeNames;
  if (!xdpudp::snmp::ParseNodeRequest(parameter, &listName, &nodeNames)) {
    entry->ActionStatus = -1;
    return;
  }
  ManagedNodeListEntry* target = QAVP_LocateManagedNodeListFromListName(listName.c_str());
  if (target == nullptr) {
    SetResult(entry, Fitted("Managed Node List ", listName, " not started"));
    entry->ActionStatus = -1;
    return;
  }
  for (const std::string& nodeName : nodeNames) {
    ManagedNodeEntry node;
    node.NodeName = nodeName;
    node.MIB2 = 1;
    node.FiltersChecked = 0;
    QAVP_RetrieveManagedNodeIdentity(&node, 0);
    if (add) {
      const char* text = node.AddressText[0] != '\0' ? node.AddressText : nodeName.c_str();
      if (QAVP_AddNodeToManagedNodeArray(target, text, 0) != 0) {
        QAVP_AutoStartMIBcollection(anchor, &node);
        QAVP_AddManagedNodeListFile(target->InputFileName.c_str(), nodeName.c_str());
      } else {
        SetResult(entry, Fitted("Requested node ", nodeName, " already managed"));
        entry->ActionStatus = -1;
      }
    } else if (node.SocketAddress.sin6_family != 0 &&
               QAVP_RemoveNodeFromManagedNodeArray(target, &node.SocketAddress) != 0) {
      QAVP_AutoStopMIBcollection(anchor, &node);
      QAVP_RemoveManagedNodeListFile(target->InputFileName.c_str(), nodeName.c_str());
    } else {
      SetResult(entry, Fitted("Requested node ", nodeName, " not being monitored. Remove failed."));
      entry->ActionStatus = -1;
    }
  }
}

int QAVP_RetrieveManagedNodeIdentity(ManagedNodeEntry* node, int freeOnFailure) {
  if (node == nullptr || node->NodeName.empty()) return 0;
  sockaddr_in6 address{};
  if (QAV0_ConvertNameToAddr(node->NodeName.c_str(), AF_INET, kIdentityPort,
                             reinterpret_cast<sockaddr*>(&address)) == 0)
    return 0;
  node->SocketAddress = address;
  sockaddr_in6 local{};
  int error = 0;
  int socket = QAV0_OpenLocalSocket(address.sin6_family, SOCK_DGRAM, 0,
                                    reinterpret_cast<sockaddr*>(&local), 0, &error, 1);
  QAV0_AddressToString(reinterpret_cast<sockaddr*>(&address), node->AddressText,
                       sizeof node->AddressText);
  if (socket < 0) return 0;
  uint8_t buffer[QAVP_SNMP_UDP_BUFFER_SIZE];
  int32_t requestId = 0;
  bool services = false;
  bool description = false;
  bool identifier = false;
  auto ask = [&](const uint8_t* oid, int oidLength, std::string* out) {
    int32_t status = 0;
    int32_t length = 0;
    char* value = nullptr;
    int tag = QAVP_RetrieveOneMIBvariable(socket, buffer, reinterpret_cast<sockaddr*>(&address),
                                          QAVP_SNMPdefaultCommunity(), &requestId, &status,
                                          oidLength, oid, &length, &value, 1);
    if (value != nullptr) out->assign(value, static_cast<size_t>(length));
    QAV0_FreeStorage(&value);
    return tag;
  };
  std::string value;
  if (ask(kSysServices, sizeof kSysServices, &value) == kTagInteger) {
    node->SNMPanswered = 1;
    if (!value.empty() && value.size() <= 4) {
      uint32_t number = 0;
      for (unsigned char byte : value) number = (number << 8) | byte;
      node->Services = number & 0xFFFF;
      char* type = QAV0_DetermineNodeServiceType(static_cast<int>(node->Services));
      if (type != nullptr) node->ManagedNodeTypeText = type;
      QAV0_FreeStorage(&type);
      services = true;
    }
  }
  if (ask(kSysDescr, sizeof kSysDescr, &value) == kTagOctets) {
    node->ManagedNodeDesc = value;
    description = true;
  }
  if (ask(kSysObjectID, sizeof kSysObjectID, &value) == kTagOID) {
    int32_t count = 0;
    uint32_t* parts = QAV0_DecodeOIDfromBER(reinterpret_cast<const uint8_t*>(value.data()),
                                            static_cast<int32_t>(value.size()), &count);
    std::string dotted;
    for (int32_t i = 0; i < count; ++i) dotted += (i == 0 ? "" : ".") + std::to_string(parts[i]);
    QAV0_FreeStorage(&parts);
    if (!dotted.empty() && dotted.size() < sizeof node->ManagedNodeOID) {
      memcpy(node->ManagedNodeOID, dotted.c_str(), dotted.size() + 1);
      identifier = true;
    }
  }
  QAV0_CloseTheSocket(socket);
  if (services && description && identifier) {
    SNMP_DETAIL(requests_trace, "Node %s services %u type <%s> OID %s\n", node->NodeName.c_str(),
                node->Services, node->ManagedNodeTypeText.c_str(), node->ManagedNodeOID);
    return 1;
  }
  if (freeOnFailure != 0) {
    node->AddressText[0] = '\0';
    node->ManagedNodeOID[0] = '\0';
    node->ManagedNodeDesc.clear();
    node->ManagedNodeTypeText.clear();
  }
  return 0;
}

void QAVP_AutoStartMIBcollection(DP_Anchor* anchor, ManagedNodeEntry* node) {
  if (!Settings().autoStart) return;
  CollectionActions(anchor, node, false);
}

void QAVP_AutoStopMIBcollection(DP_Anchor* anchor, ManagedNodeEntry* node) {
  CollectionActions(anchor, node, true);
}
