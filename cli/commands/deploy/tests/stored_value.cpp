// Deciphers one stored value (a cipher tag, on standard input, at most 64 KiB) with the
// cipher service under this environment's KEYFILE_DIR and PXURTE_DIR and writes the clear
// bytes to standard output, for the tests that read an agent's configuration file.
#include <cstdio>
#include <memory>
#include <string>

#include "qbscore/cry.h"

namespace {

constexpr size_t kInputCap = 64 * 1024;

struct ServiceBuffer {
  void operator()(unsigned char* data) const { CRY_Free(data); }
};

}  // namespace

int main() {
  std::string tag;
  char block[4096];
  for (size_t got; (got = std::fread(block, 1, sizeof block, stdin)) > 0;) {
    tag.append(block, got);
    if (tag.size() > kInputCap) {
      std::fprintf(stderr, "qplcli_stored_value: the value is longer than %zu bytes\n", kInputCap);
      return 1;
    }
  }
  unsigned char* clear = nullptr;
  uint32_t length = 0;
  const int32_t status =
      CRY_Decrypt(tag.data(), static_cast<uint32_t>(tag.size()), &clear, &length);
  std::unique_ptr<unsigned char, ServiceBuffer> owned(clear);
  if (status != CRY_OK || clear == nullptr) {
    std::fprintf(stderr, "qplcli_stored_value: the value was not deciphered: %d\n", status);
    return 1;
  }
  return std::fwrite(clear, 1, length, stdout) == length ? 0 : 1;
}
