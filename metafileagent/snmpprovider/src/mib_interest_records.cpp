// The interest file's records and the MIBSTATUS agent text of one worker extension.
#include "mib_interest_records.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "qbscore/cry.h"
#include "snmp_trace.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB records_trace = {"mib_interest_records", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr const char* kRecordHead = "AGENTINFO=( ";
constexpr const char* kCipherType = "AES256";
constexpr const char* kKeySource = "keyfile";

std::string Upper(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string WithPort(const char* name, uint16_t port) {
  std::string out = name != nullptr ? name : "";
  if (port != QAVP_SNMP_AGENT_PORT) out += "[" + std::to_string(port) + "]";
  return out;
}

// The network prefix of a network member: its name up to and including the last ".".
std::string NetworkPrefix(const SNMPMonitorNodeEntry& entry) {
  std::string name = entry.NodeName;
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(0, dot + 1);
}

// The network's own address for the member: the prefix and the member's last part minus 1.
std::string NetworkAddress(const SNMPMonitorNodeEntry& entry, const std::string& prefix) {
  return prefix + std::to_string(atoi(entry.NodeName + prefix.size()) - 1);
}

bool IsNetworkItem(const SNMPMonitorNodeEntry& entry) {
  return entry.NetworkMember != 0 && !NetworkPrefix(entry).empty();
}

// One target item of a record, with its trailing ",".
std::string RecordItem(const SNMPMonitorNodeEntry& entry) {
  const std::string community = entry.Community != nullptr ? entry.Community : "";
  if (IsNetworkItem(entry))
    return "{" + NetworkAddress(entry, NetworkPrefix(entry)) + " " + community + "},";
  std::string item = "{" + WithPort(entry.NodeName, entry.Port) + " " + community;
  for (const AlternateSNMPMonitorNodeEntry* a = entry.pAlternates; a != nullptr; a = a->pNext)
    item += std::string(" | ") + WithPort(a->Name, a->Port) + " " +
            (a->Community != nullptr ? a->Community : "");
  return item + "},";
}

// A record of the items: the last item's "," gives way to the tail.
std::string CloseRecord(const std::string& items, const std::string& tail) {
  return kRecordHead + items.substr(0, items.size() - 1) + tail;
}

}  // namespace

namespace xdpudp::snmp {

std::vector<std::string> InterestRecords(const SNMPWorkerTaskExtension& extension, int maxAgents) {
  std::vector<std::string> records;
  if (extension.pSNMPmibAppl == nullptr || extension.pSNMPmibGroup == nullptr) return records;
  const std::string tail = " ) INTERVAL=" + std::to_string(extension.Interval) +
                           " APPLNAME=" + Upper(extension.pSNMPmibAppl->ApplName) +
                           " ATTRGROUP=" + Upper(extension.pSNMPmibGroup->TableName);
  const size_t fixed = strlen(kRecordHead) + tail.size() - 1;  // the last "," goes
  std::string items;
  std::string openPrefix;  // the network item just written in this record, if any
  int agents = 0;
  auto flush = [&] {
    if (!items.empty()) records.push_back(CloseRecord(items, tail));
    items.clear();
    openPrefix.clear();
    agents = 0;
  };
  for (const SNMPMonitorNodeEntry* entry = extension.pSMNE; entry != nullptr;
       entry = entry->pNext) {
    if (agents >= maxAgents) flush();
    const bool network = IsNetworkItem(*entry);
    const std::string prefix = network ? NetworkPrefix(*entry) : std::string();
    if (network && !openPrefix.empty() && prefix == openPrefix) {
      ++agents;  // covered by the record's network item
      continue;
    }
    std::string item = RecordItem(*entry);
    if (fixed + items.size() + item.size() > kMIBrecordTextLimit) {
      flush();
      if (fixed + item.size() > kMIBrecordTextLimit) {
        SNMP_ERROR(records_trace,
                   "*****Target agent <%s> does not fit a MIB interest record, passed over\n",
                   entry->NodeName);
        continue;
      }
    }
    items += item;
    openPrefix = prefix;
    ++agents;
  }
  flush();
  return records;
}

std::string StatusAgentText(const SNMPWorkerTaskExtension& extension) {
  const bool shown = extension.HideCommunity == 0;
  std::string text;
  std::string openPrefix;
  for (const SNMPMonitorNodeEntry* entry = extension.pSMNE; entry != nullptr;
       entry = entry->pNext) {
    const std::string community =
        shown && entry->Community != nullptr ? std::string(" ") + entry->Community : "";
    std::string item;
    if (IsNetworkItem(*entry)) {
      const std::string prefix = NetworkPrefix(*entry);
      if (prefix == openPrefix) continue;
      item = "{" + NetworkAddress(*entry, prefix) + community + "},";
      openPrefix = prefix;
    } else {
      item = "{" + WithPort(entry->NodeName, entry->Port) + community + "} ";
      openPrefix.clear();
    }
    // The test counts the item's own bytes, so the text never passes its limit.
    if (text.size() + item.size() > kStatusAgentTextLimit) break;
    text += item;
  }
  return text;
}

bool EncipherRecord(const std::string& record, std::string* line) {
  char* text = nullptr;
  uint32_t length = 0;
  const int32_t rc =
      CRY_Encrypt(reinterpret_cast<const unsigned char*>(record.data()),
                  static_cast<uint32_t>(record.size()), &text, &length, kCipherType, kKeySource);
  if (rc != CRY_OK || text == nullptr) {
    if (text != nullptr) CRY_Free(text);
    SNMP_ERROR(records_trace, "*****MIB interest record not enciphered, cipher service rc %d\n",
               rc);
    return false;
  }
  line->assign(text, length);
  CRY_Free(text);
  return true;
}

bool ReadInterestLine(std::string_view line, std::string* record) {
  record->clear();
  if (line.size() > kMIBlineLimit) return false;
  // A cipher text names its cipher in braces; a record in the clear begins with its
  // AGENTINFO keyword.
  if (!line.empty() && line[0] == '{') {
    unsigned char* plain = nullptr;
    uint32_t length = 0;
    if (CRY_Decrypt(line.data(), static_cast<uint32_t>(line.size()), &plain, &length) == CRY_OK &&
        plain != nullptr) {
      record->assign(reinterpret_cast<const char*>(plain), length);
      explicit_bzero(plain, length);
      CRY_Free(plain);
    } else {
      if (plain != nullptr) CRY_Free(plain);
      record->assign(line);
    }
  } else {
    record->assign(line);
  }
  if (record->empty() || record->size() > kMIBrecordTextLimit ||
      record->find('\0') != std::string::npos) {
    explicit_bzero(record->data(), record->size());
    record->clear();
    return false;
  }
  return true;
}

bool NextInterestLine(FILE* file, std::string* line, bool* tooLong) {
  line->clear();
  *tooLong = false;
  bool any = false;
  for (int c = 0; (c = fgetc(file)) != EOF;) {
    any = true;
    if (c == '\n') break;
    if (line->size() < kMIBlineLimit)
      line->push_back(static_cast<char>(c));
    else
      *tooLong = true;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

}  // namespace xdpudp::snmp
