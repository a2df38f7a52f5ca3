// Dialogs 139 and 153 before adding application support: where the monitoring server
// is, and (153) which kinds of definitions to add.
#pragma once

#include <QString>

#include "qgui/dialog.h"

class QCheckBox;
class QRadioButton;

namespace svcsupportview {

// Dialog 139: "On this computer" or "On a different computer".
class CSupportLocationDlg : public qgui::Dialog {
 public:
  CSupportLocationDlg(bool thisComputerAllowed, const QString& caption, QWidget* parent = nullptr);

  // After OK: whether "On this computer" was chosen.
  bool OnThisComputer() const { return onThisComputer_; }

 protected:
  // The dialog number and the groups above the location's.
  CSupportLocationDlg(int number, bool thisComputerAllowed, const QString& caption,
                      QWidget* parent);
  void DoDataExchange(bool save) override;

 private:
  QRadioButton* thisComputer_ = nullptr;
  QRadioButton* differentComputer_ = nullptr;
  bool onThisComputer_ = false;
};

// Dialog 153: the location and the two kinds of definitions, at least one of them.
class CSupportDataDlg : public CSupportLocationDlg {
 public:
  CSupportDataDlg(bool thisComputerAllowed, bool noMonitoringDefinitions, bool noPortalDefinitions,
                  const QString& caption, QWidget* parent = nullptr);

  bool MonitoringDefinitions() const { return monitoring_; }
  bool PortalDefinitions() const { return portal_; }

 protected:
  void DoDataExchange(bool save) override;

 private:
  bool CheckChoice();

  QCheckBox* monitoringBox_ = nullptr;
  QCheckBox* portalBox_ = nullptr;
  bool monitoring_ = false;
  bool portal_ = false;
};

}  // namespace svcsupportview
