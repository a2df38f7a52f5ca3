// Fuzz entry of the deploy tool's outside text: the first byte picks what the rest is.
// Even: a response file, read through the GUID reader and the section reader; the GUID
// always lies inside the first line. Odd: a cabinet file name through the name check; a
// name it lets through never leads out of the install directory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "jredeploy/cabinet.h"
#include "jredeploy/deploy.h"
#include "qfuzz/silent_trace.h"

namespace {
void Check(bool holds) {
  if (!holds) std::abort();
}

void CheckName(const std::string& name) {
  std::optional<std::string> target = jredeploy::CabinetTargetName(name);
  if (!target) return;
  Check(!target->empty() && target->front() != '/' && target->find('\\') == std::string::npos);
  Check(("/" + *target + "/").find("/../") == std::string::npos);
}

void CheckResponseFile(const std::string& text) {
  char path[] = "/tmp/jredeploy-fuzz-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return;
  Check(write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
  close(fd);
  const std::string guid = jredeploy::GetSetupGUID(path);
  const std::string firstLine = text.substr(0, text.find('\n'));
  Check(guid.empty() || firstLine.find(guid) != std::string::npos);
  const std::string directory = jredeploy::ReadInstallDirectory(path, guid);
  Check(directory.size() <= 1024);
  unlink(path);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0)
    CheckResponseFile(text);
  else
    CheckName(text);
  return 0;
}
