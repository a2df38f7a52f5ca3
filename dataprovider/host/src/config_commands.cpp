#include "gnxhost_host/config_commands.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/config_file.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/trace.h"
#include "qplprobe/config_model.h"

namespace gnxhost {
namespace {

// Each command reads, changes and writes the whole file; one at a time, so that two
// commands cannot lose each other's update.
std::mutex& commandLock() {
  static std::mutex lock;
  return lock;
}

__attribute__((format(printf, 2, 3))) std::unique_ptr<ConfigOpStatus> answer(int32_t status,
                                                                             const char* format,
                                                                             ...) {
  GNX_TRACE_BLOCK();
  auto result = std::make_unique<ConfigOpStatus>();
  result->status = status;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(result->message, sizeof result->message, format, arguments);
  va_end(arguments);
  if (status != kConfigOpOk) GNX_TRACE(trace::kError, "%s", result->message);
  return result;
}

struct NewEntry {
  std::string name;
  std::string value;      // as the map gets it
  std::string file_text;  // as the file gets it (enciphered for secrets)
  bool enciphered = false;
};

}  // namespace

std::unique_ptr<ConfigOpStatus> runConfigCommand(const char* command) {
  GNX_TRACE_BLOCK();
  const std::string text = command != nullptr ? command : "";
  ConfigCommandArguments arguments = readConfigCommandArguments(text);
  if (!arguments.has_brackets)
    return answer(kConfigNoArguments, "No command arguments were specified.");
  const char* id = arguments.section_id ? arguments.section_id->c_str() : nullptr;
  if (text.rfind("REMOVECONFIG", 0) == 0)
    return removeAgentConfigSection(arguments.section.c_str(), id);
  std::vector<const char*> entries;
  for (const std::string& entry : arguments.entries) entries.push_back(entry.c_str());
  entries.push_back(nullptr);
  return addAgentConfigSection(arguments.section.c_str(), id, entries.data());
}

void updateSubnodes(const char* /*section_type*/) {
  GNX_TRACE_FUNCTION();
  static uint32_t collections = 0;  // the contexts' count, across the process
  SubnodeManager& manager = SubnodeManager::getSubnodeManager();
  manager.acquireLock();
  for (ListCursor c = globalQueryClassList().getClientClassCursor(); c.hasMoreElements();
       c.setToNext()) {
    auto* group = dynamic_cast<ResultsManager*>(static_cast<ZJClientClass*>(c.getCurrentElement()));
    if (group == nullptr || group->getAttributeGroupMeta() == nullptr ||
        !group->getAttributeGroupMeta()->isDiscoveryGroup())
      continue;
    char context[16];
    std::snprintf(context, sizeof context, "ta%06x", ++collections);
    group->collectData(context);
    manager.discoveryAttributeGroupWasUpdated(group);
  }
  manager.releaseLock();
}

std::unique_ptr<ConfigOpStatus> addAgentConfigSection(const char* name, const char* section_id,
                                                      const char* const* entries) {
  GNX_TRACE_FUNCTION();
  if (name == nullptr || *name == '\0')
    return answer(kConfigNoSectionName, "Section name was not specified.");
  std::string sanitized;
  if (section_id != nullptr) {
    sanitized = sanitizeSectionName(section_id);
    if (sanitized.empty())
      return answer(kConfigInvalidSectionId, "Section ID %s is not valid.", section_id);
  }
  std::lock_guard<std::mutex> one_command(commandLock());
  ConfigFile file(getTwoCharProductCode(), getAgentInstanceName());
  if (!file.parseConfig())
    return answer(kConfigCannotOpen, "Configuration file could not be opened.");
  if (file.findSection(name, section_id) != nullptr) {
    if (section_id != nullptr)
      return answer(kConfigSectionExists, "Section %s:%s already exists.", name, sanitized.c_str());
    return answer(kConfigSectionExists, "Section %s already exists.", name);
  }

  // Every value is ready, enciphered ones included, before anything changes: a value that
  // cannot be enciphered leaves the map and the file as they were.
  std::vector<NewEntry> ready;
  for (const char* const* text = entries; text != nullptr && *text != nullptr; ++text) {
    const char* equals = std::strchr(*text, '=');
    if (equals == nullptr) continue;
    const char* value = equals + 1;
    while (*value == ' ' || *value == '\t') ++value;
    if (*value == '\0') continue;
    NewEntry entry;
    entry.name.assign(*text, equals);
    entry.value = value;
    entry.enciphered =
        file.isPropertyEncrypted(entry.name.c_str()) || isSecretPropertyName(entry.name.c_str());
    entry.file_text = entry.value;
    if (entry.enciphered && !encipherValue(entry.value, &entry.file_text))
      return answer(kConfigCannotEncipher, "Value of %s could not be enciphered.",
                    entry.name.c_str());
    ready.push_back(std::move(entry));
  }

  {
    ConfigMap& map = ConfigMap::instance();
    std::lock_guard<ConfigMap> hold(map);
    const int32_t r = map.addSection(name, section_id);
    // Not numbered (the type has no number left): neither the map nor the file changes.
    if (r == -3) return answer(kConfigInvalidSectionId, "Section ID %s is not valid.", section_id);
    QPL::ConfigSection* section = file.addSection(name, section_id);
    for (const NewEntry& entry : ready) {
      if (r != -1) {
        map.setSubnodeProperty(name, r, entry.name.c_str(), entry.value.c_str(), entry.enciphered);
      } else if (map.isInitialized() && map.get(entry.name.c_str()) != nullptr) {
        GNX_TRACE(trace::kState, "Property %s already exists, not overwriting it",
                  entry.name.c_str());
        continue;
      } else {
        map.setEnvProperty(entry.name.c_str(), entry.value.c_str(), true, entry.enciphered);
      }
      ConfigFile::writeProperty(section, entry.name.c_str(), entry.file_text.c_str(), false);
    }
    if (GNX_TRACE_ON(trace::kState)) map.trace();
  }
  updateSubnodes(name);
  file.writeConfig();
  return answer(kConfigOpOk, "Section successfully added.");
}

std::unique_ptr<ConfigOpStatus> removeAgentConfigSection(const char* name, const char* section_id) {
  GNX_TRACE_FUNCTION();
  if (section_id == nullptr || *section_id == '\0')
    return answer(kConfigNoSectionId, "Section ID not specified.");
  if (name == nullptr) name = "";
  std::lock_guard<std::mutex> one_command(commandLock());
  ConfigFile file(getTwoCharProductCode(), getAgentInstanceName());
  if (!file.parseConfig())
    return answer(kConfigCannotOpen, "Configuration file could not be opened.");
  std::string first_written_id;
  bool found = false;
  {
    ConfigMap& map = ConfigMap::instance();
    std::lock_guard<ConfigMap> hold(map);
    const char* product = map.get(kProductCodeProperty);
    std::optional<std::string> n = map.getSubnodeIndex(product, section_id, name);
    if (n) {
      found = true;
      const int32_t index = static_cast<int32_t>(std::strtol(n->c_str(), nullptr, 10));
      const char* id = map.getSubnodeSectionID(name, index);
      first_written_id = id != nullptr ? id : section_id;
      map.removeSection(name, section_id);
      map.removeSubnodeProperties(name, index);
    }
    if (GNX_TRACE_ON(trace::kState)) map.trace();
  }
  updateSubnodes(name);
  if (!found) return answer(kConfigSectionNotFound, "Section %s:%s not found.", name, section_id);
  file.removeSection(name, first_written_id.c_str());
  file.writeConfig();
  return answer(kConfigOpOk, "Section successfully removed.");
}

}  // namespace gnxhost
