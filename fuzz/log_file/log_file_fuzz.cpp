// Log files of random bytes read to their end with a random wanted type and buffer size:
// any status is fine, never a crash, a hang or an overrun.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "qbsmem/log1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const std::string name = "/tmp/log_file_fuzz_" + std::to_string(getpid());
  uint32_t wanted = data[0] % 4;
  size_t buffer_size = (static_cast<size_t>(data[1]) << 8 | data[2]) % 2048;
  {
    std::FILE* out = std::fopen((name + ".lg1").c_str(), "wb");
    if (out == nullptr) return 0;
    std::fwrite(data + 3, 1, size - 3, out);
    std::fclose(out);
  }
  LOG1_Handle handle{};
  if (LOG1_Open(name.c_str(), 1, &handle) == LOG1_OK) {
    std::vector<uint8_t> buffer(buffer_size);
    for (int reads = 0; reads < 1000; ++reads) {
      uint32_t type = wanted, length = 0;
      int32_t status =
          LOG1_Read(&handle, &type, buffer.data(), static_cast<uint32_t>(buffer.size()), &length);
      if (status == LOG1_TOO_SMALL)
        buffer.resize(buffer.size() * 2 + 16 > 1 << 20 ? 1 << 20 : buffer.size() * 2 + 16);
      else if (status != LOG1_OK)
        break;
      else if (length > buffer.size())
        __builtin_trap();
    }
    LOG1_Close(&handle);
  }
  std::remove((name + ".lg1").c_str());
  return 0;
}
