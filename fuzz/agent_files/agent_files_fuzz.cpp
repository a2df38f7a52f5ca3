// Fuzz entry of the agent's own files: the persisted-situation file, loaded by
// the situation manager as at start-up with each record's kept commands read back, and the
// installation's version files, read line by line for each kind of file.
//
// Input: a mode byte (bit 0: version file, else situation file; for a version
// file bits 1-2 pick its kind and bit 3 reads it to the end), then the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qfuzz/silent_trace.h"
#include "qgn/persist_situation.h"
#include "qgn/stored_commands.h"
#include "qgn/win_version_file.h"

namespace {

const std::string& directory() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    std::string d = std::string(tmp ? tmp : "/tmp") + "/agent_files_fuzz." + std::to_string(getpid());
    mkdir(d.c_str(), 0755);
    return d;
  }();
  return dir;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) abort();
  if (size) fwrite(data, 1, size, file);
  fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    qfuzz::SilenceTrace();
    setenv("VEXO_SIT_PATH", directory().c_str(), 1);
    setenv("VEXO_SIT_FILE", "sit.str", 1);
    setenv("VEXO_LOG_PATH", directory().c_str(), 1);
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  if (mode & 1) {
    const std::string path = directory() + "/version.ver";
    write_file(path, data + 1, size - 1);
    WINVersionFile reader("ux");
    const int type = 1 + (mode >> 1 & 3) % 3;
    int status = reader.ReadVersionFile(type, path.c_str(), (mode & 8) != 0);
    if (status != VERFILE_GO_ON && status != VERFILE_FOUND && status != VERFILE_ERROR) abort();
    if (strnlen(reader.Version(), VERFILE_VERSION_SIZE) >= VERFILE_VERSION_SIZE ||
        strnlen(reader.AgentLevel(), VERFILE_LEVEL_SIZE) >= VERFILE_LEVEL_SIZE)
      abort();  // a field lost its terminator
    unlink(path.c_str());
  } else {
    const std::string path = directory() + "/sit.str";
    write_file(path, data + 1, size - 1);
    {
      PersistSituation manager;
      for (const SituationRecord& record : manager.Records()) {
        if (strnlen(record.itemName, sizeof record.itemName) >= sizeof record.itemName) abort();
        std::string text;
        Novem_DecipherStoredCommands(
            std::string(record.Instructions(),
                        strnlen(record.Instructions(), record.instructionLen)),
            &text);
      }
    }
    unlink(path.c_str());
  }
  return 0;
}
