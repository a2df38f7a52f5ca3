// Fuzz entry of the deploy service's readers of outside text: the checks of request
// values that reach paths and command lines, and the reader of an install's recorded
// exit code. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qpl/msn.h"
#include "service_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    const bool product = qpl_service::IsProductCode(text);
    const bool version = qpl_service::IsVersionText(text);
    const bool msn = QPL::IsSafeMsn(text);
    // Whatever passes may hold nothing that splits a word or leaves a directory.
    if ((product || version || msn) && text.find_first_of(" \t\n'\"/\\$`;|&") != std::string::npos)
      abort();
    if (product && text.size() != 2) abort();
    if (version && text.size() > 12) abort();
  } else {
    const std::string path = "/depot/rc.txt";
    const std::string content(text.c_str());  // the file's text up to its first zero
    const qpl_service::InstallResult result = qpl_service::ReadInstallResult(content.c_str(), path);
    if (result.code != TASK_SUCCESS && result.code != TASK_INSTALL_FAILED) abort();
    if (result.code == TASK_SUCCESS && !result.parameter.empty()) abort();
    if (result.code != TASK_SUCCESS && result.parameter.rfind(path + ",", 0) != 0) abort();
    if (result.parameter.size() > path.size() + 1 + 32) abort();
  }
  return 0;
}
