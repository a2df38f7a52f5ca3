// The agent configuration model: an agent configuration holds instances by name, an
// instance an ordered list of sections, a section a name, an optional identifier and
// key/value entries. The empty instance name is the agent's default instance. Sections
// named "basic" and "_UNIX_STARTUP_"/"_WIN32_STARTUP_" are reachable from their instance.
#pragma once

#include <memory>
#include <vector>

#include "qpl/array.h"
#include "qpl/hash_maps.h"
#include "qpl/string.h"

namespace QPL {

class ConfigSection {
 public:
  explicit ConfigSection(const String& name);
  ConfigSection(const ConfigSection& other);
  ConfigSection& operator=(const ConfigSection&) = delete;
  virtual ~ConfigSection();

  String getName() const { return name_; }
  String getID() const { return id_; }
  void setID(const String& id) { id_ = id; }
  // Keys in the entry map's key order.
  Array<String> getEntryNames() const { return entries_.getKeys(); }
  // True with the value when present; value untouched otherwise.
  bool getEntryValue(const String& key, String& value) const { return entries_.get(key, value); }
  void writeEntry(const String& key, const String& value) { entries_.put(key, value); }

 private:
  const String name_;
  String id_;
  StrStrMap entries_;
};

class ConfigBase {
 public:
  ConfigBase() = default;
  ConfigBase(const ConfigBase& other);
  ConfigBase& operator=(const ConfigBase&) = delete;
  virtual ~ConfigBase();

  ConfigSection* getSection(unsigned int index) const;
  // The first section in list order with that name and identifier (empty: none).
  ConfigSection* getSection(const String& name, const String& id) const;
  ConfigSection* getBasicSection() const { return basic_; }
  ConfigSection* getStartUpSection() const { return startup_; }
  // Always a new section at the end; "basic" and the start-up names become the special
  // sections (the last one added wins).
  ConfigSection* addSection(const String& name);
  unsigned int getNumSections() const { return static_cast<unsigned int>(sections_.size()); }
  // Removes the first section that getSection finds. A removed special section leaves its
  // pointer on the last remaining section of that kind, else null.
  void removeSection(const String& name, const String& id);

  static bool isBasicName(const String& name);
  static bool isStartUpName(const String& name);

 private:
  void noteSpecial(ConfigSection* section);
  void refindSpecials();

  std::vector<std::unique_ptr<ConfigSection>> sections_;
  ConfigSection* basic_ = nullptr;
  ConfigSection* startup_ = nullptr;
};

class InstanceConfig : public ConfigBase {
 public:
  explicit InstanceConfig(const String& name) : name_(name) {}
  InstanceConfig(const InstanceConfig& other) = default;
  ~InstanceConfig() override;
  String getName() const { return name_; }

 private:
  String name_;
};

class AgentConfig {
 public:
  AgentConfig();
  AgentConfig(const AgentConfig&) = delete;
  AgentConfig& operator=(const AgentConfig&) = delete;
  ~AgentConfig();

  // The existing instance of that name, else a new empty one.
  InstanceConfig* createInstance(const String& name);
  // Names in the instance map's key order.
  Array<String> getInstanceNames() const { return instances_.getKeys(); }
  bool containsInstance(const String& name) const;
  InstanceConfig* getInstance(const String& name) const;
  // Merges update's first instance into target: sections with entries are added or
  // extended, sections without entries are removed from the target.
  static void updateConfiguration(AgentConfig& target, AgentConfig& update);

 private:
  StrPtrMap instances_;
};

}  // namespace QPL
