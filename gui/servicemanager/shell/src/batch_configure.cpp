// The batch configuration of an agent and of an agent instance.
#include "svcshell/batch_configure.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "qfn/safety.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcagents/config_question_model.h"
#include "svcagents/configure_ui.h"
#include "svcagents/java_app_object.h"
#include "svcagents/program_text.h"
#include "svcbase/help_server.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/component_hooks_filler.h"
#include "svccomponents/descriptor_file.h"
#include "svcmalvo/malvo_object.h"
#include "svcshell/agent_defaults.h"

namespace svcshell {

namespace {

using svccomponents::CServiceConfigObject;
using svccomponents::SameText;

// The values are those of the Windows service manager: 2 starts a service with the system, 3 only
// on request, and 0x110 is an own-process service (0x10) that may use the desktop (0x100).
constexpr uint32_t kAutoStart = 2;
constexpr uint32_t kDemandStart = 3;
constexpr uint32_t kInteractiveOwnProcess = 0x110;
constexpr int kHelpServerQuestion = 6377;

// Entries keep the order of the calls. That order matters, because the searches below return the
// first match in a list built from the set.
void AddWhenNotEmpty(std::vector<svcbase::ListDirectory>* set, const std::string& directory,
                     bool server) {
  if (!directory.empty()) set->push_back({directory, server});
}

// Stands in for the dialogs when nobody is there to answer. Yes/No questions get No, prompts are
// declined, and messages go to the log and to standard error. It holds no state, so one shared
// instance can serve each operation.
class Batch : public svcagents::ConfigureUi {
 public:
  // The note is added to the logged text so that a reader of the log can tell a default No from a
  // person's answer.
  bool AskYesNo(const std::string& caption, const svcagents::ProgramText& text) override {
    Tell(caption, text, " (no window: answered No)");
    return false;
  }
  void Inform(const std::string& caption, const svcagents::ProgramText& text) override {
    Tell(caption, text, "");
  }
  void Error(const std::string& caption, const svcagents::ProgramText& text) override {
    Tell(caption, text, "");
  }
  // False without touching the output string: the caller must not read an answer from it.
  // AskStartUpParms below behaves the same way.
  bool AskPrompt(const svcagents::PromptRequest&, std::string*) override { return false; }
  bool AskWide(const std::string& caption, const svcagents::ProgramText& question) override {
    return AskYesNo(caption, question);
  }
  void ShowWarehouseDatabase(const std::string&) override {}
  void* OwnerWindow() override { return nullptr; }
  svcagents::ChildWait ProgramWait() override { return {}; }
  bool AskStartUpParms(const std::string&, std::string*) override { return false; }
  // The value the block offers stands, as OK over the dialog would take it.
  bool AskQuestion(svcagents::CConfigQuestionModel& model) override {
    // Copied before the call, because Ok is given a model it may change and the argument must not
    // change with it.
    const std::string offered = model.answer;
    // An empty offer is never tried. Success needs both a value and the model's own acceptance of
    // it; in the other cases the question is logged and counts as unanswered.
    if (!offered.empty() && model.Ok(offered) == svcagents::QuestionOk::kClose) return true;
    svcbase::LogWrite("The question \"" + model.Question() +
                      "\" offers no value a batch run can take\n");
    return false;
  }

 private:
  // Builds one line for both outputs. Caption "A" with the text "B" from AskYesNo becomes "A: B
  // (no window: answered No)".
  static void Tell(const std::string& caption, const svcagents::ProgramText& text,
                   const char* note) {
    const std::string line = caption + ": " + svcagents::English(text) + note + "\n";
    svcbase::LogWrite(line);
    std::fputs(line.c_str(), stderr);
  }
};

// A batch run's window with the prompted file's questions answered first from the
// request's own answers: the [Prompts] sections of its response and parameter files. A
// question they do not answer goes to the window underneath.
class BatchAnswers : public svcagents::ConfigureUi {
 public:
  // The response file is read before the parameter file, and AskQuestion stops at the first
  // matching name, so a response file entry wins over a parameter file entry of the same name. The
  // window is held by reference and must outlive this object.
  BatchAnswers(svcagents::ConfigureUi& window, const BatchRequest& request) : window_(window) {
    for (const std::string* file : {&request.responseFile, &request.parameterFile})
      if (!file->empty())
        for (auto& line : ReadParmLines(*file, "Prompts")) answers_.push_back(std::move(line));
  }
  // The values may be secrets typed for a prompted file, so each one goes through WipeText before
  // the vector releases it. Copying is deleted below, so no second object holds the same answers.
  ~BatchAnswers() override {
    for (auto& [name, value] : answers_) svcagents::WipeText(&value);
  }
  BatchAnswers(const BatchAnswers&) = delete;
  BatchAnswers& operator=(const BatchAnswers&) = delete;

  // This and the other forwarding methods pass straight through; AskQuestion is the one place
  // where the stored answers are used.
  bool AskYesNo(const std::string& caption, const svcagents::ProgramText& text) override {
    return window_.AskYesNo(caption, text);
  }
  void Inform(const std::string& caption, const svcagents::ProgramText& text) override {
    window_.Inform(caption, text);
  }
  void Error(const std::string& caption, const svcagents::ProgramText& text) override {
    window_.Error(caption, text);
  }
  bool AskPrompt(const svcagents::PromptRequest& request, std::string* answer) override {
    return window_.AskPrompt(request, answer);
  }
  bool AskWide(const std::string& caption, const svcagents::ProgramText& question) override {
    return window_.AskWide(caption, question);
  }
  void ShowWarehouseDatabase(const std::string& directory) override {
    window_.ShowWarehouseDatabase(directory);
  }
  void* OwnerWindow() override { return window_.OwnerWindow(); }
  svcagents::ChildWait ProgramWait() override { return window_.ProgramWait(); }
  bool AskStartUpParms(const std::string& caption, std::string* parameters) override {
    return window_.AskStartUpParms(caption, parameters);
  }
  // Names are trimmed on both sides and compared with SameText. The window is asked only if no
  // stored name matches.
  bool AskQuestion(svcagents::CConfigQuestionModel& model) override {
    const std::string question = svccomponents::TrimLine(model.Question());
    for (const auto& [name, value] : answers_) {
      if (!SameText(svccomponents::TrimLine(name), question)) continue;
      // The first matching entry decides. If the response file gives "abc" for a question that
      // wants a number and the parameter file gives 1918, the first is refused, the method returns
      // false, and neither the second entry nor the window is tried.
      if (model.Ok(value) == svcagents::QuestionOk::kClose) return true;
      svcbase::LogWrite("The answer to \"" + question + "\" is not one the question takes\n");
      return false;
    }
    return window_.AskQuestion(model);
  }

 private:
  svcagents::ConfigureUi& window_;
  std::vector<std::pair<std::string, std::string>> answers_;
};

// Goes through the directories in the order of the set on a single list, so that order also
// settles which of two matching components a later search meets first.
void Build(const std::vector<svcbase::ListDirectory>& set,
           svccomponents::CServiceConfigArray* list) {
  for (const svcbase::ListDirectory& directory : set)
    list->BuildArray(directory.directory, directory.scanServers, true);
}

// The list of the request's directory set, then the search line.
void BuildAndSearch(const svcbase::CQvrConfigApp& app, const BatchRequest& request,
                    const char* operation, svccomponents::CServiceConfigArray* list) {
  // The two sets do not overlap by field: the agent set leaves out the malvo directory, and the
  // server set holds nothing else. A product is therefore found only if allDirectories fits the
  // place where it is installed.
  Build(request.allDirectories ? AgentDirectorySet(app.directories)
                               : ServerDirectorySet(app.directories),
        list);
  svcbase::LogWrite(std::string(operation) +
                    " searching serviceArray for agentcode: " + request.productCode + "\n");
}

// Returns false so that it can stand as the result of an operation whose function has not been
// set.
bool NotAvailable(const char* operation) {
  svcbase::LogWrite(std::string(operation) + " not available yet\n");
  return false;
}

// The hand-off of QHB, QJN and QEB: their own configuration's answer; true when handed.
bool HandOff(const BatchRequest& request, bool* result) {
  // The return value says whether the code belongs to another configuration, and *result is
  // written only in that case. An unset function still counts as handed over: QHB without
  // configureMalvo returns true with *result false, so the caller ends with failure and does not
  // search the agent list.
  const HandOffs& handOffs = TheHandOffs();
  if (SameText(request.productCode, "QHB")) {
    *result = handOffs.configureMalvo
                  ? handOffs.configureMalvo(request.autoStart, request.reconfigure)
                  : NotAvailable("CQvrConfigApp::ConfigureMalvo");
    return true;
  }
  // Both codes share one function, so the code itself is passed on for it to tell them apart.
  if (SameText(request.productCode, "QJN") || SameText(request.productCode, "QEB")) {
    *result = handOffs.configureCindral
                  ? handOffs.configureCindral(request.productCode, request.reconfigure)
                  : NotAvailable("CQvrConfigApp::ConfigureCindralObject");
    return true;
  }
  return false;
}

// For example "CQvrConfigApp::ConfigureAgent-Exit rc=true" and a line end.
std::string Exit(const char* operation, bool result) {
  return std::string(operation) + "-Exit rc=" + (result ? "true" : "false") + "\n";
}

// The settings of steps 8 to 10: the product's defaults, the user id with its password,
// the response file, and for a reconfiguration of a configured agent its current values.
struct Prepared {
  svcagents::CAgentConfigSettings settings;
  // -1 means that no startup type was read back. SetStartupType then leaves the service's startup
  // as Configure left it.
  long startupType = -1;
  bool interactive = false;
};

// Must follow RetrieveProductDefaults, as in both callers, so that the request's user id is
// written over the defaults and not the other way round.
void FillCredentials(const BatchRequest& request, Prepared* prepared) {
  if (request.userId.empty()) return;  // a password without a user id is not stored
  prepared->settings.SetValue(svcagents::kUserId, request.userId);
  prepared->settings.SetValue(svcagents::kPassword, request.password);
}

// Captures the startup type, the interactive flag and the settings, and so has to run before
// Configure, which may change them. Without a reconfiguration, or for an agent with no service,
// nothing is read and startupType stays -1.
void ReadBack(const BatchRequest& request, svcagents::CAgentObject& agent, Prepared* prepared) {
  if (!request.reconfigure || !agent.HasService()) return;
  prepared->startupType = agent.GetStartupType();
  prepared->interactive = agent.IsInteractive();
  agent.GetConfigurationSettings(&prepared->settings);
}

void FillResponseFile(const char* operation, const BatchRequest& request, Prepared* prepared) {
  // With no file named, the setting keeps whatever the defaults or the read-back gave it.
  if (request.responseFile.empty()) return;
  svcbase::LogWrite(std::string(operation) +
                    " storing AGENT_RESPONSEFILE: " + request.responseFile + "\n");
  prepared->settings.SetValue(svcagents::kResponseFile, request.responseFile);
}

// Runs after Configure, since that call may create or change the service. A reconfiguration puts
// back what ReadBack saved, while a first configuration derives the type from the request. The
// caller chooses lineEnd: one line end for an agent, two for an instance.
void SetStartupType(const char* operation, const BatchRequest& request,
                    svcagents::CAgentObject& agent, const Prepared& prepared,
                    const std::string& lineEnd) {
  if (request.reconfigure) {
    if (prepared.startupType != -1) {
      agent.SetStartup(static_cast<uint32_t>(prepared.startupType));
      // The interactive type is put back only together with a startup type, because ReadBack sets
      // both or neither.
      if (prepared.interactive) agent.SetServiceType(kInteractiveOwnProcess);
    }
    svcbase::LogWrite("Reconfigured Agent: " + agent.GetDescription() + lineEnd);
    return;
  }
  // A request for automatic start does not override an agent already set to Manual. With autoStart
  // on, "Manual" gives 3 and other texts give 2; with autoStart off the result is 3 in each case.
  if (request.autoStart && SameText(agent.GetStartupTypeText(), "Manual")) {
    svcbase::LogWrite(std::string(operation) + " product code: " + request.productCode +
                      " is currently set to Manual startup\n");
    agent.SetStartup(kDemandStart);
  } else {
    agent.SetStartup(request.autoStart ? kAutoStart : kDemandStart);
  }
  svcbase::LogWrite("Configured Agent: " + agent.GetDescription() + lineEnd);
}

// Carries the application's two display switches over to the call points, so that a silent run is
// silent there too.
svcbase::CallPointUi CallPointUiOf(const svcbase::CQvrConfigApp& app) {
  svcbase::CallPointUi ui;
  ui.debugStops = app.callPointMessageStop;
  ui.silentMode = app.silentMode;
  return ui;
}

}  // namespace

namespace {

// Made on first use, so it can be filled from start-up code in any order. As it is never
// destroyed, code that runs during process exit can still read it.
svccomponents::ComponentConstructors& TheProgramConstructors() {
  static auto* table = new svccomponents::ComponentConstructors;  // kept to process end
  return *table;
}

}  // namespace

// The reference stays valid for the life of the process, and a later SetProgramConstructors shows
// through it.
const svccomponents::ComponentConstructors& ProgramConstructors() {
  return TheProgramConstructors();
}

// Replaces the whole table instead of adding to it. It has to be called before the operations
// here, since each of them passes the table to its CServiceConfigArray when it builds the list.
void SetProgramConstructors(svccomponents::ComponentConstructors table) {
  TheProgramConstructors() = std::move(table);
}

// Accepts both separators, so "C:\\dir/abc.ini" gives "abc.ini". A path without a separator comes
// back whole, and one that ends in a separator gives an empty string.
std::string BareName(const std::string& path) {
  size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// One changeable table for the process. HandOff tests a member before calling it, so a program may
// leave either one unset.
HandOffs& TheHandOffs() {
  static HandOffs handOffs;
  return handOffs;
}

// The shared instance is built on first use and belongs to this function; callers must not delete
// it.
svcagents::ConfigureUi& BatchUi() {
  static Batch batch;
  return batch;
}

// All entries carry false for scanServers. The order of the fields is the search order, so moving
// one can change which component a search by code returns.
std::vector<svcbase::ListDirectory> AgentDirectorySet(const svcbase::InstallDirectories& d) {
  std::vector<svcbase::ListDirectory> set;
  for (const std::string* directory :
       {&d.rzd, &d.mudarn6, &d.commonBin, &d.cindrax, &d.toolkitBin, &d.msgeditBin, &d.helpServer})
    AddWhenNotEmpty(&set, *directory, false);
  return set;
}

// The malvo directory comes first and is the only one marked for scanning servers. The start and
// stop operations use this set because they have to reach the server as well as the agents. Note
// that cindrax precedes commonBin here, unlike in the agent set.
std::vector<svcbase::ListDirectory> FullDirectorySet(const svcbase::InstallDirectories& d) {
  std::vector<svcbase::ListDirectory> set;
  AddWhenNotEmpty(&set, d.malvo, true);
  for (const std::string* directory :
       {&d.rzd, &d.mudarn6, &d.cindrax, &d.commonBin, &d.toolkitBin, &d.msgeditBin, &d.helpServer})
    AddWhenNotEmpty(&set, *directory, false);
  return set;
}

// Holds one entry, or none when the malvo path is empty; a list built from the empty set finds
// nothing.
std::vector<svcbase::ListDirectory> ServerDirectorySet(const svcbase::InstallDirectories& d) {
  std::vector<svcbase::ListDirectory> set;
  AddWhenNotEmpty(&set, d.malvo, true);
  return set;
}

// A component matches by its product code or by a descriptor named after the code, so "QXA" also
// finds "qxa.ini". Both tests are made on a component before the next is looked at, so an earlier
// file name match beats a later code match. The result points into the list and must not be used
// after the list is gone; null means no match.
CServiceConfigObject* FindByProductCode(svccomponents::CServiceConfigArray& list,
                                        const std::string& productCode) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (SameText(list[i].GetProductCode(), productCode) ||
        SameText(BareName(list[i].GetINIFile()), productCode + ".ini"))
      return &list[i];
  }
  return nullptr;
}

// Reads the instance from the descriptor's name: in "QXAENV_PROD.INI" the first three characters
// are the code and the text from the eighth on is "PROD.INI". The name is upper-cased but the
// instance is compared as given, so it has to arrive in upper case. The word "Primary" accepts the
// first component of that code whatever the rest of its name.
CServiceConfigObject* FindByInstance(svccomponents::CServiceConfigArray& list,
                                     const std::string& productCode, const std::string& instance) {
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string name = svccomponents::UpperCase(BareName(list[i].GetINIFile()));
    if (!SameText(name.substr(0, 3), productCode)) continue;
    // The length test comes first because substr(7) throws on a name shorter than seven
    // characters.
    if ((name.size() > 7 && name.substr(7) == instance + ".INI") || instance == "Primary")
      return &list[i];
  }
  return nullptr;
}

// The order is hand-off, search, help server question, settings, call point, Configure, call
// point, startup type. The result is that of the hand-off or of Configure; it stays false when no
// agent is found.
bool ConfigureAgent(svcbase::CQvrConfigApp& app, const BatchRequest& request,
                    svcagents::ConfigureUi& ui) {
  const char* operation = "CQvrConfigApp::ConfigureAgent";
  // The user id is masked before it reaches the trace, and the password is not traced at all. Keep
  // both so when adding fields.
  svcbase::MethodTrace trace(operation, "agentcode=" + request.productCode +
                                            " sID=" + qfn::MaskSecret(request.userId) +
                                            " sResponseFile=" + request.responseFile);
  bool result = false;
  // Comes before the list is built, because QHB, QJN and QEB have their own configuration and must
  // not be treated as agents.
  if (HandOff(request, &result)) {
    svcbase::LogWrite(Exit(operation, result));
    return result;
  }
  svccomponents::CServiceConfigArray list(ProgramConstructors());
  BuildAndSearch(app, request, operation, &list);
  CServiceConfigObject* found = FindByProductCode(list, request.productCode);
  // The first QPS component in the same list, or null. It is looked up now because configuring the
  // agent may affect the portal server, both in the question below and in the stop at the end.
  CServiceConfigObject* portal = nullptr;
  for (size_t i = 0; portal == nullptr && i < list.size(); ++i)
    if (SameText(list[i].GetProductCode(), "QPS")) portal = &list[i];
  // A null search result passes through the cast as null, so found tells "not in the list" apart
  // from "in the list but no agent", and only the second is logged.
  auto* agent = dynamic_cast<svcagents::CAgentObject*>(found);
  if (found != nullptr && agent == nullptr)
    svcbase::LogWrite(std::string(operation) + " " + request.productCode + " is no agent\n");
  if (agent != nullptr) {
    svcbase::ComponentView view = svccomponents::ViewOf(*agent);
    svcbase::ComponentView portalView;
    if (portal != nullptr) portalView = svccomponents::ViewOf(*portal);
    // Sends the question to the window given by the caller. With BatchUi underneath the answer is
    // No, and the help server is then left alone.
    auto ask = [&ui](int number) {
      return ui.AskYesNo(
          "Manage Sarvik Enterprise Monitoring Services",
          svcagents::ProgramText{number, "Reconfigure the Eclipse Help Server?", {}});
    };
    if (!svcbase::ConfirmHelpServerReconfigure(view, portal != nullptr ? &portalView : nullptr,
                                               app.silentMode, ask)) {
      svcbase::LogWrite("Eclipse Help Server will not be configured\n");
      // Leaves before any setting is prepared or any call point has run, so a refusal changes
      // nothing on the agent.
      return false;
    }
    Prepared prepared;
    prepared.settings.RetrieveProductDefaults(agent->GetProductCode());
    FillCredentials(request, &prepared);
    ReadBack(request, *agent, &prepared);
    // Stored after the read-back, so the response file named in the request has the last word over
    // one found in the current configuration.
    FillResponseFile(operation, request, &prepared);
    std::string code = agent->GetProductCode();
    const svcbase::CallPointUi callPointUi = CallPointUiOf(app);
    // The call point receives a pointer to code and may change it, so the code is fetched from the
    // agent again before the second call.
    app.ProcessCallPoint("preconfig", "BRYNAX", &code, callPointUi);
    // Has to live until Configure returns, since that call asks its questions through it; its
    // destructor then wipes the answers at the end of this block.
    BatchAnswers answers(ui, request);
    result = agent->Configure(prepared.settings, answers);
    // The second call point is tied to success: a failed configuration runs "preconfig" but not
    // "postconfig".
    if (result) {
      code = agent->GetProductCode();
      app.ProcessCallPoint("postconfig", "BRYNAX", &code, callPointUi);
    }
    SetStartupType(operation, request, *agent, prepared, "\n");
    // The null test must stay first, since the view is filled only when a portal was found and the
    // later terms use the portal itself. The stop then needs a release of at least 620, a running
    // portal server and a help server as the agent just configured.
    if (portal != nullptr && svcbase::IsReleaseAtLeast(portalView, 620) && portal->IsStarted() &&
        svcbase::IsHelpServer(view))
      svcbase::StopPortalServerForHelpServer(view, &portalView);
  }
  svcbase::LogWrite(Exit(operation, result));
  return result;
}

// Differs from ConfigureAgent in finding the agent by its descriptor's name, and in having neither
// the help server question nor call points.
bool ConfigureAgentInstance(svcbase::CQvrConfigApp& app, const BatchRequest& request,
                            svcagents::ConfigureUi& ui) {
  const char* operation = "CQvrConfigApp::ConfigureAgentInstance";
  svcbase::MethodTrace trace(operation, "agentcode=" + request.productCode +
                                            " sInstanceName=" + request.instance +
                                            " sID=" + qfn::MaskSecret(request.userId) +
                                            " sResponseFile=" + request.responseFile);
  bool result = false;
  // The instance name plays no part for the handed-off codes; they are configured as a whole
  // product.
  if (HandOff(request, &result)) {
    svcbase::LogWrite(Exit(operation, result));
    return result;
  }
  svccomponents::CServiceConfigArray list(ProgramConstructors());
  BuildAndSearch(app, request, operation, &list);
  // No match and a match that is no agent both end as null here, and the operation returns false.
  auto* agent = dynamic_cast<svcagents::CAgentObject*>(
      FindByInstance(list, request.productCode, request.instance));
  if (agent != nullptr) {
    Prepared prepared;
    prepared.settings.RetrieveProductDefaults(agent->GetProductCode());
    FillCredentials(request, &prepared);
    FillResponseFile(operation, request, &prepared);
    // The read-back comes after the response file here, the reverse of ConfigureAgent, so a
    // setting it writes replaces the one from the request.
    ReadBack(request, *agent, &prepared);
    BatchAnswers answers(ui, request);
    result = agent->Configure(prepared.settings, answers);
    // Two line ends leave an empty line in the log after each instance.
    SetStartupType(operation, request, *agent, prepared, "\n\n");
  }
  svcbase::LogWrite(Exit(operation, result));
  return result;
}

}  // namespace svcshell
