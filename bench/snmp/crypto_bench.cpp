// The engine's security primitives against OpenSSL's EVP calls used directly (what
// `openssl speed` shows a user): password-to-key, HMAC-SHA-96 over 1 400 octets and
// DES-CBC, with MB/s figures and, at the end, the ratio of each pair.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/provider.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "gnxhost/snmp_crypto.h"
#include "gnxhost/snmp_usm.h"

using namespace gnxhost;

namespace {

// Times three primitives in pairs, an engine call against its OpenSSL counterpart, with the same
// input sizes on both sides. RatioReporter collects the time of each run while the usual console
// table is printed, and main prints the ratios once all the runs are over. Pairs are matched by
// function name, a common stem followed by "Engine" or "Evp", so renaming a benchmark drops its
// ratio.
constexpr size_t kMessage = 1400;
constexpr size_t kDesBuffer = 1400;  // a whole number of blocks

void PasswordToKeyEngine(benchmark::State& state) {
  const uint8_t password[] = "maplesyrup";
  uint8_t key[20];
  for (auto _ : state) {
    snmp_usm_password_to_key(SNMP_AUTH_HMAC_SHA, password, 10, key, 20);
    benchmark::DoNotOptimize(key);
  }
  // The USM algorithm hashes the password repeated to 1,048,576 octets, so the rate is based on
  // that length and not on the 10 octets passed in.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1048576);
}

void PasswordToKeyEvp(benchmark::State& state) {
  std::vector<uint8_t> expanded(1048576);
  // The expansion is done before the timed loop, so this side times the SHA-1 digest alone. The
  // index stays within 0 to 9 and never reaches the terminating zero.
  for (size_t i = 0; i < expanded.size(); ++i) expanded[i] = "maplesyrup"[i % 10];
  uint8_t key[20];
  for (auto _ : state) {
    EVP_Digest(expanded.data(), expanded.size(), key, nullptr, EVP_sha1(), nullptr);
    benchmark::DoNotOptimize(key);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 1048576);
}

void HmacSha96Engine(benchmark::State& state) {
  std::vector<uint8_t> message(kMessage, 0x5a);
  uint8_t key[20] = {1, 2, 3}, out[20];
  for (auto _ : state) {
    snmp_usm_hmac(SNMP_AUTH_HMAC_SHA, key, 20, message.data(), kMessage, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessage);
}

void HmacSha96Evp(benchmark::State& state) {
  std::vector<uint8_t> message(kMessage, 0x5a);
  // HMAC writes the full 20 octets of SHA-1; cutting the result to 96 bits is not part of this
  // timing.
  uint8_t key[20] = {1, 2, 3}, out[20];
  unsigned length = 0;
  for (auto _ : state) {
    HMAC(EVP_sha1(), key, 20, message.data(), kMessage, out, &length);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMessage);
}

void DesCbcEngine(benchmark::State& state) {
  std::vector<uint8_t> buffer(kDesBuffer, 0x33);
  uint8_t key[8] = {1, 35, 69, 103, 137, 171, 205, 239}, iv[8] = {};
  for (auto _ : state) {
    snmp_des_schedule schedule;
    // The key schedule is built inside the loop to match the EVP side, which is given the key anew
    // in each iteration.
    snmp_des_key_schedule(key, &schedule);
    snmp_des_cbc(1, &schedule, iv, kDesBuffer, buffer.data());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDesBuffer);
}

void DesCbcEvp(benchmark::State& state) {
  // OpenSSL 3 keeps DES in the legacy provider. Loading a provider explicitly turns off the
  // automatic loading of the default one, so that is loaded as well.
  OSSL_PROVIDER_load(nullptr, "legacy");
  OSSL_PROVIDER_load(nullptr, "default");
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
    EVP_EncryptInit_ex2(ctx, des, key, iv, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    // Encrypts in place, each round working on the previous round's output. The 1,400 octets are
    // exactly 175 blocks of 8, so this call writes all the output and no final call is needed.
    EVP_EncryptUpdate(ctx, buffer.data(), &out, buffer.data(), kDesBuffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(des);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDesBuffer);
}

// Both halves of a pair need the same unit, because the reporter divides their times as reported.
BENCHMARK(PasswordToKeyEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(PasswordToKeyEvp)->Unit(benchmark::kMillisecond);
BENCHMARK(HmacSha96Engine);
BENCHMARK(HmacSha96Evp);
BENCHMARK(DesCbcEngine);
BENCHMARK(DesCbcEvp);

// Keeps each run's time per iteration, to print the engine/EVP ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Repeated runs under one name overwrite each other, so the last one counts.
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const char* pair : {"PasswordToKey", "HmacSha96", "DesCbc"}) {
      auto engine = times_.find(std::string(pair) + "Engine");
      auto evp = times_.find(std::string(pair) + "Evp");
      // A filter on the command line can leave out half of a pair, and a zero EVP time cannot be
      // divided by; such pairs print nothing. Otherwise 3 ms against 2 ms prints 1.50, meaning
      // that the engine is slower.
      if (engine == times_.end() || evp == times_.end() || evp->second == 0) continue;
      std::printf("%-14s engine time / EVP time = %.2f\n", pair, engine->second / evp->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
