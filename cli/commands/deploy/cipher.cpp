// Property values enciphered and deciphered through the base services' cipher service.
#include <cstring>
#include <string>

#include "qbscore/cry.h"
#include "qclcore/step.h"
#include "qfn/ras1.h"
#include "qfn/settings.h"
#include "qplcli/deploy_util.h"

namespace qplcli {

namespace {

constexpr qfn::TextSetting kCipherType{"QPL_CLI_CIPHER_TYPE", "default",
                                       "the cipher type of enciphered property values"};
constexpr qfn::TextSetting kKeySource{"QPL_CLI_KEY_SOURCE", "default",
                                      "the key source of enciphered property values"};

// Releases a buffer of the cipher service; what it held was wiped by the service.
struct ServiceBuffer {
  void* data = nullptr;
  ~ServiceBuffer() {
    if (data != nullptr) CRY_Free(data);
  }
};

int Failed(char** request) {
  qcl::LeaveText(request, "099E@S");
  return 8;
}

}  // namespace

int encryptString(const QPL::String& plain, QPL::String* cipher, char** request) {
  RAS1_DECLARE("QCL");
  const QPL::CharStar narrow = plain.c_str();
  const char* text = narrow;
  ServiceBuffer tag;
  char* out = nullptr;
  uint32_t length = 0;
  const int32_t status = CRY_Encrypt(reinterpret_cast<const unsigned char*>(text),
                                     static_cast<uint32_t>(std::strlen(text)), &out, &length,
                                     qfn::ReadSetting(kCipherType), qfn::ReadSetting(kKeySource));
  tag.data = out;
  if (status != CRY_OK || out == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "A property value could not be enciphered: %d",
               static_cast<int>(status));
    return Failed(request);
  }
  cipher->assign(std::string(out, length).c_str());
  return 0;
}

int decryptString(const QPL::String& cipher, QPL::String* plain, char** request) {
  RAS1_DECLARE("QCL");
  const QPL::CharStar narrow = cipher.c_str();
  const char* text = narrow;
  ServiceBuffer buffer;
  unsigned char* out = nullptr;
  uint32_t length = 0;
  const int32_t status = CRY_Decrypt(text, static_cast<uint32_t>(std::strlen(text)), &out, &length);
  buffer.data = out;
  if (status != CRY_OK || out == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "A property value could not be deciphered: %d",
               static_cast<int>(status));
    return Failed(request);
  }
  plain->assign(reinterpret_cast<const char*>(out), length);
  return 0;
}

}  // namespace qplcli
