// The monitoring server's configuration read back into its settings map: the Environment
// key's values, the ENV file's audit, hot-standby and standby lines, the site list and the
// transport text's protocols, ports and order.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "qfn/bss1.h"
#include "svcbase/method_trace.h"
#include "svcbase/string_tokenizer.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/text_file.h"
#include "svcmalvo/malvo_object.h"

namespace svcmalvo {

namespace {

using svccomponents::TextRead;
using svccomponents::TrimLine;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool StartsWithY(const std::string& text) { return !text.empty() && text.front() == 'Y'; }

std::string AfterEquals(const std::string& line) { return line.substr(line.find('=') + 1); }

std::string WithoutHash(std::string address) {
  if (!address.empty() && address.front() == '#') address.erase(0, 1);
  return address;
}

// Whether the transport text uses the protocol; its position in the text, or npos.
size_t UsedAt(const std::string& transport, const std::string& name) {
  if (Contains(transport, name + " use:n")) return std::string::npos;
  return transport.find(name + " ");
}

std::string PortAfter(const std::string& transport, size_t from) {
  size_t port = transport.find("PORT:", from);
  if (port == std::string::npos) return std::string();
  port += 5;
  size_t end = transport.find(' ', port);
  return transport.substr(port, end == std::string::npos ? std::string::npos : end - port);
}

std::string RemoveAll(std::string text, const std::string& part) {
  for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
  return text;
}

std::string TrimLeft(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

std::string TrimRight(const std::string& text) {
  size_t last = text.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : text.substr(0, last + 1);
}

// The address of the first entry of the protocol in the ";"-separated site text.
bool FirstAddress(const std::string& sites, const std::string& protocol, std::string* address) {
  svcbase::CStringTokenizer entries(sites, ";", true);
  for (std::string entry = entries.NextToken(); !entry.empty(); entry = entries.NextToken()) {
    if (entry.compare(0, protocol.size() + 1, protocol + ":") != 0) continue;
    *address = WithoutHash(entry.substr(protocol.size() + 1));
    return true;
  }
  return false;
}

// Reads a standby text "protocol:address;..." into three slot keys, the three host keys
// (IP.UDP, IP.PIPE, IP.SPIPE) and the SNA keys (network, LU, log mode, TP).
void ReadStandby(const std::string& text, const unsigned (&slots)[3], unsigned udp, unsigned pipe,
                 unsigned spipe, const unsigned (&sna)[4], svcbase::CMalvoConfigSettings* s) {
  svcbase::CStringTokenizer pieces(text, ":;", true);
  for (unsigned slot : slots) {
    std::string protocol = pieces.NextToken();
    std::string value;
    if (protocol == "IP")
      value = "IP.UDP";
    else if (protocol == "SNA" || protocol == "IP.PIPE" || protocol == "IP.SPIPE")
      value = protocol;
    s->SetValue(slot, value);
    if (value.empty()) continue;
    std::string address = WithoutHash(pieces.NextToken());
    if (address.empty()) continue;
    if (value == "IP.UDP") s->SetValue(udp, address);
    if (value == "IP.PIPE") s->SetValue(pipe, address);
    if (value == "IP.SPIPE") s->SetValue(spipe, address);
    if (value == "SNA") {
      svcbase::CStringTokenizer parts(address, ".", true);
      for (unsigned key : sna) s->SetValue(key, parts.NextToken());
    }
  }
}

}  // namespace

bool CMalvoObject::GetConfigurationSettings(svcbase::CMalvoConfigSettings* s) {
  svcbase::MethodTrace trace("CMalvoObject::GetConfigurationSettings", m_IniFilePath);
  trace.SetExitText("false");
  s->LoadDefaults();
  if (!servicePresent_) {
    trace.SetExitText("defaults");
    return true;
  }
  const std::string nodeId = GetEnvironmentStringValue("MALVO_NODEID");
  const std::string validate = GetEnvironmentStringValue("MALVO_VALIDATE");
  const std::string hub = GetEnvironmentStringValue("QLB_HUB");
  const std::string transport = GetEnvironmentStringValue(transportVariable_);
  const std::string ports = GetEnvironmentStringValue("QRP_PORTS");
  const std::string tpName = GetEnvironmentStringValue("QRPFC_TPNAME");
  const std::string alias = GetEnvironmentStringValue("QRPFC_ALIAS");
  const std::string partitionFile = GetEnvironmentStringValue("QRP_PARTITIONFILE");
  const std::string partition = GetEnvironmentStringValue("QRP_PARTITION");
  // Children get the transport setting in their environment blocks.
  if (!transport.empty() && !transportVariable_.empty())
    BSS1_PutEnv((transportVariable_ + "=" + transport).c_str());
  if (!partitionFile.empty()) {
    s->SetValue(15, partitionFile);
    s->SetValue(16, partition);
    s->SetValue(17, "Y");
  }

  svccomponents::TextFile env;
  if (svccomponents::ReadTextFile(m_EnvFilePath, &env) != TextRead::kRead) {
    trace.Log(m_EnvFilePath + " cannot be read\n");
    return false;
  }
  std::string audit, standbyFlag, standby;
  for (const std::string& line : env.lines) {
    if (Contains(line, "QLB_QWL_AUDIT="))
      audit = AfterEquals(line);
    else if (Contains(line, "MALVO_FTO="))
      standbyFlag = AfterEquals(line);
    else if (Contains(line, "MHM:MIRROR_SITE="))
      standby = AfterEquals(line);
    else if (!line.empty() && line.front() != '*' && Contains(line, "QLB_RUN"))
      auditModule_ = Contains(line, kAuditModule);
  }

  std::string udpPort = ports;
  if (size_t paren = udpPort.rfind(')'); paren != std::string::npos) udpPort.erase(paren);
  if (size_t blank = udpPort.rfind(' '); blank != std::string::npos) udpPort.erase(0, blank + 1);

  svccomponents::TextFile siteFile;
  if (svccomponents::ReadTextFile(m_GlobalSitePath, &siteFile) != TextRead::kRead) {
    trace.Log(m_GlobalSitePath + " cannot be read\n");
    return false;
  }
  std::string sites;
  for (size_t i = 0; i < siteFile.lines.size(); ++i)
    sites += (i == 0 ? "" : ";") + siteFile.lines[i];

  struct Used {
    size_t at;
    const char* name;
  };
  std::vector<Used> used;
  size_t udp = UsedAt(transport, "IP");
  if (udp != std::string::npos) {
    used.push_back({udp, "IP.UDP"});
    std::string rest = transport.substr(udp);
    size_t end = std::string::npos;
    for (const char* next : {"SNA", "IP.PIPE", "IP.SPIPE"}) end = std::min(end, rest.find(next, 1));
    rest = TrimLeft(rest.substr(0, end));
    rest = rest.size() > 2 ? rest.substr(2) : std::string();
    udpPort = TrimRight(RemoveAll(RemoveAll(rest, "PORT:"), "POOL:"));
  }
  if (size_t at = UsedAt(transport, "SNA"); at != std::string::npos) used.push_back({at, "SNA"});
  std::string pipePort, spipePort;
  if (size_t at = UsedAt(transport, "IP.PIPE"); at != std::string::npos) {
    used.push_back({at, "IP.PIPE"});
    pipePort = PortAfter(transport, at);
  }
  if (size_t at = UsedAt(transport, "IP.SPIPE"); at != std::string::npos) {
    used.push_back({at, "IP.SPIPE"});
    spipePort = PortAfter(transport, at);
  }
  s->SetValue(12, udpPort);
  s->SetValue(14, pipePort.empty() ? "1918" : pipePort);
  s->SetValue(19, spipePort.empty() ? "3660" : spipePort);
  if (used.empty()) {
    s->LoadDefaults();
    trace.Log("no protocol in the transport text\n");
    return false;
  }
  std::stable_sort(used.begin(), used.end(),
                   [](const Used& a, const Used& b) { return a.at < b.at; });
  if (used.size() < 2) s->SetValue(2, "");
  if (used.size() < 3) s->SetValue(3, "");
  for (size_t i = 0; i < used.size() && i < 3; ++i)
    s->SetValue(static_cast<unsigned>(i + 1), used[i].name);

  const bool remote = hub == "*REMOTE";
  s->SetValue(svcbase::kMalvoType, remote ? "REMOTE" : "HUB");
  s->SetValue(svcbase::kMalvoName, nodeId);
  s->SetValue(6, StartsWithY(validate) ? "Y" : "N");
  s->SetValue(7, StartsWithY(audit) ? "Y" : "N");
  s->SetValue(8, StartsWithY(s->GetValue(8)) ? "Y" : "N");

  std::string address;
  if (FirstAddress(sites, "IP", &address)) s->SetValue(11, address);
  if (FirstAddress(sites, "IP.PIPE", &address)) s->SetValue(13, address);
  if (FirstAddress(sites, "IP.SPIPE", &address)) s->SetValue(18, address);
  std::string lu, tp;
  if (FirstAddress(sites, "SNA", &address)) {
    svcbase::CStringTokenizer parts(address, ".", true);
    s->SetValue(20, parts.NextToken());
    s->SetValue(22, lu = parts.NextToken());
    s->SetValue(21, parts.NextToken());
    s->SetValue(23, tp = parts.NextToken());
  }
  s->SetValue(24, remote ? alias : lu);
  s->SetValue(25, remote ? tpName : tp);

  s->SetValue(svcbase::kMalvoFtoFlag, StartsWithY(standbyFlag) ? "Y" : "N");
  if (StartsWithY(standbyFlag)) {
    if (!remote) {
      ReadStandby(standby, {27, 28, 29}, 30, 31, 32, {33, 35, 34, 36}, s);
    } else {
      std::vector<std::string> entries;
      SplitText(sites, &entries, ";");
      std::string rest;
      for (size_t i = used.size(); i < entries.size() && i < used.size() + 3; ++i)
        rest += (rest.empty() ? "" : ";") + entries[i];
      ReadStandby(rest, {37, 38, 39}, 40, 41, 42, {43, 45, 44, 46}, s);
    }
  }
  trace.SetExitText("true");
  return true;
}

}  // namespace svcmalvo
