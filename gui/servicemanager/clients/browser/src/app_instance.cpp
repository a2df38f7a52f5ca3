/*
 * Lets a user edit one instance's settings held in parallel name and value lists that belong to
 * the caller. OnInitDialog copies the connection and proxy values into the public fields and
 * builds the parameter and jar rows; EditRow changes those rows only. OnOK checks the fields and
 * carries them back into the same lists, while jar ticks leave as names appended to the load and
 * unload lists. The lists, the level and the application object are held by pointer or reference,
 * so they must outlive the dialog.
 */
#include "svcbrowser/app_instance.h"

#include <cstdlib>
#include <memory>

#include "svcapplet/jar_file.h"
#include "svcapplet/page_format.h"
#include "svcbase/config_app.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/shared_utilities.h"
#include "svccomponents/text_file.h"

namespace svcbrowser {

namespace {

using svccomponents::SameText;

// The first match wins, so a repeated name is read, changed and removed at its lowest index.
int IndexOf(const Texts& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameText(list[i], name)) return static_cast<int>(i);
  return -1;
}

// Text without a number parses as 0 and takes the fallback, as does "70000". "-5" comes back as -5
// and is turned down later by IsPort in OnOK.
int NumberOr(const std::string& text, int fallback) {
  long number = std::strtol(text.c_str(), nullptr, 10);
  return number == 0 || number > 65535 || number < -65535 ? fallback : static_cast<int>(number);
}

bool IsPort(int port) { return port >= 1 && port <= 65535; }

}  // namespace

bool IsConnectionKey(const std::string& name) {
  return IsHiddenParameter(name) || SameText(name, "http.proxyHost") ||
         SameText(name, "http.proxyPort");
}

CAppInstanceDlg::CAppInstanceDlg(std::string caption, std::string instanceName, InstanceLists lists,
                                 const int* clientLevel,
                                 const svcagents::CJavaAppObject& application)
    : caption_(std::move(caption)),
      instanceName_(std::move(instanceName)),
      lists_(lists),
      level_(clientLevel),
      application_(application) {}

// A missing name, a stored empty value and a value list that is too short all give the empty
// string; callers cannot tell them apart.
std::string CAppInstanceDlg::GetInstanceParam(const std::string& name) const {
  int at = FindInstanceParam(name);
  return at < 0 || static_cast<size_t>(at) >= lists_.values->size()
             ? std::string()
             : (*lists_.values)[static_cast<size_t>(at)];
}
int CAppInstanceDlg::FindInstanceParam(const std::string& name) const {
  return IndexOf(*lists_.names, name);
}
std::string CAppInstanceDlg::GetDefaultValue(const std::string& name) const {
  int at = FindDefinition(name);
  return at < 0 || static_cast<size_t>(at) >= lists_.definitionDefaults->size()
             ? std::string()
             : (*lists_.definitionDefaults)[static_cast<size_t>(at)];
}
int CAppInstanceDlg::FindDefinition(const std::string& name) const {
  return IndexOf(*lists_.definitionNames, name);
}

// Below level 195 the host and port are the agent's. From 195 on the URL host is preferred, with
// the agent address as the fallback, and port is left alone.
void CAppInstanceDlg::OnInitDialog() {
  if (PortShown()) {
    host = GetInstanceParam("ORBagentAddr");
    port = NumberOr(GetInstanceParam("ORBagentPort"), kDefaultAgentPort);
  } else {
    host = GetInstanceParam("cindral.http.url.host");
    if (host.empty()) host = GetInstanceParam("ORBagentAddr");
  }
  proxyHost = GetInstanceParam("http.proxyHost");
  // A stored proxy host is what switches the proxy on. A stored port without a host leaves it off,
  // and OnOK then removes that port unless the user turns the proxy on.
  proxy = !proxyHost.empty();
  proxyPort = NumberOr(GetInstanceParam("http.proxyPort"), kDefaultProxyPort);
  FillParams();
  FillJars();
}

void CAppInstanceDlg::FillParams() {
  params.clear();
  const Texts& names = *lists_.definitionNames;
  for (size_t i = 0; i < names.size(); ++i) {
    if (IsConnectionKey(names[i])) continue;
    ParamRow row;
    row.name = names[i];
    std::string value = GetInstanceParam(names[i]);
    // A parameter stored with an empty value counts as not in use and shows its default, so OnOK
    // drops its name from the lists.
    row.inUse = !value.empty();
    row.value = value.empty() ? GetDefaultValue(names[i]) : value;
    row.description =
        i < lists_.definitionDescriptions->size() ? (*lists_.definitionDescriptions)[i] : "";
    params.push_back(std::move(row));
  }
}

// A jar gets a row only if an .inf line names it and a matching file was found. The rows are built
// after every .inf was read, so a single unreadable one leaves the list empty.
void CAppInstanceDlg::FillJars() {
  jars.clear();
  const std::string& directory = application_.GetIniDirectory();
  Texts infs;
  if (!svccomponents::FindFiles(0, directory, &infs, "*.inf", true)) return;
  std::vector<std::unique_ptr<svcapplet::CJarFile>> records;
  for (const std::string& inf : infs) {
    Texts lines;
    if (svccomponents::ReadTextLines(inf, &lines) != svccomponents::TextRead::kRead) return;
    for (const std::string& line : lines) {
      std::string name, version;
      if (records.size() < svcapplet::kJarListCap && svcapplet::ParseInfLine(line, &name, &version))
        records.push_back(std::make_unique<svcapplet::CJarFile>(inf, name, version));
    }
  }
  Texts files;
  if (svccomponents::FindFiles(svccomponents::kFindFileNames, directory, &files, "*.jar", true)) {
    svccomponents::FindFiles(svccomponents::kFindFileNames, directory, &files, "*.zip", false);
    svccomponents::FindFiles(svccomponents::kFindFileNames, directory, &files, "*.jks", false);
  }
  for (const auto& record : records)
    for (const std::string& file : files)
      if (SameText(file, record->GetName())) {
        jars.push_back({file, record->GetVersion(), record->GetDescription(),
                        application_.IsJarLoaded(file) ? 1 : 0});
        // One row per .inf record, even if several files match its name; the row carries the
        // file's spelling.
        break;
      }
}

void CAppInstanceDlg::EditRow(size_t row, bool inUse, const std::string& value) {
  if (row >= params.size() || FindDefinition(params[row].name) < 0) return;
  params[row].inUse = inUse;
  params[row].value = value;
}

void CAppInstanceDlg::SetExisting(const std::string& name, const std::string& value) {
  int at = FindInstanceParam(name);
  if (at >= 0 && static_cast<size_t>(at) < lists_.values->size())
    (*lists_.values)[static_cast<size_t>(at)] = value;
}

void CAppInstanceDlg::SetOrAdd(const std::string& name, const std::string& value) {
  if (FindInstanceParam(name) >= 0) {
    SetExisting(name, value);
    return;
  }
  lists_.names->push_back(name);
  lists_.values->push_back(value);
}

// Erases at the same index in both lists, since a name left without its value would shift every
// later pair.
void CAppInstanceDlg::Remove(const std::string& name) {
  int at = FindInstanceParam(name);
  if (at < 0) return;
  lists_.names->erase(lists_.names->begin() + at);
  if (static_cast<size_t>(at) < lists_.values->size())
    lists_.values->erase(lists_.values->begin() + at);
}

// The parameter and jar rows are reached only after host, port and proxy have passed. The length
// cap on host names is waived in silent mode, but an empty host is refused in both modes.
CAppInstanceDlg::OkResult CAppInstanceDlg::OnOK() {
  if (host.empty() || (!svcbase::TheConfigApp().silentMode && host.size() > kHostCap))
    return OkResult::kNoHost;
  SetExisting(PortShown() ? "ORBagentAddr" : "cindral.http.url.host", host);
  if (PortShown()) {
    if (!IsPort(port)) return OkResult::kBadPort;
    SetExisting("ORBagentPort", std::to_string(port));
  }
  if (proxy) {
    if (proxyHost.empty() || (!svcbase::TheConfigApp().silentMode && proxyHost.size() > kHostCap))
      return OkResult::kNoProxyHost;
    SetOrAdd("http.proxyHost", proxyHost);
    if (!IsPort(proxyPort)) return OkResult::kBadProxyPort;
    SetOrAdd("http.proxyPort", std::to_string(proxyPort));
  } else {
    proxyHost.clear();
    Remove("http.proxyHost");
    Remove("http.proxyPort");
  }
  // Removals run before additions. If a name is defined twice, with one row off and the other on,
  // the row in use still ends up in the lists.
  for (const ParamRow& row : params)
    if (!row.inUse) Remove(row.name);
  for (const ParamRow& row : params)
    if (row.inUse) SetOrAdd(row.name, row.value);
  for (const JarRow& row : jars)
    (row.check == 1 ? lists_.load : lists_.unload)->push_back(row.name);
  // Emptied so that another OnOK would not append the same names to the caller's lists again.
  jars.clear();
  return OkResult::kClose;
}

}  // namespace svcbrowser
