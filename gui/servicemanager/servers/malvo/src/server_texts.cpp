// The transport, site and standby texts of a monitoring server's settings, and the values
// refused before any file is written.
#include "server_texts.h"

#include "svcagents/agent_transport.h"
#include "svcagents/setting_rules.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/shared_utilities.h"

namespace svcmalvo {

namespace {

using svcagents::Protocol;
using svcagents::SlotProtocol;

std::string Host(const std::string& host) {
  return svccomponents::IsNumericIPAddress(host) ? "#" + host : host;
}

// The site entries of three slots, given the hosts of IP.UDP, IP.PIPE and IP.SPIPE and
// the four SNA parts (network, LU, log mode, TP).
std::string SiteEntries(const svcbase::CMalvoConfigSettings& s, const unsigned (&slots)[3],
                        unsigned udp, unsigned pipe, unsigned spipe, const unsigned (&sna)[4]) {
  std::string text;
  for (unsigned slot : slots) {
    std::string entry;
    switch (SlotProtocol(s.GetValue(slot), false)) {
      case Protocol::kIpUdp:
        entry = "IP:" + Host(s.GetValue(udp));
        break;
      case Protocol::kSna:
        entry = "SNA:" + s.GetValue(sna[0]) + "." + s.GetValue(sna[1]) + "." + s.GetValue(sna[2]) +
                "." + s.GetValue(sna[3]);
        break;
      case Protocol::kIpPipe:
        entry = "IP.PIPE:" + Host(s.GetValue(pipe));
        break;
      case Protocol::kIpSpipe:
        entry = "IP.SPIPE:" + Host(s.GetValue(spipe));
        break;
      case Protocol::kNone:
        break;
    }
    if (entry.empty()) continue;
    if (!text.empty()) text += ";";
    text += entry;
  }
  return text;
}

using svcagents::FormatRules;
using svcagents::ValueForm;

// The formats of the files a monitoring server's settings go into (the rule that each
// value is one line holds for every key besides).
const FormatRules kSiteListRules{
    "the site list",
    {{11, ValueForm::kName},    {13, ValueForm::kName},    {18, ValueForm::kName},
     {20, ValueForm::kSnaPart}, {22, ValueForm::kSnaPart}, {21, ValueForm::kSnaPart},
     {23, ValueForm::kName},    {30, ValueForm::kName},    {31, ValueForm::kName},
     {32, ValueForm::kName},    {33, ValueForm::kSnaPart}, {35, ValueForm::kSnaPart},
     {34, ValueForm::kSnaPart}, {36, ValueForm::kName},    {40, ValueForm::kName},
     {41, ValueForm::kName},    {42, ValueForm::kName},    {43, ValueForm::kSnaPart},
     {45, ValueForm::kSnaPart}, {44, ValueForm::kSnaPart}, {46, ValueForm::kName}}};
const FormatRules kTransportRules{
    "the transport text",
    {{12, ValueForm::kPortList}, {14, ValueForm::kPort}, {19, ValueForm::kPort}}};
const FormatRules kIniNameRules{"the generated ini",
                                {{24, ValueForm::kName}, {25, ValueForm::kName}}};
// The server's name is the install information's NODEID and the ENV file's node id.
const FormatRules kNodeRules{"the install information", {{5, ValueForm::kWord}}};

}  // namespace

ServerPlan MakeServerPlan(const svcbase::CMalvoConfigSettings& s) {
  ServerPlan plan;
  plan.type = s.GetValue(svcbase::kMalvoType);
  plan.soap = s.GetValue(8) == "Y" && !svccomponents::SameText(plan.type, "REMOTE");
  plan.audit = s.GetValue(7) == "Y";
  plan.events = s.GetValue(9) == "Y";
  plan.emitterDisabled = s.GetValue(10) == "Y";
  plan.hotStandby = s.GetValue(svcbase::kMalvoFtoFlag) == "Y";
  plan.validate = s.GetValue(6) == "Y";
  for (unsigned slot : {1u, 2u, 3u})
    if (s.GetValue(slot) == "SNA") plan.sna = true;
  return plan;
}

std::string ServerTransportText(const svcbase::CMalvoConfigSettings& s, bool soap) {
  std::string text = soap ? "HTTP:1920 " : "";
  bool used[4] = {false, false, false, false};
  for (unsigned slot : {1u, 2u, 3u}) {
    if (slot > 1) text += " ";
    Protocol protocol = SlotProtocol(s.GetValue(slot), false);
    switch (protocol) {
      case Protocol::kIpUdp:
        text += "IP" + svcagents::PortText(s.GetValue(svcbase::kMalvoTcpipPort));
        break;
      case Protocol::kSna:
        text += "SNA PORT:135";
        break;
      case Protocol::kIpPipe:
        text += "IP.PIPE PORT:" + s.GetValue(svcbase::kMalvoIpPipePort);
        break;
      case Protocol::kIpSpipe:
        text += "IP.SPIPE PORT:" + s.GetValue(svcbase::kMalvoIpsPipePort);
        break;
      case Protocol::kNone:
        break;
    }
    if (protocol != Protocol::kNone) used[static_cast<int>(protocol)] = true;
  }
  const char* const tails[] = {" IP use:n", " SNA use:n", " IP.PIPE use:n", " IP.SPIPE use:n"};
  for (int i = 0; i < 4; ++i)
    if (!used[i]) text += tails[i];
  return text;
}

std::string ServerSiteText(const svcbase::CMalvoConfigSettings& s) {
  return SiteEntries(s, {1, 2, 3}, 11, 13, 18, {20, 22, 21, 23});
}

std::string StandbySiteText(const svcbase::CMalvoConfigSettings& s) {
  if (s.GetValue(svcbase::kMalvoFtoFlag) != "Y") return std::string();
  const std::string type = s.GetValue(svcbase::kMalvoType);
  if (type == "HUB") return SiteEntries(s, {27, 28, 29}, 30, 31, 32, {33, 35, 34, 36});
  if (type == "REMOTE") return SiteEntries(s, {37, 38, 39}, 40, 41, 42, {43, 45, 44, 46});
  return std::string();
}

std::optional<svcagents::RefusedValue> RefusedServerSetting(
    const svcbase::CMalvoConfigSettings& s) {
  std::vector<unsigned> keys;
  for (unsigned key = 0; key <= svcbase::kMalvoLastSetting; ++key) keys.push_back(key);
  return svcagents::FirstRefusedValue(
      [&s](unsigned key) { return s.GetValue(key); }, keys,
      {&kSiteListRules, &kTransportRules, &kIniNameRules, &kNodeRules});
}

}  // namespace svcmalvo
