// The install information "qvr.ini" an agent's configuration run starts with: the
// [InstallInfo] section alone, written anew owner-only. Later stages of the run append the
// prompt answers and the host and transport lines to it.
#include <cstring>
#include <string>

#include "qfn/file_replace.h"
#include "svcagents/agent_object.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/env_file.h"
#include "svccomponents/service_config_array.h"

namespace svcagents {

bool CAgentObject::UpdateInstallSection(const CAgentConfigSettings& settings) const {
  svcbase::MethodTrace trace("CAgentObject::UpdateInstallSection", m_IniFilePath);
  // The short form of a directory is the directory itself here.
  const std::string directory = DescriptorDirectory();
  size_t slash = directory.find_last_of('/');
  const std::string parent = slash == std::string::npos ? directory : directory.substr(0, slash);
  std::string text = "[InstallInfo]\nBINPATH=" + directory + "\nDLLPATH=" + directory +
                     "\nETCPATH=" + directory + "\nLOGPATH=" + directory +
                     "/logs\nQVRPATH=" + parent + "\n";
  if (svccomponents::SameText(m_ProductCode, "QPS")) {
    std::string source = settings.GetValue(kOdbcDatasourceName);
    if (!svccomponents::IsOneLineText(source)) {
      trace.Log("ODBCDSName refused: it holds a line break or NUL; qvr.ini not written\n");
      trace.SetExitText("false");
      return false;
    }
    text += "ODBCDSName=" + source + "\n";
  }
  text += "TYPE=AGENT\n";
  const std::string path = svccomponents::FindFileNoCase(directory, "qvr.ini");
  int error = qfn::ReplaceFile(path, text, 0600);
  if (error != 0) {
    trace.Log("Unable to write " + path + ": " + std::strerror(error) + "\n");
    trace.SetExitText("false");
    return false;
  }
  trace.SetExitText("true");
  return true;
}

}  // namespace svcagents
