// Fuzz entry of the MDL text rules of the log monitor: the input is a subnode key, a NUL
// byte, then an MDL text. The text goes through the path normalisation of its file
// patterns, the subnode rewrite and the log-file check, and the key through the name
// rules. Normalisation only turns backslashes into slashes, the names keep their limits,
// and the rewrite changes nothing outside the two statements' names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mdl_text.h"
#include "qfuzz/silent_trace.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string key = split == std::string::npos ? "" : input.substr(0, split);
  std::string text = split == std::string::npos ? input : input.substr(split + 1);
  // Names are NUL-terminated texts.
  if (text.find('\0') != std::string::npos) text.resize(text.find('\0'));

  std::string normalised = text;
  gnxhost::logmonitor::NormaliseSourcePaths(normalised);
  Check(normalised.size() == text.size());
  for (size_t i = 0; i < text.size(); ++i)
    Check(normalised[i] == text[i] || (text[i] == '\\' && normalised[i] == '/'));

  std::string mdl_name = gnxhost::logmonitor::MdlNameOf("FUZZ_GROUP", key.c_str());
  Check(mdl_name.size() <= 32);
  Check(gnxhost::logmonitor::MdlNameOf(text.c_str(), nullptr).size() <= 32);
  Check(gnxhost::logmonitor::ApplOf(text.c_str(), key.c_str()).size() <= 20);

  std::string rewritten = normalised;
  gnxhost::logmonitor::RewriteSubnodeNames(rewritten, key.c_str(), mdl_name);
  Check(rewritten.size() <= normalised.size() + 52);
  gnxhost::logmonitor::CheckSourceFile(rewritten);
  gnxhost::logmonitor::LibraryNameFor(key.c_str());
  return 0;
}
