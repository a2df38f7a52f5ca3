// The main dialog: logon ID and password, what to gather, the output pane, and the
// window-menu entry of the About dialog.
#pragma once

#include <QDialog>
#include <QIcon>
#include <optional>
#include <string>

#include "qvrlogin/sys_info.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace qvrlogin {

inline constexpr int kOutputPane = 1000;
inline constexpr int kLogonIdEdit = 1002;
inline constexpr int kPasswordEdit = 1003;
inline constexpr int kGatherButton = 1004;
inline constexpr int kSaveButton = 1006;
inline constexpr int kUserCheck = 1008;
inline constexpr int kSystemCheck = 1009;

// The program's icon, drawn: a key over a round plate.
QIcon ProgramIcon();

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

class CQvrloginDlg : public QDialog {
 public:
  // saveDirectory: where "Save Data to File..." writes (ending in "/"); empty for the
  // program's own folder.
  explicit CQvrloginDlg(std::string saveDirectory = {}, QWidget* parent = nullptr);

  QAction* AboutAction() const { return about_; }
  QString OutputText() const;

 private:
  void GetAndDisplayData();
  void SaveDataToFile();
  void ShowAbout();

  std::string saveDirectory_;
  std::optional<SysInfo> inventory_;
  QLineEdit* logonId_;
  QLineEdit* password_;
  QCheckBox* user_;
  QCheckBox* system_;
  QPushButton* save_;
  QPlainTextEdit* output_;
  QAction* about_;
};

}  // namespace qvrlogin
