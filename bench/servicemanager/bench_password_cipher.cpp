// One password enciphered and deciphered again by the agent object's pair (the cipher
// library "qvrcipher" over the cipher service, "AES256" with the key file), against the
// openssl program doing the same AES-256-ECB round trip of the same text, once per text.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_tools.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbscore/cry.h"
#include "qfn/bss1.h"
#include "svcagents/agent_object.h"

namespace {

namespace fs = std::filesystem;

constexpr char kPassword[] = "Bench-Pa55-w0rd-24-chars";
// The same 32 key bytes that Tree hands to CRY_SetKey, written as 64 hex digits for openssl.
// Change both together, or the two sides work with different keys.
constexpr char kKeyHex[] = "3031323334353637383961626364656630313233343536373839616263646566";

// Sets up the key for the agent object and the input file for openssl. Both benchmarks call
// TheTree() before their loops, so this is done before a password is enciphered.
struct Tree {
  Tree() {
    root = qbench::ScratchDirectory("bench_password_cipher");
    std::error_code failed;
    if (!fs::create_directories(root / "keyfiles", failed))
      qbench::SetUpFailed("could not make the key file folder: " + failed.message());
    // Both directories are put into the environment before CRY_SetKey() is called and before an
    // agent object is created.
    BSS1_PutEnv(("KEYFILE_DIR=" + (root / "keyfiles").string()).c_str());
    BSS1_PutEnv(("PXURTE_DIR=" + (root / "lib").string()).c_str());
    unsigned char key[] = "0123456789abcdef0123456789abcdef";
    // The length is 32 bytes, the 256 bits AES-256 needs; the array has a 33rd byte, the literal's
    // NUL, which is left out.
    CRY_SetKey("AES256", key, 32);
    // No newline is written, so openssl enciphers the same 24 characters as the agent. With its
    // default padding they fill two 16-byte blocks.
    std::ofstream(root / "plain.txt") << kPassword;
    openssl = bench_servicemanager::Tool("openssl");
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  std::string openssl;
};

Tree& TheTree() {
  static Tree tree;
  return tree;
}

void BM_CipherPair(benchmark::State& state) {
  // Called for the constructor's effects; the returned reference is not needed.
  TheTree();
  svcagents::CAgentObject agent;
  for (auto _ : state) {
    // Both calls work in place on this string, so each iteration starts from a new copy. The final
    // comparison catches a pair that reports success but gives back other text.
    std::string text = kPassword;
    if (!agent.EncryptPassword(text) || !agent.DecryptPassword(text) || text != kPassword) {
      state.SkipWithError("the round trip failed");
      break;
    }
    benchmark::DoNotOptimize(text);
  }
}

void BM_OpensslPair(benchmark::State& state) {
  Tree& tree = TheTree();
  if (tree.openssl.empty()) {
    state.SkipWithError("openssl is missing (Debian package openssl)");
    return;
  }
  const std::string plain = (tree.root / "plain.txt").string();
  const std::string cipher = (tree.root / "cipher.txt").string();
  const std::string back = (tree.root / "back.txt").string();
  for (auto _ : state) {
    // Two processes per iteration, the second reading the file the first wrote, so the order
    // matters and a failed first step skips the second. "-a -A" keeps the ciphertext as one line
    // of base64. "-K" gives the key directly, so no time goes into deriving one, and ECB takes no
    // initialization vector.
    if (!bench_servicemanager::RunTool({tree.openssl, "enc", "-aes-256-ecb", "-K", kKeyHex, "-a",
                                        "-A", "-in", plain, "-out", cipher}) ||
        !bench_servicemanager::RunTool({tree.openssl, "enc", "-d", "-aes-256-ecb", "-K", kKeyHex,
                                        "-a", "-A", "-in", cipher, "-out", back})) {
      state.SkipWithError("openssl failed");
      break;
    }
  }
}

BENCHMARK(BM_CipherPair)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpensslPair)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

// The names carry "/real_time" because UseRealTime() adds it to the reported benchmark names.
QBENCH_MAIN(
    {{"time per password enciphered and deciphered: EncryptPassword + "
      "DecryptPassword / openssl enc -aes-256-ecb",
      "BM_CipherPair/real_time", "BM_OpensslPair/real_time"}})
