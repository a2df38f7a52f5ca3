// The cipher library over OpenSSL 3: one OpenSSL library context per PXU
// context, with the default and legacy providers loaded into it.
#include "sekvarcrypto/pxu.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

// The context owns each fetched cipher in the map. Callers of PXU_EVP_get_cipherbyname get
// borrowed pointers that stay valid until PXU_Cleanup.
struct PXU_Context {
  OSSL_LIB_CTX* library = nullptr;
  OSSL_PROVIDER* default_provider = nullptr;
  OSSL_PROVIDER* legacy_provider = nullptr;
  std::mutex lock;  // guards the cipher cache
  std::map<std::string, EVP_CIPHER*> ciphers;
};

namespace {

// The status belongs to the thread, not to a context: a call on one context overwrites the outcome
// left by a call on another.
thread_local PXU_Status t_last{};

void set_status(int32_t major, int32_t minor, const char* text) {
  t_last.major = major;
  t_last.minor = minor;
  t_last.mode = 0;
  std::snprintf(t_last.description, sizeof t_last.description, "%s", text ? text : "");
}

void ok() { set_status(PXU_OK, 0, ""); }

// Takes OpenSSL's oldest queued error as the status and empties the queue.
void openssl_failed(const char* call) {
  // The code must be taken before the queue is cleared, and the queue must be cleared so that a
  // later failure does not report this one's leftovers.
  unsigned long code = ERR_get_error();
  char reason[200] = "";
  if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
  ERR_clear_error();
  char text[256];
  std::snprintf(text, sizeof text, "%s: %s", call, code ? reason : "failed");
  // Masking the top bit keeps the minor code from turning negative as a signed 32-bit number.
  set_status(PXU_OPENSSL_ERROR, static_cast<int32_t>(code & 0x7FFFFFFF), text);
}

void copy_out(PXU_Status* status) {
  if (status) *status = t_last;
}

// PXU_CipherCtx is only a name for callers: the pointer is the EVP_CIPHER_CTX itself, so no
// wrapper has to be allocated or freed.
EVP_CIPHER_CTX* native(PXU_CipherCtx* cipher_context) { return reinterpret_cast<EVP_CIPHER_CTX*>(cipher_context); }

// Sets the status itself on a null argument, so callers only have to return 0.
bool usable(PXU_Context* context, PXU_CipherCtx* cipher_context) {
  if (context && cipher_context) return true;
  set_status(PXU_ERROR, EINVAL, "null context");
  return false;
}

}  // namespace

extern "C" {

// Only creates the OpenSSL library context; the providers come with PXU_Attach. Each way out
// copies the status, because a caller that gets null has no context to ask with.
PXU_Context* PXU_Init(PXU_Status* status, const char* runtime_dir) {
  if (!runtime_dir) {
    set_status(PXU_ERROR, EINVAL, "no runtime directory");
    copy_out(status);
    return nullptr;
  }
  auto* context = new (std::nothrow) PXU_Context;
  if (!context) {
    set_status(PXU_OS_ERROR, ENOMEM, "out of memory");
    copy_out(status);
    return nullptr;
  }
  context->library = OSSL_LIB_CTX_new();
  if (!context->library) {
    openssl_failed("OSSL_LIB_CTX_new");
    delete context;
    copy_out(status);
    return nullptr;
  }
  std::string legacy = std::string(runtime_dir) + "/legacy.so";
  struct stat info {};
  // The search path is replaced only when the legacy module is really there; otherwise PXU_Attach
  // could not find it in OpenSSL's own directory.
  if (stat(legacy.c_str(), &info) == 0) OSSL_PROVIDER_set_default_search_path(context->library, runtime_dir);
  ok();
  copy_out(status);
  return context;
}

int PXU_Attach(PXU_Context* context, PXU_Status* status) {
  if (!context) {
    set_status(PXU_ERROR, EINVAL, "null context");
    copy_out(status);
    return 0;
  }
  context->default_provider = OSSL_PROVIDER_load(context->library, "default");
  // The legacy provider is tried only after the default one has loaded, so the error reported
  // belongs to the first load that failed. If only this one fails, the default provider stays
  // loaded until PXU_Cleanup.
  context->legacy_provider = context->default_provider ? OSSL_PROVIDER_load(context->library, "legacy") : nullptr;
  if (!context->default_provider || !context->legacy_provider) {
    openssl_failed("OSSL_PROVIDER_load");
    copy_out(status);
    return 0;
  }
  ok();
  copy_out(status);
  return 1;
}

// Releases in reverse order of dependence: ciphers, then the providers that implement them, then
// the library context that holds both. No other thread may still be using the context or its
// ciphers. A null context is accepted and counts as success.
int PXU_Cleanup(PXU_Context* context, PXU_Status* status) {
  if (context) {
    for (auto& [name, cipher] : context->ciphers) EVP_CIPHER_free(cipher);
    if (context->legacy_provider) OSSL_PROVIDER_unload(context->legacy_provider);
    if (context->default_provider) OSSL_PROVIDER_unload(context->default_provider);
    OSSL_LIB_CTX_free(context->library);
    delete context;
  }
  ok();
  copy_out(status);
  return 1;
}

// Leaves the status unchanged, so it can be read repeatedly. The context is ignored.
int PXU_GetStatus(PXU_Context*, PXU_Status* status) {
  copy_out(status);
  return 1;
}

const PXU_Cipher* PXU_EVP_get_cipherbyname(PXU_Context* context, const char* name) {
  if (!context || !name) {
    set_status(PXU_ERROR, EINVAL, "null argument");
    return nullptr;
  }
  // The lock is held over lookup, fetch and insert, so two threads asking for the same new name
  // fetch it once.
  std::lock_guard guard(context->lock);
  auto found = context->ciphers.find(name);
  if (found == context->ciphers.end()) {
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(context->library, name, nullptr);
    // A failed fetch is not cached, so the next call with that name tries again.
    if (!cipher) {
      openssl_failed("EVP_CIPHER_fetch");
      return nullptr;
    }
    // The key is the name as spelled: "AES-256-CBC" and "aes-256-cbc" get separate entries,
    // although OpenSSL treats them as the same algorithm.
    found = context->ciphers.emplace(name, cipher).first;
  }
  ok();
  return reinterpret_cast<const PXU_Cipher*>(found->second);
}

// A null context takes the same path as a failed allocation, so its major code is
// PXU_OPENSSL_ERROR and not the PXU_ERROR of the other calls.
PXU_CipherCtx* PXU_EVP_CIPHER_CTX_new(PXU_Context* context) {
  EVP_CIPHER_CTX* created = context ? EVP_CIPHER_CTX_new() : nullptr;
  if (!created) {
    openssl_failed("EVP_CIPHER_CTX_new");
    return nullptr;
  }
  ok();
  return reinterpret_cast<PXU_CipherCtx*>(created);
}

// Null is allowed, as in OpenSSL. The call sets the status to success, so the details of an
// earlier failure must be read before the cipher context is freed.
void PXU_EVP_CIPHER_CTX_free(PXU_Context*, PXU_CipherCtx* cipher_context) {
  EVP_CIPHER_CTX_free(native(cipher_context));
  ok();
}

// Starts an encryption, which then goes through PXU_EVP_EncryptUpdate any number of times and
// PXU_EVP_EncryptFinal once. The key and iv lengths are not passed, so both buffers must be as
// long as the cipher requires.
int PXU_EVP_EncryptInit(PXU_Context* context, PXU_CipherCtx* cipher_context, const PXU_Cipher* cipher,
                        const unsigned char* key, const unsigned char* iv) {
  if (!usable(context, cipher_context)) return 0;
  if (EVP_EncryptInit_ex2(native(cipher_context), reinterpret_cast<const EVP_CIPHER*>(cipher), key, iv, nullptr) != 1) {
    openssl_failed("EVP_EncryptInit_ex2");
    return 0;
  }
  ok();
  return 1;
}

// Sets the direction as well as the key: the decrypt calls that follow fail on a context
// initialised for encryption.
int PXU_EVP_DecryptInit(PXU_Context* context, PXU_CipherCtx* cipher_context, const PXU_Cipher* cipher,
                        const unsigned char* key, const unsigned char* iv) {
  if (!usable(context, cipher_context)) return 0;
  if (EVP_DecryptInit_ex2(native(cipher_context), reinterpret_cast<const EVP_CIPHER*>(cipher), key, iv, nullptr) != 1) {
    openssl_failed("EVP_DecryptInit_ex2");
    return 0;
  }
  ok();
  return 1;
}

// Writes whole blocks only and keeps the rest: with 16-byte blocks, 20 bytes in give 16 out and 4
// held. Held bytes can complete a block later, so out needs room for up to a block more than
// in_length.
int PXU_EVP_EncryptUpdate(PXU_Context* context, PXU_CipherCtx* cipher_context, unsigned char* out, int* out_length,
                          const unsigned char* in, int in_length) {
  if (!usable(context, cipher_context)) return 0;
  if (EVP_EncryptUpdate(native(cipher_context), out, out_length, in, in_length) != 1) {
    openssl_failed("EVP_EncryptUpdate");
    return 0;
  }
  ok();
  return 1;
}

// Holds back the last full block because it may contain the padding: 32 bytes in give 16 out with
// 16-byte blocks, and the rest comes from PXU_EVP_DecryptFinal.
int PXU_EVP_DecryptUpdate(PXU_Context* context, PXU_CipherCtx* cipher_context, unsigned char* out, int* out_length,
                          const unsigned char* in, int in_length) {
  if (!usable(context, cipher_context)) return 0;
  if (EVP_DecryptUpdate(native(cipher_context), out, out_length, in, in_length) != 1) {
    openssl_failed("EVP_DecryptUpdate");
    return 0;
  }
  ok();
  return 1;
}

// Pads and writes the last block at out, so the caller must pass the position after the bytes
// already written. Input that is a whole number of blocks still gains a full block of padding: 32
// bytes become 48.
int PXU_EVP_EncryptFinal(PXU_Context* context, PXU_CipherCtx* cipher_context, unsigned char* out, int* out_length) {
  if (!usable(context, cipher_context)) return 0;
  if (EVP_EncryptFinal_ex(native(cipher_context), out, out_length) != 1) {
    openssl_failed("EVP_EncryptFinal_ex");
    return 0;
  }
  ok();
  return 1;
}

// Checks and strips the padding, so a wrong key or damaged data usually shows up only here, after
// PXU_EVP_DecryptUpdate has already written output. That output should not be used until this call
// returns 1.
int PXU_EVP_DecryptFinal(PXU_Context* context, PXU_CipherCtx* cipher_context, unsigned char* out, int* out_length) {
  if (!usable(context, cipher_context)) return 0;
  if (EVP_DecryptFinal_ex(native(cipher_context), out, out_length) != 1) {
    openssl_failed("EVP_DecryptFinal_ex");
    return 0;
  }
  ok();
  return 1;
}

}  // extern "C"
