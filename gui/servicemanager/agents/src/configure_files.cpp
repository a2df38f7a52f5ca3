// The configuration files of an agent's connection: the host and transport lines of
// "qvr.ini", the generated ini with the new [Local Settings] at its end, and the site
// lists. Every value is checked before the first file is written; each file is written whole.
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qfn/file_replace.h"
#include "svcagents/agent_object.h"
#include "svcagents/agent_transport.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/shared_utilities.h"
#include "svccomponents/text_file.h"

namespace svcagents {

namespace {

using svccomponents::SameText;
using svccomponents::TrimLine;

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Lines of the descriptor's [Local Settings] that the new section replaces.
bool Dropped(const std::string& line, bool sna) {
  for (const char* name : {"QRP_PARTITION=", "QRP_PARTITIONFILE=", "QRPFC_ALIAS=", "QRPFC_MODE=",
                           "VEXO_CELL_NAME=", "QRP_PORTS="})
    if (Contains(line, name)) return true;
  return sna && Contains(line, "QTR_WAPPC32");
}

bool StartsWithBracket(const std::string& line) {
  std::string trimmed = TrimLine(line);
  return !trimmed.empty() && trimmed.front() == '[';
}

struct Generated {
  std::vector<std::string> lines;
  std::map<std::string, std::string> overrides;
  bool ownSiteList = false;
};

// The descriptor copied with its overrides taken out and its [Local Settings] filtered.
Generated CopyDescriptor(const std::vector<std::string>& in, bool sna) {
  Generated out;
  for (size_t i = 0; i < in.size();) {
    const std::string line = TrimLine(in[i++]);
    if (SameText(line, "[Override Local Settings]")) {
      for (; i < in.size() && !StartsWithBracket(in[i]); ++i) {
        const std::string entry = TrimLine(in[i]);
        size_t equals = entry.find('=');
        if (equals != std::string::npos)
          out.overrides[entry.substr(0, equals)] = entry.substr(equals + 1);
      }
      continue;
    }
    out.lines.push_back(line);
    if (!SameText(line, "[Local Settings]")) continue;
    for (; i < in.size() && (in[i].empty() || in[i].front() != '['); ++i) {
      if (Dropped(in[i], sna)) continue;
      if (Contains(in[i], "QRP_GLBSITES=")) out.ownSiteList = true;
      out.lines.push_back(in[i]);
    }
  }
  return out;
}

}  // namespace

bool CAgentObject::ConfigureFiles(const std::string& directory, const std::string& generatedIni,
                                  const CAgentConfigSettings& s) const {
  svcbase::MethodTrace trace("CAgentObject::ConfigureFiles", directory + " " + generatedIni);
  trace.SetExitText("false");
  const std::string home = DescriptorDirectory();
  if (std::optional<RefusedValue> refused = RefusedConnectionSetting(s)) {
    trace.Log(std::string("refused: ") + AgentSettingName(refused->key) + " does not fit " +
              refused->format + "; nothing written\n");
    return false;
  }
  ServerPlan plan = FirstServerPlan(s);
  bool secondSna = false;
  const std::string second = SecondServerList(s, &secondSna);
  const bool snaFirst = plan.named[static_cast<int>(Protocol::kSna)];
  bool snaAny = snaFirst;
  for (AgentSettingKey slot : {kFtoProtocol1, kFtoProtocol2, kFtoProtocol3})
    snaAny = snaAny || SlotProtocol(s.GetValue(slot), false) == Protocol::kSna;
  const bool partition =
      SameText(s.GetValue(kIpPipeFirewallFlag), "Y") && s.GetValue(kIpPipeTranslationFlag) == "Y";
  const std::string servers = JoinEntries(plan.servers);
  const std::string transport = TransportText(plan, httpLine_);
  trace.Log("JQ_MALVOLIST=" + servers + "\nProtocol=" + transport + "\n");

  // "qvr.ini" with the host and transport lines; it must exist.
  const std::string answers = svccomponents::FindFileNoCase(home, "qvr.ini");
  svccomponents::TextFile qvr;
  if (svccomponents::ReadTextFile(answers, &qvr) != svccomponents::TextRead::kRead) {
    trace.Log(answers + " cannot be read\n");
    return false;
  }
  const std::string host = s.GetValue(kTcpipHost);
  qvr.lines.push_back((svccomponents::IsNumericIPAddress(host) ? "HOSTNAME=#" : "HOSTNAME=") +
                      host);
  qvr.lines.push_back("Protocol=" + transport);

  // The generated ini.
  svccomponents::TextFile descriptor;
  if (svccomponents::ReadTextFile(m_IniFilePath, &descriptor) != svccomponents::TextRead::kRead) {
    trace.Log(m_IniFilePath + " cannot be read\n");
    return false;
  }
  Generated generated = CopyDescriptor(descriptor.lines, snaAny);
  std::vector<std::string>& out = generated.lines;
  out.push_back("[Local Settings]");
  if (snaFirst) {
    out.push_back("QRPFC_MODE=" + s.GetValue(kSnaLogmode));
    out.push_back("QRPFC_ALIAS=" + s.GetValue(kSnaLocalLu));
  }
  if (partition) {
    out.push_back("QRP_PARTITION=" + s.GetValue(kIpPipePartition));
    if (SameText(m_ProductCode, "QFW"))
      out.push_back("QRP_PARTITIONFILE=" + s.GetValue(kIpPipePartitionFile));
  }
  const std::string list = servers + (second.empty() ? "" : ";" + second);
  out.push_back("JQ_MALVOLIST=" + list);
  for (const auto& [name, value] : generated.overrides) out.push_back(name + "=" + value);
  out.push_back(snaAny ? "QTR_WAPPC32=" : "QTR_WAPPC32=dummy.dll");
  svccomponents::TextFile ini;
  ini.lines = std::move(out);
  const std::string iniPath = !generatedIni.empty() && generatedIni.front() == '/'
                                  ? generatedIni
                                  : home + "/" + generatedIni;

  if (int error = svccomponents::WriteTextFile(answers, qvr); error != 0) {
    trace.Log(answers + " cannot be written: " + std::strerror(error) + "\n");
    return false;
  }
  if (int error = svccomponents::WriteTextFile(iniPath, ini); error != 0) {
    trace.Log(iniPath + " cannot be written: " + std::strerror(error) + "\n");
    return false;
  }
  // The agent's own site list, then the merge into "glb_site.txt", which every
  // configuration writes.
  if (generated.ownSiteList) {
    std::string own = list;
    size_t first = own.find(';');
    if (first != std::string::npos) own[first] = '\n';
    if (int error = qfn::ReplaceFile(m_GlobalSitePath, own + "\n", 0644); error != 0) {
      trace.Log(m_GlobalSitePath + " cannot be written: " + std::strerror(error) + "\n");
      return false;
    }
  }
  if (!WriteGlbSite(servers)) return false;
  trace.SetExitText("true");
  return true;
}

}  // namespace svcagents
