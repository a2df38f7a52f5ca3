// The configuration map: every configuration property the data provider loaded, global
// ones by name and those of subnode instances under composite names
// (PC_T_NAME_n, PC_T_NAME_DEFAULT, PC_T_COUNT, PC_T_IDLABEL_n, PC_T_SECTIONID_n), where PC
// is the value of XDP_PRODUCT_CODE and T a repeatable section type.
//
// The plain functions at the end lock the process-wide map and hand out copies; the
// members lock nothing (the agent configuration loader holds the lock around them).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_runtime/string_hashtable.h"

namespace gnxhost {

inline constexpr const char* kProductCodeProperty = "XDP_PRODUCT_CODE";
// The highest instance number of a subnode type. A PC_T_COUNT above it is refused, so that
// the walks over a type's instances stay short and its next number stays in range.
inline constexpr int32_t kMaxSubnodeCount = 100000;

// Only ASCII letters, digits, '_', '-' and '.' of the name, in order.
std::string sanitizeSectionName(const char* name);

class ConfigMap {
 public:
  ConfigMap();
  ~ConfigMap();
  ConfigMap(const ConfigMap&) = delete;
  ConfigMap& operator=(const ConfigMap&) = delete;

  // The process-wide map.
  static ConfigMap& instance();

  // The stored value (the map's own text) or null; before anything is stored, the
  // environment's value.
  const char* get(const char* name) const;
  // What trace shows for a property: "xxx" for deciphered values and for properties
  // whose name marks a secret (qfn::IsSecretName), else the value.
  const char* getTraceValue(const char* name, const char* value) const;
  void setConfigurationProperty(const char* name, const char* value);
  void putProperty(const char* name, const char* value);
  // Stores in the map (with in_map) and in the basic-services environment.
  void setEnvProperty(const char* name, const char* value, bool in_map, bool enciphered);
  void setTraceMask(const char* name);
  void removeProperty(const char* name);
  void setSubnodeProperty(const char* type, int32_t n, const char* name, const char* value,
                          bool enciphered);
  void removeSubnodeProperties(const char* type, int32_t n);
  // The number of the section: n >= 1 for a subnode instance, 0 for the type's defaults,
  // -1 for a section of global properties, -3 for an ID that sanitises to nothing or a
  // type that has no number left (nothing is stored then).
  int32_t addSection(const char* type, const char* section_id);
  void removeSection(const char* type, const char* subnode_key);
  int32_t getHighestSubnodeIndex(const char* type) const;
  void setHighestSubnodeIndex(const char* type, int32_t n);
  const char* getSubnodeKey(const char* product_code, const char* type, int32_t n) const;
  std::optional<std::string> getSubnodeIndex(const char* product_code, const char* subnode_key,
                                             const char* type) const;
  const char* getSubnodeSectionID(const char* type, int32_t n) const;
  // The instance's value, else the type's default, else the global property of the name.
  const char* getSubnodeConfigurationVariableInternal(const char* product_code, const char* type,
                                                      const char* name, const char* n) const;

  bool isInitialized() const { return table_ != nullptr; }
  // Only when isInitialized().
  StringHashtableIterator elements() const { return table_->elements(); }
  void trace() const;
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  const char* lookup(const char* name) const;  // no trace
  std::string productCode() const;
  void initializeLocalMap();

  std::unique_ptr<StringHashtable> table_;  // keys and values are copies the map frees
  std::mutex mutex_;  // not recursive: the members never call the locking functions
};

// Frees the keys and values of an instance environment (freeSubnodeInstanceEnv).
struct InstanceEnvironmentDeleter {
  void operator()(StringHashtable* environment) const;
};
using InstanceEnvironment = std::unique_ptr<StringHashtable, InstanceEnvironmentDeleter>;

// ---- Plain functions on the process-wide map --------------------------------------------

std::optional<std::string> getConfigurationProperty(const char* name);
const char* getConfigurationPropertyInternal(const char* name);
std::optional<std::string> getSubnodeIndex(const char* product_code, const char* subnode_key,
                                           const char* subnode_type);
std::optional<std::string> getSubnodeKey(const char* product_code, const char* subnode_type,
                                         int32_t n);
std::vector<std::string> getSubnodeKeys(const char* subnode_type);
std::optional<std::string> getSubnodeConfigurationVariable(const char* product_code,
                                                           const char* subnode_type,
                                                           const char* name, const char* n);
std::optional<std::string> getSubnodeConfigurationProperty(const char* name,
                                                           const char* subnode_type,
                                                           const char* subnode_key);
const char* getSubnodeConfigurationPropertyInternal(const char* name, const char* subnode_type,
                                                    const char* subnode_key);
// The instance's variables (its own values over the type's defaults; no global ones).
// Deciphered values are left out unless the command (when given) names them.
InstanceEnvironment getSubnodeInstanceEnv(const char* subnode_key, const char* subnode_type,
                                          const char* command = nullptr);
void freeSubnodeInstanceEnv(StringHashtable* environment);
void loadAgentEnvironmentVariable(const char* name);

}  // namespace gnxhost
