// SETCONFIG for the metafile agent: the metafile and scripts copied from the depot into
// the agent's directories, the agent's startup provider list extended when the metafile
// needs another provider, then the metafile's application deleted from and imported into
// the running agent through the agent's console program.
#include <cctype>
#include <string>
#include <vector>

#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qpl/msn.h"
#include "qpl/util.h"
#include "service_internal.h"

namespace qpl_service {
namespace {

constexpr char kConsoleProgram[] = "qavpcon";
// The console program prints a provider type; more is no answer of its.
constexpr size_t kConsoleOutputCap = size_t(64) << 10;
constexpr const char* kServedByAsfs[] = {"APIS", "SOCK", "FILE", "SCRP"};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string WithoutQuotes(std::string text) {
  std::string kept;
  for (char c : text)
    if (c != '\'') kept += c;
  return kept;
}

struct Options {
  std::string port;
  bool restart = false;
};

Options ReadOptions(const std::string& context) {
  Options options;
  for (const std::string& entry : Split(Upper(Trim(context)), ',')) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string value = entry.substr(equals + 1);
    if (entry.find("PORT=") != std::string::npos && !value.empty()) options.port = value;
    if (entry.find("RESTART=") != std::string::npos && value == "Y") options.restart = true;
  }
  return options;
}

// A result code with its message, kept while the task goes on.
class Outcome {
 public:
  explicit Outcome(TaskQueueElem* task) : task_(task) {}
  void Record(TASK_RC code, const std::string& parameters) {
    code_ = code;
    task_->setRetMsgId(getMsgId(code));
    task_->setRetMsgParm(QPL::String(parameters.c_str()));
  }
  TASK_RC code() const { return code_; }
  TASK_RC Finish() const {
    RAS1_DECLARE("QPL");
    RAS1_TRACE(RAS1_DETAIL, "Return code is %d", static_cast<int>(code_));
    return code_;
  }

 private:
  TaskQueueElem* task_;
  TASK_RC code_ = TASK_SUCCESS;
};

struct ConsoleRun {
  bool ran = false;
  int exitCode = 0;
  std::string out;
};

class Console {
 public:
  Console(std::string program, std::string metafile, std::vector<std::string> environment)
      : program_(std::move(program)),
        metafile_(std::move(metafile)),
        environment_(std::move(environment)) {}

  std::string CommandLine(const char* word) const {
    return CommandArgument(program_) + " " + word + " \"" + qfn::ShellQuoteWithinDouble(metafile_) +
           "\"";
  }

  ConsoleRun Run(const char* word) const {
    std::vector<char*> entries;
    std::vector<std::string> copies(environment_);
    for (std::string& entry : copies) entries.push_back(entry.data());
    entries.push_back(nullptr);
    ConsoleRun run;
    QPL::String out, err;
    run.ran = QPL::Util::runCommandEnv(QPL::String(CommandLine(word).c_str()), entries.data(),
                                       run.exitCode, out, err, QPL::String(), false, nullptr,
                                       kConsoleOutputCap);
    run.out = Narrow(out);
    return run;
  }

 private:
  std::string program_, metafile_;
  std::vector<std::string> environment_;
};

// Names from the request stay inside the depot and the agent's directories.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

bool CopyFromDepot(const std::string& name, const std::string& directory, const char* what) {
  RAS1_DECLARE("QPL");
  if (!IsPlainFileName(name)) {
    RAS1_TRACE(RAS1_ERROR, "%s file name [%s] refused: it is not a plain file name in the depot",
               what, name.c_str());
    return false;
  }
  return QPL::Util::copyFile(QPL::String((AgentDepot() + name).c_str()),
                             QPL::String(directory.c_str())) == 0;
}

}  // namespace
}  // namespace qpl_service

using qpl_service::Narrow;

TASK_RC setZjconfig(TaskQueueElem* task) {
  RAS1_DECLARE("QPL");
  using namespace qpl_service;
  Outcome outcome(task);
  const std::string metafileName = Narrow(task->getZjConfig());
  const std::string scripts = Narrow(task->getZjScript());
  if (metafileName.empty() && scripts.empty()) {
    RAS1_TRACE(RAS1_ERROR, "ZJ SetConfig called but no MDL or Script files specified");
    return TASK_SUCCESS;
  }
  const QPL::String instance = getZjInstanceName(task->getTargetMsn());
  const Options options = ReadOptions(Narrow(task->getContext()));
  RAS1_TRACE(RAS1_DETAIL, "Context [%s] port (optional) [%s] restart (1=true) [%d]",
             MaskedCommand(Upper(Trim(Narrow(task->getContext())))).c_str(), options.port.c_str(),
             options.restart ? 1 : 0);
  if (!QPL::IsInstanceName(instance)) {
    RAS1_TRACE(RAS1_ERROR, "%s Instance [%s] refused: it is not an instance name", "QPL1020E",
               Narrow(instance).c_str());
    outcome.Record(TASK_ZJ_NO_CONFIG_FILE, "," + Narrow(instance));
    return outcome.Finish();
  }
  const QPL::String file = getZjConfigFileName(instance);
  const std::string fileName = Narrow(file);
  if (!QPL::Util::pathExists(file)) {
    RAS1_TRACE(RAS1_ERROR, "%s Configuration file [%s] for instance (optional) [%s] does not exist",
               "QPL1020E", fileName.c_str(), Narrow(instance).c_str());
    outcome.Record(TASK_ZJ_NO_CONFIG_FILE, fileName + "," + Narrow(instance));
    return outcome.Finish();
  }

  const QPL::StrStrMap settings = populateHashMapFromFile(file, '*');
  const struct {
    const char* name;
    TASK_RC missing;
  } wanted[] = {{"QAVP_META_PATH", TASK_ZJ_NO_META_PATH},
                {"QAV_WORK_PATH", TASK_ZJ_NO_WORK_PATH},
                {"QAVP_RB_PATH", TASK_ZJ_NO_RB_PATH}};
  std::string values[3];
  for (int i = 0; i < 3; ++i) {
    QPL::String value;
    if (!settings.get(QPL::String(wanted[i].name), value)) {
      RAS1_TRACE(RAS1_ERROR, "%s No value found for [%s] in config file [%s]",
                 Narrow(getMsgId(wanted[i].missing)).c_str(), wanted[i].name, fileName.c_str());
      outcome.Record(wanted[i].missing, std::string(wanted[i].name) + "," + fileName);
      return outcome.Finish();
    }
    values[i] = WithoutQuotes(Narrow(value));
  }
  const std::string& metaValue = values[0];
  const std::string& workValue = values[1];
  const std::string& rbValue = values[2];
  QPL::String startupValue;
  if (!settings.get(QPL::String("QAVA_STARTUP_DP"), startupValue))
    RAS1_TRACE(RAS1_ERROR, "No value found for %s", "QAVA_STARTUP_DP");
  std::string startupList = Narrow(startupValue);

  // The scripts directory sits beside the work directory, or inside it when the value
  // ends in a separator.
  const size_t last = workValue.find_last_of("/\\");
  if (last == std::string::npos || last == 0) {
    RAS1_TRACE(RAS1_ERROR,
               "%s Work directory [%s] of setting %s in config file [%s] has no usable directory "
               "separator",
               "QPL1021E", workValue.c_str(), "QAV_WORK_PATH", fileName.c_str());
    outcome.Record(TASK_ZJ_BAD_WORK_PATH, "QAV_WORK_PATH," + workValue + "," + fileName);
    return outcome.Finish();
  }
  const std::string metaDirectory = qfn::NativePath(metaValue);
  const std::string workDirectory = qfn::NativePath(workValue);
  const std::string rbDirectory = qfn::NativePath(rbValue);
  const std::string scriptsDirectory = qfn::NativePath(workValue.substr(0, last) + "/scripts");

  const QPL::String programValue =
      getProductArchDir(getProductArch(task->getProduct()), task->getProduct());
  if (programValue.length() == 0) {
    RAS1_TRACE(RAS1_ERROR, "%s Supplied product code [%s] is not installed", "QPL1019E",
               Narrow(task->getProduct()).c_str());
    outcome.Record(TASK_ZJ_NOT_INSTALLED, Narrow(task->getProduct()));
    return outcome.Finish();
  }
  const std::string programDirectory = Narrow(programValue) + "/";
  RAS1_TRACE(RAS1_DETAIL, "ZJ Base Dir is [%s]", programDirectory.c_str());
  RAS1_TRACE(RAS1_DETAIL, "ZJ Bin Dir is [%s]", programDirectory.c_str());
  RAS1_TRACE(RAS1_DETAIL, "ZJ Work Dir is [%s]", workDirectory.c_str());
  RAS1_TRACE(RAS1_DETAIL, "ZJ Scripts Dir is [%s]", scriptsDirectory.c_str());
  RAS1_TRACE(RAS1_DETAIL, "ZJ RB Dir is [%s]", rbDirectory.c_str());

  if (!metafileName.empty() && !CopyFromDepot(metafileName, metaDirectory, "Metafile")) {
    RAS1_TRACE(RAS1_ERROR, "%s Failed to copy MDL file %s to MDL directory %s", "QPL1014E",
               (AgentDepot() + metafileName).c_str(), metaDirectory.c_str());
    outcome.Record(TASK_ZJ_METAFILE_COPY_FAILED, AgentDepot() + metafileName + "," + metaDirectory);
  }
  for (const std::string& script : Split(scripts, ',')) {
    if (CopyFromDepot(script, scriptsDirectory, "Script")) continue;
    RAS1_TRACE(RAS1_ERROR, "%s Failed to copy Script file %s to scripts directory %s", "QPL1015E",
               (AgentDepot() + script).c_str(), scriptsDirectory.c_str());
    outcome.Record(TASK_ZJ_SCRIPT_COPY_FAILED, AgentDepot() + script + "," + scriptsDirectory);
    break;
  }
  // Scripts alone need no console command: the console works on a metafile.
  if (outcome.code() != TASK_SUCCESS || metafileName.empty()) return outcome.Finish();

  const std::string entries[4] = {"QAV_PRODSPEC_PATH=" + workDirectory + "/",
                                  "QAVP_RB_PATH=" + rbDirectory, "QAVP_DPCONSOLE_NOCONFIRM=Y",
                                  "QAVP_DPCONSOLE_PORT=" + options.port};
  for (int i = 0; i < 4; ++i)
    RAS1_TRACE(RAS1_DETAIL, "Environment variable %d - %s", i + 1, entries[i].c_str());
  std::vector<std::string> environment(entries, entries + (options.port.empty() ? 3 : 4));
  const Console console(programDirectory + kConsoleProgram,
                        qfn::NativePath(metaDirectory + "/" + metafileName), environment);

  if (options.restart) {
    const ConsoleRun type = console.Run("getdptype");
    if (!type.ran) {
      RAS1_TRACE(RAS1_ERROR, "%s Failed to start GETDPTYPE command [%s]", "QPL1022E",
                 MaskedCommand(console.CommandLine("getdptype")).c_str());
      outcome.Record(TASK_ZJ_GETDPTYPE_NOT_STARTED, console.CommandLine("getdptype"));
    } else if (type.exitCode != 0) {
      RAS1_TRACE(RAS1_ERROR, "%s Could not get DPTYPE from metafile [%s]", "QPL1023E",
                 metafileName.c_str());
      outcome.Record(TASK_ZJ_GETDPTYPE_FAILED, metafileName);
    } else {
      std::string provider = Upper(Trim(type.out));
      startupList = Upper(startupList);
      RAS1_TRACE(RAS1_DETAIL, "DPTYPE for metafile [%s] is [%s]", metafileName.c_str(),
                 provider.c_str());
      for (const char* served : kServedByAsfs) {
        if (provider == served && startupList.find("ASFS") != std::string::npos) {
          RAS1_TRACE(RAS1_DETAIL, "DPtype [%s] is part of dptype [ASFS]", provider.c_str());
          provider = "ASFS";
        }
      }
      if (startupList.find(provider) != std::string::npos) {
        RAS1_TRACE(RAS1_DETAIL, "DPtype [%s] already in startup parms list [%s]", provider.c_str(),
                   startupList.c_str());
      } else {
        RAS1_TRACE(RAS1_DETAIL, "Adding [%s] to startup parms of [%s]", provider.c_str(),
                   startupList.c_str());
        // An empty list gains the type alone: a list beginning with a comma names an empty
        // provider.
        startupList = startupList.empty() ? provider : startupList + "," + provider;
        const QPL::String product = task->getProduct();
        if (haltProbe(product, instance, nullptr) != TASK_SUCCESS) {
          RAS1_TRACE(RAS1_ERROR, "%s Failed to stop agent with instance (optional) [%s]",
                     "QPL1027E", Narrow(instance).c_str());
          outcome.Record(TASK_ZJ_STOP_FAILED, Narrow(instance));
        } else if (!changeZjStartupParms(file, QPL::String(startupList.c_str()), instance)) {
          RAS1_TRACE(RAS1_ERROR,
                     "%s Failed to update the zj config file [%s] to have new startup parms of "
                     "[%s]",
                     "QPL1028E", fileName.c_str(), startupList.c_str());
          outcome.Record(TASK_ZJ_STARTUP_PARMS_FAILED, fileName + "," + startupList);
        } else if (launchProbe(product, instance, nullptr) != TASK_SUCCESS) {
          RAS1_TRACE(RAS1_ERROR, "%s Failed to start agent with instance (optional) [%s]",
                     "QPL1026E", Narrow(instance).c_str());
          outcome.Record(TASK_ZJ_START_FAILED, Narrow(instance));
        }
      }
    }
    if (outcome.code() != TASK_SUCCESS) return outcome.Finish();
  }

  // DELETE's own exit code tells nothing: an application not yet imported is no failure.
  if (!console.Run("DELETE").ran) {
    RAS1_TRACE(RAS1_ERROR, "%s Failed to start DELETE command [%s]", "QPL1017E",
               MaskedCommand(console.CommandLine("DELETE")).c_str());
    outcome.Record(TASK_ZJ_DELETE_NOT_STARTED, console.CommandLine("DELETE"));
    return outcome.Finish();
  }
  const ConsoleRun import = console.Run("IMPORT");
  if (!import.ran) {
    RAS1_TRACE(RAS1_ERROR, "%s Failed to start IMPORT command [%s]", "QPL1018E",
               MaskedCommand(console.CommandLine("IMPORT")).c_str());
    outcome.Record(TASK_ZJ_IMPORT_NOT_STARTED, console.CommandLine("IMPORT"));
  } else if (import.exitCode != 0) {
    RAS1_TRACE(RAS1_ERROR, "%s Import of MDL file [%s] failed", "QPL1016E", metafileName.c_str());
    outcome.Record(TASK_ZJ_IMPORT_FAILED, metafileName);
  } else {
    RAS1_TRACE(RAS1_DETAIL, "Import of MDL file [%s] successfull", metafileName.c_str());
  }
  return outcome.Finish();
}
