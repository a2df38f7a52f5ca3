// Cipher types and key sources of the cipher tag, and a byte buffer for key
// material that is cleared before it is released.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qbs::cry {

struct CipherType {
  const char* name;       // as written in tags: "DES", "AES128", "AES256"
  int32_t key_length;     // bytes
  uint32_t block_size;    // bytes
  const char* algorithm;  // name asked of the cipher library
};

// The type of that name ("default" stands for AES256), or null.
const CipherType* cipher_type(const std::string& name);

// "default" stands for "keyfile".
std::string key_source_name(const std::string& name);

// Key bytes: overwritten with zeros when released or resized.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::size_t size) : bytes_(size) {}
  Secret(const unsigned char* bytes, std::size_t size) : bytes_(bytes, bytes + size) {}
  ~Secret() { clear(); }
  Secret(Secret&& other) noexcept : bytes_(std::move(other.bytes_)) {}
  Secret& operator=(Secret&& other) noexcept;
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  void clear();

 private:
  std::vector<unsigned char> bytes_;
};

// Overwrites length bytes with zeros in a way the optimiser keeps.
void wipe(void* address, std::size_t length);

}  // namespace qbs::cry
