// The cipher service of the base services library, loaded on first use. Programs that
// need it only now and then (the configuration translator for password fields, the
// service manager for secret prompt answers) load it here rather than link it, which
// would load it and everything under it (transport, RPC, the cipher and TLS libraries)
// before main. The one loader of the suite.
#pragma once

#include <cstdint>

namespace qbscore {

// The CRY_* entries the password fields need, with the meaning qbscore/cry.h gives them.
struct CipherLibrary {
  int32_t (*encrypt)(const unsigned char* plain, uint32_t plain_length, char** text,
                     uint32_t* text_length, const char* crypto_type, const char* key_source);
  int32_t (*encrypt2)(const unsigned char* plain, uint32_t plain_length, char** text,
                      uint32_t* text_length, const char* crypto_type, const unsigned char* key,
                      int32_t key_length);
  int32_t (*decrypt)(const char* text, uint32_t text_length, unsigned char** plain,
                     uint32_t* plain_length);
  int32_t (*decrypt2)(const char* text, uint32_t text_length, unsigned char** plain,
                      uint32_t* plain_length, const unsigned char* key, int32_t key_length);
  int32_t (*release)(void* buffer);
  // The loaded library's handle (qfn/csv1.h), kept for the rest of the process.
  void* module;
};

// The library's entries, loaded once per process from the directory that holds the
// suite's own libraries (those the program was linked with), never from a path a setting
// or a request names; null (with an error trace) when it cannot be loaded. It stays
// loaded until the process ends.
const CipherLibrary* Cipher();

}  // namespace qbscore
