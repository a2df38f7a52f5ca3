// The site list "glb_site.txt" of an agent's directory: the servers just configured first,
// the old servers at other addresses after them, the old list saved first under a name of
// the local time. Both files are written whole.
#include <cstdio>
#include <cstring>
#include <string>

#include "qfn/file_replace.h"
#include "svcagents/agent_object.h"
#include "svcagents/agent_transport.h"
#include "svcbase/method_trace.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/text_file.h"

namespace svcagents {

bool CAgentObject::WriteGlbSite(const std::string& serverList) const {
  svcbase::MethodTrace trace("CAgentObject::WriteGlbSite", serverList);
  trace.SetExitText("false");
  const std::string directory = DescriptorDirectory();
  const std::string path = svccomponents::FindFileNoCase(directory, "glb_site.txt");
  svccomponents::TextFile old;
  svccomponents::TextRead read = svccomponents::ReadTextFile(path, &old);
  if (read != svccomponents::TextRead::kRead && read != svccomponents::TextRead::kMissing) {
    trace.Log(path + " cannot be read\n");
    return false;
  }
  if (read == svccomponents::TextRead::kRead) {
    std::tm now = clock_();
    char name[64];
    std::snprintf(name, sizeof name, "%.4d%.2d%.2d-%.2d%.2d%.2d_glb_site.bak", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    std::string backup;
    for (const std::string& line : old.lines) backup += line + "\n";
    int error = qfn::ReplaceFile(directory + "/" + name, backup, old.mode);
    // The old servers are carried over whether or not the backup could be made.
    trace.Log(error == 0
                  ? std::string("backup ") + name + "\n"
                  : std::string("backup ") + name + " not made: " + std::strerror(error) + "\n");
  }
  trace.Log("new list " + serverList + "\n");
  std::string text = MergeSiteList(serverList, old.lines);
  trace.Log("merged list " + text);
  int error =
      qfn::ReplaceFile(path, text, read == svccomponents::TextRead::kRead ? old.mode : 0644);
  if (error != 0) {
    trace.Log(path + " cannot be written: " + std::strerror(error) + "\n");
    return false;
  }
  trace.SetExitText("true");
  return true;
}

}  // namespace svcagents
