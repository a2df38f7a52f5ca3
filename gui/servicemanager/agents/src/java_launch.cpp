// Starting a Java application and configuring it: the start command by generation, the
// switch tool, dialog 114 over the launch file's properties and jars, and dialog 102 over
// the runtime switches.
#include <sys/stat.h>

#include "qfn/command_line.h"
#include "qfn/path.h"
#include "qfn/safety.h"
#include "svcagents/java_app_object.h"
#include "svcagents/process_prompts.h"
#include "svcagents/switch_tool.h"
#include "svcbase/config_app.h"
#include "svcbase/dialog_launchers.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"

namespace svcagents {

namespace {

constexpr int kShowNormal = 1;

// The program file the command's first word names: a fully qualified name as it stands,
// a relative one only inside directory; empty when there is none.
std::string StartProgram(const std::string& command, const std::string& directory) {
  std::optional<std::vector<std::string>> words = qfn::SplitCommandLine(command);
  if (!words || words->empty()) return std::string();
  const std::string& first = words->front();
  if (first.front() == '/') return first;
  std::string resolved;
  if (directory.empty() || !qfn::ResolveUnder(first, directory, &resolved)) return std::string();
  return resolved;
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

JavaStart CJavaAppObject::PlanStart() const {
  JavaStart start;
  start.creationFlags = kDetachedProcess;
  if (!loader_) {
    start.command = launchLine_;
  } else if (numericVersion_ >= kLoaderVersion) {
    start.command = qfn::ShellQuote(javaLaunchApplication_);
    start.creationFlags = kCreateNoWindow;
    size_t slash = javaLaunchApplication_.find_last_of('/');
    std::string instance;
    if (instanceFlag_) {
      size_t underscore = task_.find('_');
      instance = underscore == std::string::npos ? task_ : task_.substr(underscore + 1);
    }
    start.logFile = (slash == std::string::npos ? javaLaunchApplication_
                                                : javaLaunchApplication_.substr(0, slash)) +
                    "/LOGS/QEB" + instance + ".LOG";
  } else {
    start.command = qfn::ShellQuote(launchScriptName_) + " @" + qfn::ShellQuote(runtimeFileName_);
  }
  start.program = StartProgram(start.command, javaIniDirectory_);
  return start;
}

void CJavaAppObject::StartService() {
  svcbase::MethodTrace trace("CJavaAppObject::StartService", m_IniFilePath);
  JavaStart start = PlanStart();
  if (start.program.empty() && !start.command.empty()) {
    trace.Log("not started: " + start.command + " names no program in " + javaIniDirectory_ + "\n");
    return;
  }
  if (!start.logFile.empty()) {
    const std::string logDirectory = start.logFile.substr(0, start.logFile.find_last_of('/'));
    if (!IsDirectory(logDirectory)) {
      trace.Log(logDirectory + " is no directory: started without a log file\n");
      start.logFile.clear();
    }
  }
  int32_t code = ProcessPrompts::RunExe(start.command, false, kShowNormal, start.creationFlags,
                                        start.logFile, javaIniDirectory_, start.program);
  trace.SetExitText(std::to_string(code));
}

void CJavaAppObject::RunSwitchTool() {
  svcbase::MethodTrace trace("CJavaAppObject::RunSwitchTool", javaSwitchFile_);
  svcagents::RunSwitchTool(javaSwitchFile_, javaIniDirectory_);
}

std::string CJavaAppObject::InstanceNameOfTask() const {
  size_t first = task_.find_first_not_of('_');
  if (first == std::string::npos) return std::string();
  size_t end = task_.find('_', first);
  if (end == std::string::npos) return std::string();
  return task_.substr(end + 1);
}

bool CJavaAppObject::EditJavaParms() {
  svcbase::MethodTrace trace("CJavaAppObject::EditJavaParms", m_IniFilePath);
  Texts definitionNames, definitionDefaults, definitionDescriptions;
  ReadParameterFile(&definitionNames, &definitionDefaults, &definitionDescriptions);
  Texts properties, names, values, load, unload;
  ReadJavaProperties(&properties, &names, &values, LaunchFile());
  InstanceDialogRequest request;
  request.instanceName = InstanceNameOfTask();
  request.definitionNames = &definitionNames;
  request.definitionDefaults = &definitionDefaults;
  request.definitionDescriptions = &definitionDescriptions;
  request.names = &names;
  request.values = &values;
  request.load = &load;
  request.unload = &unload;
  request.numericVersion = numericVersion_;
  request.application = this;
  bool confirmed = false;
  if (instanceDialog_)
    confirmed = instanceDialog_(request);
  else
    svcbase::LogWrite("Dialog 114 not available yet\n");
  if (!confirmed) {
    trace.SetExitText("false");
    return false;
  }
  if (names.size() != values.size() ||
      !WriteJavaProperties(&properties, names, &values, &load, &unload)) {
    trace.Log(LaunchFile() + " not rewritten\n");
    trace.SetExitText("false");
    return false;
  }
  PickConnectionProperties(names, values);
  trace.SetExitText("true");
  return true;
}

bool CJavaAppObject::EditEnvironment() {
  svcbase::MethodTrace trace("CJavaAppObject::EditEnvironment", m_IniFilePath);
  svcbase::DialogRequest request;
  ReadEnvironmentCatalogue(&request.lines, &request.texts);
  ReadRuntimeSwitches(&request.names, &request.values);
  if (svcbase::TheConfigApp().dialogs.Run(svcbase::DialogLaunchers::kProductEnvironmentDialog,
                                          request) != svcbase::DialogAnswer::kOk)
    return true;
  if (request.names.size() != request.values.size() ||
      !WriteRuntimeSwitches(request.names, request.values))
    trace.Log(javaRuntimeFile_ + " not rewritten\n");
  return true;
}

std::function<svccomponents::ComponentPointer(const std::string&)> JavaAppConstructor(
    InstanceDialog dialog) {
  return [dialog](const std::string& descriptor) -> svccomponents::ComponentPointer {
    auto object = std::make_unique<CJavaAppObject>(descriptor, false);
    object->SetInstanceDialog(dialog);
    return object;
  };
}

}  // namespace svcagents
