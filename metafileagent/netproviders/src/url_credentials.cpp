// Basic credentials of URL monitoring, deciphered and encoded only for the request that
// sends them.
#include "url_credentials.h"

#include <strings.h>

#include <cstring>
#include <vector>

#include "qbscore/cry.h"
#include "xdpudp/encodings.h"

namespace xdpudp {

void ClearedCredential::Clear() {
  if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
  text_.clear();
}

bool BasicCredential(const std::string& user, const std::string& password, ClearedCredential* out) {
  out->Clear();
  ClearedCredential clear;
  // A cipher tag "{type:source...}" in front marks a stored cipher text.
  if (!password.empty() && password[0] == '{' && password.find('}') != std::string::npos) {
    unsigned char* plain = nullptr;
    uint32_t length = 0;
    if (CRY_Decrypt(password.c_str(), static_cast<uint32_t>(password.size()), &plain, &length) !=
            CRY_OK ||
        plain == nullptr)
      return false;
    clear.text().assign(reinterpret_cast<const char*>(plain), length);
    explicit_bzero(plain, length);
    CRY_Free(plain);
  } else {
    clear.text() = password;
  }
  ClearedCredential pair;
  pair.text() = user + ":" + clear.text();
  std::vector<char> encoded(pair.text().size() * 4 / 3 + 8, '\0');
  int made = QAV0_EncodeBase64(pair.text().c_str(), encoded.data(), encoded.size());
  if (made == 1) out->text() = std::string("Basic ") + encoded.data();
  explicit_bzero(encoded.data(), encoded.size());
  return made == 1;
}

}  // namespace xdpudp
