#include "svcbase/call_point.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

#include "langkit/langkit.h"
#include "qfn/bss1.h"
#include "qfn/environment.h"
#include "qfn/regular_file.h"
#include "qfn/spawn.h"
#include "qreg/registry.h"
#include "svcbase/ini_section.h"
#include "svcbase/install_directories.h"
#include "svcbase/install_root.h"
#include "svcbase/log.h"
#include "svcbase/message_box.h"
#include "svcbase/method_trace.h"

namespace svcbase {

namespace {

constexpr size_t kMaxFileBytes = 1 << 20;
constexpr size_t kMaxScriptOutput = 2048;
constexpr int kScriptSeconds = 60;
constexpr auto kFirstPoll = std::chrono::microseconds(500);
constexpr auto kLongestPoll = std::chrono::microseconds(20000);
constexpr char kPluginClass[] = "com.helmora.sarvik.monitoring.install.plugin.PluginProcessing";

// The run's directory, made on first use and removed with the program.
class RunTempDirectory {
 public:
  RunTempDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base ? base : "/tmp") + "/svcpanel-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~RunTempDirectory() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string Variable(const char* name, size_t limit) {
  const char* value = BSS1_GetEnv(name, nullptr);
  return value != nullptr ? std::string(value, strnlen(value, limit)) : std::string();
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// A regular file's text, at most kMaxFileBytes of it; false when it cannot be read.
bool ReadText(const std::string& path, std::string* text, int* error) {
  qfn::RegularStream file(qfn::OpenRegularStream(path));
  if (!file) {
    *error = errno;
    return false;
  }
  char buffer[8192];
  size_t read = 0;
  while (text->size() < kMaxFileBytes &&
         (read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    text->append(buffer, std::min(read, kMaxFileBytes - text->size()));
  return true;
}

std::string Version(const std::string& versionFile) {
  for (const std::string& entry : ReadIniSection(versionFile, "Component Info", 4095)) {
    size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    std::string key = entry.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (strcasecmp(key.c_str(), "VRMF") != 0) continue;
    std::string value = entry.substr(equals + 1);
    value.erase(0, value.find_first_not_of(' '));
    return value.substr(0, 13);
  }
  return "00000000";
}

std::string CallPointKey() {
  std::string key = Variable("MOVANTA_CALLPOINT_KEY", 19);
  if (!key.empty()) return key;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::snprintf(text, sizeof text, "%4d%02d%02d-%02d%02d%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  BSS1_PutEnv((std::string("MOVANTA_CALLPOINT_KEY=") + text).c_str());
  return text;
}

std::string DefaultString(int number) {
  if (number == kResultsHeadingString) return "Callpoint {0} response file content:\r\n\r\n";
  if (number == kResultsCaptionString) return "Response file information";
  return std::string();
}

void DebugStop(const CallPointUi& ui, const char* when, const std::string& callType,
               const std::string& entryType, const std::string& productCode) {
  if (!ui.debugStops) return;
  ShowMessageBox("CallPoint Debug", std::string(when) + " callpoint " + callType + " for " +
                                        entryType + " Prodcode " + productCode +
                                        ". Press OK when ready to continue.");
}

// The merged environment with TEMP naming the run's directory.
std::vector<std::string> PluginEnvironment(const std::string& temp) {
  std::vector<std::string> environment;
  for (std::string& text : qfn::MergedEnvironment())
    if (text.rfind("TEMP=", 0) != 0 && text.rfind("TMP=", 0) != 0)
      environment.push_back(std::move(text));
  environment.push_back("TEMP=" + temp);
  environment.push_back("TMP=" + temp);
  return environment;
}

// Waits for the child up to seconds, keeping the windows painted; on time-out its process
// group is ended. The exit code, or nothing after a time-out.
std::optional<int32_t> WaitWithDeadline(pid_t pid, int seconds,
                                        const std::function<void()>& paint) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // Short waits first, for a plug-in that ends at once; then no more than 50 looks a second.
  auto interval = std::chrono::microseconds(kFirstPoll);
  for (;;) {
    int error = 0;
    std::optional<int32_t> code = qfn::PollExitCode(pid, &error);
    if (code) return code;
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (paint) paint();
    std::this_thread::sleep_for(interval);
    interval = std::min<std::chrono::microseconds>(interval * 2, kLongestPoll);
  }
  ::kill(-pid, SIGKILL);
  int error = 0;
  qfn::WaitForExitCode(pid, &error);
  return std::nullopt;
}

void ShowResults(const std::string& resultsFile, const std::string& callType,
                 const CallPointUi& ui) {
  if (!IsFile(resultsFile)) return;
  std::string heading =
      ui.loadString ? ui.loadString(kResultsHeadingString) : DefaultString(kResultsHeadingString);
  icu::UnicodeString formatted;
  icu::Formattable argument(icu::UnicodeString::fromUTF8(callType));
  UErrorCode status = U_ZERO_ERROR;
  Format(icu::UnicodeString::fromUTF8(heading), &argument, 1, formatted, status);
  std::string text;
  formatted.toUTF8String(text);
  std::string fileText;
  int error = 0;
  if (!ReadText(resultsFile, &fileText, &error)) {
    LogWrite("cannot open results file [" + resultsFile + "], errors cannot be shown.\n");
    LogWrite(std::string("Error -> ") + std::strerror(error) + "\n");
    return;
  }
  CallPointResults results = CollectResults(text, fileText);
  text = results.text;
  bool attention = results.attention;
  LogWrite(text + "\n");
  if (attention && !ui.silentMode) {
    std::string caption =
        ui.loadString ? ui.loadString(kResultsCaptionString) : DefaultString(kResultsCaptionString);
    ShowMessageBox(caption, text);
  }
}

}  // namespace

const std::string& CallPointTempDirectory() {
  static RunTempDirectory directory;
  return directory.path();
}

std::string ExtendedCode(const std::string& entryType, std::string* productCode) {
  if (entryType == "HALVEX") return *productCode + "WIMALVO";
  if (entryType == "PORTAVA") {
    if (strcasecmp(productCode->c_str(), "QPS") == 0) *productCode = "XUD";
    return *productCode + "WIDRM";
  }
  return *productCode + "WIRZD";
}

std::string CallPointProperties(const std::string& home, const std::string& installDirectory,
                                const std::string& extendedCode, const std::string& callType,
                                const std::string& key, bool silent, const std::string& version) {
  return "MOVANTA_HOME=" + home + "\n" + "EXECUTION_LOCATION=movantahome\n" +
         "INSTALL_MEDIA_ROOT=" + installDirectory + "\n" + "SELECTED_PRODUCTS=" + extendedCode +
         "\n" + "INSTALL_TYPE=config\n" + "CALLPOINT_LOCATION=" + callType + "\n" +
         "COMP_ARCH=WINNT\n" + "Key=" + key + "\n" + (silent ? "SILENT=YES\n" : "SILENT=NO\n") +
         "\n" + extendedCode + ".INSTALL_OPERATION=" + callType + "\n" + extendedCode +
         ".VRMF_NEW=" + version + "\n" + extendedCode + ".VRMF_EXISTING=" + version + "\n" +
         extendedCode + ".BIN_ARCH=WINNT\n";
}

CallPointResults CollectResults(const std::string& heading, std::string_view fileText) {
  CallPointResults results{heading, false};
  for (const std::string& line : SplitLines(fileText)) {
    if (NeedsAttention(line)) {
      results.attention = true;
      continue;
    }
    results.text += "\r\n" + line;
  }
  return results;
}

bool NeedsAttention(const std::string& line) {
  return line.find("INST_COMP_PLUGIN_RETURN_CODE:050") != std::string::npos ||
         line.find("INST_COMP_PLUGIN_RETURN_CODE:100") != std::string::npos;
}

void DocumentFile(const std::string& path) {
  MethodTrace trace("CQvrConfigApp::DocumentFile");
  trace.Log("Document File [" + path + "]");
  std::string text;
  int error = 0;
  if (!ReadText(path, &text, &error)) {
    trace.Log("cannot open file [" + path + "]");
    trace.Log(std::string("Error -> ") + std::strerror(error));
    return;
  }
  for (const std::string& line : SplitLines(text)) trace.Log(" -- " + line);
  trace.Log("EOF [" + path + "]");
}

void ProcessCallPoint(const std::string& callType, const std::string& entryType,
                      std::string* productCode, const CallPointUi& ui) {
  MethodTrace trace("CQvrConfigApp::ProcessCallPoint");
  DebugStop(ui, "About to call", callType, entryType, *productCode);
  std::string home = GetMovantaHome();
  if (home.empty()) {
    trace.Log("Unable to set HomeDirectory, cannot continue.");
    return;
  }
  std::string installDirectory = InstallerDirectory(home);
  trace.Log("CallType..,.... " + callType);
  trace.Log("EntryType...... " + entryType);
  trace.Log("Product Code... " + *productCode);
  trace.Log("Home Dir ...... " + home);
  trace.Log("Install Dir.... " + installDirectory);
  std::string pluginDirectory = installDirectory + "/plugin";
  if (!IsDirectory(pluginDirectory)) {
    trace.Log("Callpoint " + callType + " cannot be processed.");
    trace.Log(pluginDirectory + " ERROR: " + std::strerror(ENOENT));
    return;
  }
  std::string javaHome = GetJavaHome();
  if (javaHome.empty()) {
    trace.Log("JAVA_HOME not available, Callpoints disabled.");
    return;
  }
  std::string temp = CallPointTempDirectory();
  if (temp.empty()) {
    trace.Log("Callpoint " + callType + " cannot be processed.");
    trace.Log("TEMP ERROR: " + std::string(std::strerror(errno)));
    return;
  }
  std::string resultsFile = temp + "/plugin_tmp/logs/plugin_results_config-" + callType + ".out";
  trace.Log("Plugin Path ... " + pluginDirectory);
  trace.Log("Plugin SPath .. " + pluginDirectory);
  std::string extended = ExtendedCode(entryType, productCode);
  trace.Log("Extended Code.. " + extended);
  std::string versionFile = installDirectory + "/ver/" + extended + ".ver";
  if (!IsFile(versionFile)) {
    trace.Log("Ver file [" + versionFile + "] not found.");
    return;
  }
  std::string version = Version(versionFile);
  trace.Log("VerFile ....... " + versionFile);
  trace.Log("VRMF from file. " + version);
  trace.Log("JAVA_HOME...... " + javaHome);
  trace.Log("Temp Directory. " + temp);

  for (const char* directory : {"/logs", "/plugin_tmp", "/plugin_tmp/logs"})
    ::mkdir((temp + directory).c_str(), 0700);
  std::string propertiesFile =
      temp + "/logs/install_plugin_args_config-" + callType + ".properties";
  trace.Log("properties file " + propertiesFile);
  ::unlink(propertiesFile.c_str());
  trace.Log("Response file . " + resultsFile);
  bool silent = strcasecmp(Variable("MOVANTA_SILENT_INSTALL", 255).c_str(), "yes") == 0;
  std::string key = CallPointKey();
  trace.Log("MOVANTA_CALLPOINT_KEY=" + key);
  {
    int fd =
        ::open(propertiesFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      trace.Log("cannot create properties file [" + propertiesFile +
                "], callpoint will not be called.");
      trace.Log(std::string("Error -> ") + std::strerror(errno));
      return;
    }
    std::string text =
        CallPointProperties(home, installDirectory, extended, callType, key, silent, version);
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    trace.Log(silent ? "MOVANTA_SILENT_INSTALL=YES" : "MOVANTA_SILENT_INSTALL=NO");
    if (!written) {
      trace.Log("cannot create properties file [" + propertiesFile +
                "], callpoint will not be called.");
      return;
    }
  }
  DocumentFile(propertiesFile);

  std::string classPath = pluginDirectory + "/install_common.jar:" + pluginDirectory +
                          "/orvane.jar:" + pluginDirectory + "/InstallRAS.jar";
  trace.Log("Classpath ..... -cp " + classPath);
  qfn::SpawnRequest request;
  request.program = javaHome + "/bin/java";
  request.argv = {
      request.program, "-cp",
      classPath,       "-DInstallRASConfig=" + home + "/Config/MovantaConfigRAS.properties",
      kPluginClass,    propertiesFile};
  std::string commandLine;
  for (const std::string& word : request.argv)
    commandLine += (commandLine.empty() ? "" : " ") + word;
  trace.Log("Command Line .. " + commandLine);

  std::string consoleFile = temp + "/logs/stdout";
  ::unlink(consoleFile.c_str());
  int console =
      ::open(consoleFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  trace.Log("Stdout ........ " + consoleFile);
  ::unlink(resultsFile.c_str());
  request.stdoutFd = console;
  request.stderrFd = console;
  request.workingDirectory = pluginDirectory;
  request.environment = PluginEnvironment(temp);
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  if (console >= 0) ::close(console);
  if (child.error != 0) {
    trace.Log(std::string("Callpoint Create process failed: error ") + std::strerror(child.error));
    DocumentFile(consoleFile);
    ::unlink(consoleFile.c_str());
    return;
  }
  int timeout = static_cast<int>(qfn::ReadSetting(kCallPointTimeout));
  std::optional<int32_t> code = WaitWithDeadline(child.pid, timeout, ui.keepPainting);
  if (code)
    trace.Log("CallPoint " + callType + " ended RC=" + std::to_string(*code));
  else
    trace.Log("CallPoint " + callType + " failed: ended after " + std::to_string(timeout) + " s");
  DocumentFile(consoleFile);
  ::unlink(consoleFile.c_str());
  ShowResults(resultsFile, callType, ui);
  DebugStop(ui, "Finished calling", callType, entryType, *productCode);
}

std::string GetJavaHome() {
  MethodTrace trace("CQvrConfigApp::GetJavaHome");
  std::string javaHome = Variable("JAVA_HOME", 1023);
  if (!javaHome.empty()) {
    if (IsDirectory(javaHome)) {
      trace.Log("Java_home from environment " + javaHome);
      if (IsFile(javaHome + "/bin/java")) return javaHome;
      trace.Log(javaHome + "/bin/java doesn't exist");
    } else {
      trace.Log("Java_home from environment " + javaHome + " doesn't exist");
    }
  }
  std::string fallback;
  return GetDefaultJavaHome(&fallback) ? fallback : std::string();
}

bool GetDefaultJavaHome(std::string* path) {
  MethodTrace trace("GetDefaultJavaHome");
  path->clear();
  std::string script = InstallerDirectory(GetMovantaHome()) + "/GetJavaHome.bat";
  if (!IsFile(script)) {
    trace.Log(script + " doesn't exist");
    return GetJavaHomeFromRegistry(path);
  }
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    trace.Log("Failed to create unamed pipe");
    return GetJavaHomeFromRegistry(path);
  }
  qfn::SpawnRequest request;
  request.program = "/bin/sh";
  request.argv = {"sh", script};
  request.stdoutFd = pipeEnds[1];
  qfn::SpawnedProcess child = qfn::SpawnProcess(request);
  ::close(pipeEnds[1]);
  if (child.error != 0) {
    ::close(pipeEnds[0]);
    trace.Log("Failed to run: " + script + " " + std::strerror(child.error));
    return GetJavaHomeFromRegistry(path);
  }
  // The script's first 2048 bytes, within its time.
  std::string output;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kScriptSeconds);
  while (output.size() < kMaxScriptOutput) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{pipeEnds[0], POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[512];
    ssize_t got =
        ::read(pipeEnds[0], buffer, std::min(sizeof buffer, kMaxScriptOutput - output.size()));
    if (got <= 0) break;
    output.append(buffer, static_cast<size_t>(got));
  }
  ::close(pipeEnds[0]);
  if (!WaitWithDeadline(
          child.pid,
          std::max<int>(1, static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                                deadline - std::chrono::steady_clock::now())
                                                .count())),
          nullptr))
    trace.Log("Failed to run: " + script + " timed out");
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (!output.empty() && ::access(output.c_str(), F_OK) == 0) {
    trace.SetExitText("QuendalGetJavaHome=[" + output + "]");
    *path = output;
    return true;
  }
  trace.Log("path " + output + " doesn't exist");
  return GetJavaHomeFromRegistry(path);
}

bool GetJavaHomeFromRegistry(std::string* path) {
  MethodTrace trace("GetJavaHomeFromRegistry");
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "Software\\HELMORA\\Java2 Runtime Environment\\1.5.0",
                   QREG_KEY_READ, &key) != 0) {
    trace.Log("Java 1.5.0 not in registry, unable to set.");
    if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, "Software\\HELMORA\\Java2 Runtime Environment\\1.4.2",
                     QREG_KEY_READ, &key) != 0) {
      trace.Log("Java 1.4.2 not in registry, unable to set.");
      return false;
    }
  }
  char value[512] = {};
  uint32_t type = 0;
  uint32_t length = sizeof value - 1;
  int32_t result = QREG_QueryValue(key, "JavaHome", &type, value, &length);
  QREG_CloseKey(key);
  if (result != 0) {
    trace.Log("JavaHome not in registry, unable to set.");
    return false;
  }
  *path = std::string(value, strnlen(value, sizeof value - 1));
  trace.Log("Java_home from registry " + *path);
  return true;
}

}  // namespace svcbase
