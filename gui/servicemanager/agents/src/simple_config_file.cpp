// The simple configuration file of an agent that may run without a monitoring server: its
// [Local Settings] sections get the HTTP transport line and the stand-alone switch, and a
// no-connection agent's file ends with "[NoC]". The file is rewritten whole.
#include <cstring>
#include <string>
#include <vector>

#include "svcagents/agent_object.h"
#include "svcbase/config_app.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/env_file.h"
#include "svccomponents/text_file.h"

namespace svcagents {

namespace {

using svccomponents::SameText;
using svccomponents::TrimLine;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

bool CAgentObject::ConfigureSimpleFile(const std::string& iniPath,
                                       const CAgentConfigSettings& settings) const {
  svcbase::MethodTrace trace("CAgentObject::ConfigureSimpleFile", iniPath);
  trace.SetExitText("false");
  const std::string& http = httpLine_;
  const std::string port = settings.GetValue(kTcpipPort);
  const bool serverMode = svcbase::IsMonitoringServerMode();
  // Without a transport variable there is no transport line to write or replace.
  const bool transportLine = !http.empty() && !transportVariable_.empty();
  if (transportLine && !svccomponents::IsOneLineText(http + port)) {
    trace.Log("the [HTTP] line or the port holds a line break or NUL: " + iniPath +
              " left as it was\n");
    return false;
  }
  svccomponents::TextFile file;
  if (svccomponents::ReadTextFile(iniPath, &file) != svccomponents::TextRead::kRead) {
    trace.Log("Unable to read " + iniPath + "\n");
    return false;
  }
  bool standAloneLine = noC_ || !serverMode;
  std::vector<std::string> out;
  const std::vector<std::string>& in = file.lines;
  for (size_t i = 0; i < in.size();) {
    const std::string line = TrimLine(in[i++]);
    if (SameText(line, "[NoC]")) continue;
    out.push_back(line);
    if (!SameText(line, "[Local Settings]")) continue;
    if (transportLine)
      out.push_back(transportVariable_ + "=" + http + " IP PORT:" + port +
                    " SNA use:n IP.PIPE use:n");
    if (standAloneLine) {
      out.push_back("VEXO_STANDALONE=Y");
      standAloneLine = false;
    } else if (serverMode) {
      out.push_back("VEXO_STANDALONE=N");
    }
    for (; i < in.size() && (in[i].empty() || in[i].front() != '['); ++i) {
      const std::string& setting = in[i];
      if (Contains(setting, "VEXO_STANDALONE=") || Contains(setting, "QRP_PORTS=") ||
          (transportLine && Contains(setting, transportVariable_ + "=")))
        continue;
      out.push_back(setting);
    }
  }
  if (noC_) out.push_back("[NoC]");
  file.lines = std::move(out);
  int error = svccomponents::WriteTextFile(iniPath, file);
  if (error != 0) {
    trace.Log("Unable to rewrite " + iniPath + ": " + std::strerror(error) + "\n");
    return false;
  }
  trace.SetExitText("true");
  return true;
}

}  // namespace svcagents
