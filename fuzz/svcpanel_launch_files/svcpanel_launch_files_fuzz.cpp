// Fuzz entry of the Java application's launch files: the input is a launch script, a
// runtime file and the catalogues at once, for a loader-generation object and an older
// one in a scratch directory. Every reader runs on it, then every writer with what the
// readers gave (and the input's first line as a value and a jar name), then the readers
// again on what was written.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "svcagents/java_app_object.h"

namespace {

using Texts = std::vector<std::string>;

struct Scratch {
  Scratch() {
    directory = std::filesystem::temp_directory_path() /
                ("svcpanel_launch_files." + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    for (const char* version : {"V180", "V100"})
      std::ofstream(directory / (std::string(version) + "app.ini"))
          << "[Identity]\nZelTask=Primary\nZelProd=FUZ\nQvrDesc=Fuzz\nQvrVers=" << version
          << "\n[Launch Application]\nrun.bat\n[Java Runtime File]\nrun.rsp\n"
             "[Java Environment File]\nrun.cat\n[Java Parameter File]\nrun.par\n";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::filesystem::path directory;
};

void WriteAll(const std::filesystem::path& directory, const std::string& text) {
  for (const char* name : {"run.bat", "run.rsp", "run.cat", "run.par"})
    std::ofstream(directory / name, std::ios::binary) << text;
}

void Exercise(svcagents::CJavaAppObject& object, const std::string& firstLine) {
  Texts properties, names, values, descriptions, defaults, switches, switchValues;
  object.ReadJavaProperties(&properties, &names, &values, object.LaunchFile());
  object.ReadRuntimeSwitches(&switches, &switchValues);
  object.ReadEnvironmentCatalogue(&names, &descriptions);
  object.ReadParameterFile(&names, &defaults, &descriptions);
  object.ReadJavaProperties(&properties, &names, &values, object.LaunchFile());
  Texts add{firstLine, "new.jar"}, remove{firstLine};
  values.push_back(firstLine);
  names.push_back("fuzz");
  object.WriteJavaProperties(&properties, names, &values, &add, &remove);
  object.WriteRuntimeSwitches(switches, switchValues);
  add = {firstLine};
  remove = {"new.jar"};
  object.ProcessBatchJarLoadRequests(&add, &remove);
  object.UpdateLaunchScript();
  Texts setNames, setValues;
  svcagents::CJavaAppObject::ReadSetFile(&setNames, &setValues, object.LaunchFile());
  svcagents::CJavaAppObject::WriteSetFile(setNames, setValues, object.LaunchFile());
  object.ReadJavaProperties(&properties, &names, &values, object.LaunchFile());
  object.ReadClasspathJars();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string firstLine = text.substr(0, text.find('\n'));
  for (const char* version : {"V180", "V100"}) {
    WriteAll(scratch.directory, text);
    svcagents::CJavaAppObject object(
        (scratch.directory / (std::string(version) + "app.ini")).string(), false);
    Exercise(object, firstLine);
  }
  return 0;
}
