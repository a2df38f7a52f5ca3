// The read-back of an agent's configured connection: the transport text, the server list,
// the SNA alias and the partition from the Environment key and the ENV file, turned back
// into the settings map's protocol slots, hosts and ports.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "svcagents/agent_object.h"
#include "svcagents/agent_transport.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/text_file.h"

namespace svcagents {

namespace {

using svccomponents::TrimLine;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string After(const std::string& line) { return line.substr(line.find('=') + 1); }

// The list's first count fields split at ";", empty ones kept in place.
std::vector<std::string> Fields(const std::string& list, size_t count) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() < count) {
    size_t end = list.find(';', start);
    fields.push_back(
        list.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fields;
}

std::string Host(const std::string& address) {
  std::string host = TrimLine(address);
  return !host.empty() && host.front() == '#' ? host.substr(1) : host;
}

// An SNA address's network name, LU name, log mode and TP name.
struct SnaParts {
  std::string part[4];
};
SnaParts SplitSna(const std::string& address) {
  SnaParts sna;
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = address.find('.', start);
    sna.part[i] = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return sna;
}

// The entry's protocol name and address; false without a ":".
bool SplitEntry(const std::string& entry, std::string* protocol, std::string* address) {
  size_t colon = entry.find(':');
  if (colon == std::string::npos) return false;
  *protocol = entry.substr(0, colon);
  *address = entry.substr(colon + 1);
  return true;
}

int EntryProtocol(const std::string& name) {
  static const char* const kNames[] = {"IP", "SNA", "IP.PIPE", "IP.SPIPE"};
  for (int i = 0; i < 4; ++i)
    if (name == kNames[i]) return i;
  return -1;
}

}  // namespace

bool CAgentObject::GetConfigurationSettings(CAgentConfigSettings* s) const {
  svcbase::MethodTrace trace("CAgentObject::GetConfigurationSettings", m_EnvFilePath);
  trace.SetExitText("false");
  s->RetrieveProductDefaults(m_ProductCode);
  std::string alias = GetEnvironmentStringValue("QRPFC_ALIAS");
  std::string transport = GetEnvironmentStringValue(transportVariable_);
  std::string list = GetEnvironmentStringValue("JQ_MALVOLIST");
  std::string partition = GetEnvironmentStringValue("QRP_PARTITION");
  std::string partitionFile = GetEnvironmentStringValue("QRP_PARTITIONFILE");
  svccomponents::TextFile env;
  if (svccomponents::ReadTextFile(m_EnvFilePath, &env) != svccomponents::TextRead::kRead) {
    trace.Log(m_EnvFilePath + " cannot be read\n");
    return false;
  }
  auto fill = [](std::string* value, const std::string& line) {
    if (value->empty()) *value = After(line);
  };
  for (const std::string& line : env.lines) {
    if (Contains(line, "JQ_MALVOLIST=")) {
      list = After(line);
    } else if (Contains(line, "QRPFC_ALIAS=")) {
      fill(&alias, line);
    } else if (!transportVariable_.empty() && Contains(line, transportVariable_ + "=")) {
      fill(&transport, line);
    } else if (Contains(line, "QRP_PARTITION=")) {
      fill(&partition, line);
    } else if (Contains(line, "QRP_PARTITIONFILE=")) {
      fill(&partitionFile, line);
    }
  }

  // The protocols in use and where the transport text names them.
  static const char* const kNames[] = {"IP", "SNA", "IP.PIPE", "IP.SPIPE"};
  static const char* const kSlotNames[] = {"IP.UDP", "SNA", "IP.PIPE", "IP.SPIPE"};
  size_t position[4];
  bool used[4];
  int inUse = 0;
  for (int i = 0; i < 4; ++i) {
    position[i] = transport.find(std::string(kNames[i]) + " ");
    used[i] =
        !Contains(transport, std::string(kNames[i]) + " use:n") && position[i] != std::string::npos;
    inUse += used[i] ? 1 : 0;
  }
  if (inUse == 0) {
    s->RetrieveProductDefaults(m_ProductCode);
    trace.Log("no protocol in use: " + transport + "\n");
    return false;
  }
  std::string udpPort;
  if (used[0]) {
    udpPort = transport.substr(position[0]);
    for (const char* cut : {"SNA", "IP.PIPE", "IP.SPIPE"})
      udpPort = udpPort.substr(0, udpPort.find(cut));
    udpPort = TrimLine(udpPort);
    udpPort = udpPort.size() > 2 ? udpPort.substr(2) : std::string();
    for (const char* word : {"PORT:", "POOL:"})
      for (size_t at = udpPort.find(word); at != std::string::npos; at = udpPort.find(word))
        udpPort.erase(at, 5);
  }
  auto portAfter = [&transport](size_t from) {
    size_t port = transport.find("PORT:", from);
    if (port == std::string::npos) return std::string();
    port += 5;
    return transport.substr(port, transport.find(' ', port) - port);
  };
  const bool translation = inUse == 1 && (used[2] || used[3]);
  std::vector<std::pair<size_t, int>> order;
  for (int i = 0; i < 4; ++i)
    if (used[i]) order.emplace_back(position[i], i);
  std::sort(order.begin(), order.end());

  // The first server's hosts.
  std::string host[4];
  SnaParts sna;
  bool seen[4] = {false, false, false, false};
  for (const std::string& entry : Fields(list, 4)) {
    std::string protocol, address;
    if (!SplitEntry(entry, &protocol, &address)) continue;
    int which = EntryProtocol(protocol);
    if (which < 0 || seen[which] || !used[which]) continue;
    seen[which] = true;
    if (which == 1)
      sna = SplitSna(address);
    else
      host[which] = Host(address);
  }
  if (list.empty()) host[0] = s->GetValue(kTcpipHost);

  // The second server: the entries after the first server's.
  s->SetValue(kFtoFlag, "N");
  std::vector<std::pair<int, std::string>> secondEntries;
  if (!list.empty()) {
    s->SetValue(kCase, "M");
    std::vector<std::string> fields = Fields(list, 6);
    size_t from = inUse == 1 ? 1 : inUse == 2 ? 2 : 3;
    for (size_t i = from; i < fields.size() && secondEntries.size() < 3; ++i) {
      std::string protocol, address;
      if (fields[i].empty() || !SplitEntry(fields[i], &protocol, &address)) continue;
      int which = EntryProtocol(protocol);
      if (which >= 0) secondEntries.emplace_back(which, address);
    }
  }

  s->SetValue(kIpPipeFirewallFlag, "N");
  static const AgentSettingKey kSlots[] = {kProtocol1, kProtocol2, kProtocol3};
  for (size_t i = 0; i < order.size() && i < 3; ++i) {
    const int which = order[i].second;
    s->SetValue(kSlots[i], kSlotNames[which]);
  }
  if (used[0]) {
    s->SetValue(kTcpipHost, host[0]);
    s->SetValue(kTcpipPort, udpPort);
  }
  if (used[1]) {
    s->SetValue(kSnaNetname, sna.part[0]);
    s->SetValue(kSnaLuName, sna.part[1]);
    s->SetValue(kSnaLogmode, sna.part[2]);
    s->SetValue(kSnaLocalLu, alias);
    s->SetValue(kSnaTpName, sna.part[3]);
  }
  if (used[2]) {
    s->SetValue(kIpPipePort, portAfter(position[2]));
    s->SetValue(kIpPipeHost, host[2]);
  }
  if (used[3]) {
    s->SetValue(kIpsPipePort, portAfter(position[3]));
    s->SetValue(kIpsPipeHost, host[3]);
  }
  if (used[2] || used[3]) {
    s->SetValue(kIpPipeTranslationFlag, partition.empty() ? "N" : "Y");
    s->SetValue(kIpPipePartition, partition);
    s->SetValue(kIpPipePartitionFile, partitionFile);
    if (translation) s->SetValue(kIpPipeFirewallFlag, "Y");
  }
  if (!secondEntries.empty()) {
    s->SetValue(kFtoFlag, "Y");
    static const AgentSettingKey kSecondSlots[] = {kFtoProtocol1, kFtoProtocol2, kFtoProtocol3};
    for (size_t i = 0; i < secondEntries.size(); ++i) {
      const auto& [which, address] = secondEntries[i];
      switch (which) {
        case 0:
          s->SetValue(kFtoTcpipHost, Host(address));
          break;
        case 1: {
          SnaParts parts = SplitSna(address);
          s->SetValue(kFtoSnaNetname, parts.part[0]);
          s->SetValue(kFtoSnaLuName, parts.part[1]);
          s->SetValue(kFtoSnaLogmode, parts.part[2]);
          s->SetValue(kFtoSnaTpName, parts.part[3]);
          break;
        }
        case 2:
          s->SetValue(kFtoIpPipeHost, Host(address));
          break;
        default:
          s->SetValue(kFtoIpsPipeHost, Host(address));
          break;
      }
      s->SetValue(kSecondSlots[i], kSlotNames[which]);
    }
  }
  trace.SetExitText("true");
  return true;
}

}  // namespace svcagents
