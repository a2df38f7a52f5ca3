// ValidationExp over the 10,000 names of a list file against grep -E -x with the same
// pattern; enciphering and deciphering 10,000 texts under the user's key against
// openssl enc over the same texts.
#include <benchmark/benchmark.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qbscore/cry.h"
#include "qclcore/text_utilities.h"
#include "qclcore/validation.h"

namespace {

// Also the count that ValidationExp, grep and the openssl pipeline must each report; any other
// number ends the benchmark with an error.
constexpr int kNames = 10000;
// Describes a single character. The catalogue takes it as it stands, while grep gets a + after it,
// since -x must match a whole name.
constexpr const char* kPattern = "[A-Za-z0-9_]";

struct Files {
  std::string directory;
  std::string list;   // one name a line
  std::string names;  // the same, as one text
  std::vector<std::string> texts;
  Files() {
    directory = qbench::ScratchDirectory("bench_cli_validation");
    // Points at the directory that receives qclbenchVld.xml below. The setting belongs to the
    // process and stays in force after the constructor.
    setenv("QCLFILEPATH", directory.c_str(), 1);
    // The cipher service finds its runtime modules where the build found them, unless the
    // caller names another place.
    setenv("PXURTE_DIR", QBS_PXU_RUNTIME_DIR, 0);
    // The Command name "bench" and the element "name" are the first two arguments BM_ValidationExp
    // passes, so they must change together.
    std::ofstream(directory + "/qclbenchVld.xml")
        << "<Commands><Command Name=\"bench\"><name Short=\"-n\" ValidationRegExp=\"" << kPattern
        << "\"/></Command></Commands>";
    for (int i = 0; i < kNames; ++i) {
      // For i = 57 the line is Situation_57_Primary_host7. Letters, digits and underscores are all
      // it uses, so each name matches the pattern.
      const std::string line =
          "Situation_" + std::to_string(i) + "_Primary_host" + std::to_string(i % 50);
      names += line + "\n";
      texts.push_back(line);
    }
    list = directory + "/names.txt";
    std::ofstream(list) << names;
  }
};

// The first caller builds the files and sets the environment. Each benchmark calls this ahead of
// its loop, which keeps that work out of the timing.
const Files& TheFiles() {
  static const Files files;
  return files;
}

void BM_ValidationExp(benchmark::State& state) {
  const Files& files = TheFiles();
  for (auto _ : state) {
    // ValidationExp takes a writable buffer, so each iteration hands it a new copy and the shared
    // text stays unchanged. The copying is part of the measured time.
    std::string value = files.names;
    int passed = 0;
    if (ValidationExp("bench", "name", value.data(), &passed, "\n") != 0 || passed != kNames) {
      state.SkipWithError("a name did not pass");
      break;
    }
  }
}
BENCHMARK(BM_ValidationExp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepExtended(benchmark::State& state) {
  const Files& files = TheFiles();
  // With -c grep prints just the number of matching lines, so one fgets reads the whole answer.
  const std::string command = std::string("grep -E -x -c '") + kPattern + "+' '" + files.list + "'";
  for (auto _ : state) {
    FILE* grep = popen(command.c_str(), "r");
    char count[32] = {};
    if (grep == nullptr || std::fgets(count, sizeof count, grep) == nullptr ||
        std::atoi(count) != kNames) {
      if (grep != nullptr) pclose(grep);
      state.SkipWithError("grep did not pass every name");
      break;
    }
    pclose(grep);
  }
}
BENCHMARK(BM_GrepExtended)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CipherRoundTrips(benchmark::State& state) {
  const Files& files = TheFiles();
  for (auto _ : state) {
    for (const std::string& text : files.texts) {
      char* cipher = nullptr;
      char* plain = nullptr;
      // The order matters: decriptFile runs only if the enciphering succeeded, since it reads the
      // cipher text made there.
      if (writeToEncriptfile(text.c_str(), &cipher) != 0 || decriptFile(cipher, &plain) != 0) {
        state.SkipWithError("a round trip failed (is PXURTE_DIR set?)");
        return;
      }
      // Both buffers are released for each text, so an iteration does not pile up 20,000 of them.
      CRY_Free(cipher);
      CRY_Free(plain);
    }
  }
}
BENCHMARK(BM_CipherRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

// openssl enc over the same 10,000 texts: each line enciphered and deciphered, one
// program for the whole list each way.
void BM_OpensslEnc(benchmark::State& state) {
  const Files& files = TheFiles();
  const passwd* user = getpwuid(geteuid());
  std::string key = user != nullptr ? user->pw_name : "";
  // AES-256 takes 32 key bytes: a shorter name is filled up with asterisks and a longer one is
  // cut. A five-letter name gets 27 asterisks.
  key.resize(32, '*');
  std::string hex;
  char digits[3];
  // The unsigned type keeps bytes from 0x80 up at two digits; a negative char would widen to an
  // int and print as eight. An asterisk gives 2a, and the whole key 64 digits.
  for (unsigned char c : key) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  const std::string command = "openssl enc -aes-256-ecb -K " + hex + " -in '" + files.list +
                              "' | openssl enc -d -aes-256-ecb -K " + hex + " | wc -l";
  for (auto _ : state) {
    FILE* openssl = popen(command.c_str(), "r");
    char count[32] = {};
    // The shell reports the status of wc, the last program of the pipeline, so a failing openssl
    // is noticed by the line count instead.
    if (openssl == nullptr || std::fgets(count, sizeof count, openssl) == nullptr ||
        std::atoi(count) != kNames) {
      if (openssl != nullptr) pclose(openssl);
      state.SkipWithError("openssl did not give the texts back");
      break;
    }
    pclose(openssl);
  }
}
BENCHMARK(BM_OpensslEnc)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QBENCH_MAIN({{"time per 10,000 names: ValidationExp / grep -E -x", "BM_ValidationExp",
              "BM_GrepExtended"},
             {"time per 10,000 texts enciphered and deciphered: the core / openssl enc",
              "BM_CipherRoundTrips", "BM_OpensslEnc"}})
