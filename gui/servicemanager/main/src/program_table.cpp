#include "svcpanel/program_table.h"

#include <cstdio>
#include <string>

#include "svcagents/agent_object.h"
#include "svcbase/command_line_help.h"
#include "svcbase/component_hooks.h"
#include "svcbase/dialog_launchers.h"
#include "svccomponents/component_hooks_filler.h"
#include "svcmalvo/malvo_object.h"
#include "svcshell/batch_configure.h"
#include "svcshell/batch_servers.h"

namespace svcpanel {

svccomponents::ComponentConstructors ComponentTable(const WindowDialogs& window) {
  svccomponents::ComponentConstructors table;
  svcagents::FillAgentConstructors(&table);
  svcmalvo::FillMalvoConstructors(&table);
  table.javaApp = window.javaAppInstance ? svcagents::JavaAppConstructor(window.javaAppInstance)
                                         : svcagents::MakeJavaAppObject;
  table.browserClient = svcbrowser::BrowserConstructor(window.browserClient);
  return table;
}

void WireProgram(svcbase::CQvrConfigApp& app, const svccomponents::ComponentConstructors& table) {
  svccomponents::FillComponentHooks(table);
  svcagents::FillInstanceHook(&svcbase::TheComponentHooks());
  svcshell::SetProgramConstructors(table);
  svcshell::HandOffs& handOffs = svcshell::TheHandOffs();
  handOffs.configureMalvo = [&app](bool autoStart, bool reconfigure) {
    return svcshell::ConfigureMalvo(app, autoStart, reconfigure);
  };
  handOffs.configureCindral = [&app](const std::string& code, bool reconfigure) {
    return svcshell::ConfigureCindralObject(app, code, reconfigure);
  };
  if (!app.dialogs.Has(svcbase::DialogLaunchers::kCmdLineHelpDialog))
    app.dialogs.Set(svcbase::DialogLaunchers::kCmdLineHelpDialog, [](svcbase::DialogRequest&) {
      std::fputs(svcbase::CommandLineHelpLines().c_str(), stdout);
      return svcbase::DialogAnswer::kOk;
    });
}

}  // namespace svcpanel
