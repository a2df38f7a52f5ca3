// The Java application object: its descriptor's identity and Java sections, the launch
// file's connection properties and jar list, its copies of agent init files and its
// settings report.
#include "svcagents/java_app_object.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "file_copy.h"
#include "qfn/file_replace.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/text_file.h"

namespace svcagents {

namespace {

using svccomponents::SameText;
using svccomponents::TrimLine;

// The text after its last "\" or "/"; all of it without one.
std::string BareName(const std::string& value) {
  size_t at = value.find_last_of("\\/");
  return at == std::string::npos ? value : value.substr(at + 1);
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

CJavaAppObject::CJavaAppObject(const std::string& descriptor, bool delayProperties) {
  m_IniFilePath = descriptor;
  Initialize(delayProperties);
}

bool CJavaAppObject::Initialize(bool delayProperties) {
  svcbase::MethodTrace trace("CJavaAppObject::Initialize", m_IniFilePath);
  size_t slash = m_IniFilePath.find_last_of("\\/");
  javaIniDirectory_ =
      slash == std::string::npos ? std::string() : qfn::NativePath(m_IniFilePath.substr(0, slash));
  std::vector<std::string> lines;
  bool read = svccomponents::ReadDescriptorLines(qfn::NativePath(m_IniFilePath), &lines);
  if (read) {
    ReadIdentity(lines);
    ReadVersionFile();
    ReadJavaSections(lines);
    if (batch_) ReadLaunchLine(lines);
    CopyAgentInit(lines);
  }
  if (!delayProperties) {
    Texts properties, names, values;
    ReadJavaProperties(&properties, &names, &values, LaunchFile());
    PickConnectionProperties(names, values);
    ReadClasspathJars();
  }
  trace.SetExitText(read ? "true" : "false");
  return read;
}

bool CJavaAppObject::ReadIdentity(const std::vector<std::string>& lines) {
  static const char* const kKeys[] = {"ZelTask=", "ZelProd=", "QvrDesc=", "QvrVers="};
  size_t at = 0;
  while (at < lines.size() && !SameText(TrimLine(lines[at]), "[Identity]")) ++at;
  if (at == lines.size()) return false;
  std::string found[4];
  int hits = 0;
  for (++at; at < lines.size() && hits < 4; ++at) {
    const std::string& line = lines[at];
    if (!line.empty() && line[0] == '[') break;
    for (int key = 0; key < 4 && !line.empty(); ++key) {
      size_t where = line.find(kKeys[key]);
      if (where == std::string::npos) continue;
      found[key] = line.substr(where + std::strlen(kKeys[key]));
      ++hits;
    }
  }
  task_ = found[0];
  m_ProductCode = found[1];
  version_ = found[3];
  if (Contains(task_, "Batch")) batch_ = true;
  if (!found[2].empty()) description_ = found[2];
  if (version_.empty()) {
    numericVersion_ = -1;
  } else {
    numericVersion_ = 0;
    for (size_t i = 1; i < version_.size() && std::isdigit(static_cast<unsigned char>(version_[i]));
         ++i)
      numericVersion_ = numericVersion_ * 10 + (version_[i] - '0');
  }
  if (releaseLevel_.empty()) releaseLevel_ = version_;
  return hits == 4;
}

bool CJavaAppObject::ReadJavaSections(const std::vector<std::string>& lines) {
  const bool loaderVersion = numericVersion_ >= kLoaderVersion;
  std::string catalogue, switches, runtime, trace, launch, parameters;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::string next = i + 1 < lines.size() ? lines[i + 1] : std::string();
    if (loaderVersion)
      loader_ = true;
    else if (Contains(line, "[Java Loader Application]"))
      loader_ = true;
    else if (Contains(line, "[Java Environment File]"))
      catalogue = next;
    else if (Contains(line, "[Java Switch File]"))
      switches = next;
    else if (Contains(line, "[Java Runtime File]"))
      runtime = next;
    else if (Contains(line, "[Java Trace File]"))
      trace = next;
    if (Contains(line, "[Launch Application]")) {
      launch = next;
    } else if (Contains(line, "[Java Parameter File]")) {
      parameters = next;
    } else if (Contains(line, "[Java Instance]")) {
      instance_ = true;
      instanceFlag_ = false;
    }
  }
  if (!loaderVersion) {
    javaCatalogueFile_ = InDirectory(catalogue);
    javaSwitchFile_ = InDirectory(switches);
    m_EnvFilePath = InDirectory(trace);
    runtimeFileName_ = BareName(runtime);
    javaRuntimeFile_ = InDirectory(runtime);
  }
  launchScriptName_ = BareName(launch);
  javaLaunchApplication_ = InDirectory(launch);
  if (loaderVersion) m_EnvFilePath = javaLaunchApplication_;
  parameterFile_ = InDirectory(parameters);
  return true;
}

bool CJavaAppObject::ReadLaunchLine(const std::vector<std::string>& lines) {
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (Contains(lines[i], "[Launch Application]")) launchLine_ = lines[i + 1];
  return true;
}

void CJavaAppObject::CopyAgentInit(const std::vector<std::string>& lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!Contains(lines[i], "[Copy Agent Init]")) continue;
    for (size_t j = i + 1; j < lines.size() && (lines[j].empty() || lines[j][0] != '['); ++j) {
      std::string entry = TrimLine(lines[j]);
      size_t blank = entry.find(' ');
      if (entry.empty() || entry[0] == ';' || blank == std::string::npos) continue;
      std::string source = qfn::NativePath(entry.substr(0, blank));
      std::string destination = qfn::NativePath(TrimLine(entry.substr(blank + 1)));
      std::string from, to, bytes;
      mode_t mode = 0600;
      if (!qfn::ResolveUnder(source, javaIniDirectory_, &from) ||
          !qfn::ResolveUnder(destination, javaIniDirectory_, &to)) {
        svcbase::LogWrite("CJavaAppObject::CopyAgentInit " + entry + ": outside " +
                          javaIniDirectory_ + ", skipped\n");
        continue;
      }
      if (!ReadWholeFile(from, &bytes, &mode) || qfn::ReplaceFile(to, bytes, mode) != 0)
        svcbase::LogWrite("CJavaAppObject::CopyAgentInit " + from + " to " + to + " failed\n");
    }
  }
}

bool CJavaAppObject::IsJarLoaded(const std::string& name) const {
  return FindJarIndex(name, jars_) >= 0;
}

void CJavaAppObject::PickConnectionProperties(const Texts& names, const Texts& values) {
  for (size_t i = 0; i < names.size() && i < values.size(); ++i) {
    if (SameText(names[i], "ORBagentAddr") || SameText(names[i], "cindral.http.url.host"))
      hostProperty_ = values[i];
    else if (SameText(names[i], "ORBagentPort"))
      portProperty_ = values[i];
    else if (SameText(names[i], "qvn.trace.file"))
      javaTraceFile_ = values[i];
  }
}

bool CJavaAppObject::ReadClasspathJars() {
  jars_.clear();
  svccomponents::TextFile file;
  if (svccomponents::ReadTextFile(LaunchFile(), &file) != svccomponents::TextRead::kRead)
    return false;
  for (const std::string& line : file.lines) {
    if (!Contains(line, "@set") || !Contains(line, "CLASSPATH=")) continue;
    for (size_t at = 0; at <= line.size();) {
      size_t end = line.find(';', at);
      if (end == std::string::npos) end = line.size();
      std::string piece = TrimLine(line.substr(at, end - at));
      if (Contains(piece, ".jar") || Contains(piece, ".zip") || Contains(piece, ".jks"))
        jars_.push_back(piece);
      at = end + 1;
    }
    break;
  }
  return !jars_.empty();
}

const std::string& CJavaAppObject::LaunchFile() const {
  return numericVersion_ >= kLoaderVersion ? javaLaunchApplication_ : javaRuntimeFile_;
}

std::string CJavaAppObject::InDirectory(const std::string& value) const {
  return javaIniDirectory_ + "/" + BareName(value);
}

std::string CJavaAppObject::GetLevelFileStem() const {
  return m_ProductCode == "QPS" ? "XUDWIDRM" : m_ProductCode + "WIPOF";
}

void CJavaAppObject::WriteComponentReport(const std::string& reportPath) {
  svcbase::MethodTrace trace("CJavaAppObject::WriteComponentReport", reportPath);
  if (m_IniFilePath.empty()) return;
  std::string level = javaIniDirectory_ + "/qebwidrw.lvl";
  svccomponents::TextFile file;
  if (!qfn::ResolveUnder(level, qfn::HomeDirectory(), nullptr) ||
      svccomponents::ReadTextFile(level, &file) != svccomponents::TextRead::kRead) {
    trace.Log(level + " not read: no report");
    return;
  }
  svccomponents::SettingsReport report;
  WriteReportHeader(&report);
  report.Add("\n");
  for (const std::string& line : file.lines) report.Add(line + "\n");
  int error = report.WriteTo(ReportPath(reportPath));
  if (error != 0) trace.Log(reportPath + " cannot be written: " + std::strerror(error));
}

svccomponents::ComponentPointer MakeJavaAppObject(const std::string& descriptor) {
  return std::make_unique<CJavaAppObject>(descriptor, false);
}

}  // namespace svcagents
