// Fuzz entry of format files: a mutated file is read through ReadFmt (from a memory file,
// by its /proc name) into a configuration, and the MDL text is generated from whatever
// blocks the parse added, failed or not. The text always has its fixed frame, one filter
// per block, and the results stay within their four values.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qfuzz/silent_trace.h"
#include "qlogfmt/format_settings.h"
#include "qlogfmt/read_fmt.h"
#include "qlogfmt/ujx_config.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// Settings that reach every branch of the generator without asking a name server.
class FixedSettings : public gnxhost::FormatSettings {
 public:
  const char* getenv(const char* name) override {
    std::string wanted(name);
    if (wanted == "LogSources") return "/var/log/a.log,,/var/log/b.log,";
    if (wanted == "UnmatchLog") return "/var/log/unmatched.log";
    if (wanted == "FQDomain") return "corp.example";
    return nullptr;
  }
  const char* getConfFile() const override { return "/opt/quendal/config/fuzz.conf"; }
};

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int memory_file = [] {
    qfuzz::SilenceTrace();
    return memfd_create("format", 0);
  }();
  Check(memory_file >= 0);
  Check(ftruncate(memory_file, 0) == 0);
  Check(pwrite(memory_file, data, size, 0) == static_cast<ssize_t>(size));
  std::string name = "/proc/self/fd/" + std::to_string(memory_file);

  FixedSettings settings;
  gnxhost::UJXConfig config(&settings, name.c_str(), "UZ", "Fuzz_Events", "/opt/q/evtlog.txt");
  int error = config.getError();
  Check(error == 0 || error == gnxhost::UJXConfig::kFormatFileParseFailed);

  gnxhost::UJXConfig again(&settings, "/no/such/format/file", "UZ", "Fuzz_Events", nullptr);
  int result = gnxhost::ReadFmt(name.c_str(), &again, &settings);
  Check(result == 0 || result == 1);  // the stack never fills with this grammar
  Check((result == 0) == (error == 0));
  Check(again.getNumFormats() == config.getNumFormats());

  std::string mdl = config.mdlStream();
  Check(mdl.rfind("//APPL UZ_Fuzz_Events\n//NAME Fuzz_Events E\n", 0) == 0);
  const std::string tail = "} @Generated Evantra Event\n";
  Check(mdl.size() >= tail.size() && mdl.compare(mdl.size() - tail.size(), tail.size(), tail) == 0);
  Check(Count(mdl, "ScanRegEx(0,^") >= static_cast<size_t>(config.getNumFormats()));
  return 0;
}
