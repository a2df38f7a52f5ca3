// Several instances of one agent from the names an install plug-in discovered.
#include "svcshell/multi_instance.h"

#include <unistd.h>

#include "svcbase/call_point.h"
#include "svcbase/dialog_launchers.h"
#include "svcbase/install_directories.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/service_config_array.h"
#include "svcshell/batch_configure.h"
#include "svcshell/instance_option.h"

namespace svcshell {

std::string DiscoveryPropertiesFile(const std::string& installRoot) {
  return svcbase::InstallerDirectory(installRoot) +
         "/plugin/executionEvents/logs/install_plugin_args_discovery.properties";
}

bool CreateMulti(svcbase::CQvrConfigApp& app,
                 const svccomponents::CServiceConfigObject& component) {
  svcbase::MethodTrace trace("CQvrConfigApp::CreateMulti");
  const std::string home = app.GetMovantaHome();
  if (home.empty()) {
    trace.Log("Unable to set HomeDirectory, cannot continue.");
    return false;
  }
  // The plug-in writes the file anew; an old one must not offer stale names.
  const std::string properties = DiscoveryPropertiesFile(home);
  trace.Log("properties file " + properties);
  ::unlink(properties.c_str());
  std::string code = component.GetProductCode();
  trace.Log("preconfig Agent PC(" + code + ")");
  // The application adds its message-stop and silent flags.
  app.ProcessCallPoint("discovery", "BRYNAX", &code, svcbase::CallPointUi{});
  svcbase::DialogRequest request;
  request.name = properties;
  if (app.dialogs.Run(svcbase::DialogLaunchers::kMultiInstanceDialog, request) !=
      svcbase::DialogAnswer::kOk)
    return false;
  for (const std::string& instance : request.lines)
    OptionCreateInstance(app, component.GetProductCode(), instance);
  return true;
}

bool CreateMultiInstance(svcbase::CQvrConfigApp& app, const std::string& productCode) {
  svccomponents::CServiceConfigArray list(ProgramConstructors());
  for (const svcbase::ListDirectory& directory : FullDirectorySet(app.directories))
    list.BuildArray(directory.directory, directory.scanServers, true);
  const svccomponents::CServiceConfigObject* component = FindByProductCode(list, productCode);
  if (component == nullptr) return false;
  if (!component->SupportsInstances()) {
    svcbase::LogWrite("The Agent:" + component->GetDescription() +
                      " does not support Multi-instance\n\n");
    return false;
  }
  svcbase::LogWrite("Creating Multi-instances for the Agent:" + component->GetDescription() +
                    "\n\n");
  return CreateMulti(app, *component);
}

}  // namespace svcshell
