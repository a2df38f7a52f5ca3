#include "gnxhost_runtime/configmap.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "gnxhost_runtime/trace.h"
#include "qfn/bss1.h"
#include "qfn/safety.h"
#include "qfn/settings.h"

namespace gnxhost {

namespace {

constexpr const char* kTraceMaskSuffix = "_XDP_TRACE";
constexpr const char* kMasked = "xxx";
constexpr const char* kSource = "configuration property map";

std::string text(const char* t) { return t ? t : ""; }

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void freeEntries(StringHashtable& table) {
  table.forEach(StringHashtable::freeKeyAndValue, nullptr);
  table.removeAll();
}

}  // namespace

std::string sanitizeSectionName(const char* name) {
  std::string out;
  for (const char* p = name; p && *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c < 0x80 && std::isalnum(c)) || c == '_' || c == '-' || c == '.') out += static_cast<char>(c);
  }
  return out;
}

ConfigMap::ConfigMap() = default;

ConfigMap::~ConfigMap() {
  if (table_) freeEntries(*table_);
}

ConfigMap& ConfigMap::instance() {
  static ConfigMap map;
  return map;
}

void ConfigMap::initializeLocalMap() {
  if (!table_) table_ = std::make_unique<StringHashtable>();
}

const char* ConfigMap::lookup(const char* name) const {
  if (!name) return nullptr;
  if (!table_) return BSS1_GetEnv(name, nullptr);
  return static_cast<const char*>(table_->get(name));
}

std::string ConfigMap::productCode() const { return text(lookup(kProductCodeProperty)); }

const char* ConfigMap::get(const char* name) const {
  GNX_TRACE_BLOCK();
  const char* value = lookup(name);
  if (table_ && GNX_TRACE_ON(trace::kDetail)) {
    if (value)
      GNX_TRACE_ALWAYS("found property %s=%s in the %s", name, getTraceValue(name, value), kSource);
    else
      GNX_TRACE_ALWAYS("%s not found in the %s", text(name).c_str(), kSource);
  }
  return value;
}

const char* ConfigMap::getTraceValue(const char* name, const char* value) const {
  if (!name) return value;
  if (table_) {
    std::string mask = std::string(name) + kTraceMaskSuffix;
    if (const char* masked = static_cast<const char*>(table_->get(mask.c_str()))) return masked;
  }
  if (qfn::IsSecretName(name)) return kMasked;
  return value;
}

void ConfigMap::setConfigurationProperty(const char* name, const char* value) {
  initializeLocalMap();
  putProperty(name, value);
}

void ConfigMap::putProperty(const char* name, const char* value) {
  if (!name || !value) return;
  initializeLocalMap();
  removeProperty(name);
  table_->put(strdup(name), strdup(value));
}

void ConfigMap::setEnvProperty(const char* name, const char* value, bool in_map, bool enciphered) {
  GNX_TRACE_BLOCK();
  if (!name) return;
  if (!value) {
    GNX_TRACE(trace::kDetail, "Eventually remove %s, but for now leave it alone", name);
  } else {
    GNX_TRACE(trace::kDetail, "Setting config value for property: %s\n", name);
    if (in_map) setConfigurationProperty(name, value);
    BSS1_PutEnv((std::string(name) + "=" + value).c_str());
  }
  if (enciphered) setTraceMask(name);
}

void ConfigMap::setTraceMask(const char* name) {
  // Deciphered: masked wherever a text shows it, and no child inherits it unasked.
  qfn::NoteEnciphered(name);
  setEnvProperty((std::string(name) + kTraceMaskSuffix).c_str(), kMasked, true, false);
}

void ConfigMap::removeProperty(const char* name) {
  if (!table_ || !name) return;
  const char* key = nullptr;
  void* value = table_->remove(name, &key);
  std::free(const_cast<char*>(key));
  std::free(value);
}

void ConfigMap::setSubnodeProperty(const char* type, int32_t n, const char* name, const char* value,
                                   bool enciphered) {
  std::string key = productCode() + "_" + text(type) + "_" + text(name) +
                    (n < 1 ? std::string("_DEFAULT") : "_" + std::to_string(n));
  // Commands name the entry by its own name: "[Type:ID][NAME=value]".
  if (enciphered && name != nullptr) qfn::NoteEnciphered(name);
  setEnvProperty(key.c_str(), value, true, enciphered);
}

void ConfigMap::removeSubnodeProperties(const char* type, int32_t n) {
  if (!table_) return;
  std::string prefix = productCode() + "_" + text(type) + "_";
  std::string suffix = n < 1 ? std::string("_DEFAULT") : "_" + std::to_string(n);
  std::string mask_suffix = suffix + kTraceMaskSuffix;
  std::vector<std::string> doomed;
  for (StringHashtableIterator it = table_->elements(); it.hasMoreElements();) {
    it.setToNext();
    std::string_view key = it.getKey();
    if (startsWith(key, prefix) && (endsWith(key, suffix) || endsWith(key, mask_suffix)))
      doomed.emplace_back(key);
  }
  for (const std::string& key : doomed) removeProperty(key.c_str());
}

int32_t ConfigMap::addSection(const char* type, const char* section_id) {
  GNX_TRACE_BLOCK();
  int32_t n = getHighestSubnodeIndex(type);
  bool has_id = section_id && *section_id;
  if (n == -1 && !has_id) {
    GNX_TRACE(trace::kDetail, "Section %s does not appear to be a subnode section", text(type).c_str());
    return -1;
  }
  if (!has_id) {
    GNX_TRACE(trace::kDetail, "Defaults section %s found", text(type).c_str());
    return 0;
  }
  if (n >= kMaxSubnodeCount) {
    GNX_TRACE(trace::kError, "Section %s ID %s gets no number: the type has reached %d",
              text(type).c_str(), section_id, kMaxSubnodeCount);
    return -3;
  }
  if (n == -1) {
    n = 1;
    GNX_TRACE(trace::kDetail, "Adding section %s ID %s with number 1 (new subnode type)",
              text(type).c_str(), section_id);
  } else {
    n = n + 1;
    GNX_TRACE(trace::kDetail, "Adding section %s ID %s with number %d (new subnode)",
              text(type).c_str(), section_id, n);
  }
  std::string label = sanitizeSectionName(section_id);
  if (label.empty()) {
    GNX_TRACE(trace::kError, "Invalid subnode id %s, ignoring", section_id);
    return -3;
  }
  std::string base = productCode() + "_" + text(type);
  setEnvProperty((base + "_IDLABEL_" + std::to_string(n)).c_str(), label.c_str(), true, false);
  if (label != section_id)
    setEnvProperty((base + "_SECTIONID_" + std::to_string(n)).c_str(), section_id, true, false);
  setHighestSubnodeIndex(type, n);
  return n;
}

void ConfigMap::removeSection(const char* type, const char* subnode_key) {
  std::string pc = productCode();
  std::optional<std::string> n = getSubnodeIndex(pc.c_str(), subnode_key, type);
  if (!n) return;
  std::string base = pc + "_" + text(type);
  removeProperty((base + "_IDLABEL_" + *n).c_str());
  removeProperty((base + "_SECTIONID_" + *n).c_str());
}

int32_t ConfigMap::getHighestSubnodeIndex(const char* type) const {
  std::string key = productCode() + "_" + text(type) + "_COUNT";
  const char* value = lookup(key.c_str());
  if (!value) return -1;
  // The text may come from the environment or a file. One that is no number in range is
  // refused with a trace: the type stays a subnode type, without instances.
  return static_cast<int32_t>(qfn::ReadSetting(
      qfn::IntSetting{key.c_str(), 0, 0, kMaxSubnodeCount, "highest instance number of the type"},
      value));
}

void ConfigMap::setHighestSubnodeIndex(const char* type, int32_t n) {
  GNX_TRACE_BLOCK();
  std::string key = productCode() + "_" + text(type) + "_COUNT";
  setEnvProperty(key.c_str(), std::to_string(n).c_str(), true, false);
  GNX_TRACE(trace::kDetail, "Found repeatable section %s number %d", text(type).c_str(), n);
}

const char* ConfigMap::getSubnodeKey(const char* product_code, const char* type, int32_t n) const {
  std::string key = text(product_code) + "_" + text(type) + "_IDLABEL_" + std::to_string(n);
  const char* value = lookup(key.c_str());
  return value && *value ? value : nullptr;
}

std::optional<std::string> ConfigMap::getSubnodeIndex(const char* product_code,
                                                      const char* subnode_key,
                                                      const char* type) const {
  GNX_TRACE_BLOCK();
  std::optional<std::string> found;
  if (subnode_key) {
    std::string wanted = sanitizeSectionName(subnode_key);
    int32_t count = getHighestSubnodeIndex(type);
    for (int32_t i = 1; i <= count && !found; ++i) {
      std::string key = text(product_code) + "_" + text(type) + "_IDLABEL_" + std::to_string(i);
      const char* label = lookup(key.c_str());
      if (label && wanted == label) found = std::to_string(i);
    }
  }
  GNX_TRACE(trace::kDetail, "Returning index = %s for subnode key %s",
            found ? found->c_str() : "<null>", text(subnode_key).c_str());
  return found;
}

const char* ConfigMap::getSubnodeSectionID(const char* type, int32_t n) const {
  std::string base = productCode() + "_" + text(type);
  if (const char* id = lookup((base + "_SECTIONID_" + std::to_string(n)).c_str())) return id;
  return lookup((base + "_IDLABEL_" + std::to_string(n)).c_str());
}

const char* ConfigMap::getSubnodeConfigurationVariableInternal(const char* product_code,
                                                               const char* type, const char* name,
                                                               const char* n) const {
  GNX_TRACE_BLOCK();
  std::string base = text(product_code) + "_" + text(type) + "_" + text(name) + "_";
  const std::string candidates[] = {base + text(n), base + "DEFAULT"};
  for (const std::string& key : candidates) {
    const char* value = lookup(key.c_str());
    if (value && *value) {
      GNX_TRACE(trace::kDetail, "found variable %s from property %s=%s", text(name).c_str(),
                key.c_str(), getTraceValue(key.c_str(), value));
      return value;
    }
  }
  const char* value = get(name);
  if (value)
    GNX_TRACE(trace::kDetail, "found variable %s from property %s=%s", name, name,
              getTraceValue(name, value));
  else
    GNX_TRACE(trace::kDetail, "did not find variable %s", text(name).c_str());
  return value;
}

void ConfigMap::trace() const {
  GNX_TRACE_BLOCK();
  if (!table_) return;
  for (StringHashtableIterator it = table_->elements(); it.hasMoreElements();) {
    it.setToNext();
    GNX_TRACE_ALWAYS("%s=%s", it.getKey(),
                     getTraceValue(it.getKey(), static_cast<const char*>(it.getValue())));
  }
}

// ---- Plain functions ------------------------------------------------------------------------

namespace {
std::optional<std::string> copy(const char* value) {
  return value ? std::optional<std::string>(value) : std::nullopt;
}
}  // namespace

std::optional<std::string> getConfigurationProperty(const char* name) {
  GNX_TRACE_BLOCK();
  ConfigMap& map = ConfigMap::instance();
  std::lock_guard<ConfigMap> hold(map);
  const char* value = map.get(name);
  if (!value) GNX_TRACE(trace::kError, "Configuration property %s not found", text(name).c_str());
  return copy(value);
}

const char* getConfigurationPropertyInternal(const char* name) {
  return ConfigMap::instance().get(name);
}

std::optional<std::string> getSubnodeIndex(const char* product_code, const char* subnode_key,
                                           const char* subnode_type) {
  ConfigMap& map = ConfigMap::instance();
  std::lock_guard<ConfigMap> hold(map);
  return map.getSubnodeIndex(product_code, subnode_key, subnode_type);
}

std::optional<std::string> getSubnodeKey(const char* product_code, const char* subnode_type,
                                         int32_t n) {
  GNX_TRACE_BLOCK();
  ConfigMap& map = ConfigMap::instance();
  std::lock_guard<ConfigMap> hold(map);
  const char* key = map.getSubnodeKey(product_code, subnode_type, n);
  if (!key)
    GNX_TRACE(trace::kError, "subnode key for subnode type %s not found", text(subnode_type).c_str());
  return copy(key);
}

std::vector<std::string> getSubnodeKeys(const char* subnode_type) {
  GNX_TRACE_BLOCK();
  ConfigMap& map = ConfigMap::instance();
  std::lock_guard<ConfigMap> hold(map);
  std::vector<std::string> keys;
  std::string pc = text(map.get(kProductCodeProperty));
  int32_t m = map.getHighestSubnodeIndex(subnode_type);
  if (m <= 0) {
    GNX_TRACE(trace::kDetail, "Found no subnode instances of type %s", text(subnode_type).c_str());
    return keys;
  }
  for (int32_t i = 1; i <= m; ++i)
    if (const char* key = map.getSubnodeKey(pc.c_str(), subnode_type, i)) keys.emplace_back(key);
  GNX_TRACE(trace::kDetail, "Found %d subnode instances of type %s", static_cast<int>(keys.size()),
            text(subnode_type).c_str());
  return keys;
}

std::optional<std::string> getSubnodeConfigurationVariable(const char* product_code,
                                                           const char* subnode_type,
                                                           const char* name, const char* n) {
  ConfigMap& map = ConfigMap::instance();
  std::lock_guard<ConfigMap> hold(map);
  return copy(map.getSubnodeConfigurationVariableInternal(product_code, subnode_type, name, n));
}

const char* getSubnodeConfigurationPropertyInternal(const char* name, const char* subnode_type,
                                                    const char* subnode_key) {
  ConfigMap& map = ConfigMap::instance();
  std::string pc = text(map.get(kProductCodeProperty));
  std::optional<std::string> n = map.getSubnodeIndex(pc.c_str(), subnode_key, subnode_type);
  return map.getSubnodeConfigurationVariableInternal(pc.c_str(), subnode_type, name,
                                                      n ? n->c_str() : nullptr);
}

std::optional<std::string> getSubnodeConfigurationProperty(const char* name,
                                                           const char* subnode_type,
                                                           const char* subnode_key) {
  ConfigMap& map = ConfigMap::instance();
  std::lock_guard<ConfigMap> hold(map);
  return copy(getSubnodeConfigurationPropertyInternal(name, subnode_type, subnode_key));
}

InstanceEnvironment getSubnodeInstanceEnv(const char* subnode_key, const char* subnode_type,
                                          const char* command) {
  GNX_TRACE_BLOCK();
  ConfigMap& map = ConfigMap::instance();
  std::lock_guard<ConfigMap> hold(map);
  InstanceEnvironment environment(new StringHashtable);
  std::string pc = text(map.get(kProductCodeProperty));
  std::string prefix = pc + "_" + text(subnode_type) + "_";
  std::optional<std::string> n = map.getSubnodeIndex(pc.c_str(), subnode_key, subnode_type);
  int instance_count = 0;
  int default_count = 0;
  if (map.isInitialized()) {
    // Splits a key of the type into its variable name and last component.
    auto split = [&](std::string_view key, std::string& variable, std::string& last) {
      if (!startsWith(key, prefix)) return false;
      size_t cut = key.rfind('_');
      if (cut == std::string_view::npos || cut < prefix.size()) return false;
      variable.assign(key.substr(prefix.size(), cut - prefix.size()));
      last.assign(key.substr(cut + 1));
      return true;
    };
    std::string variable, last;
    for (int pass = 0; pass < 2; ++pass) {
      for (StringHashtableIterator it = map.elements(); it.hasMoreElements();) {
        it.setToNext();
        if (!split(it.getKey(), variable, last)) continue;
        bool take = pass == 0 ? n && last == *n
                              : last.compare(0, 7, "DEFAULT") == 0 &&
                                    !environment->containsKey(variable.c_str());
        if (!take || environment->containsKey(variable.c_str())) continue;
        // A deciphered value goes only to a command that names it.
        if (qfn::IsNotedEnciphered(it.getKey()) &&
            !qfn::CommandNames(command != nullptr ? command : "", variable))
          continue;
        environment->put(strdup(variable.c_str()), strdup(static_cast<const char*>(it.getValue())));
        ++(pass == 0 ? instance_count : default_count);
      }
    }
  }
  GNX_TRACE(trace::kDetail, "Found %d+%d variables for subnode %s:%s:%s", instance_count,
            default_count, pc.c_str(), text(subnode_key).c_str(), text(subnode_type).c_str());
  return environment;
}

void freeSubnodeInstanceEnv(StringHashtable* environment) {
  if (!environment) return;
  freeEntries(*environment);
  delete environment;
}

void InstanceEnvironmentDeleter::operator()(StringHashtable* environment) const {
  freeSubnodeInstanceEnv(environment);
}

void loadAgentEnvironmentVariable(const char* name) {
  GNX_TRACE_BLOCK();
  const char* value = BSS1_GetEnv(name, nullptr);
  if (!value) {
    GNX_TRACE(trace::kError, "Could not find any value for the variable %s\n", text(name).c_str());
    return;
  }
  ConfigMap& map = ConfigMap::instance();
  std::lock_guard<ConfigMap> hold(map);
  map.setEnvProperty(name, value, true, false);
}

}  // namespace gnxhost
