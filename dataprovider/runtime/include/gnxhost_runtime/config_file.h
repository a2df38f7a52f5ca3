// The agent configuration file of the running agent: read once at start-up into the
// configuration map, and changed one section at a time by the configuration commands.
// The file itself is read and written through the agent configuration model (qplprobe);
// values it holds enciphered ("{AES256:keyfile:a}...") go through the cipher service and
// exist in the clear only in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace QPL {
class AgentConfig;
class ConfigSection;
class InstanceConfig;
}  // namespace QPL

namespace gnxhost {

// The tag that starts every value enciphered with the key file's AES-256 key.
inline constexpr const char kCipherTag[] = "{AES256:keyfile:a}";

bool isEncipheredValue(const char* value);
// Entry names whose values are secret wherever they appear: PASSWORD in any case.
bool isSecretPropertyName(const char* name);

// One operation on the file: parsed afresh, nothing kept between operations.
class ConfigFile {
 public:
  // The two-character product code (lower-cased here) and the agent's instance name
  // (empty for none) name the file.
  ConfigFile(const char* product_code, const char* instance_name);
  ~ConfigFile();
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;

  // Reads the file. A file that cannot be read, or that holds no instance, leaves the
  // object unparsed (error trace).
  bool parseConfig();
  bool isParsed() const { return config_ != nullptr; }
  // Replaces the file (temporary file, fsync, rename, mode 0600). False when unparsed or
  // when the writer fails.
  bool writeConfig();

  // The first instance's name, its sections; only when parsed.
  std::string getInstanceName();
  unsigned getNumSections();
  QPL::ConfigSection* getSection(unsigned index);
  // The section of that name whose sanitised ID equals the sanitised section_id (both
  // absent also match); null when none. Notes the names of enciphered entries of every
  // section it passes.
  QPL::ConfigSection* findSection(const char* name, const char* section_id);
  QPL::ConfigSection* addSection(const char* name, const char* section_id);
  void removeSection(const char* name, const char* section_id);
  bool isPropertyEncrypted(const char* name) const { return enciphered_names_.count(name) != 0; }
  // Writes (replacing) the entry; enciphered, the value is enciphered first. False, with
  // nothing written, when enciphering fails.
  static bool writeProperty(QPL::ConfigSection* section, const char* name, const char* value,
                            bool enciphered);

 private:
  QPL::InstanceConfig* resolveInstance();

  std::string product_code_;
  std::string instance_name_;
  std::unique_ptr<QPL::AgentConfig> config_;
  QPL::InstanceConfig* instance_ = nullptr;
  std::set<std::string> enciphered_names_;
};

// Through the cipher service (AES-256, key file); false when it fails.
bool encipherValue(const std::string& value, std::string* text);
bool decipherValue(const std::string& text, std::string* value);
// A secret setting given as a cipher tag ("{...") is deciphered; any other text is the
// secret itself. Empty when the tag cannot be deciphered.
std::optional<std::string> ClearSecret(const std::string& setting);

}  // namespace gnxhost
