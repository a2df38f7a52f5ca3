// The translator's modes.
#include "translator.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "agent_instances.h"
#include "child_commands.h"
#include "passwords.h"
#include "qpl/util.h"
#include "qplprobe/config_files.h"
#include "qplprobe/service_config.h"
#include "runner_report.h"

namespace qplrunner {
namespace {

using QPL::AgentConfig;
using QPL::ConfigSection;
using QPL::InstanceConfig;

// A configuration stream larger than this is refused.
constexpr size_t kMaxStream = 16u << 20;
constexpr char kStartUpSection[] = "_WIN32_STARTUP_";
constexpr char kLocalSystem[] = "LocalSystem";

std::string Narrow(const QPL::String& text) { return static_cast<const char*>(text.c_str()); }
QPL::String Wide(const std::string& text) { return QPL::String(text.c_str()); }

std::string Trim(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return std::string();
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

std::string FirstInstanceName(const AgentConfig& configuration) {
  QPL::Array<QPL::String> names = configuration.getInstanceNames();
  return names.getSize() ? Narrow(names[0]) : std::string();
}

bool HasInstances(const AgentConfig& configuration) {
  return configuration.getInstanceNames().getSize() > 0;
}

// getInstanceName, with its own report; the caller reports its own and ends with 2.
std::optional<std::string> getInstanceName(const std::string& msn) {
  QPLRUNNER_TRACE_DECLARE();
  std::optional<std::string> instance = InstanceOfMsn(msn);
  if (!instance) QPLRUNNER_ERROR("Invalid MSN format: %s", msn.c_str());
  return instance;
}

// The instance's service file: <config dir>k<pc>rzd[_<instance>].ini; empty for a name
// that may not reach a file name.
std::string ServiceFilePath(const std::string& product, const std::string& instance) {
  QPL::String directory;
  if (!QPL::IsProductCode(Wide(product)) || !QPL::IsInstanceName(Wide(instance)) ||
      !QPL::Util::getQuendalConfigDir(directory))
    return std::string();
  return Narrow(directory) + "k" + product + "rzd" + (instance.empty() ? "" : "_" + instance) +
         ".ini";
}

// getRunAs: the service account into the first instance's start-up section.
void getRunAs(const std::string& product, const std::string& instance, AgentConfig& configuration) {
  QPLRUNNER_TRACE_DECLARE();
  std::string first = FirstInstanceName(configuration);
  InstanceConfig* target = HasInstances(configuration)
                               ? configuration.getInstance(Wide(first))
                               : configuration.createInstance(Wide(instance));
  ConfigSection* startup = target->getStartUpSection();
  if (!startup) startup = target->addSection(QPL::String(kStartUpSection));
  std::string path = ServiceFilePath(product, instance);
  RAS1_TRACE(RAS1_DETAIL, "Process ini file: %s\n", path.c_str());
  QPL::ServiceConfig service(Wide(path));
  QPL::String account;
  if (!service.getStartupAccount(account)) {
    QPLRUNNER_ERROR("Could not determine startup information for: %s", path.c_str());
    return;
  }
  startup->writeEntry(QPL::String("Username"), account);
  if (Narrow(account) == kLocalSystem) {
    startup->writeEntry(QPL::String("InteractWithDesktop"),
                        QPL::String(service.canInteractWithDesktop() ? "1" : "0"));
    startup->writeEntry(QPL::String(kLocalSystem), QPL::String("1"));
  }
}

// setRunAs: the instance's start-up section applied to its services.
int setRunAs(const std::string& product, const std::string& instance, AgentConfig& configuration) {
  QPLRUNNER_TRACE_DECLARE();
  InstanceConfig* target = configuration.getInstance(Wide(instance));
  ConfigSection* startup = target ? target->getStartUpSection() : nullptr;
  if (!startup) {
    RAS1_TRACE(RAS1_DETAIL, "No startup section for instance: %s\n", instance.c_str());
    return 0;
  }
  std::string path = ServiceFilePath(product, instance);
  RAS1_TRACE(RAS1_DETAIL, "Process ini file: %s\n", path.c_str());
  QPL::ServiceConfig service(Wide(path));
  QPL::String account, local_system, password, interact;
  bool has_account = startup->getEntryValue(QPL::String("Username"), account);
  if (!has_account && !startup->getEntryValue(QPL::String(kLocalSystem), local_system)) {
    QPLRUNNER_ERROR("No username or local account specified");
    return 10;
  }
  if (startup->getEntryValue(QPL::String("Password"), password)) {
    std::string clear = Narrow(password);
    bool ok = true;
    if (clear.rfind(kStoredTag, 0) == 0) {
      RAS1_TRACE(RAS1_DETAIL, "Unencrypting field service password\n");
      std::string stored = clear;
      ok = DecryptStored(stored, clear);
    }
    ok = ok && service.setStartupAccount(account, Wide(clear));
    std::fill(clear.begin(), clear.end(), '\0');
    if (!ok) {
      QPLRUNNER_ERROR("unable to set user to run service as");
      return 10;
    }
    return 0;
  }
  if (startup->getEntryValue(QPL::String("InteractWithDesktop"), interact)) {
    if (!service.setStartupAccount(QPL::String(kLocalSystem), QPL::String()))
      QPLRUNNER_ERROR("Unable to set startup account for service");
    if (!service.setInteractWithDesktop(Narrow(interact) == "1"))
      QPLRUNNER_ERROR("Unable to set interact with desktop for service");
    return 0;
  }
  QPLRUNNER_ERROR("No password specified");
  return 10;
}

// getConfig: the agent's current configuration; 0, 2 (bad MSN), 4 or 5, or the custom
// translator's exit code.
int getConfig(const std::string& product, const std::string& msn, AgentConfig& configuration) {
  QPLRUNNER_TRACE_DECLARE();
  std::string custom = CustomTranslator(product);
  if (!custom.empty()) {
    std::vector<std::string> words = {custom, "-g"};
    if (!msn.empty()) words.push_back(msn);
    std::optional<CommandResult> result = RunCommand(words, std::string(), true, true);
    if (!result) return 4;
    if (result->exit_code == 0 &&
        QPL::ConfigParser::parseConfigFromStream(Wide(result->out), &configuration))
      getRunAs(product, FirstInstanceName(configuration), configuration);
    return result->exit_code;
  }
  std::string instance;
  if (!msn.empty()) {
    std::optional<std::string> named = getInstanceName(msn);
    if (!named) {
      QPLRUNNER_ERROR("Invalid format for MSN: %s.", msn.c_str());
      return 2;
    }
    instance = *named;
  }
  if (!QPL::ConfigParser::parseConfig(Wide(product), Wide(instance), &configuration)) {
    QPLRUNNER_ERROR("Unable to get config for agent with product code: %s", product.c_str());
    return 4;
  }
  if (instance.empty()) {
    InstanceConfig* defaults = configuration.createInstance(QPL::String());
    if (defaults->getBasicSection()) {
      QPLRUNNER_ERROR("Agent config already has a basic section!!!");
      return 5;
    }
    if (!QPL::ConfigParser::getBasicConfig(Wide(product),
                                           defaults->addSection(QPL::String("basic")))) {
      QPLRUNNER_ERROR("Unable to get basic config for agent with product code: %s",
                      product.c_str());
      return 5;
    }
  }
  getRunAs(product, instance, configuration);
  return 0;
}

// readStdIn: the whole standard input, as the local code page gives it; false when it
// cannot be read or is larger than any stream.
bool readStdIn(std::string& bytes) {
  QPLRUNNER_TRACE_DECLARE();
  char block[1024];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, block, sizeof block);
    if (n == 0) return true;
    if (n < 0) return false;
    if (bytes.size() + static_cast<size_t>(n) > kMaxStream) {
      RAS1_TRACE(RAS1_ERROR, "The config stream is larger than %d bytes\n",
                 static_cast<int>(kMaxStream));
      return false;
    }
    bytes.append(block, static_cast<size_t>(n));
  }
}

// Every instance name of a stream must be fit for file names.
bool InstanceNamesAreSafe(const AgentConfig& configuration) {
  QPL::Array<QPL::String> names = configuration.getInstanceNames();
  for (unsigned int i = 0; i < names.getSize(); ++i)
    if (!QPL::IsInstanceName(names[i])) return false;
  return true;
}

void CopySections(const InstanceConfig& from, InstanceConfig& to) {
  for (unsigned int s = 0; s < from.getNumSections(); ++s) {
    ConfigSection* section = from.getSection(s);
    ConfigSection* copy = to.addSection(section->getName());
    copy->setID(section->getID());
    QPL::Array<QPL::String> keys = section->getEntryNames();
    for (unsigned int k = 0; k < keys.getSize(); ++k) {
      QPL::String value;
      section->getEntryValue(keys[k], value);
      copy->writeEntry(keys[k], value);
    }
  }
}

// The stream's first instance under the name the agent's configuration gives it (other
// instances keep theirs).
void RenameFirstInstance(std::unique_ptr<AgentConfig>& incoming, const std::string& name) {
  auto renamed = std::make_unique<AgentConfig>();
  QPL::Array<QPL::String> names = incoming->getInstanceNames();
  CopySections(*incoming->getInstance(names[0]), *renamed->createInstance(Wide(name)));
  for (unsigned int i = 1; i < names.getSize(); ++i)
    if (Narrow(names[i]) != name)
      CopySections(*incoming->getInstance(names[i]), *renamed->createInstance(names[i]));
  incoming = std::move(renamed);
}

// getFullConfig: the incoming stream merged into the agent's configuration as it stands.
int getFullConfig(const std::string& product, const std::string& msn, AgentConfig& configuration) {
  QPLRUNNER_TRACE_DECLARE();
  std::string bytes;
  bool read = readStdIn(bytes);
  QPL::String text(bytes.c_str());
  RAS1_TRACE(RAS1_DETAIL, "Stream contents: %s\n", StreamForTrace(Narrow(text)).c_str());
  auto incoming = std::make_unique<AgentConfig>();
  if (!read || !QPL::ConfigParser::parseConfigFromStream(text, incoming.get()) ||
      !InstanceNamesAreSafe(*incoming)) {
    QPLRUNNER_ERROR("Error parsing config stream");
    return 4;
  }
  if (!ConvertScrambledPasswords(*incoming)) {
    QPLRUNNER_ERROR("Unable to convert a password field of the config stream");
    return 4;
  }
  if (Narrow(text).rfind("FULL_CONFIG", 0) == 0) {
    RAS1_TRACE(RAS1_DETAIL, "FULL_CONFIG passed, nothing to merge\n");
  } else {
    RAS1_TRACE(RAS1_DETAIL, "PARTIAL_CONFIG [%s]\n", StreamForTrace(Narrow(text)).c_str());
    if (!HasInstances(*incoming) || !msn.empty()) {
      if (getConfig(product, msn, configuration) != 0) {
        QPLRUNNER_ERROR(
            "Error reading in current config to merge new config with.This is either an error or "
            "the initial "
            "configuration for the agent");
      } else if (HasInstances(*incoming) && HasInstances(configuration)) {
        std::string actual = FirstInstanceName(configuration);
        RAS1_TRACE(RAS1_DETAIL, "comparing CLI instance name to actual REAL INSTANCE NAME [%s]\n",
                   actual.c_str());
        if (FirstInstanceName(*incoming) != actual) {
          RAS1_TRACE(
              RAS1_ERROR,
              "Error - user entered incorrect instance name.  Replacing bad instance name.\n");
          RAS1_TRACE(RAS1_DETAIL, "replacing bad instance name in CLI config stream\n");
          RenameFirstInstance(incoming, actual);
        }
      }
    }
  }
  AgentConfig::updateConfiguration(configuration, *incoming);
  return 0;
}

// The product's own translator does the work, its output passing through: its exit code,
// or failure_code when it could not be run.
int HandOver(const std::string& custom, const char* mode, const std::string& msn,
             int failure_code) {
  QPLRUNNER_TRACE_DECLARE();
  std::optional<CommandResult> result =
      RunCommand({custom, mode, msn}, std::string(), false, false);
  if (!result) {
    QPLRUNNER_ERROR("Unable to run the custom translator: %s", custom.c_str());
    return failure_code;
  }
  return result->exit_code;
}

}  // namespace

int doConfigGet(const Request& request) {
  QPLRUNNER_TRACE_DECLARE();
  AgentConfig configuration;
  int code = getConfig(request.product, request.msn, configuration);
  if (code != 0 && code != 2) {
    std::string instance;
    std::string custom = CustomTranslator(request.product);
    // An agent not configured yet gets a stream of its defaults; a product with neither a
    // configuration nor a deployment descriptor here is not installed, and has none.
    QPL::Agent descriptor;
    QPL::String directory;
    if (custom.empty() && (!QPL::Util::getQuendalConfigDir(directory) ||
                           !getAgentMetaData(Narrow(directory), request.product, descriptor))) {
      QPLRUNNER_ERROR("No agent with product code %s is installed in %s", request.product.c_str(),
                      Narrow(directory).c_str());
      return code;
    }
    std::optional<CommandResult> named;
    if (!request.msn.empty() && !custom.empty())
      named = RunCommand({custom, "-i", request.msn}, std::string(), true, true);
    if (named && named->exit_code == 0) {
      instance = Trim(named->out);
    } else if (!request.msn.empty()) {
      std::optional<std::string> from_msn = getInstanceName(request.msn);
      if (from_msn) instance = *from_msn;
    }
    if (!QPL::IsInstanceName(Wide(instance))) {
      RAS1_TRACE(RAS1_ERROR, "Refused instance name: %s\n", instance.c_str());
      instance.clear();
    }
    if (!HasInstances(configuration)) configuration.createInstance(Wide(instance));
    getRunAs(request.product, instance, configuration);
    code = 0;
  }
  if (code != 0) return code;
  if (!ConvertToScrambledPasswords(configuration)) {
    QPLRUNNER_ERROR("Unable to convert a password field of the agent's config");
    return 6;
  }
  QPL::String stream;
  if (!QPL::ConfigWriter(true).writeStream(&configuration, stream)) return 6;
  std::string bytes = Narrow(stream);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 6;
}

int doConfigPut(const Request& request) {
  QPLRUNNER_TRACE_DECLARE();
  AgentConfig configuration;
  int code = getFullConfig(request.product, request.msn, configuration);
  if (code != 0) {
    QPLRUNNER_ERROR("Error getting config to store.");
    return code;
  }
  QPL::Array<QPL::String> names = configuration.getInstanceNames();
  std::string custom = CustomTranslator(request.product);
  if (!custom.empty()) {
    QPL::String stream;
    if (!QPL::ConfigWriter(true).writeStream(&configuration, stream)) return 4;
    std::vector<std::string> words = {custom, "-p"};
    if (!Trim(request.msn).empty()) words.push_back(Trim(request.msn));
    std::optional<CommandResult> result = RunCommand(words, Narrow(stream), false, false);
    if (!result || result->exit_code != 0) {
      QPLRUNNER_ERROR("Error parsing config stream");
      return 4;
    }
    for (unsigned int i = 0; i < names.getSize(); ++i)
      code = setRunAs(request.product, Narrow(names[i]), configuration);
    return code;
  }
  std::string instance;
  if (!request.msn.empty()) {
    std::optional<std::string> named = getInstanceName(request.msn);
    if (!named) {
      QPLRUNNER_ERROR("Invalid format for MSN: %s.", request.msn.c_str());
      return 2;
    }
    instance = *named;
  }
  QPL::ConfigWriter file_writer(false);
  if (configuration.containsInstance(QPL::String()) &&
      !file_writer.writeBasicConfig(&configuration, Wide(request.product))) {
    QPLRUNNER_ERROR("Unable to write out basic section");
    code = 7;
  }
  if (instance.empty()) instance = FirstInstanceName(configuration);
  if (request.msn.empty() && !instance.empty()) {
    RAS1_TRACE(RAS1_DETAIL, "Creating a new agent instance: %s\n", instance.c_str());
    createAgentInstance(request.product, instance);
  }
  if (!file_writer.writeConfig(&configuration, Wide(request.product), Wide(instance))) {
    QPLRUNNER_ERROR("Unable to write out agent's configuration");
    return 6;
  }
  if (code == 0) code = setRunAs(request.product, instance, configuration);
  return code;
}

int doRemoveInstance(const Request& request) {
  QPLRUNNER_TRACE_DECLARE();
  std::string custom = CustomTranslator(request.product);
  if (!custom.empty()) return HandOver(custom, "-r", request.msn, 3);
  std::optional<std::string> instance = getInstanceName(request.msn);
  // An MSN without an instance would name every instance of the product.
  if (!instance || instance->empty()) {
    QPLRUNNER_ERROR("Invalid format for MSN: %s.", request.msn.c_str());
    return 2;
  }
  removeAgentInstance(request.product, *instance);
  QPL::String directory;
  if (!QPL::Util::getQuendalConfigDir(directory)) {
    QPLRUNNER_ERROR("Instance, %s, not found for product %s.", instance->c_str(),
                    request.product.c_str());
    return 3;
  }
  std::string path = Narrow(directory) + Narrow(QPL::Util::getHostName()) + "_" + request.product +
                     "_" + *instance + ".cfg";
  if (!QPL::Util::pathExists(Wide(path))) {
    std::fprintf(stderr, "Instance, %s, not found for product %s.\n", instance->c_str(),
                 request.product.c_str());
    std::fprintf(stderr, "The file, %s, does not exist.\n", path.c_str());
    return 3;
  }
  if (!QPL::Util::deleteFile(Wide(path))) {
    QPLRUNNER_ERROR("Unable to delete file: %s.", path.c_str());
    return 3;
  }
  return 0;
}

int doGetInstance(const Request& request) {
  QPLRUNNER_TRACE_DECLARE();
  std::string custom = CustomTranslator(request.product);
  if (!custom.empty()) return HandOver(custom, "-i", request.msn, 2);
  std::optional<std::string> instance = getInstanceName(request.msn);
  if (!instance) {
    QPLRUNNER_ERROR("Invalid format for MSN: %s.", request.msn.c_str());
    return 2;
  }
  std::printf("%s\n", instance->c_str());
  return std::fflush(stdout) == 0 ? 0 : 2;
}

int doSetMalvo(const Request& request) {
  QPLRUNNER_TRACE_DECLARE();
  QPL::StrStrMap settings;
  if (!QPL::ConfigParser::getMalvoSettings(QPL::String("mz"), settings)) {
    QPLRUNNER_ERROR("Unable to get Malvo settings from OS agent");
    return 8;
  }
  if (!QPL::ConfigWriter::writeSettings(Wide(request.product), settings)) {
    QPLRUNNER_ERROR("Unable to write out agent's Malvo configuration");
    return 9;
  }
  return 0;
}

}  // namespace qplrunner
