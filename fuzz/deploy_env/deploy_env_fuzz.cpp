// Fuzz entry of the readers and writer of the metafile agent's environment file: the
// settings reader over a file of that content (first byte even) and the rewrite of the
// startup provider list (odd).
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "service_internal.h"

namespace {

// The content as a file the reader opens by its path.
std::string AsFile(const std::string& text, int& fd) {
  fd = memfd_create("qavenv", MFD_CLOEXEC);
  if (fd < 0) abort();
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    for (const auto& [name, value] : qpl_service::ReadKeyValueLines(text, '*')) {
      // A setting has a name and a value, each inside one line, and no comment is one.
      if (name.empty() || value.empty() || name[0] == '*' || name.find('=') != std::string::npos)
        abort();
      if ((name + value).find('\n') != std::string::npos) abort();
    }
    int fd = -1;
    const std::string path = AsFile(text, fd);
    const QPL::StrStrMap map = populateHashMapFromFile(QPL::String(path.c_str()), '*');
    close(fd);
    if (map.getSize() > text.size()) abort();
  } else {
    const std::string list = "FILE,SNMP";
    const std::string rewritten = qpl_service::RewriteStartupParms(text, list);
    if (rewritten.find("QAVA_STARTUP_DP=" + list + "\r\n") == std::string::npos) abort();
    if (!rewritten.empty() && rewritten.back() != '\n') abort();
    // Whatever the file held, the setting it is read back with is the new list.
    std::string startup;
    for (const auto& [name, value] : qpl_service::ReadKeyValueLines(rewritten, '*'))
      if (name == "QAVA_STARTUP_DP") startup = value;
    if (startup != list) abort();
  }
  return 0;
}
