// The cipher library's calls: a library context opened once, ciphers looked
// up by OpenSSL algorithm name, and the EVP-style cipher calls.
//
// Every call leaves its outcome in the calling thread's status, which
// PXU_GetStatus copies out; the calls themselves return 1 on success and 0 on
// failure (pointer results: null on failure). One context may be used by any
// number of threads at once; each cipher context belongs to one thread.
#pragma once

#include <cstdint>

// Major codes of the status record.
enum : int32_t {
  PXU_OK = 0,
  PXU_WARNING = 1,
  PXU_ERROR = 2,
  PXU_OPENSSL_ERROR = 3,
  PXU_OS_ERROR = 4,
};

struct PXU_Status {
  int32_t major;
  int32_t minor;
  char description[256];
  int32_t mode;
};

struct PXU_Context;
struct PXU_Cipher;
struct PXU_CipherCtx;

extern "C" {

// Opens a context. runtime_dir names the directory of the library's runtime
// modules (the OpenSSL provider modules); a directory without "legacy.so"
// leaves OpenSSL's own module directory in use. Null on failure.
PXU_Context* PXU_Init(PXU_Status* status, const char* runtime_dir);
// Loads the providers into the context: 1, or 0 when one cannot be loaded.
int PXU_Attach(PXU_Context* context, PXU_Status* status);
// Releases the context.
int PXU_Cleanup(PXU_Context* context, PXU_Status* status);
// The outcome of the calling thread's last call on the context.
int PXU_GetStatus(PXU_Context* context, PXU_Status* status);

const PXU_Cipher* PXU_EVP_get_cipherbyname(PXU_Context* context, const char* name);
PXU_CipherCtx* PXU_EVP_CIPHER_CTX_new(PXU_Context* context);
void PXU_EVP_CIPHER_CTX_free(PXU_Context* context, PXU_CipherCtx* cipher_context);

// Standard block padding; iv must be null for the ECB ciphers.
int PXU_EVP_EncryptInit(PXU_Context* context, PXU_CipherCtx* cipher_context, const PXU_Cipher* cipher,
                        const unsigned char* key, const unsigned char* iv);
int PXU_EVP_DecryptInit(PXU_Context* context, PXU_CipherCtx* cipher_context, const PXU_Cipher* cipher,
                        const unsigned char* key, const unsigned char* iv);
int PXU_EVP_EncryptUpdate(PXU_Context* context, PXU_CipherCtx* cipher_context, unsigned char* out, int* out_length,
                          const unsigned char* in, int in_length);
int PXU_EVP_DecryptUpdate(PXU_Context* context, PXU_CipherCtx* cipher_context, unsigned char* out, int* out_length,
                          const unsigned char* in, int in_length);
int PXU_EVP_EncryptFinal(PXU_Context* context, PXU_CipherCtx* cipher_context, unsigned char* out, int* out_length);
int PXU_EVP_DecryptFinal(PXU_Context* context, PXU_CipherCtx* cipher_context, unsigned char* out, int* out_length);

}  // extern "C"
