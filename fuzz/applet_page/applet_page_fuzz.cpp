// Fuzz entry of the applet page editor and the browser client's descriptor: the input is
// taken as a PARAM line, an archive line, update statements, a Java parameter file in
// both layouts, an .inf file, a whole page (with its backup page) and the descriptor at
// once. A list line parsed and rebuilt keeps its entries; the page goes through
// Initialize, WriteParameters and the jar processing, the descriptor through the browser
// client's readers and its rewrite.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "svcapplet/html_obj.h"
#include "svcapplet/page_format.h"
#include "svcapplet/values_array.h"
#include "svcbase/config_app.h"
#include "svcbrowser/browser_object.h"

namespace {

class Owner : public svcapplet::AppletPageOwner {
 public:
  Owner(std::string directory, int level) : directory_(std::move(directory)), level_(level) {}
  std::string GetClientDirectory() const override { return directory_; }
  std::string GetJavaParameterFile() const override { return directory_ + "/params.txt"; }
  int GetClientLevel() const override { return level_; }

 private:
  std::string directory_;
  int level_;
};

struct Scratch {
  Scratch() {
    directory =
        std::filesystem::temp_directory_path() / ("applet_page." + std::to_string(getpid()));
    std::filesystem::create_directories(directory / "classes");
    std::filesystem::create_directories(directory / "backup/YLQ");
    setenv("QUENDAL_HOME", directory.c_str(), 1);
    std::filesystem::create_directories(directory / "YLQ/classes");
    std::ofstream(directory / "YLQ/classes/a.jar") << "jar";
    std::ofstream(directory / "classes/a.jar") << "jar";
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
  }
  std::filesystem::path directory;
};

void Put(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The non-empty entries of a parse come back from a rebuilt line in their order.
void CheckRoundTrip(const std::string& line) {
  svcapplet::ValuesArray list;
  if (!list.ParseLine(&line)) return;
  std::string rebuilt;
  if (!list.GetAsLine(&rebuilt)) return;
  svcapplet::ValuesArray again;
  if (!again.ParseLine(&rebuilt)) abort();
  std::vector<std::string> first, second;
  for (const std::string& entry : list.Entries())
    if (!entry.empty()) first.push_back(entry);
  for (const std::string& entry : again.Entries())
    if (!entry.empty()) second.push_back(entry);
  if (list.size() < svcapplet::kValuesCap && first != second) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string firstLine = text.substr(0, text.find('\n'));
  svcapplet::ParamLine param;
  if (svcapplet::ParseParamLine(firstLine, &param)) {
    std::string written =
        svcapplet::FormatParamLine(param.prefix, param.name, param.value, param.suffix);
    svcapplet::ParamLine back;
    // The text between the name and the value is rewritten; what it held may be gone.
    if (written.find("PARAM NAME") != std::string::npos &&
        (!svcapplet::ParseParamLine(written, &back) || back.value != param.value ||
         back.name != param.name))
      abort();
  }
  CheckRoundTrip(firstLine);
  std::string name, version;
  svcapplet::ParseInfLine(firstLine, &name, &version);

  const std::filesystem::path& dir = scratch.directory;
  Put(dir / "Applet.html", text);
  Put(dir / "Applet.html.updateparams", text);
  Put(dir / "backup/YLQ/Applet.html", text);
  Put(dir / "classes/fuzz.inf", text);
  Put(dir / "classes/tempinf", "fuzz\n");
  Put(dir / "params.txt", text);
  svcbase::TheConfigApp().BackupDirectory = (dir / "backup").string();
  for (int level : {180, 200}) {
    Owner owner(dir.string(), level);
    svcapplet::CYLQHTMLObj editor(&owner, (dir / "Applet.html").string());
    editor.WriteParameters();
    editor.ResetJarUse();
    editor.MarkJars(svcapplet::kJarLoad, {firstLine, "a.jar"});
    editor.ProcessJarLoadRequests();
    Put(dir / "params.txt", "Version 1\n" + text);
  }
  Put(dir / "qjnapp.ini", text);
  svcbrowser::CBrowserObject browser((dir / "qjnapp.ini").string());
  browser.WriteIniFile();
  browser.ProcessBatchJarLoadRequests({firstLine}, {"a.jar"});
  svcbrowser::CBrowserObject again((dir / "qjnapp.ini").string());
  return 0;
}
