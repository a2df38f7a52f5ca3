// A Java application of the suite as one row of the component list: not a service, but a
// launch script (from version 180, the loader generation) or a Java launcher with its
// runtime file (below 180), with the companion files its descriptor's Java sections name.
// The launch files are read into parallel arrays for the dialogs and written back with
// every line the object does not recognise unchanged.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "svccomponents/service_config_array.h"
#include "svccomponents/service_config_object.h"

namespace svcagents {

using Texts = std::vector<std::string>;

// From this numeric version on the launch script carries the Java command line.
inline constexpr int kLoaderVersion = 180;
// An applet line is split into at most this many words; the rest is ignored, logged.
inline constexpr size_t kAppletWordsCap = 4096;

class CJavaAppObject;

// What dialog 114 is opened with. After OK names and values hold the edited properties
// (values replaced, entries appended or removed), load the ticked jars and unload the
// other listed ones.
struct InstanceDialogRequest {
  std::string title;  // empty: the dialog's own caption
  std::string instanceName;
  const Texts* definitionNames = nullptr;
  const Texts* definitionDefaults = nullptr;
  const Texts* definitionDescriptions = nullptr;
  Texts* names = nullptr;
  Texts* values = nullptr;
  Texts* load = nullptr;
  Texts* unload = nullptr;
  int numericVersion = -1;
  const CJavaAppObject* application = nullptr;
};
// Shows dialog 114 modally: true for OK. The window hands it to the objects; without one
// the dialog answers Cancel, logged.
using InstanceDialog = std::function<bool(InstanceDialogRequest& request)>;

// How StartService starts the application: the command line, the program file it runs
// (empty: none allowed), the log file its output is appended to (empty: none) and the
// creation flags of RunExe.
struct JavaStart {
  std::string command;
  std::string program;
  std::string logFile;
  unsigned creationFlags = 0;
};

// Result codes of CreateInstance.
enum InstanceResult {
  kInstanceMade = 0,
  kNotTemplate = -1,
  kInstanceExists = -2,
  kDescriptorNotCreated = -3,
  kTemplateNotRead = -4,
  kInstanceCancelled = -5,
  kInstanceFailed = -6,
};

class CJavaAppObject : public svccomponents::CServiceConfigObject {
 public:
  // With delayProperties the launch file's properties and jars are not read yet.
  CJavaAppObject(const std::string& descriptor, bool delayProperties);

  const char* GetRuntimeClassName() const override { return "CJavaAppObject"; }
  bool IsServiceComponent() const override { return false; }
  bool Initialize() override { return Initialize(false); }
  // Section 1 of the settings report, an empty line and "qebwidrw.lvl" of the ini
  // directory; no report when that file cannot be read.
  void WriteComponentReport(const std::string& reportPath) override;
  bool IsJavaApp() const override { return loader_; }
  bool IsBatchApp() const override { return batch_; }
  // "XUDWIDRM" for the portal server (QPS), else the product code and "WIPOF".
  std::string GetLevelFileStem() const override;

  // Starting and configuring. Programs start in the ini directory, which is never made
  // current, through RunExe from their argument vectors, without a command interpreter.
  // The launch script from version 180 (output appended to "LOGS/QEB<instance>.LOG",
  // owner-only), "<launcher> @<runtime file>" of a loader application below 180, a batch
  // application's launch line; a relative program name only inside the ini directory.
  using CServiceConfigObject::StartService;
  void StartService();
  JavaStart PlanStart() const;
  // "qvrswjava", "-f", the switch file, waited for.
  void RunSwitchTool();
  // Dialog 114 over the parameter catalogue and the launch file's properties and jars:
  // true when OK rewrote the launch file; Cancel, or a rewrite refused, writes nothing.
  bool EditJavaParms();
  // Dialog 102 over the environment catalogue and the runtime switches; OK rewrites them.
  bool EditEnvironment();
  // The task after its first "_" ("Java_east": "east"); empty without one.
  std::string InstanceNameOfTask() const;
  void SetInstanceDialog(InstanceDialog dialog) { instanceDialog_ = std::move(dialog); }

  // Instances of a template. The new object (the caller owns it) with code 0, else none
  // with the InstanceResult code; the name must follow qfn::IsInstanceName (else -3).
  std::unique_ptr<CJavaAppObject> CreateInstance(const std::string& name, int* code);
  // Removes the instance's descriptor and launch files: only regular files in its ini
  // directory, a link leading out left alone. False when an exception ended it.
  static bool DeleteInstanceFiles(CJavaAppObject& application);

  // True when the descriptor could be read.
  bool Initialize(bool delayProperties);
  // The [Identity] keys ZelTask=, ZelProd=, QvrDesc=, QvrVers=: true on four hits.
  bool ReadIdentity(const std::vector<std::string>& lines);
  bool ReadJavaSections(const std::vector<std::string>& lines);
  bool ReadLaunchLine(const std::vector<std::string>& lines);
  // Copies each "source destination" of [Copy Agent Init]; both must resolve inside the
  // ini directory (others skipped, logged); through a temporary file and a rename.
  void CopyAgentInit(const std::vector<std::string>& lines);

  bool IsJarLoaded(const std::string& name) const;
  void PickConnectionProperties(const Texts& names, const Texts& values);
  // Rebuilds the jar list from the CLASSPATH line; true when it is not empty.
  bool ReadClasspathJars();

  // The launch files.
  // The index where a SET line's value starts (its name into name), or -1.
  static int ParseSetLine(const std::string& line, std::string* name);
  static void ReadSetFile(Texts* names, Texts* values, const std::string& path);
  // False, the file left whole, when it cannot be rewritten or a value is refused.
  static bool WriteSetFile(const Texts& names, const Texts& values, const std::string& path);
  void ReadEnvironmentCatalogue(Texts* names, Texts* descriptions) const;
  void ReadRuntimeSwitches(Texts* names, Texts* values) const;
  bool WriteRuntimeSwitches(const Texts& names, const Texts& values) const;
  void ReadParameterFile(Texts* names, Texts* defaults, Texts* descriptions) const;
  // Appends the parameter definitions of a Java parameter file: a first line beginning
  // with "Version" makes every line a name and a description (an empty default), else
  // the lines after the first are "name|-|default|description".
  static void ReadParameterDefinitions(const std::string& path, Texts* names, Texts* defaults,
                                       Texts* descriptions);
  void ReadJavaProperties(Texts* properties, Texts* names, Texts* values,
                          const std::string& path) const;
  bool WriteJavaProperties(Texts* properties, const Texts& names, Texts* values, Texts* jarsToAdd,
                           Texts* jarsToRemove);
  static int FindJarIndex(const std::string& text, const Texts& list);
  void ProcessBatchJarLoadRequests(Texts* jarsToAdd, Texts* jarsToRemove);
  void UpdateLaunchScript();

  // The file the property, jar and launch-script edits work on.
  const std::string& LaunchFile() const;
  const std::string& GetLaunchScriptPath() const { return javaLaunchApplication_; }
  const std::string& GetLaunchScriptName() const { return launchScriptName_; }
  const std::string& GetRuntimeFilePath() const { return javaRuntimeFile_; }
  const std::string& GetRuntimeFileName() const { return runtimeFileName_; }
  const std::string& GetCatalogueFile() const { return javaCatalogueFile_; }
  const std::string& GetSwitchFile() const { return javaSwitchFile_; }
  const std::string& GetIniDirectory() const { return javaIniDirectory_; }
  const std::string& GetParameterFile() const { return parameterFile_; }
  const std::string& GetLaunchLine() const { return launchLine_; }
  const std::string& GetHostProperty() const { return hostProperty_; }
  // The application's host text, as the services list shows it.
  std::string GetHost() const { return hostProperty_; }
  const std::string& GetPortProperty() const { return portProperty_; }
  const std::string& GetTraceProperty() const { return javaTraceFile_; }
  int GetNumericVersion() const { return numericVersion_; }
  bool IsInstanceObject() const { return instanceFlag_; }
  const Texts& GetJarList() const { return jars_; }

 private:
  std::string InDirectory(const std::string& value) const;

  std::string launchScriptName_;
  std::string runtimeFileName_;
  std::string launchLine_;
  std::string parameterFile_;
  std::string hostProperty_;
  std::string portProperty_;
  bool loader_ = false;
  bool batch_ = false;
  bool instanceFlag_ = true;
  int numericVersion_ = -1;
  Texts jars_;
  InstanceDialog instanceDialog_;
};

// The component list's constructor for Java application descriptors.
svccomponents::ComponentPointer MakeJavaAppObject(const std::string& descriptor);
// The same for objects that show dialog 114 through dialog.
std::function<svccomponents::ComponentPointer(const std::string&)> JavaAppConstructor(
    InstanceDialog dialog);

}  // namespace svcagents
