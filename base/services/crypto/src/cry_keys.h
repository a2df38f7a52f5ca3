// Key material: the fixed key, key files and the key of a tag's key source.
#pragma once

#include <cstdint>
#include <string>

#include "cry_types.h"
#include "sekvarcrypto/pxu.h"

namespace qbs::cry {

// 0 and the first key-length bytes of the fixed key, else non-zero.
int32_t fixed_key(const CipherType& type, Secret* key);

// 0 and the key file's path for the type, or 23 without KEYFILE_DIR.
int32_t key_file_path(const CipherType& type, std::string* path);

// The key of the source ("fixed" or "keyfile"): 0, or 20, 21, 23, 24, 27, 28.
int32_t secret_key(PXU_Context* context, const CipherType& type, const std::string& source, Secret* key);

// Enciphers the key under the fixed key and writes the type's key file.
int32_t write_key_file(PXU_Context* context, const CipherType& type, const Secret& key);

}  // namespace qbs::cry
