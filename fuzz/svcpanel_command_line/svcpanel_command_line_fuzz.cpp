// Fuzz entry of the service manager's command line and of the multi-instance dialog's
// names file. The input's first byte picks the reader: even, the rest is an argument
// vector (NUL-separated words) parsed into a fresh application object; odd, it is a names
// file. Actions and arguments must stay parallel, the argument vector must keep its word
// lengths with no warehouse value left in it, and every name must be trimmed, within its
// cap and neither empty nor a "#" line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "svcagents/command_line_info.h"
#include "svccomponents/multi_instance_model.h"

namespace {

void ParseWords(const uint8_t* data, size_t size) {
  std::vector<std::string> words = {"svcpanel"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);
  std::vector<std::vector<char>> storage;
  std::vector<char*> argv;
  for (const std::string& text : words) {
    storage.emplace_back(text.begin(), text.end());
    storage.back().push_back('\0');
  }
  for (auto& bytes : storage) argv.push_back(bytes.data());
  svcbase::CQvrConfigApp app;
  svcagents::CQvrCommandLineInfo info(app);
  info.ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  if (info.actions.size() != info.arguments.size()) abort();
  for (size_t i = 0; i < words.size(); ++i) {
    if (storage[i].size() != words[i].size() + 1) abort();
  }
  // A word the parser zeroed was a warehouse value; the values it holds came from such words.
  bool userZeroed = info.warehouseUser.empty();
  bool passwordZeroed = info.warehousePassword.empty();
  for (size_t i = 1; i < words.size(); ++i) {
    if (words[i].size() < 3 || std::strlen(storage[i].data()) == words[i].size()) continue;
    if (std::strlen(storage[i].data()) != 2 || (words[i][1] != 'u' && words[i][1] != 'p')) abort();
    const std::string value = words[i].substr(2);
    userZeroed = userZeroed || (words[i][1] == 'u' && value == info.warehouseUser.str());
    passwordZeroed =
        passwordZeroed || (words[i][1] == 'p' && value == info.warehousePassword.str());
  }
  if (!userZeroed || !passwordZeroed) abort();
}

void ReadNames(const uint8_t* data, size_t size) {
  static const std::string path = (std::filesystem::temp_directory_path() /
                                   ("svcpanel_command_line_fuzz." + std::to_string(getpid())))
                                      .string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<std::string> names = svccomponents::ReadInstanceNames(path);
  if (names.size() > svccomponents::kInstanceNamesCap) abort();
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '#' || name.size() > svccomponents::kInstanceNameCap) abort();
    if (std::strchr(" \t\r\n", name.front()) != nullptr ||
        std::strchr(" \t\r\n", name.back()) != nullptr)
      abort();
  }
  svccomponents::CMultiInstanceModel model(path);
  model.Open();
  model.SetFilter(names.empty() ? std::string() : names[0].substr(0, 1));
  model.Add(model.Shown());
  if (model.Available().size() + model.Selected().size() != names.size()) abort();
  model.Remove(model.Selected());
  if (model.Available().size() != names.size() || !model.Selected().empty()) abort();
  std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 64 * 1024) return 0;
  if (data[0] % 2 == 0)
    ParseWords(data + 1, size - 1);
  else
    ReadNames(data + 1, size - 1);
  return 0;
}
