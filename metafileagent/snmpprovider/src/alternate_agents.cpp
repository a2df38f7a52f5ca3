// Alternate addresses of a target agent: "name[port] community | name ...".
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "agent_text.h"
#include "qfn/safety.h"
#include "snmp_trace.h"
#include "xdpudp/addresses.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB alternate_trace = {"alternate_agents", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
using xdpudp::snmp::CopyText;
using xdpudp::snmp::SkipBlanks;
using xdpudp::snmp::UpTo;

void FreeOne(AlternateSNMPMonitorNodeEntry* entry) {
  QAV0_FreeStorage(&entry->Name);
  QAV0_FreeStorage(&entry->AddressText);
  QAV0_FreeStorage(&entry->Community);
  QAV0_FreeStorage(&entry);
}

// One alternate of its own segment of the text (up to its "|"), or null.
AlternateSNMPMonitorNodeEntry* MakeAlternate(std::string_view segment) {
  uint16_t port = QAVP_SNMP_AGENT_PORT;
  std::string own(UpTo(segment, "}|)"));
  QAVP_ObtainAgentPortNumber(own.data(), &port, 0);
  std::string_view name = UpTo(segment, " }|)[");
  if (name.empty()) return nullptr;
  if (name.size() > QAVP_SNMP_MAX_AGENT_NAME) {
    SNMP_ERROR(alternate_trace, "*****Alternate agent name of %d characters passed over\n",
               static_cast<int>(name.size()));
    return nullptr;
  }
  std::string_view rest = segment.substr(name.size());
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    size_t blank = rest.find(' ');
    size_t skip =
        close != std::string_view::npos && (blank == std::string_view::npos || close < blank)
            ? close + 1
            : (blank == std::string_view::npos ? rest.size() : blank);
    rest = rest.substr(skip);
  }
  std::string nameText(name);
  sockaddr_in6 address{};
  if (QAV0_ConvertNameToAddr(nameText.c_str(), AF_INET, port,
                             reinterpret_cast<sockaddr*>(&address)) == 0) {
    SNMP_ERROR(alternate_trace, "*****Alternate agent name <%s> unresolved, ignored\n",
               nameText.c_str());
    return nullptr;
  }
  std::string_view community = UpTo(SkipBlanks(rest), " }|)");
  if (community.size() > QAVP_SNMP_MAX_AGENT_NAME) {
    SNMP_ERROR(alternate_trace, "*****Community of alternate <%s> too long, passed over\n",
               nameText.c_str());
    return nullptr;
  }
  auto* entry = static_cast<AlternateSNMPMonitorNodeEntry*>(
      QAV0_GetStorage(static_cast<int32_t>(sizeof(AlternateSNMPMonitorNodeEntry))));
  if (entry == nullptr) {
    SNMP_ERROR(alternate_trace,
               "*****Unable to allocate AlternateSNMPMonitorNodeEntry for length %d bytes\n",
               static_cast<int>(sizeof(AlternateSNMPMonitorNodeEntry)));
    return nullptr;
  }
  entry->Name = CopyText(name);
  entry->AddressText = static_cast<char*>(QAV0_GetStorage(QAVP_SNMP_ADDRESS_TEXT_SIZE));
  entry->Community =
      CopyText(community.empty() ? std::string_view(QAVP_SNMPdefaultCommunity()) : community);
  entry->SocketAddress = address;
  entry->Port = port;
  if (entry->Name == nullptr || entry->AddressText == nullptr || entry->Community == nullptr) {
    SNMP_ERROR(alternate_trace,
               "*****Unable to allocate AlternateSNMPMonitorNodeEntry for length %d bytes\n",
               static_cast<int>(QAVP_SNMP_ADDRESS_TEXT_SIZE));
    FreeOne(entry);
    return nullptr;
  }
  QAV0_AddressToString(reinterpret_cast<sockaddr*>(&entry->SocketAddress), entry->AddressText,
                       QAVP_SNMP_ADDRESS_TEXT_SIZE);
  SNMP_DETAIL(alternate_trace, "Alternate agent %s address %s port %d community %s\n", entry->Name,
              entry->AddressText, port, qfn::MaskSecret(entry->Community).c_str());
  return entry;
}

}  // namespace

AlternateSNMPMonitorNodeEntry* QAVP_ConstructAlternateSNMPMonitorNodeEntry(const char* text) {
  if (text == nullptr) return nullptr;
  AlternateSNMPMonitorNodeEntry* head = nullptr;
  AlternateSNMPMonitorNodeEntry** tail = &head;
  std::string_view rest = SkipBlanks(text);
  while (!rest.empty()) {
    size_t bar = rest.find('|');
    std::string_view segment = bar == std::string_view::npos ? rest : rest.substr(0, bar);
    if (AlternateSNMPMonitorNodeEntry* entry = MakeAlternate(segment)) {
      *tail = entry;
      tail = &entry->pNext;
    }
    if (bar == std::string_view::npos) break;
    rest = SkipBlanks(rest.substr(bar + 1));
  }
  return head;
}

int QAVP_FreeAlternateSNMPMonitorNodeEntry(AlternateSNMPMonitorNodeEntry* chain) {
  while (chain != nullptr) {
    AlternateSNMPMonitorNodeEntry* next = chain->pNext;
    FreeOne(chain);
    chain = next;
  }
  return 1;
}

namespace xdpudp::snmp {

AlternateSNMPMonitorNodeEntry* CopyAlternates(const AlternateSNMPMonitorNodeEntry* chain) {
  AlternateSNMPMonitorNodeEntry* head = nullptr;
  AlternateSNMPMonitorNodeEntry** tail = &head;
  for (; chain != nullptr; chain = chain->pNext) {
    auto* copy = static_cast<AlternateSNMPMonitorNodeEntry*>(
        QAV0_GetStorage(static_cast<int32_t>(sizeof(AlternateSNMPMonitorNodeEntry))));
    if (copy == nullptr) break;
    *copy = *chain;
    copy->pNext = nullptr;
    copy->Name = CopyText(chain->Name);
    copy->Community = CopyText(chain->Community);
    copy->AddressText = static_cast<char*>(QAV0_GetStorage(QAVP_SNMP_ADDRESS_TEXT_SIZE));
    if (copy->Name == nullptr || copy->Community == nullptr || copy->AddressText == nullptr) {
      FreeOne(copy);
      break;
    }
    memcpy(copy->AddressText, chain->AddressText, QAVP_SNMP_ADDRESS_TEXT_SIZE);
    *tail = copy;
    tail = &copy->pNext;
  }
  return head;
}

}  // namespace xdpudp::snmp
