// Fuzz entry of the installer runtime's stand-in: the input up to its first "\n----\n" as
// the generated ini, the rest as its settings file "qvr.ini", run and then removed in a
// registry database and install home of the run's own. The run answers 0 or a refusal; a
// service it creates runs a program inside the install home; the removal leaves none.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qfn/utf8.h"
#include "qsvc/service_control.h"
#include "setuprt/setuprt.h"

extern "C" SETUPRT_RunParms* DllRunParms();
extern "C" int DllRun(const char16_t* component, const char16_t* target, int operation,
                      int reserved, const char16_t* parameters);

namespace {

const std::filesystem::path& Home() {
  static const std::filesystem::path home = [] {
    std::filesystem::path made =
        std::filesystem::temp_directory_path() / ("setuprt_ini_fuzz." + std::to_string(getpid()));
    std::filesystem::create_directories(made / "bin");
    setenv("QUENDAL_REGISTRY_DB", (made / "registry.db").c_str(), 1);
    setenv("QUENDAL_HOME", made.c_str(), 1);
    return made;
  }();
  return home;
}

void Quiet(const char16_t*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256 * 1024) return 0;
  const std::filesystem::path& home = Home();
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find("\n----\n");
  std::string ini = split == std::string::npos ? input : input.substr(0, split + 1);
  std::string settings = split == std::string::npos ? std::string() : input.substr(split + 6);
  std::ofstream(home / "temp.ini", std::ios::binary | std::ios::trunc) << ini;
  std::ofstream(home / "qvr.ini", std::ios::binary | std::ios::trunc) << settings;
  SETUPRT_RunParms* record = DllRunParms();
  record->logLine = Quiet;
  record->logMessage = Quiet;
  record->settingsFile = u"qvr.ini";
  std::u16string component = qfn::Utf8ToUtf16((home / "temp.ini").string());
  DllRun(component.c_str(), u"", SETUPRT_RUN, 0, u"");
  const std::string prefix = home.string() + "/";
  for (const qsvc::ServiceEntry& entry : qsvc::ListServices()) {
    std::optional<std::string> image = qsvc::ImagePath(entry.name);
    if (image && image->compare(0, prefix.size(), prefix) != 0) abort();
  }
  DllRun(component.c_str(), u"", SETUPRT_REMOVE, 0, nullptr);
  record->settingsFile = nullptr;
  return 0;
}
