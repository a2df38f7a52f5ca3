// The Basic credentials URL monitoring answers a challenge with: the configured user id
// and password (a password holding a cipher tag is deciphered first), held only as long
// as the request that sends them and wiped afterwards. Neither is ever traced.
#pragma once

#include <string>

namespace xdpudp {

class ClearedCredential {
 public:
  ClearedCredential() = default;
  ~ClearedCredential() { Clear(); }
  ClearedCredential(const ClearedCredential&) = delete;
  ClearedCredential& operator=(const ClearedCredential&) = delete;
  std::string& text() { return text_; }
  void Clear();

 private:
  std::string text_;
};

// "Basic " and the Base64 form of "user:password" into out; false when the password
// cannot be deciphered or the text cannot be made.
bool BasicCredential(const std::string& user, const std::string& password, ClearedCredential* out);

}  // namespace xdpudp
