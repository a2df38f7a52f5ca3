/*
 * Keeps the interface list between the portal server's ENV file and the dialog. Open reads the
 * variables into rows, Add, Edit and Delete change the rows in memory, and Ok hands the finished
 * lines to the file. Row 0 is treated as the default interface by position: it gets both URLs and
 * cannot be deleted. A row's URLs depend on its cells, so each change of cells is followed by a
 * rebuild of that row's URLs.
 */
#include "svcportalsettings/portava_interfaces_model.h"

#include <optional>
#include <utility>

#include "svcbase/host_name.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"

namespace svcportalsettings {

namespace {

constexpr size_t kMachineNameCap = 260;
constexpr int kDefaultNotDeletable = 6131;
constexpr int kAllProxied = 6132;

// A name as the log shows it: control characters as "?", so that the log keeps its lines.
std::string Printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

// The URL cells are left alone, so the caller has to rebuild them after changing a listed row. The
// fields come by value: Edit copies a row in to preset the dialog, while results are moved in.
void TakeFields(InterfaceRow& row, InterfaceRow fields) {
  row.name = std::move(fields.name);
  row.host = std::move(fields.host);
  row.port = std::move(fields.port);
  row.proxyHost = std::move(fields.proxyHost);
  row.proxyPort = std::move(fields.proxyPort);
  row.ssl = std::move(fields.ssl);
}

}  // namespace

const std::vector<std::string>& InterfaceInformationLines() {
  static const std::vector<std::string> lines = {
      "Define Portava interfaces when access to Sarvik Enterprise Portal will be through a "
      "firewall or multiple interface cards will be supported.",
      " ",
      "  -- To edit an interface entry, select a row and the Edit button.",
      "  -- To define a new interface use the Add button.",
      "  -- To remove an interface select a row and the Delete button.",
      "  -- Use the URL's to access Portrim via a browser. ",
      "          Select a row and send the Integrated URL to the clipboard using the Copy URL 1 "
      "button.",
      "          Send the Web Server URL to the clipboard using the Copy URL 2 button.",
      " ",
      " * Note that \\\"cindrax\\\" is the default interface and is always defined."};
  return lines;
}

std::string MachineHostName() {
  std::string name;
  // An empty name here means that a row without a host of its own gets no URL.
  if (!svcbase::ThisHostName(&name)) return std::string();
  return name.substr(0, kMachineNameCap);
}

CPortavaInterfacesModel::CPortavaInterfacesModel(
    const svccomponents::CServiceConfigObject& portalServer, std::string machineName)
    : portalServer_(portalServer), machineName_(std::move(machineName)) {}

void CPortavaInterfacesModel::Open() {
  svcbase::MethodTrace trace("CPortavaInterfacesDlg::OnInitDialog");
  svcagents::EnvVariableMap variables;
  svcagents::ReadEnvVariables(portalServer_, kInterfacePrefix, &variables);
  std::vector<std::string> leftOut;
  rows_ = RowsFromVariables(variables, &leftOut);
  for (const std::string& name : leftOut)
    trace.Log("interface name \"" + Printable(name) +
              "\" holds a control character or \"=\" and is not listed\n");
  // Row 0 is known only once every row is in: a name before "cindrax" moves down.
  for (size_t row = 0; row < rows_.size(); ++row) BuildInterfaceUrls(row);
}

// An index past the end is ignored. A refused row stays in the list with empty URLs; the refusal
// shows in the log alone.
void CPortavaInterfacesModel::BuildInterfaceUrls(size_t row) {
  if (row >= rows_.size()) return;
  // Qualified with the namespace because this member hides the free function of the same name.
  if (!svcportalsettings::BuildInterfaceUrls(rows_[row], row == 0, machineName_))
    svcbase::LogWrite("CPortavaInterfacesDlg::BuildInterfaceUrls: interface \"" +
                      Printable(rows_[row].name) +
                      "\" has a host or proxy host that is no host name or address; it gets "
                      "no URL\n");
}

bool CPortavaInterfacesModel::Add(PortavaInterfacesUi& ui) {
  InterfaceRow fields;
  // The list is touched after the dialog's OK, so a cancel leaves no half-filled row behind.
  if (!ui.DefineInterface(GetInterfaceAddressMap(), fields)) return false;
  rows_.emplace_back();
  TakeFields(rows_.back(), std::move(fields));
  // The new row is the last one. After Open the list has at least one row, so an added row is not
  // taken for the default.
  BuildInterfaceUrls(rows_.size() - 1);
  return true;
}

bool CPortavaInterfacesModel::Edit(PortavaInterfacesUi& ui, int selected) {
  InterfaceRow fields;
  if (IsRow(selected)) TakeFields(fields, rows_[static_cast<size_t>(selected)]);
  // With nothing selected the dialog still opens, with empty fields, but its result is dropped.
  // The selection is tested before the index is used.
  if (!ui.DefineInterface(GetInterfaceAddressMap(), fields) || !IsRow(selected)) return false;
  TakeFields(rows_[static_cast<size_t>(selected)], std::move(fields));
  BuildInterfaceUrls(static_cast<size_t>(selected));
  return true;
}

bool CPortavaInterfacesModel::Delete(PortavaInterfacesUi& ui, int selected) {
  // Tested ahead of the range check, so that row 0 gets its warning while no selection (-1) is
  // passed over silently.
  if (selected == 0) {
    ui.ShowWarning({kDefaultNotDeletable, "The default interface cannot be deleted."});
    return false;
  }
  if (!IsRow(selected)) return false;
  // Later rows move up by one. Their URLs need no rebuild, since just row 0 is built differently
  // and it stays in place.
  rows_.erase(rows_.begin() + selected);
  return true;
}

std::string CPortavaInterfacesModel::CellText(int selected, InterfaceColumn column) const {
  return IsRow(selected) ? rows_[static_cast<size_t>(selected)].Cell(column) : std::string();
}

bool CPortavaInterfacesModel::Ok(PortavaInterfacesUi& ui) {
  svcbase::MethodTrace trace("CPortavaInterfacesDlg::OnOK");
  // The question is asked only when all rows are proxied, and before the lines are built, so a No
  // ends here with the file untouched.
  if (AllInterfacesProxied(rows_) &&
      !ui.AskYesNo({kAllProxied,
                    "All interfaces have been configured through a proxy. There will be no "
                    "local access to Portava.\nDo you want to continue with this "
                    "configuration?"}))
    return false;
  size_t refused = 0;
  std::optional<std::vector<std::string>> lines = InterfaceLines(rows_, &refused);
  // Without lines, refused holds the index of the first bad row, which is used to name it in the
  // log. Returning here keeps the file's old lines and the user's rows.
  if (!lines) {
    trace.Log("interface \"" + Printable(rows_[refused].name) +
              "\" holds a control character (or \"=\" in its name); nothing is written\n");
    return false;
  }
  // A failed rewrite loses the changes without a message; WriteEnvVariables logs it.
  svcagents::WriteEnvVariables(portalServer_, kInterfacePrefix, *lines);
  return true;
}

}  // namespace svcportalsettings
