/*
 * Enciphers a database user and password and stores them, with the data source name in plain form,
 * as three values under the ODBC registry key. Both secrets pass through JQEncipherSecret, which
 * needs a key file. When that file cannot be read, one is made from random bytes and the user is
 * enciphered a second time. The registry is opened after both ciphers exist, so a failed
 * encryption writes nothing there.
 */
#include "qysdb/stored_credentials.h"

#include <string.h>
#include <sys/random.h>

#include <algorithm>

#include "qbscore/cry.h"
#include "qys/platform.h"
#include "qysdb/odbc.h"

namespace {

// A key of its own for a key-file folder that has none yet; an existing key file is never
// replaced (what it enciphered would be lost).
int32_t MakeKeyFile() {
  unsigned char key[32];
  // getrandom may return fewer bytes than asked for, and a short key would hold uninitialised
  // bytes, so anything but 32 counts as failure.
  if (getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key))
    return CRY_CANNOT_WRITE_KEYFILE;
  int32_t status = CRY_SetKey("AES256", key, sizeof key);
  // A plain memset of a dying array may be optimised away; explicit_bzero is not.
  explicit_bzero(key, sizeof key);
  return status;
}

}  // namespace

int32_t JQEncipherSecret(const std::string& plain, std::string* cipher) {
  char* text = nullptr;
  uint32_t length = 0;
  int32_t status =
      CRY_Encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                  static_cast<uint32_t>(plain.size()), &text, &length, "AES256", "keyfile");
  // Success without a text becomes 1, so a result of 0 guarantees that cipher was assigned.
  if (status != 0 || text == nullptr) return status != 0 ? status : 1;
  cipher->assign(text, length);
  CRY_Free(text);
  return 0;
}

JQXCode JQStoreConnectionParameters(const std::string& dataSource, const std::string& user,
                                    const std::string& password) {
  std::string userCipher, passwordCipher;
  int32_t status = JQEncipherSecret(user, &userCipher);
  if (status == CRY_CANNOT_READ_KEYFILE && (status = MakeKeyFile()) == 0)
    status = JQEncipherSecret(user, &userCipher);
  if (status != 0) return static_cast<JQXCode>(status);
  if (int32_t status = JQEncipherSecret(password, &passwordCipher))
    return static_cast<JQXCode>(status);
  Registry key(QREG_HKEY_LOCAL_MACHINE, QYS_ODBC_REGISTRY_KEY,
               QYS_REG_FULL | QYS_REG_CREATE_IF_MISSING, nullptr);
  if (!key.isOpen()) return 4;
  const auto size = [](const std::string& s) { return static_cast<uint32_t>(s.size()); };
  if (key.setValue("ODBCDATASOURCE", dataSource.c_str(), size(dataSource)) != 0 ||
      key.setValue("ODBCUSERID", userCipher.c_str(), size(userCipher)) != 0 ||
      key.setValue("ODBCPASSWORD", passwordCipher.c_str(), size(passwordCipher)) != 0)
    return 4;
  return 0;
}
