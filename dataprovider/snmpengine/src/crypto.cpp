// Digests and DES-CBC through OpenSSL, fetched from a library context of the engine's own
// that has the default provider and the legacy provider (which holds DES) loaded.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstring>

#include "gnxhost/snmp_crypto.h"

namespace gnxhost {
namespace {

// Loads both providers and fetches two digests and a cipher once, then serves the functions below
// from that single instance. A digest runs init, update and final on an EVP_MD_CTX held behind the
// snmpDigestState type, while each cipher call makes and frees a context of its own. A fetch that
// fails leaves its pointer null, which snmp_crypto_available reports.
struct Library {
  OSSL_LIB_CTX* context = nullptr;
  EVP_MD* sha1 = nullptr;
  EVP_MD* md5 = nullptr;
  EVP_CIPHER* des_cbc = nullptr;

  Library() {
    context = OSSL_LIB_CTX_new();
    if (!context) return;
    OSSL_PROVIDER_load(context, "default");
    OSSL_PROVIDER_load(context, "legacy");
    sha1 = EVP_MD_fetch(context, "SHA1", nullptr);
    md5 = EVP_MD_fetch(context, "MD5", nullptr);
    des_cbc = EVP_CIPHER_fetch(context, "DES-CBC", nullptr);
  }
};

// Lives for the process: contexts may be used until exit.
const Library& TheLibrary() {
  // Initialised once, even when several threads arrive together.
  static const Library* library = new Library();
  return *library;
}

// The reset frees a context left from an earlier digest, so a state can be started again.
void Init(std::unique_ptr<snmpDigestState, snmpDigestStateDeleter>* state, const EVP_MD* md) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx && md) EVP_DigestInit_ex2(ctx, md, nullptr);
  state->reset(reinterpret_cast<snmpDigestState*>(ctx));
}

void Update(snmpDigestState* state, const uint8_t* data, uint32_t length) {
  if (state && length) EVP_DigestUpdate(reinterpret_cast<EVP_MD_CTX*>(state), data, length);
}

void Final(snmpDigestState* state, uint8_t* digest, size_t size) {
  // Without a state the digest comes out as zeros instead of unset memory.
  std::memset(digest, 0, size);
  if (state) EVP_DigestFinal_ex(reinterpret_cast<EVP_MD_CTX*>(state), digest, nullptr);
}

}  // namespace

void snmpDigestStateDeleter::operator()(snmpDigestState* state) const {
  EVP_MD_CTX_free(reinterpret_cast<EVP_MD_CTX*>(state));
}

void snmp_sha1_init(snmp_sha1_context* c) { Init(&c->state, TheLibrary().sha1); }
void snmp_sha1_update(snmp_sha1_context* c, const uint8_t* data, uint32_t length) {
  Update(c->state.get(), data, length);
}
void snmp_sha1_final(uint8_t digest[20], snmp_sha1_context* c) { Final(c->state.get(), digest, 20); }

void snmp_md5_init(snmp_md5_context* c) { Init(&c->state, TheLibrary().md5); }
void snmp_md5_update(snmp_md5_context* c, const uint8_t* data, uint32_t length) {
  Update(c->state.get(), data, length);
}
void snmp_md5_final(uint8_t digest[16], snmp_md5_context* c) {
  Final(c->state.get(), digest, 16);
  // The MD5 context is freed here; the SHA-1 one stays until its next init or its owner's end.
  c->state.reset();
}

void snmp_des_key_schedule(const uint8_t key[8], snmp_des_schedule* schedule) {
  // Holds the bare key; OpenSSL expands it on each snmp_des_cbc call.
  std::memcpy(schedule->key, key, 8);
}

void snmp_des_cbc(int encrypt, const snmp_des_schedule* schedule, const uint8_t iv[8],
                  uint32_t length, uint8_t* buffer) {
  // A length that is no multiple of 8 leaves the buffer as it was.
  if (length == 0 || length % 8 != 0 || !TheLibrary().des_cbc) return;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return;
  int out = 0;
  // Without padding the output is as long as the input, so the buffer can be overwritten in place.
  if (EVP_CipherInit_ex2(ctx, TheLibrary().des_cbc, schedule->key, iv, encrypt ? 1 : 0, nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1) {
    EVP_CipherUpdate(ctx, buffer, &out, buffer, static_cast<int>(length));
  }
  EVP_CIPHER_CTX_free(ctx);
}

bool snmp_crypto_available() {
  const Library& l = TheLibrary();
  return l.sha1 && l.md5 && l.des_cbc;
}

}  // namespace gnxhost
