// Password fields: the deploy key's scrambled form and the stored form.
#include "passwords.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "qbscore/cipher_loader.h"
#include "qbscore/cry.h"
#include "qfn/safety.h"
#include "qfn/settings.h"
#include "qplprobe/config_stream.h"
#include "runner_report.h"

namespace qplrunner {
namespace {

// The key the deploy layer scrambles password fields with; it has no built-in value.
constexpr qfn::TextSetting kDeployKey{
    "QPL_DEPLOY_KEY", nullptr, "the 8-character key of password fields in configuration streams"};
constexpr size_t kDeployKeyLength = 8;

std::string Narrow(const QPL::String& text) { return static_cast<const char*>(text.c_str()); }

// Buffers handed out by the cipher service, which is loaded before any is handed out.
struct CryBuffer {
  void operator()(void* buffer) const {
    if (buffer) qbscore::Cipher()->release(buffer);
  }
};
template <typename T>
using CryOwned = std::unique_ptr<T, CryBuffer>;

bool DeployKey(std::string& key) {
  QPLRUNNER_TRACE_DECLARE();
  const char* value = qfn::ReadSetting(kDeployKey);
  if (!value || std::strlen(value) != kDeployKeyLength) {
    RAS1_TRACE(RAS1_ERROR, "The deploy key %s is not set to %d characters\n", kDeployKey.name,
               static_cast<int>(kDeployKeyLength));
    return false;
  }
  key = value;
  return true;
}

// Whether the value begins with the tag, unit by unit: the tags are ASCII, which every
// local code page the suite runs with keeps as it is, and most values carry none, so
// they are not narrowed for the test.
bool StartsWith(const QPL::String& value, const char* tag) {
  size_t length = std::strlen(tag);
  if (value.length() < length) return false;
  const char16_t* units = value.getData();
  for (size_t i = 0; i < length; ++i)
    if (units[i] != static_cast<unsigned char>(tag[i])) return false;
  return true;
}

// Calls visit(section, key, value) for every entry of every section of every instance,
// until it returns false; false then.
template <typename Visit>
bool ForEachEntry(QPL::AgentConfig& configuration, Visit visit) {
  QPL::Array<QPL::String> instances = configuration.getInstanceNames();
  for (unsigned int i = 0; i < instances.getSize(); ++i) {
    QPL::InstanceConfig* instance = configuration.getInstance(instances[i]);
    for (unsigned int s = 0; s < instance->getNumSections(); ++s) {
      QPL::ConfigSection* section = instance->getSection(s);
      QPL::Array<QPL::String> keys = section->getEntryNames();
      for (unsigned int k = 0; k < keys.getSize(); ++k) {
        QPL::String value;
        section->getEntryValue(keys[k], value);
        if (!visit(*section, keys[k], value)) return false;
      }
    }
  }
  return true;
}

// Applies convert to every entry whose value begins with tag; false at the first failure,
// whose entry is then emptied so that no half-converted value is kept.
bool ConvertFields(QPL::AgentConfig& configuration, const char* tag, const char* trace_text,
                   bool (*convert)(const std::string&, std::string&)) {
  QPLRUNNER_TRACE_DECLARE();
  return ForEachEntry(configuration, [&](QPL::ConfigSection& section, const QPL::String& key,
                                         const QPL::String& value) {
    if (!StartsWith(value, tag)) return true;
    RAS1_TRACE(RAS1_DETAIL, trace_text, Narrow(key).c_str());
    std::string converted;
    if (!convert(Narrow(value), converted)) {
      section.writeEntry(key, QPL::String());
      RAS1_TRACE(RAS1_ERROR, "Unable to convert the password field: %s\n", Narrow(key).c_str());
      return false;
    }
    section.writeEntry(key, QPL::String(converted.c_str()));
    return true;
  });
}

bool ScrambledToStored(const std::string& value, std::string& stored) {
  std::string key;
  if (!DeployKey(key)) return false;
  const qbscore::CipherLibrary* cipher = qbscore::Cipher();
  if (!cipher) return false;
  unsigned char* clear_bytes = nullptr;
  uint32_t clear_length = 0;
  int32_t rc = cipher->decrypt2(value.data(), static_cast<uint32_t>(value.size()), &clear_bytes,
                                &clear_length, reinterpret_cast<const unsigned char*>(key.data()),
                                static_cast<int32_t>(key.size()));
  CryOwned<unsigned char> clear(clear_bytes);
  if (rc != CRY_OK || !clear) return false;
  char* text_bytes = nullptr;
  uint32_t text_length = 0;
  rc = cipher->encrypt(clear.get(), clear_length, &text_bytes, &text_length, "default", "default");
  CryOwned<char> text(text_bytes);
  if (rc != CRY_OK || !text) return false;
  stored.assign(text.get(), text_length);
  return true;
}

bool StoredToScrambled(const std::string& value, std::string& scrambled) {
  std::string key;
  std::string clear;
  if (!DeployKey(key) || !DecryptStored(value, clear)) return false;
  const qbscore::CipherLibrary* cipher = qbscore::Cipher();  // loaded: DecryptStored has used it
  char* text_bytes = nullptr;
  uint32_t text_length = 0;
  int32_t rc = cipher->encrypt2(reinterpret_cast<const unsigned char*>(clear.data()),
                                static_cast<uint32_t>(clear.size()), &text_bytes, &text_length,
                                "DES", reinterpret_cast<const unsigned char*>(key.data()),
                                static_cast<int32_t>(key.size()));
  CryOwned<char> text(text_bytes);
  std::fill(clear.begin(), clear.end(), '\0');
  if (rc != CRY_OK || !text) return false;
  scrambled.assign(text.get(), text_length);
  return true;
}

// A value in a cipher's form ("{NAME:source:type}..."), or anything starting like one.
bool Ciphered(const std::string& value) { return !value.empty() && value[0] == '{'; }

}  // namespace

bool ConvertScrambledPasswords(QPL::AgentConfig& configuration) {
  return ConvertFields(configuration, kScrambledTag, "Unscrambling/encrypting field: %s\n",
                       ScrambledToStored);
}

bool ConvertToScrambledPasswords(QPL::AgentConfig& configuration) {
  return ConvertFields(configuration, kStoredTag, "Unencrypting/scrambling field: %s\n",
                       StoredToScrambled);
}

bool DecryptStored(const std::string& value, std::string& clear) {
  const qbscore::CipherLibrary* cipher = qbscore::Cipher();
  if (!cipher) return false;
  unsigned char* clear_bytes = nullptr;
  uint32_t clear_length = 0;
  int32_t rc = cipher->decrypt(value.data(), static_cast<uint32_t>(value.size()), &clear_bytes,
                               &clear_length);
  CryOwned<unsigned char> owned(clear_bytes);
  if (rc != CRY_OK || !owned) return false;
  clear.assign(reinterpret_cast<const char*>(owned.get()), clear_length);
  return true;
}

std::string StreamForTrace(const std::string& stream) {
  const std::string length_only =
      "(" + std::to_string(stream.size()) + " characters, not a configuration stream)";
  // A program's message holds no instance block; the parser would report it as a bad stream.
  if (stream.find("INSTANCE") == std::string::npos) return length_only;
  QPL::AgentConfig configuration;
  if (!QPL::ConfigDataStreamParser(QPL::String(stream.c_str())).parse(configuration))
    return length_only;
  ForEachEntry(configuration,
               [](QPL::ConfigSection& section, const QPL::String& key, const QPL::String& text) {
                 std::string value = Narrow(text);
                 // A value of a secret name or in a cipher's form is masked whole; any other
                 // (a connection text, a command) keeps what is not secret in it.
                 const std::string shown =
                     Ciphered(value) || qfn::IsSecretName(Narrow(key))
                         ? qfn::MaskSecret(value)
                         : qfn::MaskSecretEntries(value, qfn::MaskSecret("x"));
                 if (shown != value) section.writeEntry(key, QPL::String(shown.c_str()));
                 return true;
               });
  QPL::String shown;
  QPL::ConfigDataStreamWriter(&configuration, true).write(shown);
  return Narrow(shown);
}

}  // namespace qplrunner
