// The page editor's jar side: the jar list, the archive and version lists in step with
// the installed jars and the requests, and the rewrite of the page's lines.
#include <unordered_set>
#include <utility>

#include "qfn/path.h"
#include "svcapplet/html_obj.h"
#include "svcapplet/page_format.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/shared_utilities.h"
#include "svccomponents/text_file.h"

namespace svcapplet {

namespace {

using svccomponents::SameText;
using svccomponents::TrimLine;

// Ours: the jars of the browser client generations before the classes directory scan.
constexpr std::array<LegacyJar, kLegacyJarRows> kLegacyJars{{
    {"cnpapplet.jar", "Portal browser client"},
    {"cnpcharts.jar", "Portal chart views"},
    {"cnpevents.jar", "Event console views"},
    {"cnpwarehouse.jar", "Warehouse history views"},
}};

enum class InfRead { kRead, kMissing, kNotOpened };

InfRead ReadInf(const std::string& path, Texts* lines) {
  switch (svccomponents::ReadTextLines(path, lines)) {
    case svccomponents::TextRead::kRead:
      return InfRead::kRead;
    case svccomponents::TextRead::kMissing:
      return InfRead::kMissing;
    default:
      return InfRead::kNotOpened;
  }
}

// The entry up to and including its extension; empty when it has none.
std::string JarNameOf(const std::string& entry, size_t* extension = nullptr) {
  size_t at = JarExtension(entry);
  if (extension != nullptr) *extension = at;
  return at == std::string::npos ? std::string() : entry.substr(0, at + kJarExtensionSize);
}

std::string BackupPage() {
  const std::string& backup = svcbase::TheConfigApp().BackupDirectory;
  return backup.empty() ? std::string() : backup + "/YLQ/Applet.html";
}

}  // namespace

const std::array<LegacyJar, kLegacyJarRows>& LegacyJarTable() { return kLegacyJars; }

bool CYLQHTMLObj::AddJar(std::unique_ptr<CJarFile> jar) {
  if (jars_.size() >= kJarListCap) {
    svcbase::LogWrite("CYLQHTMLObj more than " + std::to_string(kJarListCap) +
                      " jars: the rest ignored\n");
    return false;
  }
  jars_.push_back(std::move(jar));
  return true;
}

// False when the file was found but could not be read.
bool CYLQHTMLObj::AddInfJars(const std::string& infPath) {
  Texts lines;
  InfRead read = ReadInf(infPath, &lines);
  if (read == InfRead::kNotOpened) return false;
  for (const std::string& line : lines) {
    std::string name, version;
    if (ParseInfLine(line, &name, &version) &&
        !AddJar(std::make_unique<CJarFile>(infPath, name, version)))
      break;
  }
  return true;
}

void CYLQHTMLObj::BuildLegacyJarList() {
  if (owner_ == nullptr) return;
  std::string classes = ClassesDirectory();
  for (size_t row = 0; row < kLegacyJarRows; ++row)
    legacyPresent_[row] = JarFilePresent(classes, kLegacyJars[row].name);
  AddJar(std::make_unique<CJarFile>(kLegacyJars[0].name, kLegacyJars[0].description));
}

bool CYLQHTMLObj::BuildJarList() {
  if (owner_ == nullptr) return false;
  std::string classes = ClassesDirectory();
  Texts found;
  if (svcbase::IsBatchMode()) {
    Texts entries;
    if (ReadInf(classes + "/tempinf", &entries) == InfRead::kRead) {
      for (const std::string& entry : entries) {
        std::string title = TrimLine(entry);
        if (title.empty()) continue;
        svccomponents::FindFiles(0, classes, &found, title + ".inf", true);
        for (const std::string& inf : found)
          if (!AddInfJars(inf)) return false;
      }
      svccomponents::FindFiles(svccomponents::kFindFileNames, classes, &found, "*.jar", true);
      if (!found.empty()) {
        svccomponents::FindFiles(svccomponents::kFindFileNames, classes, &found, "*.zip", false);
        svccomponents::FindFiles(svccomponents::kFindFileNames, classes, &found, "*.jks", false);
      }
      for (const std::string& name : found) {
        bool listed = false;
        for (const auto& jar : jars_) listed = listed || SameText(jar->GetName(), name);
        if (!listed && !AddJar(std::make_unique<CJarFile>(std::string(), name, "0.0.0.1"))) break;
      }
    }
  } else {
    svccomponents::FindFiles(0, classes, &found, "*.inf", true);
    for (const std::string& inf : found)
      if (!AddInfJars(inf)) return false;
  }
  return !jars_.empty();
}

void CYLQHTMLObj::ResetJarUse() {
  for (auto& jar : jars_) jar->SetUse(kJarNoRequest);
}

void CYLQHTMLObj::MarkJars(int32_t use, const Texts& names) {
  for (const std::string& name : names)
    for (auto& jar : jars_)
      if (SameText(jar->GetName(), name)) {
        jar->SetUse(use);
        break;
      }
}

void CYLQHTMLObj::MatchVersionsToArchives() {
  if (versions_.size() != archives_.size()) versions_.Resize(archives_.size());
}

void CYLQHTMLObj::LoadJarVersionFromBackup(const std::string& path) {
  svcbase::MethodTrace trace("CYLQHTMLObj::LoadJarVersionFromBackup");
  trace.Log("Backup file -> " + path);
  Texts lines;
  if (ReadInf(path, &lines) != InfRead::kRead) {
    trace.Log("Cannot open " + path + " to load jarver array.");
    return;
  }
  ValuesArray backupArchives, backupVersions;
  ForEachRegionLine(lines, false, [&](const std::string& line) {
    if (IsArchiveLine(line))
      backupArchives.ParseLine(&line);
    else if (IsVersionLine(line))
      backupVersions.ParseLine(&line);
  });
  trace.Log(std::to_string(backupArchives.size()) + " Jars and " +
            std::to_string(backupVersions.size()) + " Versions found");
  if (backupArchives.size() != backupVersions.size()) {
    trace.Log("WARNING - Set number of versions to match number of jars");
    backupVersions.Resize(backupArchives.size());
  }
  MatchVersionsToArchives();
  for (size_t i = 0; i < backupArchives.size(); ++i) {
    if (archives_.Contains(backupArchives[i])) continue;
    if (!archives_.Add(backupArchives[i])) break;
    versions_.Add(backupVersions[i]);
    trace.Log("Jar(" + backupArchives[i] + ") Version(" + backupVersions[i] +
              ") added from backup");
  }
}

void CYLQHTMLObj::UpdateJarVersionNumbers() {
  constexpr char kName[] = "CYLQHTMLObj::UpdateJarVersionNumbers() ";
  svcbase::LogWrite(std::string(kName) + "Entry\n");
  if (archives_.size() != versions_.size()) {
    svcbase::LogWrite(std::string(kName) + "WARNING - jars found " +
                      std::to_string(archives_.size()) + ", versions found " +
                      std::to_string(versions_.size()) + "\n");
    MatchVersionsToArchives();
  }
  std::string classes = owner_ == nullptr ? std::string() : ClassesDirectory();
  Texts infs;
  std::string lastHandled;
  for (size_t i = 0; i < archives_.size(); ++i) {
    size_t extension = 0;
    std::string name = JarNameOf(archives_[i], &extension);
    if (name.empty()) continue;
    if (classes.empty() || !svccomponents::FindFiles(0, classes, &infs, "*.inf", true)) continue;
    lastHandled = name;
    for (const std::string& inf : infs) {
      Texts lines;
      if (ReadInf(inf, &lines) == InfRead::kNotOpened) return;
      std::string version;
      for (const std::string& text : lines) {
        // The jar name of an .inf line starts after the line's blanks.
        const std::string line = TrimLine(text);
        if (line.find(name) != std::string::npos) {
          version = TrimmedFrom(line, extension + kJarExtensionSize + 1);
          break;
        }
      }
      if (version.empty()) continue;
      versions_[i] = version;
      svcbase::LogWrite(std::string(kName) + "File(" + name + ") Ver(" + version + ") paired.\n");
      break;
    }
  }
  RemoveDuplicates();
  for (const std::string& inf : infs) {
    Texts lines;
    if (ReadInf(inf, &lines) == InfRead::kNotOpened) break;
    for (const std::string& text : lines) {
      svcbase::LogWrite(std::string(kName) + "INF (" + inf + ") JarLine(" + text + ")\n");
      const std::string line = TrimLine(text);
      size_t extension = 0;
      std::string name = JarNameOf(line, &extension);
      // The last jar the pairing pass handled is listed already.
      if (name.empty() || SameText(name, lastHandled)) continue;
      std::string version = TrimmedFrom(line, extension + kJarExtensionSize);
      svcbase::LogWrite(std::string(kName) + "Search for Jar(" + name + ") Version(" + version +
                        ") for possible add.\n");
      bool exists = false;
      for (size_t i = 0; i < archives_.size() && !exists; ++i) {
        std::string listed = JarNameOf(archives_[i]);
        exists = !listed.empty() && SameText(listed, name);
      }
      if (exists) {
        svcbase::LogWrite(std::string(kName) + "Search for Jar(" + name + ") Version(" + version +
                          ") exists.\n");
      } else if (archives_.Add(name)) {
        versions_.Add(version);
        svcbase::LogWrite(std::string(kName) + "New File(" + name + ") Ver(" + version +
                          ") added.\n");
      }
    }
  }
  svcbase::LogWrite(std::string(kName) + "Exit\n");
}

void CYLQHTMLObj::RemoveDuplicates() {
  svcbase::MethodTrace trace("CYLQHTMLObj::RemoveDuplicates");
  MatchVersionsToArchives();
  bool removed = false;
  for (size_t i = 0; i < archives_.size(); ++i)
    for (size_t j = i + 1; j < archives_.size();) {
      if (!SameText(archives_[j], archives_[i])) {
        ++j;
        continue;
      }
      trace.Log("Jarfile(" + archives_[j] + ") Version(" + versions_[j] + ") duplicate removed");
      archives_.RemoveAt(j);
      versions_.RemoveAt(j);
      removed = true;
    }
  if (!removed) trace.Log("no duplicate Jar entries found");
}

void CYLQHTMLObj::ProcessArchiveLine() {
  MatchVersionsToArchives();
  for (auto& jar : jars_) {
    svcbase::LogWrite("jar obj:" + jar->GetName() + "\n");
    int at = archives_.Find(jar->GetName(), 0, true);
    if (at < 0) {
      if (jar->GetUse() != kJarLoad) continue;
      // Before the last entry; into an empty list it is the first.
      size_t before = archives_.size() == 0 ? 0 : archives_.size() - 1;
      if (!archives_.Insert(before, jar->GetName())) continue;
      versions_.Insert(before, jar->GetVersion());
      svcbase::LogWrite("LOAD NOT FOUND - jar name = " + jar->GetName() +
                        " version number = " + jar->GetVersion() + "\n");
      continue;
    }
    size_t i = static_cast<size_t>(at);
    svcbase::LogWrite("jar name:" + archives_[i] + "\n");
    bool present = CJarFile::CheckJarExists(jar->GetName());
    jar->SetUse(present ? kJarLoad : kJarNoLoad);
    if (present) {
      svcbase::LogWrite("LOAD - jar name = " + archives_[i] + " version number = " + versions_[i] +
                        " - use=TRUE\n");
    } else {
      svcbase::LogWrite("UNLOAD - jar name = " + archives_[i] +
                        " version number = " + versions_[i] + " - jar not found\n");
      archives_[i].clear();
      versions_[i].clear();
    }
  }
  RemoveDuplicates();
}

bool CYLQHTMLObj::ProcessJarLoadRequests() {
  svcbase::MethodTrace trace("CYLQHTMLObj::ProcessJarLoadRequests");
  if (!NamesWritable("CYLQHTMLObj::ProcessJarLoadRequests")) return false;
  svccomponents::TextFile page;
  std::string native = qfn::NativePath(pagePath_);
  if (pagePath_.empty() ||
      svccomponents::ReadTextFile(native, &page) != svccomponents::TextRead::kRead) {
    trace.Log("cannot read " + native);
    return false;
  }
  std::string backupPage = BackupPage();
  if (!backupPage.empty()) LoadJarVersionFromBackup(backupPage);
  UpdateJarVersionNumbers();
  bool region = false;
  std::unordered_set<std::string> done;
  ParamForm form;
  Texts out;
  for (const std::string& line : page.lines) {
    ParamLine param;
    std::string rebuilt;
    if (IsArchiveLine(line)) {
      ProcessArchiveLine();
      bool ok = archives_.GetAsLine(&rebuilt);
      trace.Log("Applet html AppWas  [" + line + "]");
      trace.Log("Applet html AppLine [" + rebuilt + "]");
      out.push_back(ok ? rebuilt : line);
    } else if (IsVersionLine(line)) {
      bool ok = versions_.GetAsLine(&rebuilt);
      trace.Log("Applet html VerWas  [" + line + "]");
      trace.Log("Applet html VerLine [" + rebuilt + "]");
      out.push_back(ok ? rebuilt : line);
    } else if (region && ParseParamLine(line, &param)) {
      form.Take(param);
      if (!done.insert(param.name).second) {
        trace.Log("Value[" + param.name + "] already added - skip");
        continue;
      }
      out.push_back(
          FormatParamLine(param.prefix, param.name, GetParamValue(param.name), param.suffix));
      trace.Log("Applet html ParmLine[" + out.back() + "]");
    } else if (region && IsRegionEnd(line)) {
      if (appendFlag_) {
        Texts names, values;
        GetDefinedParams(&names, &values);
        for (size_t i = appendIndex_; i < names.size(); ++i) {
          out.push_back(form.Format(names[i], values[i]));
          trace.Log("Applet html ParmLineAdd[" + out.back() + "]");
        }
        appendFlag_ = false;
      }
      out.push_back(line);
      region = false;
    } else {
      out.push_back(line);
      if (IsRegionBegin(line)) region = true;
    }
  }
  page.lines = std::move(out);
  int error = svccomponents::WriteTextFile(native, page);
  if (error != 0) {
    trace.Log("rewrite of " + native +
              " failed, the page left as it was: " + std::to_string(error));
    return false;
  }
  return true;
}

}  // namespace svcapplet
