// Fuzz entry of the descriptor prompts: the input as a descriptor with prompt, file and
// launch sections, processed in batch mode with stored defaults in a registry database
// of the run's own. Batch mode shows nothing and runs nothing; every answer line written
// must be one "KEY=value" line, and the copy must hold no line of a processed section.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "svcagents/process_prompts.h"
#include "svcbase/settings_key.h"

namespace {

// The window side: batch mode never asks it anything.
class NoWindow : public svcagents::PromptsUi {
 public:
  bool AskYesNo(const std::string&, const svcagents::ProgramText&) override { abort(); }
  void Inform(const std::string&, const svcagents::ProgramText&) override { abort(); }
  void Error(const std::string&, const svcagents::ProgramText&) override { abort(); }
  bool AskPrompt(const svcagents::PromptRequest&, std::string*) override { abort(); }
  bool AskWide(const std::string&, const svcagents::ProgramText&) override { abort(); }
  void ShowWarehouseDatabase(const std::string&) override { abort(); }
  void* OwnerWindow() override { abort(); }
  svcagents::ChildWait ProgramWait() override { abort(); }
};

std::string Text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const std::filesystem::path& Directory() {
  static const std::filesystem::path directory = [] {
    std::filesystem::path made = std::filesystem::temp_directory_path() /
                                 ("svcpanel_prompts_fuzz." + std::to_string(getpid()));
    std::filesystem::create_directories(made);
    setenv("QUENDAL_REGISTRY_DB", (made / "registry.db").c_str(), 1);
    setenv("QUENDAL_HOME", made.c_str(), 1);
    svcbase::SettingsKey defaults;
    if (defaults.Create(std::string(svcagents::kAgentDefaultsKey) + "\\FZ")) {
      defaults.Set("HOST", "stored-host");
      defaults.Set("PORT", "1918");
      defaults.Set("EMPTY", "");
      defaults.Set("BROKEN", "a\nINJECTED=1");
    }
    return made;
  }();
  return directory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::filesystem::path& directory = Directory();
  const std::filesystem::path descriptor = directory / "qfz.ini";
  std::ofstream(descriptor, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::filesystem::remove(directory / "qvr.ini");
  NoWindow window;
  svcagents::ProcessPrompts prompts(window, true);
  int result = prompts.IssuePrompts(directory.string(), "FZ", descriptor.string(), "Fuzz", true);
  if (result != 0 && result != 1) abort();
  std::string answers = Text(directory / "qvr.ini");
  size_t start = 0;
  while (start < answers.size()) {
    size_t end = answers.find('\n', start);
    if (end == std::string::npos) abort();  // every answer ends its line
    std::string line = answers.substr(start, end - start);
    if (line.find('=') == std::string::npos || line.find('\r') != std::string::npos ||
        line.find('\0') != std::string::npos || line.find("INJECTED") != std::string::npos)
      abort();
    start = end + 1;
  }
  std::string copy = Text(directory / "temp.ini");
  if (copy.find("@REPLY@") != std::string::npos &&
      std::string(reinterpret_cast<const char*>(data), size).find("@REPLY@") == std::string::npos)
    abort();
  return 0;
}
