// The server entries, port entries, server lists and transport text of an agent's
// connection settings, and the site list merge.
#include "svcagents/agent_transport.h"

#include <utility>

#include "svcbase/string_tokenizer.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/shared_utilities.h"

namespace svcagents {

namespace {

constexpr const char* kNames[] = {"IP.UDP", "SNA", "IP.PIPE", "IP.SPIPE"};
constexpr const char* kEntryNames[] = {"IP", "SNA", "IP.PIPE", "IP.SPIPE"};

std::string HostEntry(const char* protocol, const std::string& host) {
  return std::string(protocol) + (svccomponents::IsNumericIPAddress(host) ? ":#" : ":") + host;
}

// The entries of a ";"-separated list, empty ones skipped.
std::vector<std::string> Entries(const std::string& list) {
  std::vector<std::string> entries;
  svcbase::CStringTokenizer tokens(list, ";", true);
  for (std::string entry = tokens.NextToken(); !entry.empty(); entry = tokens.NextToken())
    entries.push_back(entry);
  return entries;
}

// The formats of the files an agent's connection settings go into (the rule that each
// value is one line holds for every key besides).
const FormatRules kServerListRules{"the server list",
                                   {{kTcpipHost, ValueForm::kName},
                                    {kIpPipeHost, ValueForm::kName},
                                    {kIpsPipeHost, ValueForm::kName},
                                    {kSnaNetname, ValueForm::kSnaPart},
                                    {kSnaLuName, ValueForm::kSnaPart},
                                    {kSnaLogmode, ValueForm::kSnaPart},
                                    {kSnaTpName, ValueForm::kName},
                                    {kFtoTcpipHost, ValueForm::kName},
                                    {kFtoIpPipeHost, ValueForm::kName},
                                    {kFtoIpsPipeHost, ValueForm::kName},
                                    {kFtoSnaNetname, ValueForm::kSnaPart},
                                    {kFtoSnaLuName, ValueForm::kSnaPart},
                                    {kFtoSnaLogmode, ValueForm::kSnaPart},
                                    {kFtoSnaTpName, ValueForm::kName}}};
const FormatRules kTransportRules{"the transport text",
                                  {{kTcpipPort, ValueForm::kPortList},
                                   {kIpPipePort, ValueForm::kPort},
                                   {kIpsPipePort, ValueForm::kPort}}};
const FormatRules kIniNameRules{
    "the generated ini", {{kIpPipePartition, ValueForm::kName}, {kSnaLocalLu, ValueForm::kName}}};

}  // namespace

Protocol SlotProtocol(const std::string& slot, bool ignoreCase) {
  for (int i = 0; i < 4; ++i)
    if (ignoreCase ? svccomponents::SameText(slot, kNames[i]) : slot == kNames[i])
      return static_cast<Protocol>(i);
  return Protocol::kNone;
}

std::string PortText(const std::string& setting) {
  std::string text;
  svcbase::CStringTokenizer tokens(setting, " ", true);
  bool first = true;
  for (std::string token = tokens.NextToken(); !token.empty(); token = tokens.NextToken()) {
    token = svccomponents::TrimLine(token);
    if (token.empty()) break;
    text += (first && token.find('-') == std::string::npos) ? " PORT:" : " POOL:";
    text += token;
    first = false;
  }
  return text;
}

ServerPlan FirstServerPlan(const CAgentConfigSettings& s) {
  ServerPlan plan;
  for (AgentSettingKey slot : {kProtocol1, kProtocol2, kProtocol3}) {
    Protocol protocol = SlotProtocol(s.GetValue(slot), false);
    std::string server, port;
    switch (protocol) {
      case Protocol::kIpUdp:
        server = HostEntry("IP", s.GetValue(kTcpipHost));
        port = "IP" + PortText(s.GetValue(kTcpipPort));
        break;
      case Protocol::kSna:
        server = "SNA:" + s.GetValue(kSnaNetname) + "." + s.GetValue(kSnaLuName) + "." +
                 s.GetValue(kSnaLogmode) + "." + s.GetValue(kSnaTpName);
        port = "SNA PORT:135";
        break;
      case Protocol::kIpPipe:
        server = HostEntry("IP.PIPE", s.GetValue(kIpPipeHost));
        port = "IP.PIPE PORT:" + s.GetValue(kIpPipePort);
        break;
      case Protocol::kIpSpipe:
        server = HostEntry("IP.SPIPE", s.GetValue(kIpsPipeHost));
        port = "IP.SPIPE PORT:" + s.GetValue(kIpsPipePort);
        break;
      case Protocol::kNone:
        break;
    }
    if (protocol != Protocol::kNone) plan.named[static_cast<int>(protocol)] = true;
    plan.servers.push_back(server);
    plan.ports.push_back(port);
  }
  return plan;
}

std::string JoinEntries(const std::vector<std::string>& entries, char separator) {
  std::string list = entries.empty() ? std::string() : entries.front();
  for (size_t i = 1; i < entries.size(); ++i)
    if (!entries[i].empty()) list += separator + entries[i];
  return list;
}

std::string TransportText(const ServerPlan& plan, const std::string& httpLine) {
  std::string text = JoinEntries(plan.ports, ' ');
  for (int i = 0; i < 4; ++i)
    if (!plan.named[i]) text += std::string(" ") + kEntryNames[i] + " use:n";
  return httpLine.empty() ? text : httpLine + " " + text;
}

std::string SecondServerList(const CAgentConfigSettings& s, bool* snaNamed) {
  *snaNamed = false;
  std::vector<std::string> entries;
  for (AgentSettingKey slot : {kFtoProtocol1, kFtoProtocol2, kFtoProtocol3}) {
    switch (SlotProtocol(s.GetValue(slot), true)) {
      case Protocol::kIpUdp:
        entries.push_back(HostEntry("IP", s.GetValue(kFtoTcpipHost)));
        break;
      case Protocol::kSna:
        *snaNamed = true;
        entries.push_back("SNA:" + s.GetValue(kFtoSnaNetname) + "." + s.GetValue(kFtoSnaLuName) +
                          "." + s.GetValue(kFtoSnaLogmode) + "." + s.GetValue(kFtoSnaTpName));
        break;
      case Protocol::kIpPipe:
        entries.push_back(HostEntry("IP.PIPE", s.GetValue(kFtoIpPipeHost)));
        break;
      case Protocol::kIpSpipe:
        entries.push_back(HostEntry("IP.SPIPE", s.GetValue(kFtoIpsPipeHost)));
        break;
      case Protocol::kNone:
        break;
    }
  }
  return s.GetValue(kFtoFlag) == "Y" ? JoinEntries(entries) : std::string();
}

std::optional<RefusedValue> RefusedConnectionSetting(const CAgentConfigSettings& s) {
  std::vector<unsigned> keys;
  for (AgentSettingKey key : AgentSettingKeys()) keys.push_back(key);
  return FirstRefusedValue(
      [&s](unsigned key) { return s.GetValue(static_cast<AgentSettingKey>(key)); }, keys,
      {&kServerListRules, &kTransportRules, &kIniNameRules});
}

std::string MergeSiteList(const std::string& serverList, const std::vector<std::string>& oldLines) {
  std::vector<std::pair<std::string, std::string>> old;
  for (const std::string& line : oldLines)
    for (const std::string& entry : Entries(line)) {
      size_t colon = entry.find(':');
      if (colon != std::string::npos)
        old.emplace_back(entry.substr(0, colon), entry.substr(colon + 1));
    }
  std::string merged = serverList;
  if (!old.empty()) {
    std::vector<std::string> addresses;
    for (const std::string& entry : Entries(serverList)) {
      size_t colon = entry.find(':');
      if (colon != std::string::npos) addresses.push_back(entry.substr(colon + 1));
    }
    for (const auto& [protocol, address] : old) {
      bool known = false;
      for (const std::string& a : addresses) known = known || a == address;
      if (!known) merged += ";" + protocol + ":" + address;
    }
  }
  std::string text;
  for (char c : merged) text += c == ';' ? '\n' : c;
  return text + "\n";
}

}  // namespace svcagents
