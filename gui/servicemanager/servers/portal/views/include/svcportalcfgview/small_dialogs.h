// The small modal dialogs in the window: 135 "Reboot" after a configuration that needs a
// restart, 136 "Manage Remote Services" for the computer whose services are to be shown,
// 138 "Select an ENV File to Edit", and 156 "Port and Port Pool Information" beside the
// port fields; and the launcher entries of 135 and 156.
#pragma once

#include <string>
#include <vector>

#include "qgui/dialog.h"
#include "svcbase/dialog_launchers.h"

class QShowEvent;

namespace svcportalcfgview {

inline constexpr int kRebootDialog = 135, kRebootList = 1266;
inline constexpr int kRemoteHostDialog = 136, kRemoteHostText = 1267, kRemoteHostLabel = 1089,
                     kRemoteHostEdit = 1268;
inline constexpr int kSelectEnvFileDialog = 138, kEnvFileList = 1273;
inline constexpr int kPortPoolHelpDialog = 156;

class CRebootDlg : public qgui::Dialog {
 public:
  explicit CRebootDlg(QWidget* parent = nullptr);
  // The hints shown after the heading lines; none (null) shows the two first lines only.
  void SetReasonList(const std::vector<std::string>* hints) { hints_ = hints; }

  // "Reboot Now": the restart is asked for, a refusal shown; the dialog ends with OK.
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  const std::vector<std::string>* hints_ = nullptr;
  bool initialised_ = false;
};

class CRemoteHostDlg : public qgui::Dialog {
 public:
  // In silent mode the name's length is not checked.
  explicit CRemoteHostDlg(bool silentMode, QWidget* parent = nullptr);
  // The name typed, after OK.
  const std::string& ComputerName() const { return name_; }

 protected:
  void DoDataExchange(bool save) override;

 private:
  std::string name_;
  bool silentMode_;
};

class CSelectEnvFileDlg : public qgui::Dialog {
 public:
  // entries: "key|description" each; a non-empty caption replaces the window's.
  CSelectEnvFileDlg(std::vector<std::string> entries, const std::string& caption,
                    QWidget* parent = nullptr);
  // After OK: the selected line's key and index (-1 and empty without a selection).
  const std::string& SelectedKey() const { return key_; }
  int SelectedIndex() const { return index_; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::vector<std::string> entries_;
  std::vector<std::string> lines_;
  std::string caption_;
  std::string key_;
  int index_ = -1;
  bool initialised_ = false;
};

class CPortPoolHelpDlg : public qgui::Dialog {
 public:
  explicit CPortPoolHelpDlg(QWidget* parent = nullptr);
};

// Fills the entries of dialogs 135 (request: lines the hints) and 156 (nothing).
void SetSmallDialogLaunchers(svcbase::DialogLaunchers& launchers);

}  // namespace svcportalcfgview
