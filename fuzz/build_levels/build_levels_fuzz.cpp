// Fuzz entry of the build-level file reader: the input is a level file, read in both
// modes and for every file kind, with the level check on and off, for a level-tested
// product and one whose code the driver lines may or may not name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "svcsupport/level_file.h"

namespace {

struct Scratch {
  Scratch() {
    directory =
        std::filesystem::temp_directory_path() / ("build_levels." + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    path = (directory / "qzjwimalvo.lvl").string();
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::filesystem::path directory;
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  std::ofstream(scratch.path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  for (const char* code : {"qzj", "qxh", "qwl", "q"}) {
    for (int mode : {svcsupport::kMonitoringLevels, svcsupport::kPortalLevels}) {
      for (int kind = 0; kind < 3; ++kind) {
        for (bool levelCheck : {false, true}) {
          svcsupport::LevelFileOptions options;
          options.mode = mode;
          options.portalFrameworkFile = kind == 1;
          options.migrationFile = kind == 2;
          options.levelCheck = levelCheck;
          std::string title = code;
          std::string version;
          bool acceptable =
              svcsupport::ReadLevelFile(options, scratch.path, &title, code, &version);
          // Only the level check refuses, and titles and versions come from the file's lines.
          if (!acceptable && !levelCheck) abort();
          if (title.size() > size + 64 || version.size() > size) abort();
        }
      }
    }
  }
  return 0;
}
