// Cipher service: short secrets enciphered with DES, AES-128 or AES-256 (ECB,
// standard block padding) and written as printable text that names its own
// cipher, key source and data type:
//
//   {AES256:keyfile:a}<Base64 cipher text>
//
// Keys come from a key file per cipher type (in the directory of the setting
// KEYFILE_DIR, itself enciphered under the fixed key), from the fixed key, or
// from the caller. The fixed key is the setting QBS_CRY_FIXED_KEY (64
// hexadecimal digits); without it the product's built-in value applies.
// The cipher library's runtime directory is the setting PXURTE_DIR.
//
// Buffers handed out are zero-filled beyond their content and are released
// with CRY_Free.
#pragma once

#include <cstdint>

extern "C" {

// Result codes (0 is success).
enum : int32_t {
  CRY_OK = 0,
  CRY_INVALID_CRYPTO_TYPE = 20,
  CRY_INVALID_KEY_SOURCE = 21,
  CRY_CANNOT_LOAD_ALGORITHM = 22,
  CRY_NO_KEYFILE_DIR = 23,
  CRY_CANNOT_READ_KEYFILE = 24,
  CRY_CANNOT_WRITE_KEYFILE = 25,
  CRY_CANNOT_ENCRYPT_KEYFILE = 26,
  CRY_CANNOT_DECRYPT_KEYFILE = 27,
  CRY_INVALID_KEYFILE = 28,
  CRY_BAD_TAG = 29,
  CRY_ENCRYPT_FAILED = 30,
  CRY_DECRYPT_FAILED = 31,
  CRY_NO_MEMORY = 32,
  CRY_BASE64_FAILED = 33,
  CRY_INVALID_KEY_LENGTH = 34,
  CRY_EMPTY_PLAIN_TEXT = 35,
  CRY_PXU_INIT_FAILED = 37,
  CRY_PXU_ATTACH_FAILED = 38,
  CRY_NO_PXU_DIR = 39,
};

int32_t CRY_Encrypt(const unsigned char* plain, uint32_t plain_length, char** text, uint32_t* text_length,
                    const char* crypto_type, const char* key_source);
int32_t CRY_Encrypt2(const unsigned char* plain, uint32_t plain_length, char** text, uint32_t* text_length,
                     const char* crypto_type, const unsigned char* key, int32_t key_length);
int32_t CRY_Decrypt(const char* text, uint32_t text_length, unsigned char** plain, uint32_t* plain_length);
int32_t CRY_Decrypt2(const char* text, uint32_t text_length, unsigned char** plain, uint32_t* plain_length,
                     const unsigned char* key, int32_t key_length);
// Writes the key file of the cipher type.
int32_t CRY_SetKey(const char* crypto_type, const unsigned char* key, int32_t key_length);
int32_t CRY_Free(void* buffer);
// Round trips of "a", "aa", ... up to the largest length, reported as XML.
int32_t CRY_UnitTest(const char* crypto_type, const char* key_source, uint32_t largest_length, const char* report_path);

}  // extern "C"
