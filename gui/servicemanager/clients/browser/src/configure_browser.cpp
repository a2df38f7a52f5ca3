/*
 * Keeps a working copy of one applet page's parameters and jar ticks, so that nothing reaches the
 * browser object before Ok. The current editor is either the browser's own or, once another page
 * is picked, one owned by the dialog. Open must come first, since it loads the definitions that
 * later page changes reuse. Ok writes the page through the current editor and then hands host and
 * page to the browser, which rewrites its descriptor. The parameter dialog at the end only checks
 * the quoting of a value.
 */
#include "svcbrowser/configure_browser.h"

#include <cstdlib>

#include "svcbase/config_app.h"
#include "svcbase/log.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/text_file.h"

namespace svcbrowser {

namespace {

using svccomponents::SameText;

int IndexOf(const Texts& list, const std::string& text) {
  for (size_t i = 0; i < list.size(); ++i)
    if (SameText(list[i], text)) return static_cast<int>(i);
  return -1;
}

}  // namespace

// These settings are kept out of the rows here and in the instance dialog, where IsConnectionKey
// adds the proxy keys to them.
bool IsHiddenParameter(const std::string& name) {
  return SameText(name, "ORBagentAddr") || SameText(name, "cindral.http.url.host") ||
         SameText(name, "ORBagentPort");
}

// Negative numbers and those above 65535 also give the default, so "-5" and "70000" both become
// 14000.
int AgentPortValue(const std::string& text) {
  long port = std::strtol(text.c_str(), nullptr, 10);
  return port <= 0 || port > 65535 ? kDefaultAgentPort : static_cast<int>(port);
}

// The search is case-sensitive and expects exactly one space, so a page that writes the tag in
// lower case is not recognised.
bool IsAppletPage(const std::string& path) {
  Texts lines;
  if (svccomponents::ReadTextLines(path, &lines) != svccomponents::TextRead::kRead) return false;
  for (const std::string& line : lines)
    if (line.find("<PARAM NAME") != std::string::npos) return true;
  return false;
}

CConfigureCindralBrowser::CConfigureCindralBrowser(CBrowserObject* browser) : browser_(browser) {}

CConfigureCindralBrowser::~CConfigureCindralBrowser() { DropOwnEditor(); }

void CConfigureCindralBrowser::DropOwnEditor() {
  // The current pointer is moved to the browser's editor before the reset, as it would otherwise
  // point at a deleted object.
  if (own_ != nullptr && current_ == own_.get()) current_ = browser_->GetPageEditor();
  own_.reset();
}

void CConfigureCindralBrowser::Open() {
  current_ = browser_->GetPageEditor();
  pages.clear();
  browser_->GetHtmlFiles(&pages);
  pagePath = pages.empty() ? std::string() : pages.front();
  LoadValues(true);
  FillParams();
  // The stored address is taken as it is. LoadValues sets the host directly and not through
  // HostChanged, which would have replaced an address that differs from the derived one.
  launchAddress = browser_->GetClientURL();
  FillJars();
}

// The definitions are read on opening only and stay in place when the page changes; the values
// defined in the page are read each time. Without an editor just the host and port are filled.
void CConfigureCindralBrowser::LoadValues(bool definitions) {
  host = browser_->GetHostName();
  if (PortShown()) port = AgentPortValue(browser_->GetAgentPort());
  if (current_ == nullptr) return;
  if (definitions) {
    definitionNames_.clear();
    definitionDefaults_.clear();
    definitionDescriptions_.clear();
    current_->GetJavaParamDefinitions(&definitionNames_, &definitionDefaults_,
                                      &definitionDescriptions_);
  }
  definedNames_.clear();
  definedValues_.clear();
  current_->GetDefinedParams(&definedNames_, &definedValues_);
}

void CConfigureCindralBrowser::FillParams() {
  params.clear();
  for (size_t i = 0; i < definitionNames_.size(); ++i) {
    const std::string& name = definitionNames_[i];
    if (IsHiddenParameter(name)) continue;
    ParamRow row;
    row.name = name;
    int defined = IndexOf(definedNames_, name);
    std::string value = defined < 0 ? std::string() : definedValues_[static_cast<size_t>(defined)];
    // An empty defined value is treated like a missing one: the row is not in use and shows the
    // default.
    row.inUse = !value.empty();
    if (value.empty()) {
      // A name defined twice takes its default from the first definition, while its description
      // comes from its own index. The search cannot fail, as the name itself comes from this list.
      int first = IndexOf(definitionNames_, name);
      value = static_cast<size_t>(first) < definitionDefaults_.size()
                  ? definitionDefaults_[static_cast<size_t>(first)]
                  : std::string();
    }
    row.value = value;
    row.description = i < definitionDescriptions_.size() ? definitionDescriptions_[i] : "";
    params.push_back(std::move(row));
  }
}

// From the scan level on, each row is ticked or unticked by the page's archive list. Below it a
// jar missing from the legacy table keeps -1, no state.
void CConfigureCindralBrowser::FillJars() {
  jars.clear();
  if (current_ == nullptr) return;
  const auto& table = svcapplet::LegacyJarTable();
  for (const auto& jar : current_->GetJarList()) {
    JarRow row{jar->GetName(), jar->GetVersion(), jar->GetDescription(), -1};
    if (Level() < kScanJarLevel) {
      for (size_t i = 0; i < table.size(); ++i)
        if (SameText(row.name, table[i].name)) row.check = current_->LegacyJarPresent(i) ? 1 : 0;
    } else {
      row.check = current_->GetArchiveList().Contains(row.name) ? 1 : 0;
    }
    jars.push_back(std::move(row));
  }
}

void CConfigureCindralBrowser::HostChanged(const std::string& text) {
  host = text;
  // Every host edit rebuilds the address, so an address typed by hand lasts only until the host
  // changes again.
  launchAddress = ClientAddress(host);
}

// Rows and values of the previous page go first, then its editor if the dialog owns it. The
// parameter rows are then rebuilt from the definitions loaded by Open and the new page's values.
void CConfigureCindralBrowser::ReplaceEditor(const std::string& path) {
  params.clear();
  jars.clear();
  definedNames_.clear();
  definedValues_.clear();
  DropOwnEditor();
  own_ = std::make_unique<svcapplet::CYLQHTMLObj>(browser_, path);
  current_ = own_.get();
  LoadValues(false);
  FillParams();
  FillJars();
}

void CConfigureCindralBrowser::SelectPage(const std::string& path) {
  if (SameText(path, pagePath)) return;
  pagePath = path;
  ReplaceEditor(path);
}

// The path is compared exactly here, and choosing the page already shown loads it again, unlike
// SelectPage. A new path joins only the dialog's list; the browser learns of it through SetPage on
// Ok.
bool CConfigureCindralBrowser::Browse(const std::string& path) {
  if (!IsAppletPage(path)) return false;
  bool listed = false;
  for (const std::string& page : pages) listed = listed || page == path;
  if (!listed) pages.push_back(path);
  pagePath = path;
  ReplaceEditor(path);
  return true;
}

void CConfigureCindralBrowser::EditRow(size_t row, bool inUse, const std::string& value) {
  if (row >= params.size() || IndexOf(definitionNames_, params[row].name) < 0) return;
  params[row].inUse = inUse;
  params[row].value = value;
}

// Both refusals come before the first change, so the user can correct the field and press OK
// again.
CConfigureCindralBrowser::OkResult CConfigureCindralBrowser::Ok() {
  if (host.empty() || (!svcbase::TheConfigApp().silentMode && host.size() > kHostCap))
    return OkResult::kNoHost;
  if (launchAddress.empty()) return OkResult::kNoLaunchAddress;
  // Set, not appended: a second definition would leave the old port first for the readers.
  if (PortShown())
    UpdateParamValue(&definedNames_, &definedValues_, "ORBagentPort", std::to_string(port));
  for (const ParamRow& row : params)
    if (row.inUse) UpdateParamValue(&definedNames_, &definedValues_, row.name, row.value);
  if (current_ != nullptr) {
    for (const JarRow& row : jars)
      for (const auto& jar : current_->GetJarList())
        if (SameText(jar->GetName(), row.name)) jar->SetUse(row.check);
    // The editor needs the edited lists before it writes the page, and the jar requests run last,
    // on the ticks set just above.
    current_->SetDefinedParams(definedNames_, definedValues_);
    current_->WriteParameters();
    current_->ProcessJarLoadRequests();
  }
  DropOwnEditor();
  // Cleared before SetPage, which deletes the browser's editor that this pointer may still refer
  // to. SetPage then opens the page anew and so reads the parameters just written.
  current_ = nullptr;
  browser_->SetHostName(host);
  browser_->SetPage(pagePath);
  // Comes last because it writes the host and page list that the two calls above have just set.
  browser_->WriteIniFile();
  return OkResult::kClose;
}

// The browser needs no undo, since its host, page and editor are changed only in Ok.
void CConfigureCindralBrowser::Cancel() {
  DropOwnEditor();
  current_ = nullptr;
}

// Lists of unequal length are left untouched, because an index would no longer pair a name with
// its value. An equal value returns without a log line; only real changes and additions are
// logged.
void CConfigureCindralBrowser::UpdateParamValue(Texts* names, Texts* values,
                                                const std::string& name, const std::string& value) {
  if (names->size() != values->size()) {
    svcbase::LogWrite(
        "CConfigureCindralBrowser : UpdateParamValue FATAL ERROR number of params does not "
        "match number of values\n");
    return;
  }
  for (size_t i = 0; i < names->size(); ++i) {
    if ((*names)[i] != name) continue;
    if ((*values)[i] == value) return;
    svcbase::LogWrite("CConfigureCindralBrowser : UpdateParamValue - Value update Param[" + name +
                      "], old value[" + (*values)[i] + "], new value[" + value + "]\n");
    (*values)[i] = value;
    return;
  }
  svcbase::LogWrite("CConfigureCindralBrowser : UpdateParamValue - new Param added Param[" + name +
                    "], value[" + value + "]\n");
  names->push_back(name);
  values->push_back(value);
}

std::string CEditPortalParmDlg::Caption() const {
  return title_.empty() ? "Edit Sarvik Enterprise Portal Parm" : title_;
}

// Quotes may only enclose the whole value: a"b is refused, and "abc gets its closing quote and
// needs a second OK. "a"b is first completed to "a"b" and then refused for the quote inside.
CEditPortalParmDlg::OkResult CEditPortalParmDlg::Ok() {
  if (value.empty()) return OkResult::kRefused;
  if (value.front() == '"') {
    if (value.size() == 1) return OkResult::kClose;  // one quote ends with one too
    if (value.back() != '"') {
      value += '"';
      return OkResult::kQuoteAdded;
    }
    return value.substr(1, value.size() - 2).find('"') == std::string::npos ? OkResult::kClose
                                                                            : OkResult::kRefused;
  }
  return value.find('"') == std::string::npos ? OkResult::kClose : OkResult::kRefused;
}

}  // namespace svcbrowser
