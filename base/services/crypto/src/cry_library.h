// The cipher library as the service uses it: one context per process, cipher
// look-up and one whole enciphering or deciphering.
#pragma once

#include <cstdint>
#include <vector>

#include "cry_types.h"
#include "sekvarcrypto/pxu.h"

namespace qbs::cry {

// 0 and the process's context (created at the first call), else 37, 38 or 39.
int32_t library_context(PXU_Context** context);

// 0 when the last call on the context succeeded (warnings pass), else the
// failure is traced and non-zero.
bool library_failed(PXU_Context* context);

// 0 and the cipher of the type, else 20 or 22.
int32_t get_cipher(PXU_Context* context, const CipherType& type, const PXU_Cipher** cipher);

enum class Mode { kEncrypt, kDecrypt };

// Enciphers or deciphers the whole input; 0 and the output, else 30 or 31.
// The output is zero-filled beyond its content.
int32_t cipher_bytes(PXU_Context* context, const CipherType& type, const PXU_Cipher* cipher, Mode mode,
                     const Secret& key, const unsigned char* input, uint32_t length, Secret* output);

}  // namespace qbs::cry
