// Instances of a Java application template: the new descriptor with the instance's task
// and file names, copies of the launch files, the instance's trace and log names written
// into them, dialog 114, and the removal of an instance's files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "file_copy.h"
#include "qfn/file_replace.h"
#include "qfn/path.h"
#include "qfn/safety.h"
#include "svcagents/java_app_object.h"
#include "svcagents/java_instance_names.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/text_file.h"

namespace svcagents {

namespace {

using svccomponents::SameText;

// The sections whose values name the instance's own launch files.
const char* const kInstanceSections[] = {"[Java Environment File]", "[Java Switch File]",
                                         "[Java Runtime File]", "[Launch Application]",
                                         "[Java Trace File]"};

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

bool NamesInstanceFile(const std::string& line) {
  for (const char* section : kInstanceSections)
    if (Contains(line, section)) return true;
  return false;
}

// The template's descriptor with the instance's task and file names, less [Java Instance].
std::string InstanceDescriptor(const std::vector<std::string>& lines, const std::string& name) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (Contains(line, "ZelTask=")) {
      text += "ZelTask=Java_" + name + "\n";
    } else if (NamesInstanceFile(line)) {
      text += line + "\n";
      if (i + 1 < lines.size()) text += InstanceFileName(lines[++i], name) + "\n";
    } else if (!Contains(line, "[Java Instance]")) {
      text += line + "\n";
    }
  }
  return text;
}

// Copies a template file to the instance's name: both inside directory and not the same.
void CopyInstanceFile(const std::string& from, const std::string& to,
                      const std::string& directory) {
  std::string source, target;
  if (!qfn::ResolveUnder(from, directory, &source) || !qfn::ResolveUnder(to, directory, &target) ||
      source == target) {
    svcbase::LogWrite("CJavaAppObject::CreateInstance " + from + " not copied to " + to + "\n");
    return;
  }
  if (!CopyWholeFile(source, target))
    svcbase::LogWrite("CJavaAppObject::CreateInstance " + from + " to " + to + " failed\n");
}

// Removes a regular file in directory; anything else, or a path leading out, stays.
void RemoveInstanceFile(const std::string& path, const std::string& directory) {
  if (path.empty()) return;
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return;
  if (!S_ISREG(status.st_mode) || !qfn::ResolveUnder(path, directory, nullptr)) {
    svcbase::LogWrite("CJavaAppObject::DeleteInstanceFiles " + path + " left: not a file in " +
                      directory + "\n");
    return;
  }
  if (::unlink(path.c_str()) != 0)
    svcbase::LogWrite("CJavaAppObject::DeleteInstanceFiles " + path + " not removed\n");
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 0644;
}

}  // namespace

std::unique_ptr<CJavaAppObject> CJavaAppObject::CreateInstance(const std::string& name, int* code) {
  svcbase::MethodTrace trace("CJavaAppObject::CreateInstance", name);
  auto result = [&](int value) -> std::unique_ptr<CJavaAppObject> {
    *code = value;
    trace.SetExitText(std::to_string(value));
    return nullptr;
  };
  if (!SupportsInstances()) return result(kNotTemplate);
  if (!qfn::IsInstanceName(name)) {
    trace.Log("\"" + name + "\" is no instance name: no descriptor made\n");
    return result(kDescriptorNotCreated);
  }
  const std::string templatePath = TemplateDescriptorPath(qfn::NativePath(m_IniFilePath));
  const std::string path = InstanceDescriptorPath(templatePath, name);
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) return result(kInstanceExists);
  const mode_t mode = ModeOf(templatePath);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return result(errno == EEXIST ? kInstanceExists : kDescriptorNotCreated);
  ::close(fd);
  std::vector<std::string> lines;
  if (!svccomponents::ReadDescriptorLines(templatePath, &lines)) return result(kTemplateNotRead);
  if (qfn::ReplaceFile(path, InstanceDescriptor(lines, name), mode) != 0) {
    ::unlink(path.c_str());
    return result(kDescriptorNotCreated);
  }

  std::unique_ptr<CJavaAppObject> instance;
  try {
    instance = std::make_unique<CJavaAppObject>(path, true);
    instance->instanceDialog_ = instanceDialog_;
    const bool loader = instance->GetNumericVersion() >= kLoaderVersion;
    if (!loader) {
      CopyInstanceFile(javaCatalogueFile_, instance->javaCatalogueFile_, javaIniDirectory_);
      CopyInstanceFile(javaSwitchFile_, instance->javaSwitchFile_, javaIniDirectory_);
      CopyInstanceFile(javaRuntimeFile_, instance->javaRuntimeFile_, javaIniDirectory_);
    }
    CopyInstanceFile(javaLaunchApplication_, instance->javaLaunchApplication_, javaIniDirectory_);
    instance->Initialize(false);

    Texts properties, names, values, setNames, setValues;
    instance->ReadJavaProperties(&properties, &names, &values, instance->LaunchFile());
    if (loader) {
      if (!properties.empty() && Contains(properties.back(), "cindralerror"))
        properties.back() = InstanceValue(properties.back(), name, false);
      Texts allNames, allValues;
      ReadSetFile(&allNames, &allValues, instance->javaLaunchApplication_);
      for (size_t i = 0; i < allNames.size() && i < allValues.size(); ++i) {
        if (!SameText(allNames[i], "LogFileName")) continue;
        setNames.push_back(allNames[i]);
        setValues.push_back(InstanceValue(allValues[i], name, true));
      }
    }
    for (size_t i = 0; i < names.size() && i < values.size(); ++i)
      if (SameText(names[i], "qvn.trace.file")) values[i] = InstanceValue(values[i], name, false);
    Texts noJars, noRemovals;
    if (!instance->WriteJavaProperties(&properties, names, &values, &noJars, &noRemovals))
      trace.Log(instance->LaunchFile() + " keeps the template's properties\n");
    instance->PickConnectionProperties(names, values);
    if (loader && !WriteSetFile(setNames, setValues, instance->javaLaunchApplication_))
      trace.Log(instance->javaLaunchApplication_ + " keeps the template's log file name\n");

    if (!instance->EditJavaParms()) {
      DeleteInstanceFiles(*instance);
      return result(kInstanceCancelled);
    }
  } catch (const std::exception& error) {
    trace.Log(std::string("failed: ") + error.what() + "\n");
    if (instance)
      DeleteInstanceFiles(*instance);
    else
      RemoveInstanceFile(path, javaIniDirectory_);
    return result(kInstanceFailed);
  }
  *code = kInstanceMade;
  trace.SetExitText("0");
  return instance;
}

bool CJavaAppObject::DeleteInstanceFiles(CJavaAppObject& application) {
  svcbase::MethodTrace trace("CJavaAppObject::DeleteInstanceFiles", application.m_IniFilePath);
  try {
    application.UnconfigureInstance();
    const std::string& directory = application.javaIniDirectory_;
    RemoveInstanceFile(application.javaLaunchApplication_, directory);
    RemoveInstanceFile(qfn::NativePath(application.m_IniFilePath), directory);
    RemoveInstanceFile(application.javaCatalogueFile_, directory);
    RemoveInstanceFile(application.javaSwitchFile_, directory);
    RemoveInstanceFile(application.javaRuntimeFile_, directory);
  } catch (const std::exception& error) {
    trace.Log(std::string("failed: ") + error.what() + "\n");
    trace.SetExitText("false");
    return false;
  }
  trace.SetExitText("true");
  return true;
}

}  // namespace svcagents
