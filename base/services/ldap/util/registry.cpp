// Registry value routines and the per-user defaults of the client.
#include "util/registry.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "client/debug.h"
#include "qbscore/egg1.h"
#include "qbscore/ldap.h"

namespace qbscore {

namespace {

constexpr int kRegWriteFailed = 53;
constexpr int kRegTypeMismatch = 18;
constexpr int kRegNotFound = 32;
constexpr const char* kDefaultsKey = "SOFTWARE\\Helmora\\LDAP";
constexpr const char* kUserDnValue = "default_user_dn";
constexpr const char* kDomainValue = "enetwork_domain";
constexpr const char* kPasswordValue = "default_user_password";
constexpr int32_t kScrambleScheme = 1;

struct KeyCloser {
  void operator()(QREG_Key* key) const { QREG_CloseKey(key); }
};
using Key = std::unique_ptr<QREG_Key, KeyCloser>;

int write_text(const char* name, const char* text, uint32_t type) {
  if (text == nullptr) return ldap_reg_delete(QREG_HKEY_CURRENT_USER, kDefaultsKey, name);
  return ldap_reg_write(QREG_HKEY_CURRENT_USER, kDefaultsKey, name, text, type, static_cast<uint32_t>(strlen(text) + 1));
}

// A stored text is handed out terminated even when the value lacks its zero.
int read_text(const char* name, uint32_t type, char** out) {
  if (out == nullptr) return LDAP_PARAM_ERROR;
  *out = nullptr;
  void* data = nullptr;
  uint32_t got_type = 0, size = 0;
  int rc = ldap_reg_read(QREG_HKEY_CURRENT_USER, kDefaultsKey, name, static_cast<int32_t>(type), &data, &got_type, &size);
  if (rc != 0) return rc;
  char* text = static_cast<char*>(realloc(data, size + 1));
  if (text == nullptr) {
    free(data);
    return LDAP_NO_MEMORY;
  }
  text[size] = '\0';
  *out = text;
  return 0;
}

// The text given by the caller is folded into the scrambled bytes.
void fold(std::string* bytes, const char* text) {
  size_t n = strlen(text);
  if (n == 0) return;
  for (size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<char>((*bytes)[i] ^ text[i % n]);
}

}  // namespace

int ldap_reg_write(QREG_HKEY root, const char* key, const char* name, const void* data, uint32_t type,
                   uint32_t length) {
  QREG_HKEY raw = nullptr;
  if (QREG_CreateKey(root, key, &raw) != QREG_SUCCESS) return kRegWriteFailed;
  Key opened(raw);
  return QREG_SetValue(raw, name, type, data, length) == QREG_SUCCESS ? 0 : kRegWriteFailed;
}

int ldap_reg_read(QREG_HKEY root, const char* key, const char* name, int32_t expected, void** data, uint32_t* type,
                  uint32_t* size) {
  if (data == nullptr) return LDAP_PARAM_ERROR;
  *data = nullptr;
  QREG_HKEY raw = nullptr;
  if (QREG_OpenKey(root, key, QREG_KEY_READ, &raw) != QREG_SUCCESS) return kRegNotFound;
  Key opened(raw);
  uint32_t stored_type = 0, length = 0;
  if (QREG_QueryValue(raw, name, &stored_type, nullptr, &length) != QREG_SUCCESS) return kRegNotFound;
  if (expected != kRegAnyType && stored_type != static_cast<uint32_t>(expected)) return kRegTypeMismatch;
  void* buffer = malloc(length ? length : 1);
  if (buffer == nullptr) return LDAP_NO_MEMORY;
  uint32_t got = length;
  if (QREG_QueryValue(raw, name, &stored_type, buffer, &got) != QREG_SUCCESS) {
    free(buffer);
    return kRegNotFound;
  }
  *data = buffer;
  if (type) *type = stored_type;
  if (size) *size = got;
  return 0;
}

int ldap_reg_delete(QREG_HKEY root, const char* key, const char* name) {
  QREG_HKEY raw = nullptr;
  int32_t rc = QREG_OpenKey(root, key, QREG_KEY_ALL_ACCESS, &raw);
  if (rc == QREG_FILE_NOT_FOUND) return 0;
  if (rc != QREG_SUCCESS) return kRegWriteFailed;
  Key opened(raw);
  rc = QREG_DeleteValue(raw, name);
  return rc == QREG_SUCCESS || rc == QREG_FILE_NOT_FOUND ? 0 : kRegWriteFailed;
}

int ldap_reg_machine_text(const char* key, const char* name, std::string* text) {
  QREG_HKEY raw = nullptr;
  int32_t rc = QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, key, QREG_KEY_READ, &raw);
  if (rc == QREG_FILE_NOT_FOUND) return 176;
  if (rc != QREG_SUCCESS) return 177;
  Key opened(raw);
  uint32_t type = 0, length = 0;
  if (QREG_QueryValue(raw, name, &type, nullptr, &length) != QREG_SUCCESS) return 178;
  std::string value(length, '\0');
  uint32_t got = length;
  if (QREG_QueryValue(raw, name, &type, value.data(), &got) != QREG_SUCCESS) return 178;
  value.resize(got);
  // Text values carry their terminating zero.
  while (!value.empty() && value.back() == '\0') value.pop_back();
  *text = value;
  return 0;
}

int ldap_set_default_user_dn(const char* dn) { return write_text(kUserDnValue, dn, QREG_BINARY); }
int ldap_get_default_user_dn(char** dn) { return read_text(kUserDnValue, QREG_BINARY, dn); }
int ldap_set_enetwork_domain(const char* domain) { return write_text(kDomainValue, domain, QREG_SZ); }
int ldap_get_enetwork_domain(char** domain) { return read_text(kDomainValue, QREG_SZ, domain); }

// The password never reaches the debug output, in clear or scrambled.
int ldap_set_default_user_password(const char* password, const char* text) {
  if (text == nullptr) return LDAP_PARAM_ERROR;
  if (password == nullptr) return ldap_reg_delete(QREG_HKEY_CURRENT_USER, kDefaultsKey, kPasswordValue);
  std::string bytes(password);
  if (!bytes.empty() && EGG1_Scramble(bytes.data(), static_cast<uint32_t>(bytes.size()), kScrambleScheme) != 0)
    return LDAP_LOCAL_ERROR;
  fold(&bytes, text);
  int rc = ldap_reg_write(QREG_HKEY_CURRENT_USER, kDefaultsKey, kPasswordValue, bytes.data(), QREG_BINARY,
                          static_cast<uint32_t>(bytes.size()));
  explicit_bzero(bytes.data(), bytes.size());
  return rc;
}

int ldap_get_default_user_password(const char* text, char** password) {
  if (text == nullptr || password == nullptr) return LDAP_PARAM_ERROR;
  *password = nullptr;
  void* data = nullptr;
  uint32_t type = 0, size = 0;
  int rc = ldap_reg_read(QREG_HKEY_CURRENT_USER, kDefaultsKey, kPasswordValue, QREG_BINARY, &data, &type, &size);
  if (rc != 0) return rc;
  std::string bytes(static_cast<char*>(data), size);
  explicit_bzero(data, size);
  free(data);
  fold(&bytes, text);
  if (!bytes.empty()) EGG1_UnScramble(bytes.data(), static_cast<uint32_t>(bytes.size()), kScrambleScheme);
  *password = strdup(bytes.c_str());
  explicit_bzero(bytes.data(), bytes.size());
  return *password ? 0 : LDAP_NO_MEMORY;
}

}  // namespace qbscore
