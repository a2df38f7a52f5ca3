// Fuzz entry of the executable image reader: the input as a program image in memory
// through the classifier, the PE header checks, every data directory and the import
// names; as an ELF file through its dynamic section; and as a file on disk walked for its
// imports.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "svcimage/elf_imports.h"
#include "svcimage/executable_image.h"
#include "svcimage/import_table.h"
#include "svcimage/pe_import_walker.h"

namespace {

struct Scratch {
  Scratch() {
    directory = std::filesystem::temp_directory_path() / ("pe_image." + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::filesystem::path directory;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  if (size > (1u << 20)) return 0;
  svcimage::CExecutableImage image(data, static_cast<uint32_t>(size));
  if (image.OpenPE() == 0) {
    for (unsigned i = 0; i <= 16; ++i) {
      image.GetDataDirectory(i);
      image.GetDataDirectorySize(i);
    }
    svcimage::ImportNames(image);
    image.RVAToPointer(0x1000);
  }
  svcimage::ElfImports imports;
  svcimage::ReadElfImports(data, size, &imports);

  const std::string path = (scratch.directory / "input.exe").string();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  svcimage::CPEImportWalker walker(path);
  for (auto* m = walker.NextModule(nullptr); m != nullptr; m = walker.NextModule(m)) {
    walker.FindModule(m->baseName(), false);
  }
  return 0;
}
