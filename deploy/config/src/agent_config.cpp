// QPL::AgentConfig: instances by name, and the merge of a configuration update.
#include "qplprobe/config_model.h"
#include "trace.h"

namespace QPL {
namespace {

void DeleteInstance(void* instance) { delete static_cast<InstanceConfig*>(instance); }

}  // namespace

AgentConfig::AgentConfig() {
  instances_.setFreeValueFunc(DeleteInstance);
  instances_.setAutoDeleteValues(true);
}

AgentConfig::~AgentConfig() = default;

InstanceConfig* AgentConfig::createInstance(const String& name) {
  if (InstanceConfig* existing = getInstance(name)) return existing;
  auto* instance = new InstanceConfig(name);
  instances_.put(name, instance);
  return instance;
}

bool AgentConfig::containsInstance(const String& name) const { return getInstance(name) != nullptr; }

InstanceConfig* AgentConfig::getInstance(const String& name) const {
  void* instance = nullptr;
  return instances_.get(name, &instance) ? static_cast<InstanceConfig*>(instance) : nullptr;
}

void AgentConfig::updateConfiguration(AgentConfig& target, AgentConfig& update) {
  QPLPROBE_TRACE_DECLARE();
  Array<String> names = update.getInstanceNames();
  InstanceConfig* source = update.getInstance(names[0]);  // throws when there is none
  InstanceConfig* into = target.getInstance(source->getName());
  if (!into) into = target.createInstance(source->getName());
  for (unsigned int i = 0; i < source->getNumSections(); ++i) {
    ConfigSection* section = source->getSection(i);
    String name = section->getName();
    String id = section->getID();
    Array<String> keys = section->getEntryNames();
    if (keys.getSize() == 0) {
      RAS1_TRACE(RAS1_DETAIL, "Removing section from orig: %s %s\n", QPL_NARROW(name), QPL_NARROW(id));
      into->removeSection(name, id);
      continue;
    }
    ConfigSection* merged = into->getSection(name, id);
    if (!merged) {
      RAS1_TRACE(RAS1_DETAIL, "Adding section to orig: %s %s\n", QPL_NARROW(name), QPL_NARROW(id));
      merged = into->addSection(name);
      merged->setID(id);
    }
    RAS1_TRACE(RAS1_DETAIL, "Merging properties\n");
    for (unsigned int k = 0; k < keys.getSize(); ++k) {
      String value;
      section->getEntryValue(keys[k], value);
      merged->writeEntry(keys[k], value);
    }
  }
}

}  // namespace QPL
