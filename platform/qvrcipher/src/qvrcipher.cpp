// The cipher library of stored passwords over the cipher service, which is loaded on
// demand from beside the suite's own libraries.
#include "qvrcipher/qvrcipher.h"

#include <cstring>
#include <string>
#include <string_view>

#include "qbscore/cipher_loader.h"
#include "qbscore/cry.h"
#include "qfn/utf8.h"

namespace {

// The terminated text of at most kQvrTextChars - 1 characters; false when it is longer.
bool Bounded(const char16_t* text, std::u16string_view* view) {
  size_t length = 0;
  while (length < static_cast<size_t>(kQvrTextChars) && text[length] != u'\0') ++length;
  if (length >= static_cast<size_t>(kQvrTextChars)) return false;
  *view = std::u16string_view(text, length);
  return true;
}

// Zeroes a UTF-8 copy of a secret before its memory goes back.
struct WipedBytes {
  std::string bytes;
  ~WipedBytes() {
    volatile char* p = bytes.data();
    for (size_t i = 0; i < bytes.size(); ++i) p[i] = '\0';
  }
};

// The result into out when it fits in kQvrTextChars with its terminator and in outBytes.
int32_t Store(std::string_view text, char16_t* out, int32_t outBytes) {
  std::u16string wide = qfn::Utf8ToUtf16(text);
  size_t room = static_cast<size_t>(outBytes < kQvrTextBytes ? outBytes : kQvrTextBytes) / 2;
  int32_t status = CRY_OK;
  if (wide.size() + 1 > room) {
    status = CRY_NO_MEMORY;
  } else {
    std::memcpy(out, wide.data(), wide.size() * sizeof(char16_t));
    out[wide.size()] = u'\0';
  }
  volatile char16_t* p = wide.data();
  for (size_t i = 0; i < wide.size(); ++i) p[i] = u'\0';
  return status;
}

// Checks the arguments and clears out; CRY_OK when the call may go on.
int32_t Prepare(const char16_t* in, char16_t* out, int32_t outBytes, std::u16string_view* view) {
  if (out == nullptr || outBytes < 2) return CRY_NO_MEMORY;
  out[0] = u'\0';
  if (in == nullptr || in[0] == u'\0') return CRY_EMPTY_PLAIN_TEXT;
  if (!Bounded(in, view)) return CRY_NO_MEMORY;
  return CRY_OK;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t QvrEnCryptW(const char16_t* plain,
                                                                      char16_t* out,
                                                                      int32_t outBytes) {
  std::u16string_view view;
  int32_t status = Prepare(plain, out, outBytes, &view);
  if (status != CRY_OK) return status;
  const qbscore::CipherLibrary* cipher = qbscore::Cipher();
  if (cipher == nullptr) return CRY_CANNOT_LOAD_ALGORITHM;
  WipedBytes clear{qfn::Utf16ToUtf8(view)};
  char* text = nullptr;
  uint32_t length = 0;
  status = cipher->encrypt(reinterpret_cast<const unsigned char*>(clear.bytes.data()),
                           static_cast<uint32_t>(clear.bytes.size()), &text, &length, "AES256",
                           "keyfile");
  if (status == CRY_OK)
    status = text != nullptr ? Store({text, length}, out, outBytes) : CRY_NO_MEMORY;
  if (text != nullptr) cipher->release(text);
  return status;
}

extern "C" __attribute__((visibility("default"))) int32_t QvrDeCryptW(const char16_t* text,
                                                                      char16_t* out,
                                                                      int32_t outBytes) {
  std::u16string_view view;
  int32_t status = Prepare(text, out, outBytes, &view);
  if (status != CRY_OK) return status;
  const qbscore::CipherLibrary* cipher = qbscore::Cipher();
  if (cipher == nullptr) return CRY_CANNOT_LOAD_ALGORITHM;
  std::string tag = qfn::Utf16ToUtf8(view);
  unsigned char* plain = nullptr;
  uint32_t length = 0;
  status = cipher->decrypt(tag.c_str(), static_cast<uint32_t>(tag.size()), &plain, &length);
  if (status == CRY_OK)
    status = plain != nullptr ? Store({reinterpret_cast<const char*>(plain), length}, out, outBytes)
                              : CRY_NO_MEMORY;
  if (plain != nullptr) {
    std::memset(plain, 0, length);
    cipher->release(plain);
  }
  if (status != CRY_OK) out[0] = u'\0';
  return status;
}
