#include "cry_library.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "qbs_settings.h"
#include "qbs_trace.h"
#include "qbscore/cry.h"

using qbs::kTraceError;
using qbs::kTraceFlow;

namespace qbs::cry {

namespace {

std::atomic<PXU_Context*> g_context{nullptr};
std::mutex g_context_lock;

void clear_status(PXU_Status* status) {
  status->major = 999;
  status->minor = 999;
  status->mode = 999;
  status->description[0] = '\0';
}

// Reports a status record; true when it is a failure.
bool check_status(const PXU_Status& status) {
  const char* kind = nullptr;
  switch (status.major) {
    case PXU_OK:
      return false;
    case PXU_WARNING:
      QBS_TRACE(kTraceFlow, "PXU warning detected");
      QBS_TRACE(kTraceFlow, "majRC=%d, minRC=%d, mode=%d", status.major, status.minor, status.mode);
      QBS_TRACE(kTraceFlow, "desc=%.256s", status.description);
      return false;
    case PXU_ERROR:
      kind = "PXU error detected";
      break;
    case PXU_OPENSSL_ERROR:
      kind = "PXU OpenSSL error detected";
      break;
    case PXU_OS_ERROR:
      kind = "PXU OS error detected";
      break;
    default:
      kind = "PXU unknown error detected";
      break;
  }
  QBS_TRACE(kTraceError, "%s", kind);
  QBS_TRACE(kTraceError, "majRC=%d, minRC=%d, mode=%d", status.major, status.minor, status.mode);
  QBS_TRACE(kTraceError, "desc=%.256s", status.description);
  return true;
}

}  // namespace

int32_t library_context(PXU_Context** context) {
  if (PXU_Context* cached = g_context.load(std::memory_order_acquire)) {
    QBS_TRACE(kTraceFlow, "Using cached PXU context");
    *context = cached;
    return CRY_OK;
  }
  // A failed opening is not remembered: a later call tries again.
  std::lock_guard guard(g_context_lock);
  if (PXU_Context* cached = g_context.load(std::memory_order_acquire)) {
    *context = cached;
    return CRY_OK;
  }
  const char* directory = qfn::ReadSetting(qbs::settings::kCipherLibraryDirectory);
  if (!directory) {
    QBS_TRACE(kTraceError, "Cannot locate PXU; environment variable %s is not set", "PXURTE_DIR");
    return CRY_NO_PXU_DIR;
  }
  PXU_Status status;
  clear_status(&status);
  PXU_Context* created = PXU_Init(&status, directory);
  if (!created || check_status(status)) {
    if (created) PXU_Cleanup(created, &status);
    QBS_TRACE(kTraceError, "PXU initialization failed");
    return CRY_PXU_INIT_FAILED;
  }
  clear_status(&status);
  if (!PXU_Attach(created, &status) || check_status(status)) {
    PXU_Cleanup(created, &status);
    QBS_TRACE(kTraceError, "PXU attachment failed");
    return CRY_PXU_ATTACH_FAILED;
  }
  QBS_TRACE(kTraceFlow, "Creating PXU context");
  g_context.store(created, std::memory_order_release);
  *context = created;
  return CRY_OK;
}

bool library_failed(PXU_Context* context) {
  PXU_Status status;
  clear_status(&status);
  PXU_GetStatus(context, &status);
  return check_status(status);
}

int32_t get_cipher(PXU_Context* context, const CipherType& type, const PXU_Cipher** cipher) {
  *cipher = PXU_EVP_get_cipherbyname(context, type.algorithm);
  if (!*cipher) {
    QBS_TRACE(kTraceError, "Cannot load algorithm %s", type.algorithm);
    return CRY_CANNOT_LOAD_ALGORITHM;
  }
  return CRY_OK;
}

int32_t cipher_bytes(PXU_Context* context, const CipherType& type, const PXU_Cipher* cipher, Mode mode,
                     const Secret& key, const unsigned char* input, uint32_t length, Secret* output) {
  const bool encrypt = mode == Mode::kEncrypt;
  const char* what = encrypt ? "Cannot encrypt text" : "Cannot decrypt text";
  const int32_t failure = encrypt ? CRY_ENCRYPT_FAILED : CRY_DECRYPT_FAILED;
  if (!encrypt && length % type.block_size != 0) {
    QBS_TRACE(kTraceError, "Cannot decrypt text: cipher text length is not a multiple of the block size %d",
              static_cast<int>(type.block_size));
    return CRY_DECRYPT_FAILED;
  }
  // A cipher input this large would overflow the library's int lengths.
  if (length > 0x7FFFFF00u) {
    QBS_TRACE(kTraceError, "%s", what);
    return failure;
  }
  if (key.size() != static_cast<std::size_t>(type.key_length)) return failure;

  struct ContextGuard {
    PXU_Context* library;
    PXU_CipherCtx* cipher_context;
    ~ContextGuard() {
      if (cipher_context) PXU_EVP_CIPHER_CTX_free(library, cipher_context);
    }
  } guard{context, PXU_EVP_CIPHER_CTX_new(context)};
  if (!guard.cipher_context || library_failed(context)) {
    QBS_TRACE(kTraceError, "%s: call to PXU_EVP_CIPHER_CTX_new failed", what);
    return failure;
  }
  int ok = encrypt ? PXU_EVP_EncryptInit(context, guard.cipher_context, cipher, key.data(), nullptr)
                   : PXU_EVP_DecryptInit(context, guard.cipher_context, cipher, key.data(), nullptr);
  if (!ok || library_failed(context)) {
    QBS_TRACE(kTraceError, "%s: call to PXU_EVP_%scryptInit failed", what, encrypt ? "En" : "De");
    return failure;
  }
  const uint32_t size = encrypt ? (length / type.block_size + 1) * type.block_size : length;
  Secret out(size);
  int written = 0;
  ok = encrypt ? PXU_EVP_EncryptUpdate(context, guard.cipher_context, out.data(), &written, input,
                                       static_cast<int>(length))
               : PXU_EVP_DecryptUpdate(context, guard.cipher_context, out.data(), &written, input,
                                       static_cast<int>(length));
  if (!ok || library_failed(context)) {
    QBS_TRACE(kTraceError, "%s: call to PXU_EVP_%scryptUpdate failed", what, encrypt ? "En" : "De");
    return failure;
  }
  int last = 0;
  ok = encrypt ? PXU_EVP_EncryptFinal(context, guard.cipher_context, out.data() + written, &last)
               : PXU_EVP_DecryptFinal(context, guard.cipher_context, out.data() + written, &last);
  if (!ok || library_failed(context)) {
    QBS_TRACE(kTraceError, "%s: call to PXU_EVP_%scryptFinal failed", what, encrypt ? "En" : "De");
    return failure;
  }
  const std::size_t total = static_cast<std::size_t>(written) + static_cast<std::size_t>(last);
  if (!encrypt && total == 0) {
    QBS_TRACE(kTraceError, "%s: decrypted cipher text is zero length", what);
    return CRY_DECRYPT_FAILED;
  }
  // Keep the buffer's size; the caller learns the content's length from
  // `output` being cut below.
  Secret result(out.data(), total);
  *output = std::move(result);
  return CRY_OK;
}

}  // namespace qbs::cry
