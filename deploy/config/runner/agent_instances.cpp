// Creating and removing agent instances.
#include "agent_instances.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "child_commands.h"
#include "qfn/safety.h"
#include "qpl/util.h"
#include "qplprobe/config_files.h"
#include "qplprobe/descriptor_builder.h"
#include "qreg/registry.h"
#include "qsvc/service_control.h"
#include "runner_report.h"

namespace qplrunner {
namespace {

constexpr unsigned int kMaxSubkeyName = 260;

std::string Narrow(const QPL::String& text) { return static_cast<const char*>(text.c_str()); }
QPL::String Wide(const std::string& text) { return QPL::String(text.c_str()); }

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return std::string();
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// The names of one instance's pieces in the agents' directory (with its "/").
struct InstanceNames {
  InstanceNames(const std::string& dir, const std::string& pc, const std::string& inst)
      : directory(dir),
        program_copy("k" + pc + "rzd_" + inst + ".exe"),
        agent_copy("k" + pc + "agent_" + inst + ".exe"),
        environment_file(dir + "K" + Upper(pc) + "ENV_" + inst),
        service_file(dir + "k" + pc + "rzd_" + inst + ".ini"),
        service("k" + pc + "rzd_" + inst),
        product_ini(dir + "k" + pc + "rzd.ini") {}
  std::string directory;
  std::string program_copy;
  std::string agent_copy;
  std::string environment_file;
  std::string service_file;
  std::string service;
  std::string product_ini;
};

// A file read whole; false (errno in *error) when it cannot be read.
bool ReadWhole(const std::string& path, std::string& text, int* error) {
  char* buffer = nullptr;
  int status = QPL::Util::readFile(path.c_str(), &buffer);
  std::unique_ptr<char, decltype(&std::free)> owned(buffer, &std::free);
  if (status != 0) {
    if (error) *error = status;
    return false;
  }
  text = owned ? owned.get() : "";
  return true;
}

bool WriteWhole(const std::string& path, const std::string& text) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
  if (!file) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
  return std::fclose(file.release()) == 0 && written;
}

// A program copy keeps the mode of its source, so that it can run.
int CopyProgram(const std::string& directory, const std::string& source, const std::string& name) {
  int result = QPL::Util::copyFile(Wide(directory + source), Wide(directory), Wide(name));
  struct stat status {};
  if (result == 0 && stat((directory + source).c_str(), &status) == 0)
    chmod((directory + name).c_str(), status.st_mode & 07777);
  return result;
}

// createENVFile: the product's environment file with its log name made the instance's.
bool CreateEnvironmentFile(const std::string& directory, const std::string& pc,
                           const std::string& instance, const std::string& target) {
  QPLRUNNER_TRACE_DECLARE();
  std::string source = directory + "K" + Upper(pc) + "ENV";
  RAS1_TRACE(RAS1_DETAIL, "Copying env file: %s\n", source.c_str());
  std::string text;
  int error = 0;
  if (!ReadWhole(source, text, &error)) {
    QPLRUNNER_ERROR("Error reading file: %s. Error: %s", source.c_str(), std::strerror(error));
    return false;
  }
  const std::string from = "K" + Upper(pc) + "RAS1.LOG";
  const std::string to = "K" + Upper(pc) + "RAS1_" + instance + ".log";
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  if (!WriteWhole(target, text)) {
    QPLRUNNER_ERROR("Unable to write to file: %s", target.c_str());
    return false;
  }
  return true;
}

bool IsTemplateBasedConfig(const QPL::Agent& agent) {
  for (const QPL::SectionList* node = agent.getSections(); node; node = node->next)
    if (node->section->getKeyProperty() && !node->section->supportsDefaultInstance()) return true;
  return false;
}

// createAgentINIFile: the instance's service file from the descriptor and the product's
// own service file.
bool CreateServiceFile(const InstanceNames& names, const std::string& pc,
                       const std::string& instance) {
  QPLRUNNER_TRACE_DECLARE();
  QPL::Agent agent;
  if (!getAgentMetaData(names.directory, pc, agent)) return false;
  ServiceFileValues values{
      pc, instance, "Ver610", "V610", "060100000", std::string(), IsTemplateBasedConfig(agent)};
  if (agent.getDescription()) values.description = Narrow(agent.getDescription()->getDefaultText());
  std::string ini;
  if (!ReadWhole(names.product_ini, ini, nullptr)) {
    QPLRUNNER_ERROR("unable to read product's ini file[%s], defaulting version numbers",
                    names.product_ini.c_str());
  } else {
    values.version = getProperty(ini, "ZelVers", values.version);
    values.installer_version = getProperty(ini, "QvrVers", values.installer_version);
    values.vrml = getProperty(ini, "QvrVRML", values.vrml);
  }
  RAS1_TRACE(RAS1_DETAIL, "Creating file: %s\n", names.service_file.c_str());
  if (!WriteWhole(names.service_file, ServiceFileText(values))) {
    QPLRUNNER_ERROR("Unable to create ini file: %s", names.service_file.c_str());
    if (values.template_based)
      QPLRUNNER_ERROR("Unable to create template based ini file");
    else
      QPLRUNNER_ERROR("Unable to create ini file");
    return false;
  }
  return true;
}

// runSvcpanelCI: the configuration program registers the instance from its service file.
int RegisterInstance(const std::string& home, const InstanceNames& names, const std::string& pc,
                     const std::string& instance) {
  QPLRUNNER_TRACE_DECLARE();
  std::vector<std::string> words = {home + QPL::kInstallerDirectory + "/svcpanel",
                                    "-ciK" + pc + "~" + names.service_file + "~" + instance,
                                    "-nc:\\nofile.txt"};
  RAS1_TRACE(RAS1_DETAIL, "Running cmd: %s %s %s\n", words[0].c_str(), words[1].c_str(),
             words[2].c_str());
  std::optional<CommandResult> result = RunCommand(words, std::string(), true, true);
  if (!result) {
    QPLRUNNER_ERROR("Unable to run svcpanel to create agent instance");
    return 6;
  }
  RAS1_TRACE(RAS1_DETAIL, "svcpanel STDOUT: %s\n",
             qfn::MaskSecretEntries(result->out, qfn::MaskSecret("x")).c_str());
  RAS1_TRACE(RAS1_DETAIL, "svcpanel STDERR: %s\n",
             qfn::MaskSecretEntries(result->err, qfn::MaskSecret("x")).c_str());
  RAS1_TRACE(RAS1_DETAIL, "Return code from svcpanel: %d\n", result->exit_code);
  return result->exit_code;
}

bool ValidNames(const std::string& product, const std::string& instance) {
  return QPL::IsProductCode(Wide(product)) && !instance.empty() &&
         QPL::IsInstanceName(Wide(instance));
}

}  // namespace

int createAgentInstance(const std::string& product, const std::string& instance) {
  QPLRUNNER_TRACE_DECLARE();
  QPL::String home_text;
  if (!ValidNames(product, instance) || !QPL::Util::getQuendalHomeDir(home_text)) {
    QPLRUNNER_ERROR("Unable to create agent instance: %s", instance.c_str());
    return 6;
  }
  const std::string home = Narrow(home_text);
  InstanceNames names(home + QPL::kAgentsDirectory + "/", product, instance);
  if (CopyProgram(names.directory, "k" + product + "rzd.exe", names.program_copy) != 0) {
    int error = CopyProgram(names.directory, "k" + product + "agent.exe", names.agent_copy);
    if (error != 0) {
      QPLRUNNER_ERROR("Unable to make copy of: %s or %s. Error = %d",
                      (names.directory + "k" + product + "rzd.exe").c_str(),
                      (names.directory + "k" + product + "agent.exe").c_str(), error);
      return 6;
    }
  }
  if (!CreateEnvironmentFile(names.directory, product, instance, names.environment_file)) return 6;
  if (!CreateServiceFile(names, product, instance)) return 6;
  return RegisterInstance(home, names, product, instance);
}

int removeAgentInstance(const std::string& product, const std::string& instance) {
  QPLRUNNER_TRACE_DECLARE();
  QPL::String directory_text;
  if (!ValidNames(product, instance) || !QPL::Util::getQuendalConfigDir(directory_text)) {
    QPLRUNNER_ERROR("Unable to remove agent instance: %s", instance.c_str());
    return 0;
  }
  InstanceNames names(Narrow(directory_text), product, instance);
  for (const std::string& file :
       {names.service_file, names.environment_file, names.directory + names.program_copy}) {
    if (!QPL::Util::deleteFile(Wide(file)))
      QPLRUNNER_ERROR("Unable to delete file: %s", file.c_str());
  }
  std::string version = "Ver610";
  std::string ini;
  if (!ReadWhole(names.product_ini, ini, nullptr))
    QPLRUNNER_ERROR("unable to read product's ini file[%s], defaulting version numbers",
                    names.product_ini.c_str());
  else
    version = getProperty(ini, "ZelVers", version);
  std::string key = "SOFTWARE\\Quendal\\K" + product + "\\" + version + "\\" + instance;
  if (!DeleteRegistryTree(key)) QPLRUNNER_ERROR("Unable to delete registry key: %s", key.c_str());
  if (!qsvc::Delete(names.service))
    QPLRUNNER_ERROR("Unable to delete service: %s", names.service.c_str());
  return 0;
}

bool getAgentMetaData(const std::string& directory, const std::string& product, QPL::Agent& agent) {
  QPLRUNNER_TRACE_DECLARE();
  QPL::String name;
  if (!QPL::DuvezUvudavi::getAgentMetaFile(Wide(directory), Wide(product), name)) {
    QPLRUNNER_ERROR("Unable to find an XML descriptor for agent");
    return false;
  }
  std::string path = directory + Narrow(name);
  if (QPL::DuvezUvudavi::buildAgent(Wide(path), agent) != 0) {
    QPLRUNNER_ERROR("An error occurred while parsing: %s", path.c_str());
    return false;
  }
  return true;
}

std::string getProperty(const std::string& text, const std::string& key,
                        const std::string& fallback) {
  QPLRUNNER_TRACE_DECLARE();
  size_t at = text.find(key + "=");
  if (at == std::string::npos) {
    QPLRUNNER_ERROR("unable to find property: %s", key.c_str());
    return fallback;
  }
  size_t end = text.find('\n', at);
  if (end == std::string::npos) {
    QPLRUNNER_ERROR("unable to find property value for: %s", key.c_str());
    return fallback;
  }
  std::string line = Trim(text.substr(at, end - at));
  return line.substr(line.find('=') + 1);
}

std::string ServiceFileText(const ServiceFileValues& v) {
  const std::string pc = v.product, PC = Upper(v.product), inst = v.instance;
  std::string t;
  auto line = [&t](const std::string& text) { t += text + "\n"; };
  line(";---------------------------------------------------------------------");
  line(";-                                                                   -");
  line(";-    Movanta " + inst + " Configuration File (Generated by qplrunner.exe)");
  line(";-                                                                   -");
  line(";---------------------------------------------------------------------");
  line("");
  if (v.template_based) {
    line("TemplateSystemTitle=Enter instance name:");
    line("");
  }
  line("[Identity]");
  line("ZelTask=" + inst);
  line("ZelProd=K" + PC);
  line("ZelVers=" + v.version);
  line("QvrVers=" + v.installer_version);
  line("QvrVRML=" + v.vrml);
  line("QvrDesc=" + v.description);
  line("ZelDesc=" + v.description);
  line("");
  line("[Local Settings]");
  line("VEXO_STANDALONE=N");
  line("QRP_FAMILIES=@Protocol@");
  line("VEXO_LOG_PATH=@LogPath@");
  line("VEXO_HIST_DIR=@LogPath@\\History\\@ZelProd@\\@ZelTask@");
  line("GNX_BINPATH=@BinPath@");
  line("ATTRLIB=@BinPath@ATTRLIB");
  line("VEXO_HOSTNAME=%computername%      .TYPE=REG_EXPAND_SZ");
  line("VEXO_SIT_PATH=@BinPath@");
  line("QBS_QBSMSGBASE=@BinPath@");
  line("INSTANCE=@ZelTask@");
  line("");
  line("[Services]");
  line("Add=AppInstance");
  line("");
  line(";--- Mapped to the ENV file");
  line("[AppInstance]");
  line("Name=k" + pc + "rzd_@ZelTask@");
  line("Label=@ZelDesc@ @ZelTask@");
  line("Path=@BinPath@");
  line("Service=k" + pc + "agent_" + inst + ".exe");
  line("Start=Demand");
  line("Action=NOSTART");
  line("StartUpParms=" + inst);
  line("");
  line(";--- The following specifies that this agent reads all variables");
  line(";--- from the ENV file, not from the registry.");
  line("[Qvrenv]");
  line("");
  line(";--- Map executable to file in SOFTWARE\\Quendal\\QFN_ENVPATH");
  line("[REG:QFN_ENVPATH]");
  line("K" + PC + "AGENT_" + inst + "=@BinPath@\\K" + PC + "ENV_" + inst);
  line("");
  line("[Exits]");
  line("ExitDLL=@BinPath@\\Qvrcfgexit.DLL");
  line("PreProcess=Qvrcfg <@BinPath@> -P@ZelProd@ -C@BinPath@ -V@QvrVRML@ -I@ZelTask@");
  line("PreProcessSilent=QvrcfgSilent <@BinPath@> -P@ZelProd@ -C@BinPath@ -V@QvrVRML@ -I@ZelTask@");
  return t;
}

bool DeleteRegistryTree(const std::string& path) {
  if (QREG_DeleteKey(QREG_HKEY_LOCAL_MACHINE, path.c_str()) == QREG_SUCCESS) return true;
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, path.c_str(), QREG_KEY_READ, &key) != QREG_SUCCESS)
    return false;
  char name[kMaxSubkeyName * 3 + 1];
  for (;;) {
    uint32_t length = sizeof name;
    if (QREG_EnumKey(key, 0, name, &length) != QREG_SUCCESS) break;
    if (!DeleteRegistryTree(path + "\\" + std::string(name, length))) break;
  }
  QREG_CloseKey(key);
  return QREG_DeleteKey(QREG_HKEY_LOCAL_MACHINE, path.c_str()) == QREG_SUCCESS;
}

}  // namespace qplrunner
