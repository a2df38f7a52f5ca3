// The page editor's parameter side: reading the page, the backup page, the update
// statements and the Java parameter file, the merge, and the rewrite of the PARAM lines.
#include "svcapplet/html_obj.h"

#include <unistd.h>

#include <unordered_map>
#include <utility>

#include "qfn/path.h"
#include "svcagents/java_app_object.h"
#include "svcapplet/page_format.h"
#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/text_file.h"

namespace svcapplet {

namespace {

using svccomponents::SameText;

bool ReadLines(const std::string& path, Texts* lines) {
  return svccomponents::ReadTextLines(path, lines) == svccomponents::TextRead::kRead;
}

int IndexOf(const Texts& list, const std::string& text) {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameText(list[i], text)) return static_cast<int>(i);
  return -1;
}

struct Statement {
  std::string key;
  std::string action;
  std::string value;
};

Statement SplitStatement(const std::string& line) {
  Statement statement;
  size_t first = line.find('|');
  statement.key = line.substr(0, first);
  if (first == std::string::npos) return statement;
  size_t second = line.find('|', first + 1);
  statement.action =
      line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second != std::string::npos) statement.value = line.substr(second + 1);
  return statement;
}

std::string BackupPage() {
  const std::string& backup = svcbase::TheConfigApp().BackupDirectory;
  return backup.empty() ? std::string() : backup + "/YLQ/Applet.html";
}

}  // namespace

CYLQHTMLObj::CYLQHTMLObj(const AppletPageOwner* owner, std::string pagePath)
    : owner_(owner), pagePath_(std::move(pagePath)) {
  Initialize();
}

CYLQHTMLObj::~CYLQHTMLObj() {
  jars_.clear();
  if (owner_ != nullptr) ::unlink((ClassesDirectory() + "/tempinf").c_str());
}

std::string CYLQHTMLObj::ClassesDirectory() const {
  return qfn::NativePath(owner_->GetClientDirectory()) + "/classes";
}

void CYLQHTMLObj::Initialize() {
  if (owner_ == nullptr) return;
  svcbase::MethodTrace trace("CYLQHTMLObj::Initialize()");
  legacyPresent_.fill(false);
  trace.Log("Param Information from " + pagePath_);
  ReadDefinedParms(&definedNames_, &definedValues_, pagePath_);
  std::string backupPage = BackupPage();
  if (!backupPage.empty()) {
    trace.Log("Param Information from " + backupPage);
    Texts names, values, statements;
    ReadDefinedParmsOnly(&names, &values, backupPage);
    ReadActionStatements(&statements, pagePath_ + ".updateparams");
    DoActionMerge(names, values, statements);
  }
  ReadJavaParameterFile(&paramNames_, &paramDefaults_, &paramDescriptions_);
  if (owner_->GetClientLevel() < kScanJarLevel)
    BuildLegacyJarList();
  else
    BuildJarList();
}

void CYLQHTMLObj::ReadDefinedParms(Texts* names, Texts* values, const std::string& path) {
  svcbase::MethodTrace trace("CYLQHTMLObj::ReadDefinedParms");
  names->clear();
  values->clear();
  Texts lines;
  if (!ReadLines(path, &lines)) return;
  bool full = false;
  ForEachRegionLine(lines, true, [&](const std::string& line) {
    ParamLine param;
    if (ParseParamLine(line, &param)) {
      if (names->size() == kParamsCap) {
        if (!full)
          trace.Log("more than " + std::to_string(kParamsCap) + " parameters: the rest ignored");
        full = true;
        return;
      }
      trace.Log("PARAM NAME = \"" + param.name + "\" VALUE=\"" + param.value + "\"");
      names->push_back(param.name);
      values->push_back(param.value);
    } else if (IsArchiveLine(line)) {
      archives_.ParseLine(&line);
    } else if (IsVersionLine(line)) {
      versions_.ParseLine(&line);
    }
  });
  // One entry per name with its last value, in the order of each name's first appearance.
  std::unordered_map<std::string, size_t> first;
  Texts uniqueNames, uniqueValues;
  for (size_t i = 0; i < names->size(); ++i) {
    auto [at, added] = first.emplace((*names)[i], uniqueNames.size());
    if (added) {
      uniqueNames.push_back((*names)[i]);
      uniqueValues.push_back((*values)[i]);
    } else {
      uniqueValues[at->second] = (*values)[i];
    }
  }
  if (uniqueNames.size() < names->size()) {
    trace.Log("All Params:" + std::to_string(names->size()) +
              ", unique params:" + std::to_string(uniqueNames.size()) + " - removing duplicates");
    *names = std::move(uniqueNames);
    *values = std::move(uniqueValues);
  }
}

void CYLQHTMLObj::ReadDefinedParmsOnly(Texts* names, Texts* values, const std::string& path) {
  svcbase::MethodTrace trace("CYLQHTMLObj::ReadDefinedParmsOnly");
  names->clear();
  values->clear();
  Texts lines;
  if (!ReadLines(path, &lines)) return;
  ForEachRegionLine(lines, false, [&](const std::string& line) {
    ParamLine param;
    if (names->size() == kParamsCap || !ParseParamLine(line, &param)) return;
    trace.Log("PARAM NAME = \"" + param.name + "\" VALUE=\"" + param.value + "\"");
    names->push_back(param.name);
    values->push_back(param.value);
  });
}

void CYLQHTMLObj::ReadActionStatements(Texts* statements, const std::string& path) {
  svcbase::MethodTrace trace("CYLQHTMLObj::ReadActionStatements");
  statements->clear();
  if (path.empty()) return;
  trace.Log("Processing Action File " + path);
  Texts lines;
  ReadLines(path, &lines);
  for (std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    if (statements->size() == kParamsCap) break;
    trace.Log("Action Statement ->" + line + "<-");
    statements->push_back(std::move(line));
  }
}

std::string CYLQHTMLObj::GetActionAndValueFromKey(const std::string& key, std::string* value,
                                                  const Texts& statements) {
  svcbase::MethodTrace trace("CYLQHTMLObj::GetActionAndValueFromKey");
  for (const std::string& line : statements) {
    Statement statement = SplitStatement(line);
    if (!SameText(statement.key, key)) continue;
    *value = statement.value;
    trace.SetExitText("Key(" + key + ") Action(" + statement.action + ") Value(" + *value + ")");
    return statement.action;
  }
  *value = "NONE";
  trace.SetExitText("Key(" + key + ") Action(add) Value(NONE) - Key not found");
  return "add";
}

size_t CYLQHTMLObj::GetKeyAndValueFromType(const std::string& action, std::string* key,
                                           std::string* value, const Texts& statements,
                                           size_t start) {
  svcbase::MethodTrace trace("CYLQHTMLObj::GetKeyAndValueFromType");
  for (size_t i = start; i < statements.size(); ++i) {
    Statement statement = SplitStatement(statements[i]);
    if (!SameText(statement.action, action)) continue;
    *key = statement.key;
    *value = statement.value;
    trace.SetExitText("Index=" + std::to_string(i + 1) + " Key(" + *key + ") Action(" + action +
                      ") Value(" + *value + ")");
    return i + 1;
  }
  trace.SetExitText("Index=" + std::to_string(statements.size()) + " Action(" + action +
                    ") no more data");
  return statements.size();
}

void CYLQHTMLObj::Append(const std::string& name, const std::string& value,
                         const svcbase::MethodTrace& trace) {
  if (!appendFlag_) {
    appendFlag_ = true;
    appendIndex_ = definedNames_.size();
    trace.Log("Key/Value append index set to " + std::to_string(appendIndex_));
  }
  definedNames_.push_back(name);
  definedValues_.push_back(value);
}

void CYLQHTMLObj::DoActionMerge(const Texts& backupNames, const Texts& backupValues,
                                const Texts& statements) {
  svcbase::MethodTrace trace("CYLQHTMLObj::DoActionMerge");
  trace.Log("Merging Defined values with backup values");
  for (size_t i = 0; i < backupNames.size() && i < backupValues.size(); ++i) {
    int at = IndexOf(definedNames_, backupNames[i]);
    if (at >= 0) {
      std::string& defined = definedValues_[static_cast<size_t>(at)];
      if (!SameText(defined, backupValues[i])) {
        trace.Log("Key(" + backupNames[i] + ") Value(" + defined + ") CustomerValue(" +
                  backupValues[i] + ") using customer value");
        defined = backupValues[i];
      }
    } else if (definedNames_.size() < kParamsCap) {
      Append(backupNames[i], backupValues[i], trace);
      trace.Log("Key(" + backupNames[i] + ") Value(" + backupValues[i] +
                ") Appended to DefinedParameters and values");
    }
  }
  trace.Log("Processing Action Table");
  for (size_t i = 0; i < definedNames_.size();) {
    std::string value;
    std::string action = GetActionAndValueFromKey(definedNames_[i], &value, statements);
    if (SameText(action, "override")) {
      if (!SameText(definedValues_[i], value)) {
        trace.Log("Override Action: Replace key(" + definedNames_[i] + ") oldvalue(" +
                  definedValues_[i] + ") newvalue(" + value + ")");
        definedValues_[i] = value;
      }
    } else if (SameText(action, "remove")) {
      trace.Log("Remove Action: Removing key(" + definedNames_[i] + ") value(" + value +
                ") at location(" + std::to_string(i) + ")");
      definedNames_.erase(definedNames_.begin() + static_cast<ptrdiff_t>(i));
      definedValues_.erase(definedValues_.begin() + static_cast<ptrdiff_t>(i));
      // Only a parameter of the page itself moves the appended ones down.
      if (appendFlag_ && i < appendIndex_) --appendIndex_;
      continue;
    } else if (SameText(action, "add")) {
      trace.Log("Add Action: Key exists(" + definedNames_[i] + ") value(" + definedValues_[i] +
                ")");
    } else {
      trace.Log("Invalid action(" + action + ") in Action Table");
    }
    ++i;
  }
  trace.Log("Processing/Verifying add actions");
  for (size_t at = 0; at < statements.size();) {
    std::string key, value;
    at = GetKeyAndValueFromType("add", &key, &value, statements, at);
    // At the end the index is the count too: a match is told by the statement before it.
    if (!SameText(SplitStatement(statements[at - 1]).action, "add")) break;
    if (IndexOf(definedNames_, key) >= 0 || definedNames_.size() >= kParamsCap) continue;
    Append(key, value, trace);
    trace.Log("Key(" + key + ") Value(" + value + ") added.");
  }
  trace.Log("DefinedParameters/Values Processing complete");
}

void CYLQHTMLObj::ReadJavaParameterFile(Texts* names, Texts* defaults, Texts* descriptions) const {
  if (owner_ == nullptr) return;
  svcagents::CJavaAppObject::ReadParameterDefinitions(owner_->GetJavaParameterFile(), names,
                                                      defaults, descriptions);
}

std::string CYLQHTMLObj::GetParamValue(const std::string& name) const {
  int at = IndexOf(definedNames_, name);
  return at < 0 ? std::string() : definedValues_[static_cast<size_t>(at)];
}

void CYLQHTMLObj::GetDefinedParams(Texts* names, Texts* values) const {
  names->insert(names->end(), definedNames_.begin(), definedNames_.end());
  values->insert(values->end(), definedValues_.begin(), definedValues_.end());
}

void CYLQHTMLObj::SetDefinedParams(const Texts& names, const Texts& values) {
  if (names.empty()) return;
  size_t count = names.size() < kParamsCap ? names.size() : kParamsCap;
  definedNames_.assign(names.begin(), names.begin() + static_cast<ptrdiff_t>(count));
  definedValues_.assign(count, std::string());
  for (size_t i = 0; i < count && i < values.size(); ++i) definedValues_[i] = values[i];
}

void CYLQHTMLObj::GetJavaParamDefinitions(Texts* names, Texts* defaults,
                                          Texts* descriptions) const {
  names->insert(names->end(), paramNames_.begin(), paramNames_.end());
  defaults->insert(defaults->end(), paramDefaults_.begin(), paramDefaults_.end());
  descriptions->insert(descriptions->end(), paramDescriptions_.begin(), paramDescriptions_.end());
}

bool CYLQHTMLObj::NamesWritable(const char* writer) const {
  for (const std::string& name : definedNames_) {
    if (IsParamName(name)) continue;
    svcbase::LogWrite(std::string(writer) +
                      ": a parameter name holds a quote, a line break or NUL; the page is "
                      "left as it was\n");
    return false;
  }
  return true;
}

void CYLQHTMLObj::WriteParameters() {
  if (pagePath_.empty() || !NamesWritable("CYLQHTMLObj::WriteParameters")) return;
  svccomponents::TextFile page;
  std::string native = qfn::NativePath(pagePath_);
  if (svccomponents::ReadTextFile(native, &page) != svccomponents::TextRead::kRead) {
    svcbase::LogWrite("CYLQHTMLObj::WriteParameters cannot read " + native + "\n");
    return;
  }
  std::vector<bool> written(definedNames_.size(), false);
  bool region = false;
  bool remainingWritten = false;
  ParamForm form;
  Texts out;
  for (const std::string& line : page.lines) {
    ParamLine param;
    if (IsRegionBegin(line)) {
      out.push_back(line);
      region = true;
    } else if (IsRegionEnd(line)) {
      if (region && !remainingWritten) {
        remainingWritten = true;
        for (size_t i = 0; i < definedNames_.size(); ++i)
          if (!written[i]) out.push_back(form.Format(definedNames_[i], definedValues_[i]));
      }
      region = false;
      out.push_back(line);
    } else if (region && ParseParamLine(line, &param)) {
      form.Take(param);
      int at = IndexOf(definedNames_, param.name);
      if (line.find("<PARAM NAME") == std::string::npos) {
        out.push_back(line);
      } else if (at >= 0) {
        written[static_cast<size_t>(at)] = true;
        out.push_back(FormatParamLine(param.prefix, param.name,
                                      definedValues_[static_cast<size_t>(at)], param.suffix));
      } else if (IndexOf(paramNames_, param.name) < 0) {
        out.push_back(line);
      }
    } else {
      out.push_back(line);
    }
  }
  page.lines = std::move(out);
  int error = svccomponents::WriteTextFile(native, page);
  if (error != 0)
    svcbase::LogWrite("CYLQHTMLObj::WriteParameters rewrite of " + native +
                      " failed, the page left as it was: " + std::to_string(error) + "\n");
}

}  // namespace svcapplet
