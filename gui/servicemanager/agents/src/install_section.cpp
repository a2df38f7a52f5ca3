// The install information "qvr.ini" a configuration run starts with: the [InstallInfo]
// section alone, written anew owner-only. Later stages of an agent's run append the prompt
// answers and the host and transport lines to it.
#include <cstring>
#include <string>

#include "qfn/file_replace.h"
#include "svcagents/agent_object.h"
#include "svcagents/install_information.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/env_file.h"
#include "svccomponents/service_config_array.h"

namespace svcagents {

std::string InstallInformationPath(const std::string& directory) {
  return svccomponents::FindFileNoCase(directory, "qvr.ini");
}

bool WriteInstallInformation(const std::string& directory, const std::string& text,
                             svcbase::MethodTrace* trace) {
  const std::string path = InstallInformationPath(directory);
  int error = qfn::ReplaceFile(path, text, 0600);
  if (error != 0) {
    trace->Log("Unable to write " + path + ": " + std::strerror(error) + "\n");
    return false;
  }
  trace->Log("wrote " + path + "\n");
  return true;
}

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
  const bool written = WriteInstallInformation(directory, text, &trace);
  trace.SetExitText(written ? "true" : "false");
  return written;
}

}  // namespace svcagents
