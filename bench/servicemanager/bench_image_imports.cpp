// Import walks of 50 PE files (made byte by byte, each importing three libraries beside
// it) and of 50 ELF programs of /usr/bin, against objdump -p and ldd listing the same
// files' imports.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qbench/peer_ratio.h"
#include "qfn/bytes.h"
#include "qfn/spawn.h"
#include "svcimage/pe_import_walker.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFiles = 50;
constexpr uint32_t kSignatureAt = 0x40;
constexpr uint32_t kSectionTableAt = kSignatureAt + 24 + 224;

// A PE32 image of one section whose import directory names the given libraries.
std::vector<uint8_t> PeImage(const std::vector<std::string>& imports) {
  std::vector<uint8_t> b(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  qfn::StoreLE16(&b[24], 0x40);
  qfn::StoreLE32(&b[60], kSignatureAt);
  uint8_t* sig = &b[kSignatureAt];
  sig[0] = 'P';
  sig[1] = 'E';
  qfn::StoreLE16(sig + 4, 0x14C);
  qfn::StoreLE16(sig + 6, 1);
  qfn::StoreLE16(sig + 20, 224);
  qfn::StoreLE16(sig + 22, 0x102);
  qfn::StoreLE16(sig + 24, 0x10B);
  qfn::StoreLE32(sig + 24 + 28, 0x400000);  // image base
  qfn::StoreLE32(sig + 24 + 32, 0x1000);    // section alignment
  qfn::StoreLE32(sig + 24 + 36, 0x200);     // file alignment
  qfn::StoreLE32(sig + 24 + 56, 0x2000);    // image size
  qfn::StoreLE32(sig + 24 + 60, 0x200);     // headers size
  qfn::StoreLE32(sig + 24 + 92, 16);
  qfn::StoreLE32(sig + 128, 0x1000);
  qfn::StoreLE32(sig + 132, static_cast<uint32_t>(20 * (imports.size() + 1)));
  uint8_t* section = &b[kSectionTableAt];
  std::copy_n(".idata", 6, section);
  qfn::StoreLE32(section + 8, 0x200);
  qfn::StoreLE32(section + 12, 0x1000);
  qfn::StoreLE32(section + 16, 0x200);
  qfn::StoreLE32(section + 20, 0x200);
  uint32_t name = 0x100;
  for (std::size_t i = 0; i < imports.size(); ++i) {
    qfn::StoreLE32(&b[0x200 + 20 * i + 12], 0x1000 + name);
    std::copy(imports[i].begin(), imports[i].end(), &b[0x200 + name]);
    name += static_cast<uint32_t>(imports[i].size()) + 1;
  }
  return b;
}

bool RunTool(const std::string& program, const std::vector<std::string>& words) {
  qfn::SpawnRequest request;
  request.program = program;
  request.argv = words;
  const qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) return false;
  int error = 0;
  return qfn::WaitForExitCode(child.pid, &error) == 0;
}

std::string Tool(const char* name) {
  int error = 0;
  const char* path = std::getenv("PATH");
  return qfn::FindProgram(name, path == nullptr ? "/usr/bin:/bin" : path, &error);
}

struct Files {
  Files() {
    char pattern[] = "/tmp/bench_image_imports_XXXXXX";
    root = mkdtemp(pattern);
    for (const char* library : {"one.dll", "two.dll", "three.dll"}) Write(root / library, {});
    for (std::size_t i = 0; i < kFiles; ++i) {
      pe.push_back((root / ("prog" + std::to_string(i) + ".exe")).string());
      Write(pe.back(), {"one.dll", "TWO.DLL", "three.dll"});
    }
    std::vector<std::string> programs;
    for (const auto& entry : fs::directory_iterator("/usr/bin")) {
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      char magic[4] = {};
      if (in.read(magic, 4) && std::string(magic, 4) ==
                                   "\x7f"
                                   "ELF") {
        programs.push_back(entry.path().string());
      }
    }
    std::sort(programs.begin(), programs.end());
    // Dynamic programs only: ldd refuses a static one.
    const std::string ldd = Tool("ldd");
    for (const std::string& program : programs) {
      if (elf.size() == kFiles || ldd.empty()) break;
      if (RunTool(ldd, {ldd, program})) elf.push_back(program);
    }
  }
  ~Files() {
    std::error_code error;
    fs::remove_all(root, error);
  }
  static void Write(const fs::path& path, const std::vector<std::string>& imports) {
    const std::vector<uint8_t> bytes = PeImage(imports);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  fs::path root;
  std::vector<std::string> pe;
  std::vector<std::string> elf;
};

Files& TheFiles() {
  static Files files;
  return files;
}

void Walks(benchmark::State& state, const std::vector<std::string>& files) {
  if (files.size() != kFiles) {
    state.SkipWithError("fewer than 50 files");
    return;
  }
  for (auto _ : state) {
    int modules = 0;
    for (const std::string& file : files) modules += svcimage::CPEImportWalker(file).count();
    benchmark::DoNotOptimize(modules);
  }
}

void Listings(benchmark::State& state, const char* tool, std::vector<std::string> words,
              const std::vector<std::string>& files) {
  const std::string program = Tool(tool);
  if (program.empty() || files.size() != kFiles) {
    state.SkipWithError("tool or files missing");
    return;
  }
  words.insert(words.begin(), program);
  for (auto _ : state) {
    for (const std::string& file : files) {
      words.push_back(file);
      if (!RunTool(program, words)) state.SkipWithError("the tool failed");
      words.pop_back();
    }
  }
}

void BM_WalkPE(benchmark::State& state) { Walks(state, TheFiles().pe); }
void BM_ObjdumpPE(benchmark::State& state) { Listings(state, "objdump", {"-p"}, TheFiles().pe); }
void BM_WalkElf(benchmark::State& state) { Walks(state, TheFiles().elf); }
void BM_LddElf(benchmark::State& state) { Listings(state, "ldd", {}, TheFiles().elf); }

BENCHMARK(BM_WalkPE)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjdumpPE)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkElf)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LddElf)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

QBENCH_MAIN({{"time per 50 PE files: import walk / objdump -p", "BM_WalkPE/real_time",
              "BM_ObjdumpPE/real_time"},
             {"time per 50 ELF programs: import walk / ldd", "BM_WalkElf/real_time",
              "BM_LddElf/real_time"}})
