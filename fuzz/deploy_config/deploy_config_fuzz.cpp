// Fuzz entry of the configuration library's readers of outside text. The first byte picks:
//   0: a component descriptor ini file through QPL::ServiceConfig (a memory file; the
//      services it names are looked up in a registry of the fuzzing process's own);
//   1, 2: the configuration program's report, with and without the connection-key filter.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "program_output.h"
#include "qplprobe/service_config.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/fuzz_deploy_config_XXXXXX";
  if (mkdtemp(dir)) setenv("QUENDAL_REGISTRY_DB", (std::string(dir) + "/registry.db").c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 3 == 0) {
    int fd = memfd_create("ini", 0);
    if (fd < 0) return 0;
    if (write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
      QPL::ServiceConfig config(QPL::String(("/proc/self/fd/" + std::to_string(fd)).c_str()));
      QPL::String account;
      if (config.getStartupAccount(account) != config.isValid()) __builtin_trap();
    }
    close(fd);
    return 0;
  }
  QPL::StrStrMap map;
  QPL::detail::ReadProgramOutput(text, map, data[0] % 3 == 1);
  QPL::Array<QPL::String> keys = map.getKeys();
  for (unsigned int i = 0; i < keys.getSize(); ++i) {
    QPL::String value;
    if (!map.get(keys[i], value)) __builtin_trap();
  }
  return 0;
}
