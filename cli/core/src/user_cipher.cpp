// writeToEncriptfile and decriptFile: texts enciphered under a key made from the name of
// the user the process runs as.
#include <cstdlib>
#include <cstring>
#include <string>

#include "core_settings.h"
#include "qbscore/cry.h"
#include "qclcore/text_utilities.h"
#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qfn/settings.h"

namespace {

constexpr size_t kKeyLength = 32;
constexpr int kUserNameItem = 5;

// The 32-byte key: the user's name, cut or filled up to 32 characters. The caller wipes it.
std::string UserKey() {
  char name[256] = {};
  std::string user;
  if (BSS1_Info(kUserNameItem, name, sizeof name) > 0) {
    user = name;
  } else if (const char* fromEnvironment = std::getenv("USERNAME");
             fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
    user = fromEnvironment;
  } else {
    const char* fallback = qfn::ReadSetting(qcl::kKeyDefaultUser);
    user = fallback != nullptr ? fallback : "";
  }
  const char* fill = qfn::ReadSetting(qcl::kKeyFill);
  user.resize(kKeyLength, fill != nullptr && fill[0] != '\0' ? fill[0] : '*');
  return user;
}

// Wipes the key's bytes when it goes.
struct WipedKey {
  std::string bytes = UserKey();
  ~WipedKey() {
    volatile char* at = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) at[i] = 0;
  }
  const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(bytes.data()); }
};

// Why the cipher service refused, for the user.
std::string CipherFailure(int32_t status) {
  if (status == CRY_NO_PXU_DIR)
    return "the setting PXURTE_DIR, the directory of the cipher library, is not set";
  return "the cipher service failed with error " + std::to_string(status);
}

}  // namespace

int writeToEncriptfile(const char* text, char** cipher, std::string* failure) {
  RAS1_DECLARE("QCL");
  if (text == nullptr || cipher == nullptr) return 8;
  WipedKey key;
  char* tag = nullptr;
  uint32_t length = 0;
  const int32_t status = CRY_Encrypt2(reinterpret_cast<const unsigned char*>(text),
                                      static_cast<uint32_t>(std::strlen(text)), &tag, &length,
                                      "AES256", key.data(), static_cast<int32_t>(kKeyLength));
  if (status != 0 || tag == nullptr) {
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "Problem in encrypting the string. CRY_Encrypt2 returns error [%d].",
                static_cast<int>(status));
    if (tag != nullptr) CRY_Free(tag);
    if (failure != nullptr) *failure = CipherFailure(status);
    return 8;
  }
  tag[length] = '\0';  // the service's buffers are zero-filled beyond their content
  *cipher = tag;
  return 0;
}

int decriptFile(char* cipher, char** text, std::string* failure) {
  RAS1_DECLARE("QCL");
  if (cipher == nullptr || text == nullptr) return 8;
  char* start = cipher;
  trimTheString(&start);
  if (start != cipher) std::memmove(cipher, start, std::strlen(start) + 1);
  WipedKey key;
  unsigned char* plain = nullptr;
  uint32_t length = 0;
  const int32_t status = CRY_Decrypt2(cipher, static_cast<uint32_t>(std::strlen(cipher)), &plain,
                                      &length, key.data(), static_cast<int32_t>(kKeyLength));
  if (status != 0 || plain == nullptr) {
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "Problem in decrypting the string. CRY_Decrypt2 returns error [%d].",
                static_cast<int>(status));
    if (plain != nullptr) CRY_Free(plain);
    if (failure != nullptr) *failure = CipherFailure(status);
    return 8;
  }
  plain[length] = '\0';
  *text = reinterpret_cast<char*>(plain);
  return 0;
}
