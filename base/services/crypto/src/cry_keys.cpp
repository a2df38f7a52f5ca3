#include "cry_keys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "cry_library.h"
#include "qbs_settings.h"
#include "qbs_trace.h"
#include "qbscore/cry.h"
#include "qfn/file_replace.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"

using qbs::kTraceError;
using qbs::kTraceFlow;

namespace qbs::cry {

namespace {

namespace settings = qbs::settings;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Key bytes are never written to the trace.
bool decode_hex_key(const std::string& text, Secret* key) {
  if (text.size() != 64) return false;
  Secret bytes(32);
  for (std::size_t i = 0; i < 32; ++i) {
    int high = hex_digit(text[2 * i]);
    int low = hex_digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.data()[i] = static_cast<unsigned char>(high << 4 | low);
  }
  *key = std::move(bytes);
  return true;
}

std::size_t key_file_length(const CipherType& type) {
  return (static_cast<std::size_t>(type.key_length) / type.block_size + 1) * type.block_size;
}

struct File {
  std::FILE* handle;
  ~File() {
    if (handle) std::fclose(handle);
  }
};

int32_t read_key_file(PXU_Context* context, const CipherType& type, const std::string& path, Secret* key) {
  const std::size_t expected = key_file_length(type);
  File file{qfn::OpenRegularStream(path)};
  if (!file.handle) {
    QBS_TRACE(kTraceError, "Cannot read keyfile %s", path.c_str());
    return CRY_CANNOT_READ_KEYFILE;
  }
  // One byte more than expected tells a longer file apart; Linux has no text
  // mode that could drop it, so such a file is refused.
  Secret content(expected + 1);
  std::size_t got = std::fread(content.data(), 1, expected + 1, file.handle);
  if (got > expected) QBS_TRACE(kTraceFlow, "Extra bytes in keyfile %s", path.c_str());
  if (got != expected) {
    QBS_TRACE(kTraceError, "Invalid contents in keyfile %s", path.c_str());
    return CRY_INVALID_KEYFILE;
  }
  Secret fixed;
  if (int32_t rc = fixed_key(type, &fixed)) return rc;
  const PXU_Cipher* cipher = nullptr;
  if (int32_t rc = get_cipher(context, type, &cipher)) return rc;
  Secret plain;
  if (cipher_bytes(context, type, cipher, Mode::kDecrypt, fixed, content.data(), static_cast<uint32_t>(expected),
                   &plain) != CRY_OK ||
      plain.size() != static_cast<std::size_t>(type.key_length)) {
    QBS_TRACE(kTraceError, "Cannot decrypt contents in keyfile %s", path.c_str());
    return CRY_CANNOT_DECRYPT_KEYFILE;
  }
  *key = std::move(plain);
  return CRY_OK;
}

}  // namespace

int32_t fixed_key(const CipherType& type, Secret* key) {
  Secret all;
  const std::string text = qfn::ReadSetting(settings::kCryFixedKey);
  if (!decode_hex_key(text, &all)) {
    QBS_TRACE(kTraceError, "Key length %d is invalid, must be %d", static_cast<int>(text.size() / 2), 32);
    return CRY_INVALID_KEY_LENGTH;
  }
  *key = Secret(all.data(), static_cast<std::size_t>(type.key_length));
  return CRY_OK;
}

int32_t key_file_path(const CipherType& type, std::string* path) {
  const char* directory = qfn::ReadSetting(settings::kKeyFileDirectory);
  if (!directory) {
    QBS_TRACE(kTraceError, "Cannot locate keyfile; environment variable %s is not set", "KEYFILE_DIR");
    return CRY_NO_KEYFILE_DIR;
  }
  *path = qfn::NativePath(std::string(directory) + "/K" + type.name + ".ser");
  return CRY_OK;
}

int32_t secret_key(PXU_Context* context, const CipherType& type, const std::string& source, Secret* key) {
  const std::string name = key_source_name(source);
  if (name == "fixed") return fixed_key(type, key);
  if (name != "keyfile") {
    QBS_TRACE(kTraceError, "Invalid key source %s", source.c_str());
    return CRY_INVALID_KEY_SOURCE;
  }
  std::string path;
  if (int32_t rc = key_file_path(type, &path)) return rc;
  return read_key_file(context, type, path, key);
}

int32_t write_key_file(PXU_Context* context, const CipherType& type, const Secret& key) {
  std::string path;
  if (int32_t rc = key_file_path(type, &path)) return rc;
  Secret fixed;
  if (int32_t rc = fixed_key(type, &fixed)) return rc;
  const PXU_Cipher* cipher = nullptr;
  Secret sealed;
  if (get_cipher(context, type, &cipher) != CRY_OK ||
      cipher_bytes(context, type, cipher, Mode::kEncrypt, fixed, key.data(), static_cast<uint32_t>(key.size()),
                   &sealed) != CRY_OK) {
    QBS_TRACE(kTraceError, "Cannot encrypt contents of keyfile");
    return CRY_CANNOT_ENCRYPT_KEYFILE;
  }
  // Replaced whole and owner-only: a program reading the key while it is rewritten sees the
  // old key or the new one, never a truncated file, and a crash cannot leave half a key.
  const std::string_view bytes(reinterpret_cast<const char*>(sealed.data()), sealed.size());
  if (int error = qfn::ReplaceFile(path, bytes, 0600)) {
    QBS_TRACE(kTraceError, "Cannot write keyfile %s, error %d", path.c_str(), error);
    return CRY_CANNOT_WRITE_KEYFILE;
  }
  return CRY_OK;
}

}  // namespace qbs::cry
