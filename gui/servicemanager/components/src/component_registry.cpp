#include "svccomponents/component_registry.h"

#include <memory>
#include <vector>

#include "qreg/registry.h"

namespace svccomponents {

namespace {

struct KeyCloser {
  void operator()(QREG_Key* key) const { QREG_CloseKey(key); }
};
using Key = std::unique_ptr<QREG_Key, KeyCloser>;

Key Open(RegistryRoot root, const std::string& subkey, uint32_t access) {
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(root, subkey.c_str(), access, &key) != QREG_SUCCESS) return nullptr;
  return Key(key);
}

bool Expand(const std::string& text, std::string* expanded) {
  std::vector<char> buffer(kRegistryTextCap + 1);
  uint32_t needed = QREG_ExpandEnvironmentStrings(text.c_str(), buffer.data(),
                                                  static_cast<uint32_t>(buffer.size()));
  if (needed == 0 || needed > buffer.size()) return false;
  expanded->assign(buffer.data());
  return true;
}

// A text value's data as text: up to its first NUL.
bool AsText(uint32_t type, const char* data, uint32_t length, std::string* text) {
  if (type != QREG_SZ && type != QREG_EXPAND_SZ) return false;
  std::string raw(data, length);
  raw = raw.substr(0, raw.find('\0'));
  if (type == QREG_SZ) {
    *text = std::move(raw);
    return true;
  }
  return Expand(raw, text);
}

}  // namespace

RegistryRoot LocalMachine() { return QREG_HKEY_LOCAL_MACHINE; }

std::string EnvironmentKeyPath(std::string_view productCode, std::string_view versionKey,
                               std::string_view task) {
  return "SOFTWARE\\Quendal\\" + std::string(productCode) + "\\" + std::string(versionKey) + "\\" +
         std::string(task) + "\\Environment";
}

bool ReadRegistryText(RegistryRoot root, const std::string& subkey, const std::string& name,
                      std::string* value) {
  Key key = Open(root, subkey, QREG_KEY_READ);
  if (key == nullptr) return false;
  std::vector<char> data(kRegistryTextCap);
  uint32_t type = 0;
  uint32_t length = static_cast<uint32_t>(data.size());
  if (QREG_QueryValue(key.get(), name.c_str(), &type, data.data(), &length) != QREG_SUCCESS)
    return false;
  return AsText(type, data.data(), length, value);
}

bool ForEachRegistryValue(RegistryRoot root, const std::string& subkey,
                          const std::function<void(const RegistryValue&)>& each) {
  Key key = Open(root, subkey, QREG_KEY_READ);
  if (key == nullptr) return false;
  std::vector<char> name(16384);
  std::vector<char> data(kRegistryTextCap);
  for (uint32_t index = 0;; ++index) {
    uint32_t nameLength = static_cast<uint32_t>(name.size());
    uint32_t dataLength = static_cast<uint32_t>(data.size());
    uint32_t type = 0;
    int32_t result =
        QREG_EnumValue(key.get(), index, name.data(), &nameLength, &type, data.data(), &dataLength);
    if (result == QREG_MORE_DATA) continue;  // too long to be read whole: left out
    if (result != QREG_SUCCESS) return true;
    each({std::string_view(name.data(), nameLength), type, data.data(), dataLength});
  }
}

void ReadRegistryValues(RegistryRoot root, const std::string& subkey, VariableMap* values) {
  ForEachRegistryValue(root, subkey, [values](const RegistryValue& value) {
    std::string text;
    if (AsText(value.type, value.data, value.length, &text))
      (*values)[std::string(value.name)] = std::move(text);
  });
}

bool DeleteRegistryValue(RegistryRoot root, const std::string& subkey, const std::string& name) {
  Key key = Open(root, subkey, QREG_KEY_ALL_ACCESS);
  if (key == nullptr) return true;
  int32_t result = QREG_DeleteValue(key.get(), name.c_str());
  return result == QREG_SUCCESS || result == QREG_FILE_NOT_FOUND;
}

bool DeleteRegistryTree(RegistryRoot root, const std::string& subkey) {
  int32_t result = QREG_DeleteTree(root, subkey.c_str());
  return result == QREG_SUCCESS || result == QREG_FILE_NOT_FOUND;
}

}  // namespace svccomponents
