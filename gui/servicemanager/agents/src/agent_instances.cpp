// Instances of a multi-instance agent: the template's longest instance name, an instance
// made from its template (descriptor, edit files, ENV file, program copy, product files)
// and the instance's files removed again. The template's directory is named on every
// path: the current directory never changes.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "file_copy.h"
#include "qfn/path.h"
#include "qfn/safety.h"
#include "svcagents/agent_object.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/service_config_array.h"
#include "svccomponents/text_file.h"

namespace svcagents {

namespace {

using svccomponents::SameText;
using svccomponents::StartsWithNoCase;
using svccomponents::TrimLine;
using svccomponents::UpperCase;

constexpr int kDefaultTemplateNameSize = 20;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

size_t FindNoCase(const std::string& text, const std::string& part) {
  return UpperCase(text).find(UpperCase(part));
}

std::string BareName(const std::string& value) {
  size_t at = value.find_last_of("\\/");
  return at == std::string::npos ? value : value.substr(at + 1);
}

std::string ValueOf(const std::string& line) {
  size_t at = line.find('=');
  return at == std::string::npos ? std::string() : line.substr(at + 1);
}

// The program base of a "Service=" value: its file name upper-cased, cut before ".EXE"
// and before its first "_".
std::string ProgramBase(const std::string& value) {
  std::string base = UpperCase(TrimLine(BareName(value)));
  base = base.substr(0, base.find(".EXE"));
  return base.substr(0, base.find('_'));
}

// An [EditFiles] entry, read up to the line that begins with "[".
bool IsEditFileName(const std::string& trimmed) {
  return !trimmed.empty() && trimmed[0] != ';' && !StartsWithNoCase(trimmed, "qfnenv");
}

std::vector<std::string> EditFileNames(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  bool inside = false;
  for (const std::string& line : lines) {
    if (inside && !line.empty() && line[0] == '[') inside = false;
    if (inside) {
      std::string trimmed = TrimLine(line);
      if (IsEditFileName(trimmed)) names.push_back(trimmed);
    } else if (Contains(line, "[EditFiles]")) {
      inside = true;
    }
  }
  return names;
}

// The name of edit file E for instance I: E up to its first "_" (else its first ".", else
// all of it), "_" + I, and E from its first ".".
std::string InstanceEditFile(const std::string& name, const std::string& instance) {
  size_t dot = name.find('.');
  size_t stem = name.find('_');
  if (stem == std::string::npos) stem = dot;
  return name.substr(0, stem) + "_" + instance + (dot == std::string::npos ? "" : name.substr(dot));
}

// A descriptor-named path (Windows or native form, relative to directory) when it lies
// inside the directory; else none, logged.
bool Inside(const std::string& path, const std::string& directory, std::string* resolved,
            svcbase::MethodTrace& trace) {
  std::string native = qfn::NativePath(path);
  if (!native.empty() && native[0] != '/') native = directory + "/" + native;
  if (!native.empty() && qfn::ResolveUnder(native, directory, nullptr)) {
    *resolved = native;
    return true;
  }
  trace.Log(path + " skipped: it does not lie inside " + directory + "\n");
  return false;
}

// Writes a file that must not exist yet (no link followed); false, nothing left, when it
// exists or cannot be written whole.
bool WriteNewFile(const std::string& path, const std::string& bytes, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  bool whole = done == bytes.size() && fsync(fd) == 0;
  whole = close(fd) == 0 && whole;
  if (!whole) unlink(path.c_str());
  return whole;
}

// Copies inside the directory through a temporary file renamed over the target.
void CopyInside(const std::string& from, const std::string& to, const std::string& directory,
                svcbase::MethodTrace& trace) {
  std::string source;
  std::string target;
  if (!Inside(from, directory, &source, trace) || !Inside(to, directory, &target, trace)) return;
  trace.Log((CopyLargeFile(source, target) ? "copied " : "not copied ") + source + " to " + target +
            "\n");
}

// Deletes a regular file inside the directory; anything else is left, logged.
void DeleteInside(const std::string& path, const std::string& directory,
                  svcbase::MethodTrace& trace) {
  std::string resolved;
  if (path.empty() || !Inside(path, directory, &resolved, trace)) return;
  struct stat status {};
  if (lstat(resolved.c_str(), &status) != 0) return;  // not there
  if (!S_ISREG(status.st_mode)) {
    trace.Log(resolved + " kept: not a regular file\n");
    return;
  }
  if (unlink(resolved.c_str()) != 0)
    trace.Log("cannot delete " + resolved + ": " + std::strerror(errno) + "\n");
  else
    trace.Log("deleted " + resolved + "\n");
}

int MaxTemplateNameSize(const std::string& descriptor, std::string* title) {
  std::vector<std::string> lines;
  if (!svccomponents::ReadDescriptorLines(descriptor, &lines)) return kDefaultTemplateNameSize;
  size_t at = 0;
  while (at < lines.size() && !SameText(lines[at], "[Template]")) ++at;
  int size = kDefaultTemplateNameSize;
  for (++at; at < lines.size() && !(!lines[at].empty() && lines[at][0] == '['); ++at) {
    const std::string& line = lines[at];
    if (line.empty()) continue;
    if (Contains(line, "MaxTemplateNameSize=")) size = std::atoi(ValueOf(line).c_str());
    if (Contains(line, "TemplateSystemTitle=") && title != nullptr) *title = ValueOf(line);
  }
  return size;
}

// The new descriptor's lines from the template's (the line rules of an instance), with
// the edit-file list, the last service value and whether that line was rewritten.
struct InstanceDescriptor {
  std::vector<std::string> lines;
  std::vector<std::string> editFiles;
  std::string programBase;
  std::string serviceValue;
  bool serviceRewritten = false;
};

InstanceDescriptor RewriteDescriptor(const std::vector<std::string>& source,
                                     const std::string& instance, const std::string& productCode) {
  InstanceDescriptor made;
  enum class In { kNone, kEnvPath, kEditFiles } in = In::kNone;
  for (std::string line : source) {
    if (in == In::kEditFiles) {
      if (line.empty() || line[0] != '[') {
        std::string trimmed = TrimLine(line);
        if (IsEditFileName(trimmed)) made.editFiles.push_back(trimmed);
        made.lines.push_back(trimmed);
        continue;
      }
      in = In::kNone;
    } else if (in == In::kEnvPath) {
      if (Contains(line, "=")) {
        std::string stem = made.programBase.substr(0, made.programBase.find('.'));
        stem = stem.substr(0, stem.find('_'));
        line = stem + "_" + instance + line.substr(line.find('=')) + "_" + instance;
        in = In::kNone;
      }
      made.lines.push_back(line);
      continue;
    }
    if (Contains(line, "ZelTask=")) {
      line = "ZelTask=" + instance;
    } else if (SameText(line, "[Template]") || Contains(line, "MaxTemplateNameSize=")) {
      continue;
    } else if (Contains(line, "Service=")) {
      size_t exe = FindNoCase(line, ".EXE");
      bool rewrite = !Contains(line, "@") && exe != std::string::npos;
      if (rewrite) {
        size_t underscore = line.find('_');
        line = underscore != std::string::npos
                   ? line.substr(0, underscore + 1) + instance + line.substr(exe)
                   : line.substr(0, exe) + "_" + instance + line.substr(exe);
      }
      made.serviceValue = ValueOf(line);
      made.serviceRewritten = rewrite;
      made.programBase = ProgramBase(made.serviceValue);
    } else if (Contains(line, "[REG:QFN_ENVPATH]")) {
      in = In::kEnvPath;
    } else if (Contains(line, "[EditFiles]")) {
      in = In::kEditFiles;
    } else if (SameText(productCode, "QBH") && Contains(line, "StartUpParms=")) {
      line = "StartUpParms=" + instance;
    } else if (Contains(line, "VEXO_HIST_DIR")) {
      // Every template or instance keeps its history per instance.
      line += "\\History\\@ZelProd@\\@ZelTask@";
    }
    made.lines.push_back(line);
  }
  return made;
}

// The edit files' names in the lines made the instance's; the pairs to copy.
std::vector<std::pair<std::string, std::string>> RenameEditFiles(
    const std::vector<std::string>& editFiles, const std::string& instance,
    std::vector<std::string>* lines) {
  std::vector<std::pair<std::string, std::string>> copies;
  for (std::string& line : *lines) {
    for (const std::string& name : editFiles) {
      size_t at = line.find(name);
      if (at == std::string::npos) continue;
      std::string renamed = InstanceEditFile(name, instance);
      if (!Contains(line, renamed)) line.replace(at, name.size(), renamed);
      bool listed = false;
      for (const auto& copy : copies) listed = listed || copy.first == name;
      if (!listed) copies.emplace_back(name, renamed);
    }
  }
  return copies;
}

// QFN_RAS1=ERROR >C:\logs\abc.log becomes QFN_RAS1=ERROR >C:\logs\<pc>RAS1_<instance>.log.
std::string InstanceTraceLine(const std::string& line, const std::string& productCode,
                              const std::string& instance) {
  size_t arrow = line.find('>');
  if (!Contains(line, "QFN_RAS1=") || arrow == std::string::npos) return line;
  std::string rest = line.substr(arrow + 1);
  size_t separator = rest.find_last_of("\\/");
  std::string directory = separator == std::string::npos ? "" : rest.substr(0, separator + 1);
  return line.substr(0, arrow + 1) + directory + productCode + "RAS1_" + instance + ".log";
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (a == b) return true;
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void CopyEnvFile(const std::string& from, const CAgentObject& made, const std::string& instance,
                 svcbase::MethodTrace& trace) {
  const std::string& to = made.GetEnvFile();
  if (from.empty() || to.empty() || SameFile(from, to)) {
    // A database agent's instances share the template's ENV file: it stays as it is.
    trace.Log("ENV file " + to + " is the template's own: not copied\n");
    return;
  }
  svccomponents::TextFile file;
  if (svccomponents::ReadTextFile(from, &file) != svccomponents::TextRead::kRead) {
    trace.Log("ENV file " + from + " not read: not copied\n");
    return;
  }
  for (std::string& line : file.lines)
    line = InstanceTraceLine(line, made.GetProductCode(), instance);
  int error = svccomponents::WriteTextFile(to, file);
  trace.Log(
      "ENV file " + to +
      (error == 0 ? " written\n" : " not written: " + std::string(std::strerror(error)) + "\n"));
}

// The program copy takes the file name the rewritten "Service=" line names; a line with
// "@" names none, and the base's own name with "_" + instance before its ".exe" is taken.
void CopyProgram(const std::string& directory, const InstanceDescriptor& descriptor,
                 const std::string& instance, svcbase::MethodTrace& trace) {
  if (descriptor.programBase.empty()) {
    trace.Log("no service program to copy\n");
    return;
  }
  std::string source = svccomponents::FindFileNoCase(directory, descriptor.programBase + ".EXE");
  std::string name = BareName(source);
  std::string target = TrimLine(BareName(descriptor.serviceValue));
  if (!descriptor.serviceRewritten) {
    size_t exe = FindNoCase(name, ".EXE");
    target =
        name.substr(0, exe) + "_" + instance + (exe == std::string::npos ? "" : name.substr(exe));
  }
  CopyInside(name, target, directory, trace);
}

void CopyQhgFile(const std::string& directory, const std::string& instance, const std::string& port,
                 svcbase::MethodTrace& trace) {
  std::string from;
  std::string to;
  if (!Inside("qhg.xml", directory, &from, trace) ||
      !Inside("qhg_" + instance + ".xml", directory, &to, trace))
    return;
  svccomponents::TextFile file;
  if (svccomponents::ReadTextFile(from, &file) != svccomponents::TextRead::kRead) {
    trace.Log(from + " not read\n");
    return;
  }
  for (std::string& line : file.lines) {
    for (const std::string& key : {std::string("AgentID="), std::string("JVMProfilingPort=")}) {
      size_t at = line.find(key);
      if (at != std::string::npos)
        line = line.substr(0, at + key.size()) + "\"" + (key[0] == 'A' ? instance : port) + "\"";
    }
  }
  int error = svccomponents::WriteTextFile(to, file);
  trace.Log(to + (error == 0 ? " written\n" : " not written\n"));
}

// The metafile agent's configuration work file of an instance.
std::string QavWorkFile(const std::string& instance) {
  return "work/qavpcnfg" + (instance.empty() ? std::string() : "_" + instance);
}

void CopyProductFiles(const std::string& directory, const CAgentObject& made,
                      const std::string& instance, const std::string& extra,
                      svcbase::MethodTrace& trace) {
  const std::string& product = made.GetProductCode();
  const std::string& version = made.GetVersion();
  if (SameText(product, "QHG") && version.size() > 1 &&
      std::atoi(version.substr(1).c_str()) == 120) {
    CopyQhgFile(directory, instance, extra, trace);
  } else if (SameText(product, "XRY")) {
    for (const char* program : {"xrylocal", "xryremote"})
      CopyInside(std::string(program) + ".exe", std::string(program) + "_" + instance + ".exe",
                 directory, trace);
  } else if (SameText(product, "QAV")) {
    CopyInside(QavWorkFile(""), QavWorkFile(instance), directory, trace);
  }
}

}  // namespace

int CAgentObject::GetMaxTemplateNameSize(std::string* title) const {
  return MaxTemplateNameSize(m_IniFilePath, title);
}

std::unique_ptr<CAgentObject> CAgentObject::CreateInstance(const std::string& instance,
                                                           const std::string& extra) const {
  svcbase::MethodTrace trace("CAgentObject::CreateInstance", instance);
  if (!IsTemplate() && !SupportsInstances()) {
    trace.Log(m_IniFilePath + " is no template or instance\n");
    return nullptr;
  }
  const std::string directory = DescriptorDirectory();
  std::string templatePath = m_IniFilePath;
  const std::string name = BareName(m_IniFilePath);
  if (Contains(name, "_"))
    templatePath =
        svccomponents::FindFileNoCase(directory, name.substr(0, name.find('_')) + ".ini");
  const int longest = MaxTemplateNameSize(templatePath, nullptr);
  if (instance.empty() || !qfn::IsInstanceName(instance) ||
      instance.size() > static_cast<size_t>(longest < 0 ? 0 : longest)) {
    trace.Log("instance name refused: empty, too long (over " + std::to_string(longest) +
              ") or outside the instance-name rule\n");
    return nullptr;
  }
  const std::string templateName = BareName(templatePath);
  const std::string descriptor = directory + "/" +
                                 templateName.substr(0, FindNoCase(templateName, ".INI")) + "_" +
                                 instance + ".ini";
  struct stat status {};
  if (lstat(descriptor.c_str(), &status) == 0) {
    trace.Log(descriptor + " exists\n");
    return nullptr;
  }
  svccomponents::TextFile file;
  if (svccomponents::ReadTextFile(templatePath, &file) != svccomponents::TextRead::kRead) {
    trace.Log(templatePath + " not read\n");
    return nullptr;
  }
  InstanceDescriptor made = RewriteDescriptor(file.lines, instance, m_ProductCode);
  std::vector<std::pair<std::string, std::string>> editCopies;
  if (SupportsInstances() && !made.editFiles.empty())
    editCopies = RenameEditFiles(made.editFiles, instance, &made.lines);
  svccomponents::TextFile written = file;
  written.lines = made.lines;
  if (!WriteNewFile(descriptor, svccomponents::TextFileBytes(written), file.mode)) {
    trace.Log(descriptor + " not made: " + std::strerror(errno) + "\n");
    return nullptr;
  }
  for (const auto& [from, to] : editCopies) {
    std::string source;
    std::string target;
    std::string bytes;
    mode_t mode = 0600;
    if (!Inside(from, directory, &source, trace) || !Inside(to, directory, &target, trace))
      continue;
    if (lstat(target.c_str(), &status) == 0) continue;  // the instance's copy exists
    bool copied = ReadWholeFile(source, &bytes, &mode) && WriteNewFile(target, bytes, mode);
    trace.Log((copied ? "copied " : "not copied ") + source + " to " + target + "\n");
  }
  auto object = std::make_unique<CAgentObject>(descriptor);
  CopyEnvFile(m_EnvFilePath, *object, instance, trace);
  CopyProgram(directory, made, instance, trace);
  CopyProductFiles(directory, *object, instance, extra, trace);
  trace.SetExitText(descriptor);
  return object;
}

void DeleteInstanceFiles(std::unique_ptr<CAgentObject> instance) {
  if (instance == nullptr) return;
  svcbase::MethodTrace trace("DeleteInstanceFiles", instance->GetINIFile());
  std::vector<std::string> lines;
  svccomponents::ReadDescriptorLines(instance->GetINIFile(), &lines);
  std::string service;
  for (const std::string& line : lines)
    if (Contains(line, "Service=")) service = ValueOf(line);
  const std::vector<std::string> editFiles = EditFileNames(lines);
  const std::string directory = instance->DescriptorDirectory();
  const std::string task = instance->GetTask();
  const std::string& product = instance->GetProductCode();
  std::string program;
  if (!ProgramBase(service).empty())
    program = svccomponents::FindFileNoCase(directory, ProgramBase(service) + "_" + task + ".EXE");

  instance->UnconfigureInstance();

  DeleteInside(program, directory, trace);
  DeleteInside(instance->GetINIFile(), directory, trace);
  if (!instance->IsDatabaseAgentObject()) DeleteInside(instance->GetEnvFile(), directory, trace);
  DeleteInside(instance->GetGlobalSitePath(), directory, trace);
  if (instance->IsDatabaseAgentObject()) {
    // The database agents' loader script lies in the agents' directory beside the current one.
    std::string agents = svcbase::TheConfigApp().directories.rzd;
    char current[4096];
    if (!agents.empty() && getcwd(current, sizeof current) != nullptr) {
      std::string parent(current);
      parent = parent.substr(0, parent.find_last_of('/'));
      DeleteInside(parent + "/rzd/Oracle_" + task + ".bat", agents, trace);
    }
  }
  for (const std::string& name : editFiles) {
    // Only the instance's own copies: a template's edit file named here stays.
    if (InstanceEditFile(name, task) == name)
      DeleteInside(name, directory, trace);
    else
      trace.Log(name + " kept: not the instance's own edit file\n");
  }
  if (SameText(product, "QAV")) {
    DeleteInside(QavWorkFile(task), directory, trace);
  } else if (SameText(product, "QHG")) {
    DeleteInside("qhg_" + task + ".xml", directory, trace);  // the creation's own copy
  } else if (SameText(product, "XRY")) {
    DeleteInside("xrylocal_" + task + ".exe", directory, trace);
    DeleteInside("xryremote_" + task + ".exe", directory, trace);
  }
}

void FillInstanceHook(svcbase::ComponentHooks* hooks) {
  hooks->createInstance = [](svcbase::ComponentView& view, const std::string& instance) {
    CAgentObject agent(view.iniFile);
    return agent.CreateInstance(instance, std::string()) != nullptr;
  };
}

}  // namespace svcagents
