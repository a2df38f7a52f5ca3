// Makes the cipher service's AES-256 key file in KEYFILE_DIR from a fresh random key, as
// an installation has one, for the tests that run setupwebhub.
#include <cstdio>
#include <random>

#include "qbscore/cry.h"

int main() {
  std::random_device random;
  unsigned char key[32];
  for (unsigned char& byte : key) byte = static_cast<unsigned char>(random());
  const int32_t status = CRY_SetKey("AES256", key, sizeof key);
  if (status != CRY_OK)
    std::fprintf(stderr, "qplwebhub_key: the key file was not made: %d\n", status);
  return status == CRY_OK ? 0 : 1;
}
