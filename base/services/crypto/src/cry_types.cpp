/*
 * Maps cipher names to a static table, whose entries stay valid for the whole process, and
 * implements the wiping by which Secret erases key bytes before giving up its storage.
 */
#include "cry_types.h"

#include <openssl/crypto.h>

namespace qbs::cry {

const CipherType* cipher_type(const std::string& name) {
  static const CipherType kTypes[] = {
      {"DES", 8, 8, "DES-ECB"},
      {"AES128", 16, 16, "AES-128-ECB"},
      {"AES256", 32, 16, "AES-256-ECB"},
  };
  const std::string& wanted = name == "default" ? std::string("AES256") : name;
  for (const CipherType& type : kTypes)
    if (wanted == type.name) return &type;
  return nullptr;
}

std::string key_source_name(const std::string& name) { return name == "default" ? "keyfile" : name; }

void wipe(void* address, std::size_t length) {
  if (address && length) OPENSSL_cleanse(address, length);
}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    // The old bytes are wiped first, since the vector's move would release their storage as it is.
    clear();
    bytes_ = std::move(other.bytes_);
  }
  return *this;
}

void Secret::clear() {
  wipe(bytes_.data(), bytes_.size());
  bytes_.clear();
}

}  // namespace qbs::cry
