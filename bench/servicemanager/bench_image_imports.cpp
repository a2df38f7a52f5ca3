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

#include "../../gui/servicemanager/components/image/tests/image_bytes.h"
#include "qbench/peer_ratio.h"
#include "qbench/scratch.h"
#include "qfn/spawn.h"
#include "svcimage/pe_import_walker.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFiles = 50;

// True only if the program started and exited with 0. The words include argv[0], so callers pass
// the program's path twice.
bool RunTool(const std::string& program, const std::vector<std::string>& words) {
  qfn::SpawnRequest request;
  request.program = program;
  request.argv = words;
  const qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (child.error != 0) return false;
  int error = 0;
  return qfn::WaitForExitCode(child.pid, &error) == 0;
}

// Falls back to /usr/bin:/bin when PATH is unset. Callers take an empty result as "not found".
std::string Tool(const char* name) {
  int error = 0;
  const char* path = std::getenv("PATH");
  return qfn::FindProgram(name, path == nullptr ? "/usr/bin:/bin" : path, &error);
}

// Prepares the two file lists once. The PE files are generated, while the ELF files are picked
// from the machine, so there may be fewer than 50 of them; Walks() and Listings() then skip.
struct Files {
  Files() {
    root = qbench::ScratchDirectory("bench_image_imports");
    // The libraries import nothing, so a walk from a program ends at them. The programs below ask
    // for "TWO.DLL" while the file is two.dll, so finding it takes a match that ignores case.
    for (const char* library : {"one.dll", "two.dll", "three.dll"}) Write(root / library, {});
    for (std::size_t i = 0; i < kFiles; ++i) {
      pe.push_back((root / ("prog" + std::to_string(i) + ".exe")).string());
      Write(pe.back(), {"one.dll", "TWO.DLL", "three.dll"});
    }
    std::vector<std::string> programs;
    for (const auto& entry : fs::directory_iterator("/usr/bin")) {
      // is_regular_file() follows links, so links need their own test; otherwise one program could
      // be listed under several names.
      if (!entry.is_regular_file() || entry.is_symlink()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      char magic[4] = {};
      // The read fails for files shorter than four bytes. The literal is in two pieces because a
      // hex escape takes all hex digits after it: in "\x7fELF" the E would become part of the
      // number.
      if (in.read(magic, 4) && std::string(magic, 4) ==
                                   "\x7f"
                                   "ELF") {
        programs.push_back(entry.path().string());
      }
    }
    // Directory order is unspecified; sorting makes the choice of programs the same on each run
    // over the same /usr/bin.
    std::sort(programs.begin(), programs.end());
    // Dynamic programs only: ldd refuses a static one.
    const std::string ldd = Tool("ldd");
    for (const std::string& program : programs) {
      // Stops at 50 programs. Without ldd the list stays empty, and both ELF benchmarks skip.
      if (elf.size() == kFiles || ldd.empty()) break;
      if (RunTool(ldd, {ldd, program})) elf.push_back(program);
    }
  }
  ~Files() {
    std::error_code error;
    fs::remove_all(root, error);
  }
  static void Write(const fs::path& path, const std::vector<std::string>& imports) {
    svcimage_testing::WriteFile(path.string(), svcimage_testing::PeImage(imports));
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
  // The count must be exactly 50, because the reported figures are per 50 files.
  if (files.size() != kFiles) {
    state.SkipWithError("fewer than 50 files");
    return;
  }
  for (auto _ : state) {
    int modules = 0;
    // A new walker is made for each file, so opening and parsing are timed along with the count.
    for (const std::string& file : files) modules += svcimage::CPEImportWalker(file).count();
    benchmark::DoNotOptimize(modules);
  }
}

// Runs one tool process per file. The words are taken by value because the list is edited here:
// {"-p"} becomes the objdump path, "-p" and a file name.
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
      // The file name is the last word just for this run and is removed again, so the next file
      // takes its place.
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
