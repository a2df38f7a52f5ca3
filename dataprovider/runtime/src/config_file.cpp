#include "gnxhost_runtime/config_file.h"

#include <cctype>
#include <cstring>

#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/trace.h"
#include "qbscore/cry.h"
#include "qplprobe/config_files.h"
#include "qplprobe/config_model.h"

namespace gnxhost {
namespace {

std::string narrow(const QPL::String& text) { return static_cast<const char*>(text.c_str()); }

// A sanitised ID, or nothing for an absent or empty one.
std::string sanitizedOrEmpty(const char* id) {
  return id == nullptr || *id == '\0' ? std::string() : sanitizeSectionName(id);
}

}  // namespace

bool isEncipheredValue(const char* value) {
  return value != nullptr && std::strncmp(value, kCipherTag, sizeof kCipherTag - 1) == 0;
}

bool isSecretPropertyName(const char* name) {
  if (name == nullptr) return false;
  std::string upper(name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find("PASSWORD") != std::string::npos;
}

bool encipherValue(const std::string& value, std::string* text) {
  GNX_TRACE_BLOCK();
  char* out = nullptr;
  uint32_t length = 0;
  int32_t rc = CRY_Encrypt(reinterpret_cast<const unsigned char*>(value.data()),
                           static_cast<uint32_t>(value.size()), &out, &length, "AES256", "keyfile");
  if (rc != CRY_OK || out == nullptr) {
    GNX_TRACE_ALWAYS("Enciphering a value failed with status %d\n", rc);
    return false;
  }
  text->assign(out, length);
  CRY_Free(out);
  return true;
}

bool decipherValue(const std::string& text, std::string* value) {
  unsigned char* out = nullptr;
  uint32_t length = 0;
  int32_t rc = CRY_Decrypt(text.data(), static_cast<uint32_t>(text.size()), &out, &length);
  if (rc != CRY_OK || out == nullptr) return false;
  value->assign(reinterpret_cast<const char*>(out), length);
  std::memset(out, 0, length);
  CRY_Free(out);
  return true;
}

std::optional<std::string> ClearSecret(const std::string& setting) {
  if (setting.empty() || setting[0] != '{') return setting;
  std::string clear;
  if (!decipherValue(setting, &clear)) return std::nullopt;
  return clear;
}

ConfigFile::ConfigFile(const char* product_code, const char* instance_name)
    : product_code_(product_code != nullptr ? product_code : ""),
      instance_name_(instance_name != nullptr ? instance_name : "") {
  for (char& c : product_code_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

ConfigFile::~ConfigFile() = default;

bool ConfigFile::parseConfig() {
  GNX_TRACE_BLOCK();
  instance_ = nullptr;
  config_ = std::make_unique<QPL::AgentConfig>();
  bool read = QPL::ConfigParser::parseConfig(QPL::String(product_code_.c_str()),
                                             QPL::String(instance_name_.c_str()), config_.get());
  // The model answers success for an agent without a configuration file; with no
  // instance there is nothing to work on, which is the same as an unreadable file.
  if (read && config_->getInstanceNames().getSize() == 0) read = false;
  if (!read) {
    GNX_TRACE(trace::kError, "Error reading agent configuration file: %s\n", product_code_.c_str());
    config_.reset();
  }
  return read;
}

bool ConfigFile::writeConfig() {
  GNX_TRACE_BLOCK();
  if (!isParsed()) {
    GNX_TRACE(trace::kError, "configuration file has not been parsed");
    return false;
  }
  QPL::ConfigWriter writer(false);
  return writer.writeConfig(config_.get(), QPL::String(product_code_.c_str()),
                            QPL::String(getInstanceName().c_str()));
}

QPL::InstanceConfig* ConfigFile::resolveInstance() {
  if (instance_ == nullptr && isParsed())
    instance_ = config_->getInstance(config_->getInstanceNames()[0]);
  return instance_;
}

std::string ConfigFile::getInstanceName() {
  QPL::InstanceConfig* instance = resolveInstance();
  return instance != nullptr ? narrow(instance->getName()) : std::string();
}

unsigned ConfigFile::getNumSections() {
  QPL::InstanceConfig* instance = resolveInstance();
  return instance != nullptr ? instance->getNumSections() : 0;
}

QPL::ConfigSection* ConfigFile::getSection(unsigned index) {
  QPL::InstanceConfig* instance = resolveInstance();
  return instance != nullptr && index < instance->getNumSections() ? instance->getSection(index)
                                                                   : nullptr;
}

QPL::ConfigSection* ConfigFile::findSection(const char* name, const char* section_id) {
  const std::string wanted = sanitizedOrEmpty(section_id);
  const bool wanted_present = section_id != nullptr;
  for (unsigned i = 0, n = getNumSections(); i < n; ++i) {
    QPL::ConfigSection* section = getSection(i);
    QPL::Array<QPL::String> names = section->getEntryNames();
    for (unsigned k = 0; k < names.getSize(); ++k) {
      QPL::String value;
      if (section->getEntryValue(names[k], value) && isEncipheredValue(narrow(value).c_str()))
        enciphered_names_.insert(narrow(names[k]));
    }
    if (name == nullptr || narrow(section->getName()) != name) continue;
    const std::string own_id = narrow(section->getID());
    const bool own_present = !own_id.empty();
    if (!own_present && !wanted_present) return section;
    if (own_present && wanted_present && sanitizeSectionName(own_id.c_str()) == wanted)
      return section;
  }
  return nullptr;
}

QPL::ConfigSection* ConfigFile::addSection(const char* name, const char* section_id) {
  QPL::InstanceConfig* instance = resolveInstance();
  if (instance == nullptr) return nullptr;
  QPL::ConfigSection* section = instance->addSection(QPL::String(name));
  if (section_id != nullptr && *section_id != '\0') section->setID(QPL::String(section_id));
  return section;
}

void ConfigFile::removeSection(const char* name, const char* section_id) {
  QPL::InstanceConfig* instance = resolveInstance();
  if (instance == nullptr) return;
  instance->removeSection(QPL::String(name), QPL::String(section_id != nullptr ? section_id : ""));
}

bool ConfigFile::writeProperty(QPL::ConfigSection* section, const char* name, const char* value,
                               bool enciphered) {
  std::string text = value;
  if (enciphered && !encipherValue(value, &text)) return false;
  section->writeEntry(QPL::String(name), QPL::String(text.c_str()));
  return true;
}

}  // namespace gnxhost
