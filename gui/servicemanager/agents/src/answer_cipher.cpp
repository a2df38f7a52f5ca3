#include "svcagents/answer_cipher.h"

#include <cstdint>

#include "qbscore/cipher_loader.h"
#include "qfn/safety.h"

namespace svcagents {

bool EncipherAnswer(const std::string& plain, std::string* tag) {
  const qbscore::CipherLibrary* cipher = qbscore::Cipher();
  if (cipher == nullptr) return false;
  char* text = nullptr;
  uint32_t length = 0;
  int32_t status =
      cipher->encrypt(reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<uint32_t>(plain.size()), &text, &length, "AES256", "keyfile");
  std::string made;
  if (status == 0 && text != nullptr) made.assign(text, length);
  if (text != nullptr) cipher->release(text);
  if (!qfn::IsCipherTag(made)) return false;
  *tag = made;
  return true;
}

bool DecipherAnswer(const std::string& tag, std::string* plain) {
  if (!qfn::IsCipherTag(tag)) return false;
  const qbscore::CipherLibrary* cipher = qbscore::Cipher();
  if (cipher == nullptr) return false;
  unsigned char* bytes = nullptr;
  uint32_t length = 0;
  int32_t status = cipher->decrypt(tag.c_str(), static_cast<uint32_t>(tag.size()), &bytes, &length);
  bool made = status == 0 && bytes != nullptr;
  if (made) plain->assign(reinterpret_cast<const char*>(bytes), length);
  if (bytes != nullptr) {
    for (uint32_t i = 0; i < length; ++i) reinterpret_cast<volatile unsigned char*>(bytes)[i] = 0;
    cipher->release(bytes);
  }
  return made;
}

}  // namespace svcagents
