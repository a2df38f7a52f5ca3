// QPL::ConfigBase and QPL::InstanceConfig: the ordered sections of an instance.
#include "qplprobe/config_model.h"

namespace QPL {

bool ConfigBase::isBasicName(const String& name) { return name == "basic"; }

bool ConfigBase::isStartUpName(const String& name) {
  return name == "_UNIX_STARTUP_" || name == "_WIN32_STARTUP_";
}

ConfigBase::ConfigBase(const ConfigBase& other) {
  for (const auto& section : other.sections_) {
    sections_.push_back(std::make_unique<ConfigSection>(*section));
    noteSpecial(sections_.back().get());
  }
}

ConfigBase::~ConfigBase() = default;

void ConfigBase::noteSpecial(ConfigSection* section) {
  String name = section->getName();
  if (isBasicName(name))
    basic_ = section;
  else if (isStartUpName(name))
    startup_ = section;
}

void ConfigBase::refindSpecials() {
  basic_ = nullptr;
  startup_ = nullptr;
  for (const auto& section : sections_) noteSpecial(section.get());
}

ConfigSection* ConfigBase::getSection(unsigned int index) const {
  return index < sections_.size() ? sections_[index].get() : nullptr;
}

ConfigSection* ConfigBase::getSection(const String& name, const String& id) const {
  for (const auto& section : sections_)
    if (section->getName() == name && section->getID() == id) return section.get();
  return nullptr;
}

ConfigSection* ConfigBase::addSection(const String& name) {
  sections_.push_back(std::make_unique<ConfigSection>(name));
  noteSpecial(sections_.back().get());
  return sections_.back().get();
}

void ConfigBase::removeSection(const String& name, const String& id) {
  for (auto it = sections_.begin(); it != sections_.end(); ++it) {
    if ((*it)->getName() == name && (*it)->getID() == id) {
      bool special = it->get() == basic_ || it->get() == startup_;
      sections_.erase(it);
      if (special) refindSpecials();
      return;
    }
  }
}

InstanceConfig::~InstanceConfig() = default;

}  // namespace QPL
