// Fuzz entry of the cipher service's decryption and its key files. The input gives a key
// file of the KEYFILE_DIR directory and a cipher text ("{AES256:keyfile:a}..."), which is
// deciphered; a plain text that comes out is enciphered again under the same cipher and
// key source and must decipher to the same bytes.
//
// Input: a mode byte, a key-file length byte n, n bytes of the AES-256 key file, then the
// text. Mode bit 0: decipher with a caller's key (CRY_Decrypt2) made of the key-file bytes
// instead; bit 1: no key file is written (a missing file).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qbscore/cry.h"
#include "qfuzz/silent_trace.h"

namespace {

const std::string& Directory() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string made = std::string(tmp ? tmp : "/tmp") + "/cipher_fuzz." + std::to_string(getpid());
    mkdir(made.c_str(), 0700);
    setenv("KEYFILE_DIR", made.c_str(), 1);
    if (getenv("PXURTE_DIR") == nullptr) setenv("PXURTE_DIR", QBS_PXU_RUNTIME_DIR, 1);
    return made;
  }();
  return dir;
}

void WriteKeyFile(const std::string& bytes, bool present) {
  std::string path = Directory() + "/KAES256.ser";
  if (!present) {
    unlink(path.c_str());
    return;
  }
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  fwrite(bytes.data(), 1, bytes.size(), file);
  fclose(file);
}

// The "{TYPE:SOURCE" part of a tag, "" when the text has none.
std::string TagHead(const std::string& text) {
  if (text.empty() || text[0] != '{') return "";
  size_t end = text.find_first_of(":}", 1);
  if (end == std::string::npos || text[end] != ':') return "";
  size_t source_end = text.find_first_of(":}", end + 1);
  if (source_end == std::string::npos) return "";
  return text.substr(0, source_end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size < 2 || size > 4096) return 0;
  const uint8_t mode = data[0];
  const size_t key_length = data[1] < size - 2 ? data[1] : size - 2;
  const std::string key(reinterpret_cast<const char*>(data + 2), key_length);
  const std::string text(reinterpret_cast<const char*>(data + 2 + key_length),
                         size - 2 - key_length);
  WriteKeyFile(key, (mode & 2) == 0);

  unsigned char* plain = nullptr;
  uint32_t plain_length = 0;
  const bool callers_key = mode & 1;
  int32_t rc =
      callers_key
          ? CRY_Decrypt2(text.data(), static_cast<uint32_t>(text.size()), &plain, &plain_length,
                         reinterpret_cast<const unsigned char*>(key.data()),
                         static_cast<int32_t>(key.size()))
          : CRY_Decrypt(text.data(), static_cast<uint32_t>(text.size()), &plain, &plain_length);
  if (rc != 0) {
    if (plain != nullptr) abort();  // a failure hands out nothing
    return 0;
  }
  if (plain == nullptr && plain_length > 0) abort();
  const std::string first(reinterpret_cast<const char*>(plain), plain_length);
  CRY_Free(plain);
  if (first.empty() || callers_key) return 0;

  // Decipher, encipher, decipher: the same plain text.
  std::string head = TagHead(text);
  if (head.size() < 2) return 0;
  size_t colon = head.find(':');
  std::string type = head.substr(1, colon - 1), source = head.substr(colon + 1);
  char* again = nullptr;
  uint32_t again_length = 0;
  if (CRY_Encrypt(reinterpret_cast<const unsigned char*>(first.data()),
                  static_cast<uint32_t>(first.size()), &again, &again_length, type.c_str(),
                  source.c_str()) != 0)
    return 0;
  unsigned char* back = nullptr;
  uint32_t back_length = 0;
  if (CRY_Decrypt(again, again_length, &back, &back_length) != 0) abort();
  if (std::string(reinterpret_cast<const char*>(back), back_length) != first) abort();
  CRY_Free(again);
  CRY_Free(back);
  return 0;
}
