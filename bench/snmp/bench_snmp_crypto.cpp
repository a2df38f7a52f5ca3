// The engine's security primitives against OpenSSL's EVP calls used directly (what
// `openssl speed` shows a user): password-to-key, HMAC-SHA-96 over 1 400 octets and
// DES-CBC, with MB/s figures and the ratio of each pair from the same runs.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <memory>
#include <vector>

#include "gnxhost/snmp_crypto.h"
#include "gnxhost/snmp_usm.h"
#include "qbench/bench_run.h"
#include "qbench/peer_ratio.h"

using namespace gnxhost;

namespace {

constexpr size_t kMessage = 1400;
constexpr size_t kDesBuffer = 1400;  // a whole number of blocks

void PasswordToKeyEngine(benchmark::State& state) {
  const uint8_t password[] = "maplesyrup";
  uint8_t key[20];
  for (auto _ : state) {
    if (!qbench::Require(state,
                         snmp_usm_password_to_key(SNMP_AUTH_HMAC_SHA, password, 10, key, 20) == 0,
                         "the key was not made"))
      break;
    benchmark::DoNotOptimize(key);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1048576);
}

void PasswordToKeyEvp(benchmark::State& state) {
  std::vector<uint8_t> expanded(1048576);
  for (size_t i = 0; i < expanded.size(); ++i) expanded[i] = "maplesyrup"[i % 10];
  uint8_t key[20];
  for (auto _ : state) {
    if (!qbench::Require(
            state,
            EVP_Digest(expanded.data(), expanded.size(), key, nullptr, EVP_sha1(), nullptr) == 1,
            "the digest failed"))
      break;
    benchmark::DoNotOptimize(key);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1048576);
}

void HmacSha96Engine(benchmark::State& state) {
  std::vector<uint8_t> message(kMessage, 0x5a);
  uint8_t key[20] = {1, 2, 3}, out[20];
  for (auto _ : state) {
    if (!qbench::Require(
            state, snmp_usm_hmac(SNMP_AUTH_HMAC_SHA, key, 20, message.data(), kMessage, out) == 0,
            "the digest failed"))
      break;
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessage);
}

void HmacSha96Evp(benchmark::State& state) {
  std::vector<uint8_t> message(kMessage, 0x5a);
  uint8_t key[20] = {1, 2, 3}, out[20];
  unsigned length = 0;
  for (auto _ : state) {
    if (!qbench::Require(
            state, HMAC(EVP_sha1(), key, 20, message.data(), kMessage, out, &length) != nullptr,
            "the digest failed"))
      break;
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessage);
}

void DesCbcEngine(benchmark::State& state) {
  std::vector<uint8_t> buffer(kDesBuffer, 0x33);
  uint8_t key[8] = {1, 35, 69, 103, 137, 171, 205, 239}, iv[8] = {};
  for (auto _ : state) {
    snmp_des_schedule schedule;
    snmp_des_key_schedule(key, &schedule);
    snmp_des_cbc(1, &schedule, iv, kDesBuffer, buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDesBuffer);
}

void DesCbcEvp(benchmark::State& state) {
  // DES lives in the legacy provider; loading it explicitly needs the default one too.
  // Both are unloaded again so that nothing of OpenSSL stays allocated at exit.
  using Provider = std::unique_ptr<OSSL_PROVIDER, decltype(&OSSL_PROVIDER_unload)>;
  Provider legacy(OSSL_PROVIDER_load(nullptr, "legacy"), &OSSL_PROVIDER_unload);
  Provider standard(OSSL_PROVIDER_load(nullptr, "default"), &OSSL_PROVIDER_unload);
  EVP_CIPHER* des = EVP_CIPHER_fetch(nullptr, "DES-CBC", nullptr);
  if (!des) {
    state.SkipWithError("the legacy provider has no DES-CBC");
    return;
  }
  std::vector<uint8_t> buffer(kDesBuffer, 0x33);
  uint8_t key[8] = {1, 35, 69, 103, 137, 171, 205, 239}, iv[8] = {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  for (auto _ : state) {
    int out = 0;
    if (!qbench::Require(
            state,
            EVP_EncryptInit_ex2(ctx, des, key, iv, nullptr) == 1 &&
                EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                EVP_EncryptUpdate(ctx, buffer.data(), &out, buffer.data(), kDesBuffer) == 1 &&
                out == static_cast<int>(kDesBuffer),
            "the encryption failed"))
      break;
    benchmark::DoNotOptimize(buffer.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(des);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDesBuffer);
}

BENCHMARK(PasswordToKeyEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(PasswordToKeyEvp)->Unit(benchmark::kMillisecond);
BENCHMARK(HmacSha96Engine);
BENCHMARK(HmacSha96Evp);
BENCHMARK(DesCbcEngine);
BENCHMARK(DesCbcEvp);

}  // namespace

QBENCH_MAIN({{"time per key: engine / EVP", "PasswordToKeyEngine", "PasswordToKeyEvp"},
             {"time per HMAC-SHA-96 of 1400 octets: engine / EVP", "HmacSha96Engine", "HmacSha96Evp"},
             {"time per DES-CBC of 1400 octets: engine / EVP", "DesCbcEngine", "DesCbcEvp"}})
