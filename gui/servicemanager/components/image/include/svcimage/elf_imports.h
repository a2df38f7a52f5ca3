// The libraries an ELF program or library needs (DT_NEEDED) and its run path, read from
// its dynamic section with every offset checked against the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svcimage {

struct ElfImports {
  std::vector<std::string> needed;
  std::vector<std::string> runPath;  // DT_RUNPATH, else DT_RPATH; "$ORIGIN" kept as written
  bool usesRunPath = false;          // DT_RUNPATH: searched after LD_LIBRARY_PATH
  bool is64 = false;
};

// Whether the bytes start with the ELF magic.
bool IsElf(const uint8_t* data, uint64_t size);

// False for a file that is not ELF or whose headers or dynamic section do not lie in it;
// an entry whose name lies outside its string table ends the list. At most kMaxNeeded.
bool ReadElfImports(const uint8_t* data, uint64_t size, ElfImports* imports);

constexpr std::size_t kMaxNeeded = 1024;

// The loader's own directories for a program of this class, in its order.
std::vector<std::string> LoaderDirectories(bool is64);

}  // namespace svcimage
