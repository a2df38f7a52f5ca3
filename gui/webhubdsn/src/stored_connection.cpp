/*
 * Keeps the portal's default connection text as one enciphered registry value, with a copy in an
 * INI file, and turns such text into fields and back. Writing enciphers first and then stores the
 * same cipher text in both places. Reading uses the registry copy alone, deciphers it when it
 * starts with a brace, and returns an empty string when the key or value cannot be read.
 * ParseConnectionText splits such text into data source, user and password, each with a flag for
 * its presence. Progress and errors go to the caller's log.
 */
#include "webhubdsn/stored_connection.h"

#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "qbscore/cry.h"
#include "qfn/owner_only_file.h"
#include "qfn/profile.h"
#include "qreg/registry.h"

namespace webhubdsn {

namespace {

// ParseConnectionText ignores whatever stands past this many characters, even when that cuts a
// value short.
constexpr std::size_t kLookedAt = 511;
constexpr uint32_t kReadCapacity = 2048;

std::string Printf(const char* format, const std::string& a, const std::string& b = "") {
  // An argument takes the place of its %s, so the format's length plus both arguments leaves room
  // for the result and its terminator.
  std::vector<char> out(a.size() + b.size() + std::strlen(format) + 32);
  std::snprintf(out.data(), out.size(), format, a.c_str(), b.c_str());
  return out.data();
}

class OpenKey {
 public:
  OpenKey(bool create) {
    status_ = create ? QREG_CreateKey(QREG_HKEY_LOCAL_MACHINE, kStoredKey, &key_)
                     : QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kStoredKey, QREG_KEY_READ, &key_);
  }
  ~OpenKey() {
    // Only a successful open or create leaves a handle to close. Copying is deleted so that the
    // handle is closed once.
    if (status_ == QREG_SUCCESS) QREG_CloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  bool ok() const { return status_ == QREG_SUCCESS; }
  QREG_HKEY get() const { return key_; }

 private:
  QREG_HKEY key_ = nullptr;
  int32_t status_ = QREG_FILE_NOT_FOUND;
};

int32_t Encipher(const std::string& plain, std::string* cipher) {
  char* text = nullptr;
  uint32_t length = 0;
  int32_t status =
      CRY_Encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                  static_cast<uint32_t>(plain.size()), &text, &length, "AES256", "keyfile");
  if (status != CRY_OK) return status;
  // The cipher text is copied before CRY_Free releases the buffer. On failure the caller's string
  // stays as it was.
  cipher->assign(text, length);
  CRY_Free(text);
  return CRY_OK;
}

// A first run has no key file yet: one is made with a random key.
int32_t MakeKeyFile() {
  unsigned char key[32];
  // An error or a short count ends here, so a partly filled key is never set.
  if (getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) return CRY_NO_MEMORY;
  const int32_t status = CRY_SetKey("AES256", key, sizeof key);
  // Unlike a plain memset of an array about to go out of scope, this clearing is not optimised
  // away.
  explicit_bzero(key, sizeof key);
  return status;
}

}  // namespace

StoredDefaults ParseConnectionText(const std::string& text) {
  StoredDefaults defaults;
  const std::string looked = text.substr(0, kLookedAt);
  std::size_t start = 0;
  // Start may equal the length, where find and substr are still valid. Empty text therefore takes
  // one pass, sets nothing and leaves with start at 1.
  while (start <= looked.size()) {
    std::size_t end = looked.find(';', start);
    if (end == std::string::npos) end = looked.size();
    const std::string part = looked.substr(start, end - start);
    // Four characters are a bare prefix: "PWD=" sets hasPassword with an empty password, while
    // "DSN" is skipped. A repeated prefix overwrites the earlier value.
    if (part.size() >= 4) {
      const std::string rest = part.substr(4);
      if (strncasecmp(part.c_str(), "dsn=", 4) == 0) {
        defaults.dataSource = rest;
        defaults.hasDataSource = true;
      } else if (strncasecmp(part.c_str(), "uid=", 4) == 0) {
        defaults.user = rest;
        defaults.hasUser = true;
      } else if (strncasecmp(part.c_str(), "pwd=", 4) == 0) {
        defaults.password = rest;
        defaults.hasPassword = true;
      }
    }
    start = end + 1;
  }
  return defaults;
}

std::string ConnectionString(const std::string& dataSource, const std::string& user,
                             const std::string& password) {
  return "DSN=" + dataSource + ";UID=" + user + ";PWD=" + password;
}

std::string ReadStoredConnection(DataSourceLog& log) {
  OpenKey key(false);
  if (!key.ok()) {
    log.Line(Printf("ERROR: Cannot read key %s will use default value.\n\n", kStoredKey));
    return "";
  }
  // The buffer is zeroed and one byte longer than the length given to the query.
  std::vector<char> data(kReadCapacity + 1, '\0');
  uint32_t type = 0;
  uint32_t length = kReadCapacity;
  if (QREG_QueryValue(key.get(), kStoredValue, &type, data.data(), &length) != QREG_SUCCESS) {
    log.Line(Printf("ERROR: Cannot read key %s value %s will use default value.\n\n", kStoredKey,
                    kStoredValue));
    return "";
  }
  std::string text;
  // A value of another type leaves the text empty.
  if (type == QREG_SZ) {
    std::string value(data.data(), strnlen(data.data(), length));
    // The brace alone decides between deciphering and clear text. If deciphering fails, the stored
    // value itself is returned.
    if (!value.empty() && value.front() == '{') {
      unsigned char* plain = nullptr;
      uint32_t plainLength = 0;
      const int32_t status =
          CRY_Decrypt(value.data(), static_cast<uint32_t>(value.size()), &plain, &plainLength);
      if (status == CRY_OK) {
        text.assign(reinterpret_cast<const char*>(plain), plainLength);
        CRY_Free(plain);
        log.Line("Variable DSC1 decrypted for use.\n");
      } else {
        log.Line(Printf("Variable DSC1 decryption failed, Error: %s\n", std::to_string(status)));
        text = value;
      }
    } else {
      text = value;
      log.Line("Variable DSC1 was not encrypted, using clear text.\n");
    }
  }
  log.Line("\n");
  return text;
}

bool WriteStoredConnection(const std::string& text, const std::string& root, DataSourceLog& log) {
  OpenKey key(true);
  if (!key.ok()) {
    log.Line(Printf("ERROR: Cannot read/create key %s cannot set value.\n\n", kStoredKey));
    return false;
  }
  std::string cipher;
  int32_t status = Encipher(text, &cipher);
  // Only an unreadable key file leads to a new key and one second try; other errors go straight to
  // the log.
  if (status == CRY_CANNOT_READ_KEYFILE && MakeKeyFile() == CRY_OK)
    status = Encipher(text, &cipher);
  if (status != CRY_OK) {
    log.Line(Printf("ERROR: Cannot encrypt %s, Error: %s; nothing written.\n", kStoredValue,
                    std::to_string(status)));
    return false;
  }
  log.Line(Printf("%s has been encrypted!\n", kStoredValue));
  // The stored length counts the terminating zero.
  if (QREG_SetValue(key.get(), kStoredValue, QREG_SZ, cipher.c_str(),
                    static_cast<uint32_t>(cipher.size() + 1)) != QREG_SUCCESS)
    log.Line(Printf("ERROR: Cannot write key %s value %s.\n", kStoredKey, kStoredValue));
  else
    log.Line(Printf("%s value written.\n", kStoredValue));
  const std::string directory = root + "/CINDRAX";
  const std::string file = directory + "/QPSRZD.INI";
  log.Line("Updating " + file + "\n");
  std::error_code error;
  // With an error code passed in, a failure here does not throw; the profile write below decides
  // the result.
  std::filesystem::create_directories(directory, error);
  // Made owner-only before its first write; later rewrites keep the mode.
  if (std::FILE* made = qfn::OpenOwnerOnly(file.c_str(), "a")) std::fclose(made);
  if (qfn::WriteProfileString(file, "Local Settings", kStoredValue, cipher) != 0) {
    log.Line("ERROR: Cannot update " + file + "\n\n");
    return false;
  }
  log.Line("QPSRZD.INI Local Settings - DSC1 update complete\n\n");
  return true;
}

}  // namespace webhubdsn
