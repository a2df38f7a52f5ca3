// The batch configuration of an agent or of one agent instance: the component found in
// the install tree, its settings map filled from the product's defaults and the command
// line, the agent's configuration run, and the startup type of its service. The monitoring
// server (QHB) and the portal clients (QJN, QEB) are handed on to their own configuration.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "svcbase/component_hooks.h"
#include "svcbase/config_app.h"
#include "svccomponents/service_config_array.h"

namespace svcagents {
class ConfigureUi;
}

namespace svcshell {

// The monitoring server's and the portal clients' configuration, which the batch
// configuration hands products QHB, QJN and QEB to; an empty one logs "not available yet"
// and fails.
struct HandOffs {
  std::function<bool(bool autoStart, bool reconfigure)> configureMalvo;
  std::function<bool(const std::string& productCode, bool reconfigure)> configureCindral;
};
HandOffs& TheHandOffs();

struct BatchRequest {
  std::string productCode;
  std::string instance;  // ConfigureAgentInstance only
  bool autoStart = false;
  bool reconfigure = false;
  bool allDirectories = true;
  std::string userId;
  std::string password;
  std::string responseFile;
  // The parameter file of the options that read one: its [Prompts] section, with the
  // response file's, answers the questions of the agent's prompted file.
  std::string parameterFile;
};

// The kinds of component every list of the shell is built with: the program's table
// (svcpanel::ComponentTable), given once before the first list is built; empty until then,
// so that a list finds nothing.
const svccomponents::ComponentConstructors& ProgramConstructors();
void SetProgramConstructors(svccomponents::ComponentConstructors table);

// The text after the path's last "\" or "/"; all of it without one.
std::string BareName(const std::string& path);

// The directory sets of the batch operations, empty directories left out. The full set is
// the server directory (scanned for servers) and then the agent set's directories with the
// portal server's before the common binaries.
std::vector<svcbase::ListDirectory> AgentDirectorySet(const svcbase::InstallDirectories& d);
std::vector<svcbase::ListDirectory> FullDirectorySet(const svcbase::InstallDirectories& d);
std::vector<svcbase::ListDirectory> ServerDirectorySet(const svcbase::InstallDirectories& d);
// The first component whose product code is the code, or whose descriptor file is the code
// + ".ini" (both without case); the first matching instance (upper-cased file name: the
// code's three letters, and from its eighth character the instance + ".INI" exactly; or
// for "Primary" the first of the product).
svccomponents::CServiceConfigObject* FindByProductCode(svccomponents::CServiceConfigArray& list,
                                                       const std::string& productCode);
svccomponents::CServiceConfigObject* FindByInstance(svccomponents::CServiceConfigArray& list,
                                                    const std::string& productCode,
                                                    const std::string& instance);

// True when the agent was configured or the product was handed on and its configuration
// answered true.
bool ConfigureAgent(svcbase::CQvrConfigApp& app, const BatchRequest& request,
                    svcagents::ConfigureUi& ui);
bool ConfigureAgentInstance(svcbase::CQvrConfigApp& app, const BatchRequest& request,
                            svcagents::ConfigureUi& ui);

// The window side of a batch run: nothing is asked (batch mode shows nothing); a message
// goes to the log and standard error. A question of the prompted file (dialog 112) takes
// the value its block offers, when it has one the dialog's OK would take; else it is left
// unanswered. ConfigureAgent and ConfigureAgentInstance answer it first from the
// request's response and parameter files: the [Prompts] line named as the question
// (trimmed, any case), an empty value an answer too.
svcagents::ConfigureUi& BatchUi();

}  // namespace svcshell
