#include "svcagents/process_prompts.h"

#include <dlfcn.h>
#include <string.h>
#include <strings.h>

#include <cstdio>
#include <memory>

#include "qfn/owner_only_file.h"
#include "qfn/path.h"
#include "qfn/safety.h"
#include "svcagents/answer_cipher.h"
#include "svcagents/prompt_line.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svcbase/settings_key.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/text_file.h"

namespace svcagents {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A section header line, compared without regard to case.
bool IsHeader(const std::string& line, const char* header) {
  return strcasecmp(line.c_str(), header) == 0;
}

std::string UpperCase(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string TrimTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void Write(std::FILE* file, const std::string& text) {
  if (file != nullptr) std::fwrite(text.data(), 1, text.size(), file);
}

// The ODBC installer's data-source manager, loaded by name from the system's library path
// on the first "ODBC" line and kept for the rest of the process: the installer keeps its
// messages in its own memory, which an unload would strand. Null when it is missing.
using ManageDataSources = int (*)(void* window);
ManageDataSources OdbcManager() {
  static const ManageDataSources manage = []() -> ManageDataSources {
    void* handle = ::dlopen(kOdbcInstaller, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    auto found = reinterpret_cast<ManageDataSources>(::dlsym(handle, "SQLManageDataSources"));
    if (found == nullptr) ::dlclose(handle);
    return found;
  }();
  return manage;
}

// Runs the data-source manager; its answer has no use (without a UI plug-in it is false).
// The installer reads its window argument as its own window record, a plug-in name and the
// window: an empty name lets it choose the plug-in, and it then passes no window on.
bool RunDataSourceManager(ManageDataSources manage, void* owner) {
  struct InstallerWindow {
    char plugin[FILENAME_MAX];
    void* window;
  } record{};
  record.window = owner;
  return manage(&record) != 0;
}

}  // namespace

bool IsSecretPrompt(const std::string& text, const std::string& key) {
  return text.find("PASSWORD") != std::string::npos || qfn::IsSecretName(key);
}

std::string ProgramLogFile() {
  svcbase::ServiceLog& log = svcbase::TheServiceLog();
  return log.LoggingOn() ? log.FileName() : std::string();
}

// One pass over a descriptor: its lines, the two files written and the result so far.
class ProcessPrompts::Run {
 public:
  Run(ProcessPrompts& owner, std::string directory)
      : owner_(owner), directory_(std::move(directory)) {}

  // Opens the descriptor, "temp.ini" and "qvr.ini"; false when one cannot be opened.
  bool Open(const std::string& descriptorPath) {
    svccomponents::TextRead read = svccomponents::ReadTextFile(descriptorPath, &descriptor_);
    if (read != svccomponents::TextRead::kRead) {
      svcbase::LogWrite("The descriptor " + descriptorPath + " cannot be read\n");
      return false;
    }
    std::string copy = svccomponents::FindFileNoCase(directory_, kCopyFile);
    std::string answers = svccomponents::FindFileNoCase(directory_, kAnswersFile);
    temp_.reset(qfn::OpenOwnerOnly(copy.c_str(), "w"));
    qvr_.reset(qfn::OpenOwnerOnly(answers.c_str(), "a"));
    if (!temp_ || !qvr_) {
      svcbase::LogWrite("Unable to open " + (temp_ ? answers : copy) + ": " + strerror(errno) +
                        "\n");
      return false;
    }
    return true;
  }

  // The main pass of IssuePrompts.
  int Prompts(bool startAutomatically) {
    while (result_ != 0 && at_ < descriptor_.lines.size()) {
      const std::string line = descriptor_.lines[at_++];
      if (IsHeader(line, "[Prompts]")) {
        PromptSection();
      } else if (IsHeader(line, "[EditFiles]")) {
        EditFiles();
      } else if (IsHeader(line, "[LaunchPrograms]")) {
        LaunchPrograms();
      } else if (line.compare(0, 6, "Start=") == 0) {
        Write(temp_.get(), startAutomatically ? "Start=Auto\n" : "Start=Demand\n");
      } else {
        Write(temp_.get(), line + "\n");
      }
    }
    return result_;
  }

  // The pass of IssuePrePrompts.
  int PrePrompts() {
    while (result_ != 0 && at_ < descriptor_.lines.size()) {
      const std::string line = descriptor_.lines[at_++];
      if (IsHeader(line, "[PrePrompts]"))
        PromptSection();
      else
        Write(temp_.get(), line + "\n");
    }
    return result_;
  }

 private:
  bool AtSectionEnd(const char* ends) const {
    return at_ >= descriptor_.lines.size() ||
           (!descriptor_.lines[at_].empty() && strchr(ends, descriptor_.lines[at_][0]) != nullptr);
  }

  void Fail(const std::string& why) {
    svcbase::LogWrite(why + "\n");
    result_ = 0;
  }

  void PromptSection() {
    while (result_ != 0 && !AtSectionEnd("[")) {
      const std::string line = descriptor_.lines[at_++];
      if (line.empty()) continue;
      PromptLine prompt = SplitPromptLine(line);
      if (!prompt.Typed()) continue;
      Prompt(prompt);
    }
  }

  void Prompt(const PromptLine& prompt) {
    const std::string type = UpperCase(prompt.word);
    const std::string& caption = owner_.caption_;
    if (type == "YN") {
      if (!owner_.batch_ && !owner_.ui_.AskYesNo(caption, {0, prompt.text, {}})) result_ = 0;
      return;
    }
    if (type == "INFO") {
      if (!owner_.batch_) owner_.ui_.Inform(caption, {0, prompt.text, {}});
      return;
    }
    if (type != "REPLY" && type != "REPLYANDVALIDATE") {
      ProgramText error{0, "QMXCF5104E Prompt type incorrect in {0}", {owner_.descriptorPath_}};
      if (!owner_.batch_) owner_.ui_.Error(caption, error);
      Fail(English(error));
      return;
    }
    ReplyLine reply =
        SplitReplyLine(at_ < descriptor_.lines.size() ? descriptor_.lines[at_++] : "");
    const bool secret = IsSecretPrompt(prompt.text, reply.key);
    std::string answer = owner_.GetDefault(reply.key);
    if (BreaksLines(answer)) {
      Fail("The stored default of " + reply.key + " holds a line break: refused");
      return;
    }
    if (!owner_.batch_) {
      PromptRequest request{caption, prompt.text, type, prompt.kind, prompt.parameter, answer};
      if (!owner_.ui_.AskPrompt(request, &answer)) {
        Fail("The prompt for " + reply.key + " was cancelled");
        return;
      }
      if (BreaksLines(answer)) {
        Fail("The answer for " + reply.key + " holds a line break: refused");
        return;
      }
      // A secret answer is kept in the answers file only, enciphered.
      if (!secret) owner_.SetDefault(reply.key, answer);
    }
    if (!reply.Valid()) {
      ProgramText error{0, "QMXCF5103E @REPLY@ error in {0}", {owner_.descriptorPath_}};
      if (!owner_.batch_) owner_.ui_.Error(caption, error);
      Fail(English(error));
      return;
    }
    answer = TrimBlanks(answer);
    if (secret && !answer.empty()) {
      std::string tag;
      bool made = EncipherAnswer(answer, &tag);
      qfn::WipeSecret(&answer);
      if (!made) {
        Fail("The answer for " + reply.key + " cannot be enciphered: refused");
        return;
      }
      answer = tag;
    }
    owner_.answer_ = answer;
    svcbase::LogWrite("Prompt answer " + reply.key + "=" +
                      (secret ? qfn::MaskSecret(answer) : answer) + "\n");
    Write(qvr_.get(), reply.key + "=" + (answer.empty() ? "\"\"" : answer) + "\n");
  }

  // A path of the section, resolved inside the install home; empty when it is not there.
  std::string InsideHome(const std::string& written) const {
    std::string path = qfn::NativePath(TrimTrailingBlanks(written));
    if (!path.empty() && path.front() != '/') path = directory_ + "/" + path;
    std::string resolved;
    if (!qfn::ResolveUnder(path, qfn::HomeDirectory(), &resolved)) return {};
    return resolved;
  }

  void EditFiles() {
    while (result_ != 0 && !AtSectionEnd("[;")) {
      const std::string line = descriptor_.lines[at_++];
      if (line.empty() || owner_.batch_) continue;
      std::string path = InsideHome(line);
      if (path.empty()) {
        Fail("The file to edit " + line + " is not inside " + qfn::HomeDirectory() + ": refused");
        return;
      }
      int fd = qfn::OpenOwnerOnlyDescriptor(path.c_str(), O_RDONLY);
      if (fd < 0) {
        Fail("The file to edit " + path + " cannot be opened");
        return;
      }
      ::close(fd);
      const std::string& caption = owner_.caption_;
      if (!owner_.ui_.AskYesNo(
              caption, {6195,
                        "Do you want to update the file {0} prior to configuration of {1}.\n",
                        {line, caption}}))
        continue;
      owner_.ui_.Inform(caption, {6196,
                                  "Configuration will wait for you to close the Notepad edit "
                                  "session before continuing.",
                                  {}});
      EditFileWithNotepad(path, true, owner_.ui_.ProgramWait());
      if (!owner_.ui_.AskYesNo(caption, {6197,
                                         "The {0} edit session is complete.  Press Yes to "
                                         "configure the agent.  Press No to skip configuration "
                                         "of the agent.",
                                         {line}}))
        Fail("Configuration skipped after editing " + path);
    }
  }

  void LaunchPrograms() {
    while (result_ != 0 && !AtSectionEnd("[")) {
      const std::string line = descriptor_.lines[at_++];
      if (line.empty()) continue;
      PromptLine launch = SplitPromptLine(line);
      if (!launch.Typed() || owner_.batch_) continue;
      if (strcasecmp(launch.word.c_str(), "ODBC") == 0) {
        if (!DataSources(launch)) {
          // No installer: this line and the rest of the section stay as ordinary lines.
          Write(temp_.get(), line + "\n");
          while (!AtSectionEnd("[")) Write(temp_.get(), descriptor_.lines[at_++] + "\n");
          return;
        }
        continue;
      }
      if (launch.word.empty()) continue;
      if (!launch.text.empty() && !owner_.ui_.AskYesNo(owner_.caption_, {0, launch.text, {}}))
        continue;
      owner_.RunInDirectory(launch.Command(), directory_);
    }
  }

  // An "ODBC" line; false when the installer or its function is missing.
  bool DataSources(const PromptLine& launch) {
    const std::string& caption = owner_.caption_;
    const bool proxy = strcasecmp(owner_.productCode_.c_str(), kWarehouseProxyCode) == 0;
    ManageDataSources manage = nullptr;
    if (!proxy) {
      manage = OdbcManager();
      if (manage == nullptr) {
        svcbase::LogWrite(std::string("The ODBC installer ") + kOdbcInstaller +
                          " or its SQLManageDataSources is missing\n");
        return false;
      }
    }
    if (!owner_.ui_.AskYesNo(caption, {0, launch.text, {}})) return true;
    if (proxy) {
      owner_.ui_.ShowWarehouseDatabase(directory_);
    } else {
      bool managed = RunDataSourceManager(manage, owner_.ui_.OwnerWindow());
      svcbase::LogWrite(std::string("SQLManageDataSources answered ") +
                        (managed ? "true" : "false") + "\n");
    }
    if (!owner_.ui_.AskWide(caption, {6368,
                                      "Press Yes to complete the configuration process.\nPress "
                                      "No to abort the configuration.",
                                      {}}))
      Fail("Configuration aborted after the data sources");
    return true;
  }

  ProcessPrompts& owner_;
  std::string directory_;
  svccomponents::TextFile descriptor_;
  size_t at_ = 0;
  File temp_;
  File qvr_;
  int result_ = 1;
};

ProcessPrompts::ProcessPrompts(PromptsUi& ui) : ProcessPrompts(ui, svcbase::IsBatchMode()) {}
ProcessPrompts::ProcessPrompts(PromptsUi& ui, bool batch) : ui_(ui), batch_(batch) {}

int ProcessPrompts::IssuePrompts(const std::string& directory, const std::string& productCode,
                                 const std::string& descriptorPath, const std::string& description,
                                 bool startAutomatically) {
  svcbase::MethodTrace trace("ProcessPrompts::IssuePrompts", descriptorPath);
  caption_ = TrimTrailingBlanks(description);
  descriptorPath_ = descriptorPath;
  productCode_ = productCode;
  Run run(*this, directory);
  int result = run.Open(descriptorPath) ? run.Prompts(startAutomatically) : 0;
  trace.SetExitText(std::to_string(result));
  return result;
}

int ProcessPrompts::IssuePrePrompts(const std::string& descriptorPath,
                                    const std::string& description) {
  svcbase::MethodTrace trace("ProcessPrompts::IssuePrePrompts", descriptorPath);
  caption_ = TrimTrailingBlanks(description);
  descriptorPath_ = descriptorPath;
  productCode_.clear();
  Run run(*this, DirectoryOf(descriptorPath));
  int result = run.Open(descriptorPath) ? run.PrePrompts() : 1;
  trace.SetExitText(std::to_string(result));
  return result;
}

std::string ProcessPrompts::GetDefault(const std::string& key) const {
  std::string path = kAgentDefaultsKey;
  if (!productCode_.empty()) path += "\\" + productCode_;
  svcbase::SettingsKey defaults;
  std::string value;
  if (!defaults.Open(path) || !defaults.Query(UpperCase(key), &value)) return {};
  return value;
}

bool ProcessPrompts::SetDefault(const std::string& key, const std::string& answer) const {
  std::string path = kAgentDefaultsKey;
  if (!productCode_.empty()) path += "\\" + productCode_;
  svcbase::SettingsKey defaults;
  return defaults.Create(path) && defaults.Set(UpperCase(key), answer);
}

int32_t ProcessPrompts::RunExe(const std::string& commandLine, bool wait, int /*showWindow*/,
                               unsigned creationFlags, const std::string& logFile,
                               const std::string& directory, const std::string& program) {
  ProgramRun run;
  run.command = commandLine;
  run.program = program;
  run.wait = wait;
  run.logFile = logFile;
  run.workingDirectory = directory;
  run.ownSession = (creationFlags & (kDetachedProcess | kCreateNoWindow)) != 0;
  return RunProgram(run);
}

int32_t ProcessPrompts::RunInDirectory(const std::string& command,
                                       const std::string& directory) const {
  ProgramRun run;
  run.command = command;
  run.workingDirectory = directory;
  run.logFile = ProgramLogFile();
  run.waitFor = ui_.ProgramWait();
  return RunProgram(run);
}

ProcessLauncher::ProcessLauncher(PromptsUi& ui) : ProcessLauncher(ui, svcbase::IsBatchMode()) {}
ProcessLauncher::ProcessLauncher(PromptsUi& ui, bool batch) : ui_(ui), batch_(batch) {}

int32_t ProcessLauncher::Run(const std::string& commandLine, const std::string& directory) const {
  ProgramRun run;
  run.command = commandLine;
  run.workingDirectory = directory;
  run.logFile = ProgramLogFile();
  run.waitFor = ui_.ProgramWait();
  return RunProgram(run);
}

void ProcessLauncher::PostLaunch(const std::string& descriptorPath,
                                 const std::string& description) {
  svcbase::MethodTrace trace("ProcessLauncher::PostLaunch", descriptorPath);
  caption_ = TrimTrailingBlanks(description);
  descriptorPath_ = descriptorPath;
  svccomponents::TextFile descriptor;
  if (svccomponents::ReadTextFile(descriptorPath, &descriptor) != svccomponents::TextRead::kRead) {
    trace.Log("the descriptor cannot be read\n");
    return;
  }
  const std::string directory = DirectoryOf(descriptorPath);
  const std::vector<std::string>& lines = descriptor.lines;
  for (size_t at = 0; at < lines.size(); ++at) {
    if (!IsHeader(lines[at], "[PostLaunch]")) continue;
    for (++at; at < lines.size() && (lines[at].empty() || lines[at][0] != '['); ++at) {
      if (lines[at].empty() || batch_) continue;
      PromptLine launch = SplitPromptLine(lines[at]);
      if (!launch.Typed() || launch.word.empty()) continue;
      if (!launch.text.empty() && !ui_.AskYesNo(caption_, {0, launch.text, {}})) continue;
      Run(launch.word, directory);
    }
    --at;
  }
}

}  // namespace svcagents
