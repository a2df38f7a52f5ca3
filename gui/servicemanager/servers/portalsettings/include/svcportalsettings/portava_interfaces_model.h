// Dialog 168, "Portava Interface Definitions", without widgets: the portal server's
// interfaces listed from its ENV file, added and edited through dialog 169, deleted, and
// written back on OK in place of every QPS_INTERFACE line.
#pragma once

#include <string>
#include <vector>

#include "svcagents/program_text.h"
#include "svccomponents/service_config_object.h"
#include "svcportalsettings/interface_rows.h"

namespace svcportalsettings {

// What the dialog asks of the window.
class PortavaInterfacesUi {
 public:
  virtual ~PortavaInterfacesUi() = default;
  // Dialog 169 over the addresses with the fields preset (the URL cells unused); true
  // after its OK, the fields then as entered.
  virtual bool DefineInterface(const svcsrvdialogs::InterfaceAddressMap& addresses,
                               InterfaceRow& fields) = 0;
  virtual void ShowWarning(const svcagents::ProgramText& text) = 0;
  // An information box with Yes and No; true for Yes.
  virtual bool AskYesNo(const svcagents::ProgramText& text) = 0;
};

// The texts of the information list box, in their order.
const std::vector<std::string>& InterfaceInformationLines();

// This machine's name as the URLs give it: the host name up to its first ".", upper-cased,
// at most 260 characters; empty when it cannot be read.
std::string MachineHostName();

// A row index of the list; kNoRow when nothing is selected.
inline constexpr int kNoRow = -1;

class CPortavaInterfacesModel {
 public:
  // The component is the portal server's; used, not owned.
  CPortavaInterfacesModel(const svccomponents::CServiceConfigObject& portalServer,
                          std::string machineName);

  // At opening: the rows from the ENV file's QPS_INTERFACE variables, each with its URLs
  // once all are in place; an unreadable file gives the default row alone.
  void Open();
  const std::vector<InterfaceRow>& Rows() const { return rows_; }

  svcsrvdialogs::InterfaceAddressMap GetInterfaceAddressMap() const {
    return InterfaceAddresses(rows_);
  }
  // Fills columns 6 and 7 of the row.
  void BuildInterfaceUrls(size_t row);

  // Add: dialog 169 with empty fields; after its OK a new last row. True when added.
  bool Add(PortavaInterfacesUi& ui);
  // Edit: dialog 169 with the selected row's cells (empty with none selected); after its
  // OK the row takes the fields. True when a row changed.
  bool Edit(PortavaInterfacesUi& ui, int selected);
  // Delete: row 0 stays, with string 6131; no confirmation. True when a row went.
  bool Delete(PortavaInterfacesUi& ui, int selected);
  // The cell of the selected row; empty with none selected.
  std::string CellText(int selected, InterfaceColumn column) const;

  // OK, and the system close: string 6132 when every row goes through a proxy (No stays),
  // then the lines written in place of the QPS_INTERFACE ones. False keeps the dialog
  // open: No, or a row that cannot be written (logged, nothing written). A failed rewrite
  // of the file closes the dialog as well.
  bool Ok(PortavaInterfacesUi& ui);

 private:
  bool IsRow(int row) const { return row >= 0 && static_cast<size_t>(row) < rows_.size(); }

  const svccomponents::CServiceConfigObject& portalServer_;
  std::string machineName_;
  std::vector<InterfaceRow> rows_;
};

}  // namespace svcportalsettings
