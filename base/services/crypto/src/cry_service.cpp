// The exported cipher calls: argument checks, the order of the steps, and the
// buffers handed to the caller.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cry_base64.h"
#include "cry_keys.h"
#include "cry_library.h"
#include "cry_tag.h"
#include "cry_types.h"
#include "qbs_trace.h"
#include "qbscore/cry.h"

using qbs::kTraceError;
using qbs::kTraceFlow;
using namespace qbs::cry;

namespace {

// A zero-filled buffer for the caller; null after tracing when none.
void* caller_buffer(std::size_t size) {
  void* buffer = std::calloc(1, size);
  if (!buffer) QBS_TRACE(kTraceError, "Unable to allocate %d bytes of memory", static_cast<int>(size));
  return buffer;
}

// Hands the code back unchanged so it can wrap a return. CRY_BAD_TAG goes to the flow trace
// instead of the error trace, since text without a tag is not treated as an error.
int32_t report(int32_t rc) {
  if (rc != CRY_OK && rc != CRY_BAD_TAG) QBS_TRACE(kTraceError, "Function failed with error code %d", rc);
  if (rc == CRY_BAD_TAG) QBS_TRACE(kTraceFlow, "Input cipher text is missing ID tag, cannot decrypt\n");
  return rc;
}

const CipherType* checked_type(const char* name) {
  const CipherType* type = cipher_type(name ? name : "");
  if (!type) QBS_TRACE(kTraceError, "Invalid crypto type %s", name ? name : "(null)");
  return type;
}

// The length must match exactly: 32 bytes offered for AES128 are refused because its entry says
// 16. Negative lengths fail here too, so the casts to size_t that follow see only 8, 16 or 32.
bool key_length_fits(const CipherType& type, int32_t length) {
  if (length == type.key_length) return true;
  QBS_TRACE(kTraceError, "Key length %d is invalid, must be %d", length, type.key_length);
  return false;
}

// Enciphers and writes the tagged text; the key is the caller's or the key file's.
int32_t encrypt(const unsigned char* plain, uint32_t plain_length, char** text, uint32_t* text_length,
                const CipherType& type, const char* source, const Secret* given_key) {
  if (!plain || plain_length == 0) {
    QBS_TRACE(kTraceError, "Plain-text is zero length");
    return CRY_EMPTY_PLAIN_TEXT;
  }
  if (!text || !text_length) return CRY_ENCRYPT_FAILED;
  PXU_Context* context = nullptr;
  if (int32_t rc = library_context(&context)) return rc;
  const PXU_Cipher* cipher = nullptr;
  if (int32_t rc = get_cipher(context, type, &cipher)) return rc;
  Secret key;
  if (given_key) {
    key = Secret(given_key->data(), given_key->size());
  } else if (int32_t rc = secret_key(context, type, "keyfile", &key)) {
    return rc;
  }
  Secret sealed;
  if (int32_t rc = cipher_bytes(context, type, cipher, Mode::kEncrypt, key, plain, plain_length, &sealed)) return rc;
  const std::string base64 = base64_encode(sealed.data(), sealed.size());
  // type.name is the table's own spelling, so a request for "default" is tagged AES256 and decrypt
  // reads back the concrete type.
  const std::string tagged = encode_tag(type.name, source, base64);
  // The longest tag made here, "{AES256:keyfile:a}", has 18 characters, so the 30 spare bytes
  // leave at least 12 zeros and the text ends in a terminator. A longer type or source name has to
  // stay within that room, as memcpy checks nothing.
  auto* out = static_cast<char*>(caller_buffer(base64.size() + 30));
  if (!out) return CRY_NO_MEMORY;
  std::memcpy(out, tagged.data(), tagged.size());
  *text = out;
  *text_length = static_cast<uint32_t>(tagged.size());
  QBS_TRACE(kTraceFlow, "Encrypted %u bytes into %u characters", plain_length, *text_length);
  return CRY_OK;
}

// Reads the tag, deciphers and hands the plain bytes out; the key is the
// caller's (checked against the tag's type) or the tag's key source's.
int32_t decrypt(const char* text, uint32_t text_length, unsigned char** plain, uint32_t* plain_length,
                const unsigned char* given_key, int32_t given_length, bool caller_key) {
  if (!plain || !plain_length) return CRY_DECRYPT_FAILED;
  PXU_Context* context = nullptr;
  if (int32_t rc = library_context(&context)) return rc;
  Tag tag;
  // The tag has to be read first: it names the cipher type, and the type fixes the length that a
  // caller's key is checked against below. A null text is passed on as length 0.
  if (int32_t rc = extract_tag(text, text ? text_length : 0, &tag)) return rc;
  const CipherType* type = checked_type(tag.type.c_str());
  if (!type) return CRY_INVALID_CRYPTO_TYPE;
  const PXU_Cipher* cipher = nullptr;
  if (int32_t rc = get_cipher(context, *type, &cipher)) return rc;
  Secret key;
  if (caller_key) {
    if (!given_key || !key_length_fits(*type, given_length)) return CRY_INVALID_KEY_LENGTH;
    key = Secret(given_key, static_cast<std::size_t>(given_length));
  } else if (int32_t rc = secret_key(context, *type, tag.source, &key)) {
    return rc;
  }
  std::vector<unsigned char> sealed;
  // remainder is the offset just past "}", so only the Base64 is decoded: for "{AES256:none}" it
  // is 13.
  if (int32_t rc = base64_decode(text + tag.remainder, text_length - tag.remainder, &sealed)) return rc;
  Secret opened;
  if (int32_t rc = cipher_bytes(context, *type, cipher, Mode::kDecrypt, key, sealed.data(),
                                static_cast<uint32_t>(sealed.size()), &opened))
    return rc;
  // The characters can be translated only once they are deciphered; a data type other than "e"
  // leaves them as they are.
  if (tag.data_type == "e") ebcdic_to_ascii(opened.data(), opened.size());
  // The extra byte stays zero, so text can be read as a C string. It also keeps the request above
  // zero bytes when the plain text is empty, where calloc may return null and look like lack of
  // memory.
  auto* out = static_cast<unsigned char*>(caller_buffer(opened.size() + 1));
  if (!out) return CRY_NO_MEMORY;
  std::memcpy(out, opened.data(), opened.size());
  *plain = out;
  *plain_length = static_cast<uint32_t>(opened.size());
  return CRY_OK;
}

}  // namespace

int32_t CRY_Encrypt(const unsigned char* plain, uint32_t plain_length, char** text, uint32_t* text_length,
                    const char* crypto_type, const char* key_source) {
  const CipherType* type = checked_type(crypto_type);
  if (!type) return report(CRY_INVALID_CRYPTO_TYPE);
  // New text is enciphered here only under the key file: "default" is turned into "keyfile", while
  // "fixed" and "none" are refused, though decrypt still passes a tag's own source on to
  // secret_key.
  if (!key_source || key_source_name(key_source) != "keyfile") {
    QBS_TRACE(kTraceError, "Invalid key source %s", key_source ? key_source : "(null)");
    return report(CRY_INVALID_KEY_SOURCE);
  }
  return report(encrypt(plain, plain_length, text, text_length, *type, "keyfile", nullptr));
}

int32_t CRY_Encrypt2(const unsigned char* plain, uint32_t plain_length, char** text, uint32_t* text_length,
                     const char* crypto_type, const unsigned char* key, int32_t key_length) {
  const CipherType* type = checked_type(crypto_type);
  if (!type) return report(CRY_INVALID_CRYPTO_TYPE);
  if (!key || !key_length_fits(*type, key_length)) return report(CRY_INVALID_KEY_LENGTH);
  Secret given(key, static_cast<std::size_t>(key_length));
  // The tag records "none" as its key source, so the text has to be opened with CRY_Decrypt2 and
  // the same key; CRY_Decrypt answers CRY_INVALID_KEY_SOURCE for it.
  return report(encrypt(plain, plain_length, text, text_length, *type, "none", &given));
}

int32_t CRY_Decrypt(const char* text, uint32_t text_length, unsigned char** plain, uint32_t* plain_length) {
  return report(decrypt(text, text_length, plain, plain_length, nullptr, 0, false));
}

int32_t CRY_Decrypt2(const char* text, uint32_t text_length, unsigned char** plain, uint32_t* plain_length,
                     const unsigned char* key, int32_t key_length) {
  // The flag, not the key pointer, says whose key is meant, so a null key gives
  // CRY_INVALID_KEY_LENGTH and does not fall back to the tag's key source.
  return report(decrypt(text, text_length, plain, plain_length, key, key_length, true));
}

int32_t CRY_SetKey(const char* crypto_type, const unsigned char* key, int32_t key_length) {
  const CipherType* type = checked_type(crypto_type ? crypto_type : "default");
  if (!type) return report(CRY_INVALID_CRYPTO_TYPE);
  if (!key || !key_length_fits(*type, key_length)) return report(CRY_INVALID_KEY_LENGTH);
  std::string path;
  // Comes ahead of the library so that a missing key directory is answered with its own code
  // before a context is asked for.
  if (int32_t rc = key_file_path(*type, &path)) return report(rc);
  PXU_Context* context = nullptr;
  if (int32_t rc = library_context(&context)) return report(rc);
  Secret given(key, static_cast<std::size_t>(key_length));
  return report(write_key_file(context, *type, given));
}

// Counterpart of caller_buffer: the buffers handed out come from calloc, so they are released here
// and not with delete. Null does nothing, as free ignores it.
int32_t CRY_Free(void* buffer) {
  std::free(buffer);
  return CRY_OK;
}
