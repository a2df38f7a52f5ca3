// The service manager's start-up and its batch loop.
#include "svcshell/start_up.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "langkit/langkit.h"
#include "qfn/bss1.h"
#include "qfn/file_replace.h"
#include "qfn/safety.h"
#include "qguicore/strings.h"
#include "qreg/registry.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_object.h"
#include "svcbase/call_point.h"
#include "svcbase/command_line_help.h"
#include "svcbase/install_directories.h"
#include "svcbase/log.h"
#include "svcbase/log_retention.h"
#include "svcbase/malvo_config_settings.h"
#include "svcbase/message_box.h"
#include "svcbase/string_tokenizer.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_operations.h"
#include "svccomponents/text_file.h"
#include "svcshell/agent_defaults.h"
#include "svcshell/app_state.h"
#include "svcshell/application_support.h"
#include "svcshell/batch_configure.h"
#include "svcshell/batch_servers.h"
#include "svcshell/batch_services.h"
#include "svcshell/configuration_dialogs.h"
#include "svcshell/multi_instance.h"

namespace svcshell {

namespace {

using svcagents::CQvrCommandLineInfo;

constexpr uint32_t kNlsFlags = 1026;
constexpr int kTitleText = 57344;
constexpr const char* kTitleEnglish = "Manage Sarvik Enterprise Monitoring Services";
constexpr int kGuestPrivilegesText = 6187;

bool Has(const CQvrCommandLineInfo& info, int32_t kind) {
  for (int32_t recorded : info.actions)
    if (recorded == kind) return true;
  return false;
}

// A message box of a batch path: the log and standard error.
void BatchMessage(const std::string& text) {
  svcbase::LogWrite(text + "\n");
  std::fprintf(stderr, "%s\n", text.c_str());
}

// The instance names that become parts of file names.
bool InstanceRefused(int32_t kind, const std::string& instance) {
  switch (kind) {
    case 2:
    case 7:
    case 9:
    case 10:
    case 13:
    case 21:
    case 23:
    case 42:
    case 43:
      break;
    default:
      return false;
  }
  if (qfn::IsInstanceName(instance)) return false;
  svcbase::LogWrite(
      "Instance name refused: it holds characters outside [A-Za-z0-9_-] or is "
      "over 64 characters\n");
  return true;
}

// The entries a jar set name gives: the lines of its list file "<name>.inf" that name a
// ".jar", ".zip" or ".jks" file (up to and including that ending, trimmed), else the one
// file "<name>" with such an ending in the directory.
std::vector<std::string> JarEntries(const std::string& directory, const std::string& name,
                                    std::string* listFile) {
  static const char* const kEndings[] = {".jar", ".zip", ".jks"};
  std::vector<std::string> entries;
  *listFile = directory + "/" + name + ".inf";
  std::vector<std::string> lines;
  if (svccomponents::ReadTextLines(*listFile, &lines) == svccomponents::TextRead::kRead) {
    for (const std::string& line : lines) {
      for (const char* ending : kEndings) {
        size_t at = line.find(ending);
        if (at == std::string::npos) continue;
        entries.push_back(svccomponents::TrimLine(line.substr(0, at + 4)));
        break;
      }
    }
    return entries;
  }
  for (const char* ending : kEndings) {
    struct stat status {};
    if (stat((directory + "/" + name + ending).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      entries.push_back(name + ending);
      break;
    }
  }
  return entries;
}

bool IsPortalClient(const std::string& code) {
  return svccomponents::SameText(code, "QJN") || svccomponents::SameText(code, "QEB");
}

class BatchRun {
 public:
  BatchRun(svcbase::CQvrConfigApp& app, const CQvrCommandLineInfo& info,
           std::vector<std::string> instanceOptions, svcseed::SeedUi& seedUi,
           std::vector<std::string> shownWords)
      : app_(app),
        info_(info),
        seedUi_(seedUi),
        instanceOptions_(std::move(instanceOptions)),
        shownWords_(std::move(shownWords)) {}

  // True when an option ended the program at once (-x without several portal clients).
  bool EndedNow() const { return endNow_; }

  // False when the run is marked failed.
  bool Run() {
    svcbase::SetBatchMode(true);
    app_.batch = true;
    app_.reconfigure = false;
    app_.silentMode = false;
    app_.skipPortal = false;
    // What the portal server options gave while the command line was parsed.
    if (!info_.portalServerArgument.empty()) app_.portalDatabaseType = info_.portalServerArgument;
    if (Has(info_, 28)) app_.presentationFiles = false;
    svcbase::LogWrite("Executing Manage Sarvik Monitoring Services Program in batch mode for " +
                      std::to_string(info_.actions.size()) + " options.\n\n");
    for (size_t i = 0; i < info_.actions.size() && !endNow_; ++i) {
      svcbase::LogWrite("Processing option " + std::to_string(i) + " " +
                        std::to_string(info_.actions[i]) + "\n");
      current_ = i;
      if (InstanceRefused(info_.actions[i], info_.instanceText)) {
        Fail(false);
        continue;
      }
      Perform(info_.actions[i], info_.arguments[i]);
    }
    if (!endNow_ && !CarryOutSupportRequests(app_, support_, info_.tText, seedUi_)) {
      BatchMessage("Application support was not added; the program ends.");
      endNow_ = true;
      ok_ = false;
    }
    ReportFailures();
    return ok_;
  }

 private:
  BatchRequest Request(const std::string& code, const std::string& instance, bool autoStart,
                       bool reconfigure, bool all, const std::string& response) const {
    BatchRequest request;
    request.productCode = code;
    request.instance = instance;
    request.autoStart = autoStart;
    request.reconfigure = reconfigure;
    request.allDirectories = all;
    request.responseFile = response;
    return request;
  }
  // A false result marks the run failed and the option, for the lines at the end.
  void Fail(bool result) {
    if (result) return;
    ok_ = false;
    if (failed_.empty() || failed_.back() != current_) failed_.push_back(current_);
  }
  // One line on standard error per failed option, as typed (secrets masked).
  void ReportFailures() const {
    const std::string log = svcbase::TheServiceLog().LoggingOn()
                                ? "; see the log " + svcbase::TheServiceLog().FileName()
                                : std::string();
    for (size_t option : failed_) {
      const int word = option < info_.actionArguments.size() ? info_.actionArguments[option] : -1;
      const std::string shown = word >= 0 && static_cast<size_t>(word) < shownWords_.size()
                                    ? shownWords_[static_cast<size_t>(word)]
                                    : "of kind " + std::to_string(info_.actions[option]);
      std::fprintf(stderr, "svcpanel: option %s failed%s\n", shown.c_str(), log.c_str());
    }
  }
  void FixEnvPath(const std::string& code) { app_.CheckFixQFNENVPATH(code, info_.instanceText); }
  // A parameter file that is missing (told when tell is set) or whose configuration failed
  // fails the run.
  void ParameterFile(const std::string& code, const std::string& instance, bool autoStart,
                     const std::string& response, bool tell) {
    bool configured = false;
    if (!ReadParmFile(app_, code, info_.fileText, instance, autoStart, response, &configured) &&
        tell)
      BatchMessage(info_.fileText + " file was not found.");
    Fail(configured);
  }

  // The jar options of -r code options: load ("l" or "L") and unload requests of jar sets.
  void ReconfigureJars(const std::string& code, const std::string& options) {
    const bool desktop = svccomponents::SameText(code, "QEB");
    const std::string directory =
        desktop ? app_.directories.cindral : app_.directories.ylq + "/classes";
    svcbase::CStringTokenizer tokens(options, " ", true);
    for (std::string token = tokens.NextToken(); !token.empty(); token = tokens.NextToken()) {
      const bool load = token[0] == 'l' || token[0] == 'L';
      const std::string name = token.substr(1);
      if (load && desktop && name.rfind("QRZ", 0) == 0) app_.launchScript = true;
      if (load && !desktop && !app_.directories.ylq.empty()) {
        const std::string marker = directory + "/tempinf";
        struct stat status {};
        if (stat(marker.c_str(), &status) != 0) qfn::ReplaceFile(marker, "", 0644);
      }
      std::string listFile;
      std::vector<std::string> entries = JarEntries(directory, name, &listFile);
      if (load && desktop)
        svcbase::LogWrite("CQvrConfigApp::InitInstance inffile=" + listFile + "\n");
      for (const std::string& entry : entries) {
        std::vector<std::string>& list = load ? app_.jarLoadList : app_.jarUnloadList;
        list.push_back(entry);
        if (load)
          svcbase::LogWrite("Load JarFiles (" + entry + ") Added. LN(" +
                            std::to_string(list.size()) + ")\n");
      }
    }
  }
  // The jar options of -ri code "~" name "~" options.
  void InstanceJars(const std::string& options) {
    svcbase::CStringTokenizer tokens(options, " ", true);
    for (std::string token = tokens.NextToken(); !token.empty(); token = tokens.NextToken()) {
      const std::string name = token.substr(1);
      if (token[0] == 'l' || token[0] == 'L') {
        app_.jarLoadList.push_back(name);
        svcbase::LogWrite("Load JarFiles (" + name + ") added LN(" +
                          std::to_string(app_.jarLoadList.size()) + ")\n");
      } else if (name.find(".jar") != std::string::npos || name.find(".zip") != std::string::npos ||
                 name.find(".jks") != std::string::npos) {
        app_.jarUnloadList.push_back(name);
      }
      if (name.rfind("QRZ", 0) == 0) app_.launchScript = true;
    }
  }

  void Perform(int32_t kind, const std::string& code) {
    const std::string& instance = info_.instanceText;
    const std::string& response = info_.silentText;
    ui_ = &BatchUi();
    switch (kind) {
      case 1:
        app_.StopAllServices();
        return;
      case 2:
      case 5:
      case 7:
        Fail(LaunchProbeInstance(app_, code, instance, kind != 7, kind != 5));
        return;
      case 3:
      case 4:
      case 6:
        Fail(StartStopProduct(app_, code, kind != 6, kind != 4));
        return;
      case 24:
      case 25:
        AgentDefaultDialog(app_, kind == 24);
        return;
      case 26:
        Fail(MalvoConfigDialog(app_));
        return;
      case 27:
      case 28:
        Fail(CindraxConfigDialog(app_, false, ""));
        return;
      case 29:
        Fail(CindraxConfigDialog(app_, true, response));
        return;
      case 31:
        SetCindraxManualStartup(app_);
        return;
      case 32: {
        svcbase::CMalvoConfigSettings defaults;
        defaults.SetDefaults();
        defaults.SaveDefaults();
        return;
      }
      case 33: {
        svcagents::CAgentConfigSettings defaults;
        defaults.RetrieveAgentDefaults();
        defaults.StoreAgentDefaults();
        return;
      }
      case 38:
        if (!LaunchCindral(app_)) endNow_ = true;
        return;
      case 41:
        UnconfigureProduct(app_, code);
        return;
      case 42:
        UnconfigureProductInstance(app_, code, instance);
        return;
      case 8:
        svcbase::LogWrite("ConfigureAgent (" + code + ", true, false, true, \"\", \"\", " +
                          response + ")\n");
        Fail(ConfigureAgent(app_, Request(code, "", true, false, true, response), *ui_));
        return;
      case 9: {
        svcbase::LogWrite("ConfigureAgentInstance (" + code + ", " + instance +
                          ", true, false, true, \"\", \"\", " + response + ")\n");
        bool done = ConfigureAgentInstance(
            app_, Request(code, instance, true, false, true, response), *ui_);
        if (done) FixEnvPath(code);
        Fail(done);
        return;
      }
      case 10:
        svcbase::LogWrite("ConfigureAgentInstance Manual ( " + code + ", " + instance + ")\n");
        ConfigureAgentInstance(app_, Request(code, instance, false, false, true, ""), *ui_);
        FixEnvPath(code);
        return;
      case 11:
        ParameterFile(code, instance, false, "", false);
        return;
      case 12:
        ParameterFile(code, "", true, response, !app_.silentMode);
        return;
      case 13:
        svcbase::LogWrite("ReadParmFile(" + code + ", " + info_.fileText + ", " + instance +
                          ", true, " + response + ")\n");
        ParameterFile(code, instance, true, response, false);
        FixEnvPath(code);
        return;
      case 14:
        ConfigureAgent(app_, Request(code, "", false, false, true, ""), *ui_);
        return;
      case 15:
        ParameterFile(code, "", false, "", true);
        return;
      case 16:
      case 17:
      case 18:
      case 19:
        if (kind == 16) {
          support_.malvo = true;
        } else {
          support_.portal = true;
          support_.kind = kind == 17 ? 2 : kind == 18 ? 1 : 3;
        }
        if (!code.empty()) support_.products.push_back(code);
        return;
      case 20:
        app_.reconfigure = true;
        ConfigureAgent(app_, Request(code, "", false, true, true, response), *ui_);
        return;
      case 21:
        app_.reconfigure = true;
        ConfigureAgentInstance(app_, Request(code, instance, false, true, true, response), *ui_);
        return;
      case 22: {
        app_.reconfigure = true;
        const std::string& option = reconfiguration_ < info_.reconfigurationOptions.size()
                                        ? info_.reconfigurationOptions[reconfiguration_++]
                                        : std::string();
        if (IsPortalClient(code) && option.size() > 4) ReconfigureJars(code, option.substr(4));
        svcbase::LogWrite("Calling ConfigureAgent LoadJarCount " +
                          std::to_string(app_.jarLoadList.size()) + " UnloadJarCount " +
                          std::to_string(app_.jarUnloadList.size()) + "\n");
        ConfigureAgent(app_, Request(code, "", false, true, true, ""), *ui_);
        return;
      }
      case 23: {
        app_.reconfigure = true;
        const std::string options =
            instanceOptions_.empty() ? std::string() : instanceOptions_.front();
        if (!instanceOptions_.empty()) instanceOptions_.erase(instanceOptions_.begin());
        if (IsPortalClient(code) && static_cast<size_t>(info_.instancePosition) <= options.size())
          InstanceJars(options.substr(static_cast<size_t>(info_.instancePosition)));
        svcbase::LogWrite("ConfigureAgentInstance (" + code + ", " + instance +
                          ", false, true )\n");
        ConfigureAgentInstance(app_, Request(code, instance, false, true, true, ""), *ui_);
        FixEnvPath(code);
        return;
      }
      case 37:
        ConfigureAgent(app_, Request(code, "", false, true, false, ""), *ui_);
        return;
      case 40:
        svcbase::LogWrite("CQvrConfigApp::InitInstance - Setting silent mode = true\n");
        app_.silentMode = true;
        return;
      case 43:
        svcbase::LogWrite("OptionCreateInstance( " + code + ", " + instance + ")\n");
        app_.CreateInstanceByCode(code, instance, [](int number) {
          BatchMessage("Message " + std::to_string(number) + ": the instance exists already.");
        });
        FixEnvPath(code);
        return;
      case 44:
        // The message-queuing agent is the only one whose instances this option creates.
        if (code == "XRY") {
          svcbase::LogWrite("CreateMultiInstance() " + code + "\n");
          CreateMultiInstance(app_, code);
        }
        return;
      case 45:
        if (!WriteResponseFile(code, info_.fileText)) {
          BatchMessage(info_.fileText + ": the response file cannot be written.");
          Fail(false);
        }
        return;
      case 46: {
        BatchRequest request = Request(code, "", true, false, true, "");
        request.userId = info_.warehouseUser.str();
        request.password = info_.warehousePassword.str();
        Fail(ConfigureAgent(app_, request, *ui_));
        svcagents::WipeText(&request.password);
        return;
      }
      case 47:
        Fail(app_.WriteServicesStatus());
        return;
      case 48:
        CreateDefaultsFromNT(app_);
        Fail(false);
        return;
      default:  // 34: the help dialog was shown while the command line was parsed; 39 among
                // other options: no effect
        return;
    }
  }

  svcbase::CQvrConfigApp& app_;
  const CQvrCommandLineInfo& info_;
  svcagents::ConfigureUi* ui_ = nullptr;
  svcseed::SeedUi& seedUi_;
  std::vector<std::string> instanceOptions_;  // the option texts of -ri with "~"
  std::vector<std::string> shownWords_;       // argv as the log shows it
  size_t current_ = 0;                        // the option performed
  std::vector<size_t> failed_;                // the options whose result failed the run
  size_t reconfiguration_ = 0;
  SupportRequests support_;
  bool ok_ = true;
  bool endNow_ = false;
};

constexpr char kSystemEnvironmentKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
constexpr uint32_t kHostNameCap = 520;

}  // namespace

void MoveHostNameToInterfaceList() {
  svcbase::LogWrite(std::string("CQvrConfigApp::InitInstance opening registry key HKLM ") +
                    kSystemEnvironmentKey + "\n");
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kSystemEnvironmentKey, QREG_KEY_ALL_ACCESS, &key) !=
      QREG_SUCCESS)
    return;
  char value[kHostNameCap] = {};
  uint32_t length = sizeof value;
  uint32_t type = 0;
  if (QREG_QueryValue(key, "QRPB0_HOSTNAME", &type, value, &length) == QREG_SUCCESS) {
    const std::string old(value, strnlen(value, sizeof value));
    if (QREG_DeleteValue(key, "QRPB0_HOSTNAME") == QREG_SUCCESS) {
      svcbase::LogWrite("CQvrConfigApp::InitInstance set registry QTRB_INTERFACELIST=" + old +
                        "\n");
      QREG_SetValue(key, "QTRB_INTERFACELIST", QREG_SZ, old.c_str(),
                    static_cast<uint32_t>(old.size() + 1));
    }
  }
  QREG_CloseKey(key);
}

bool NeedsWindow(const CQvrCommandLineInfo& info, bool displayAvailable) {
  if (info.actions.empty()) return true;  // the interactive window
  if (info.actions.size() == 1 && info.actions[0] == 39) return true;
  if (info.actions[0] == 38) return true;  // launcher mode opens the window afterwards
  const bool silent = Has(info, 40);
  for (int32_t kind : info.actions) {
    if (kind == 24 || kind == 25 || kind == 26 || kind == 27 || kind == 28 || kind == 44)
      return true;
    if (kind == 34 && displayAvailable) return true;
    if ((kind == 17 || kind == 18 || kind == 19) && !silent) return true;
  }
  return false;
}

std::vector<std::string> MaskedWords(const std::vector<std::string>& typed,
                                     const CQvrCommandLineInfo& info) {
  std::vector<std::string> words = typed;
  std::vector<bool> wipedWords(words.size(), false);
  for (int wiped : info.wipedArguments) {
    if (wiped < 0 || static_cast<size_t>(wiped) >= words.size()) continue;
    std::string& word = words[static_cast<size_t>(wiped)];
    wipedWords[static_cast<size_t>(wiped)] = true;
    if (word.size() <= 2) continue;
    std::string value = word.substr(2);
    const std::string flag = word.substr(0, 2);
    svcagents::WipeText(&word);
    word = flag + qfn::MaskSecret(value);
    svcagents::WipeText(&value);
  }
  // Any other value that holds a secret in a form the helper knows: an option's after its
  // flag and letter (so that "-pA" stays as typed), a word without a flag whole.
  for (size_t i = 1; i < words.size(); ++i) {
    std::string& word = words[i];
    if (wipedWords[i] || word.empty()) continue;
    const size_t kept = (word[0] == '-' || word[0] == '/') ? std::min<size_t>(2, word.size()) : 0;
    const std::string shown =
        word.substr(0, kept) + qfn::MaskSecretEntries(word.substr(kept), qfn::MaskSecret("x"));
    if (shown == word) continue;
    svcagents::WipeText(&word);
    word = shown;
  }
  return words;
}

std::string MaskedCommandLine(const std::vector<std::string>& typed,
                              const CQvrCommandLineInfo& info) {
  std::string text;
  for (const std::string& word : MaskedWords(typed, info)) text += (text.empty() ? "" : " ") + word;
  return text;
}

bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--help" || word == "-h" || word == "/h") return true;
  }
  return false;
}

std::string UnknownOptionLines(const std::vector<std::string>& shown,
                               const CQvrCommandLineInfo& info) {
  std::string lines;
  for (int index : info.unknownArguments) {
    const std::string word = index >= 0 && static_cast<size_t>(index) < shown.size()
                                 ? shown[static_cast<size_t>(index)]
                                 : std::string();
    if (!word.empty() && (word[0] == '-' || word[0] == '/'))
      lines += "svcpanel: " + word + " is no option of this program\n";
    else
      lines += "svcpanel: argument " + std::to_string(index) +
               " is no option (options begin with \"-\" or \"/\")\n";
  }
  return lines;
}

StartUp InitInstance(svcbase::CQvrConfigApp& app, int argc, char** argv,
                     const StartUpSetting& setting) {
  StartUp next;
  // The language with the strings of its bundle, the title, the command line.
  uint32_t nls = 0;
  InitThreadNLS(nullptr, kNlsFlags, &nls);
  qguicore::OpenProgramStrings(svcbase::GetModuleDirectory(setting.programPath) +
                               "/../rb/svcpanel");
  // "--help" and "-h": the options on standard output, whatever else the line holds.
  if (AsksForHelp(argc, argv)) {
    const std::string help = svcbase::CommandLineHelpLines();
    if (help.empty())
      std::fputs(
          "svcpanel: the options' texts are missing (rb/svcpanel beside the program's "
          "directory)\n",
          stderr);
    std::fputs(help.c_str(), stdout);
    next.exitCode = 0;
    return next;
  }
  std::vector<std::string> typed(argv, argv + argc);
  // The option texts of -ri with "~", whose jar options the batch loop reads.
  std::vector<std::string> instanceOptions;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.size() > 6 && (word[0] == '-' || word[0] == '/') && word.compare(1, 2, "ri") == 0 &&
        word[6] == '~')
      instanceOptions.push_back(word.substr(1));
  }
  std::string masked;
  CQvrCommandLineInfo info(app);
  info.ParseCommandLine(argc, argv);
  masked = MaskedCommandLine(typed, info);
  std::vector<std::string> shownWords = MaskedWords(typed, info);
  for (std::string& word : typed) svcagents::WipeText(&word);
  // A command line with arguments that are no options does nothing: usage on stderr.
  if (!info.unknownArguments.empty()) {
    std::fputs(UnknownOptionLines(shownWords, info).c_str(), stderr);
    std::fputs(svcbase::CommandLineHelpLines().c_str(), stderr);
    next.exitCode = kUsageError;
    return next;
  }
  next.launcherMode = !info.actions.empty() && info.actions[0] == 38;
  app.launcherMode = next.launcherMode;
  // The log: the name -L gives, else one of the program's own when options run (not -x).
  if (!info.lText.empty()) {
    svcbase::TheServiceLog().Open(info.lText);
  } else if (!info.actions.empty() && !Has(info, 38)) {
    // A name of the program's own making: the old logs of its directory go first.
    const std::string name =
        svcbase::DefaultLogName(setting.programPath, std::getenv("TMPDIR"), svcbase::LocalNow());
    svcbase::PruneLogFiles(svcbase::GetModuleDirectory(name));
    svcbase::TheServiceLog().Open(name);
  }
  // The user's groups, unless the launcher runs (after the log, which takes the message
  // too): without them the program ends with a box.
  if (!next.launcherMode && !svccomponents::IsUserAdministrator()) {
    const std::string text = qguicore::LoadTextOr(
        kGuestPrivilegesText,
        "Manage Sarvik Enterprise Monitoring Services requires at least Guest user privileges. "
        "Program aborted.");
    svcbase::LogWrite(text + "\n");
    svcbase::ShowMessageBox(qguicore::LoadTextOr(kTitleText, kTitleEnglish), text,
                            svcbase::BoxIcon::kError);
    next.exitCode = 1;
    return next;
  }
  // What the language support reported.
  if (nls >= 4)
    svcbase::LogWrite("Initialization of the Native Language Support has failed.\n");
  else if ((nls & 1) != 0)
    svcbase::LogWrite("Native language unsupported - using default language.\n");
  // The banner with the command line, its secrets masked.
  svcbase::LogWrite("**********************************************\n");
  svcbase::LogWrite("** Command <" + masked + ">**\n");
  svcbase::LogWrite("**********************************************\n\n");
  char when[160];
  std::tm now = svcbase::LocalNow();
  std::strftime(when, sizeof when,
                "Starting Manage Sarvik Monitoring Services Program on: %A, %B %d, %Y, %H:%M\n\n",
                &now);
  svcbase::LogWrite(when);
  // The process environment, and the switches of the command line.
  if (argc == 1) {
    std::string javaHome;
    if (svcbase::GetDefaultJavaHome(&javaHome)) BSS1_PutEnv(("JAVA_HOME=" + javaHome).c_str());
  }
  app.SetEnv4Movanta();
  app.SetupBSSEnv();
  svcbase::LogWrite(app.callPointMessageStop ? "Callpoint stop switch set\n"
                                             : "Callpoint switch not set\n");
  svcbase::LogWrite(app.servicePreserve ? "Service preserve switch set\n"
                                        : "Service preserve switch not set\n");
  if (!app.BackupDirectory.empty())
    svcbase::LogWrite("Backup Directory is [" + app.BackupDirectory + "]\n");
  // The mode the last interactive run ended in.
  svcbase::SetMonitoringServerMode(GetInitialMode() == 1);
  // A lone -A skips the portal in the directory discovery and opens the window.
  if (info.actions.size() == 1 && info.actions[0] == 39) {
    app.skipPortal = true;
    info.actions.clear();
    info.arguments.clear();
  }
  svcbase::FindInstallDirectories(setting.programPath, app.skipPortal, &app.directories);
  app.skipPortal = false;
  // Batch mode with options left, else the window.
  if (info.actions.empty()) {
    svcbase::LogWrite(
        "Executing Manage Sarvik Monitoring Services Program in interactive mode\n\n");
    next.next = StartUp::Next::kWindow;
    return next;
  }
  BatchRun run(app, info, std::move(instanceOptions),
               setting.seedUi ? *setting.seedUi : BatchSeedUi(), std::move(shownWords));
  next.exitCode = run.Run() ? 0 : 1;
  if (next.launcherMode && next.exitCode == 0 && !run.EndedNow())
    next.next = StartUp::Next::kWindow;
  return next;
}

}  // namespace svcshell
