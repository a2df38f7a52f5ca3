// Dialog 171, "NAT Settings": the partition name and, for the warehouse proxy, the
// partition file of one agent, edited for the caller's two texts. Its handlers (opening,
// OK, "Modify" and "Edit File") plug in through a table; an empty entry logs "not
// available yet" and does nothing.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "qgui/dialog.h"

class QShowEvent;

namespace svcagentsview {

inline constexpr int kNatSettingsDialog = 171;
inline constexpr int kNatPartitionNameLabel = 1203;
inline constexpr int kNatPartitionName = 1053;
inline constexpr int kNatFileGroup = 1260;
inline constexpr int kNatPartitionFileLabel = 1262;
inline constexpr int kNatPartitionFile = 1263;
inline constexpr int kNatModify = 1264;
inline constexpr int kNatEditFile = 1265;

class CNatSettingsDlg;

struct NatSettingsHandlers {
  using Handler = std::function<void(CNatSettingsDlg& dialog)>;
  Handler onInitDialog, onOk, onModify, onEditFile;
};

class CNatSettingsDlg : public qgui::Dialog {
 public:
  // The two texts are the caller's, referred to (not owned) and outliving the dialog; the
  // members start as copies. The handlers are used, not owned.
  CNatSettingsDlg(std::string& partitionFile, std::string& partitionName, bool fileFlag,
                  bool nameFlag, const NatSettingsHandlers& handlers, QWidget* parent = nullptr);

  bool FileFlag() const { return fileFlag_; }
  bool NameFlag() const { return nameFlag_; }
  std::string& CallerPartitionFile() { return callerFile_; }
  std::string& CallerPartitionName() { return callerName_; }

  // The members bound to edits 1263 and 1053.
  QString partitionFile, partitionName;

  // Closes the dialog with the result (QDialog::Accepted or Rejected).
  void EndDialog(int result) { QDialog::done(result); }
  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  void Run(const NatSettingsHandlers::Handler& handler, const char* name);

  std::string& callerFile_;
  std::string& callerName_;
  bool fileFlag_, nameFlag_;
  const NatSettingsHandlers& handlers_;
  bool initialised_ = false;
};

}  // namespace svcagentsview
