// The three dialogs over the GUI layer: configuration (102), administrator login (141) and
// error list (136), and the program's dialogs interface over them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "qgui/dialog.h"
#include "webhubdsn/data_source_app.h"
#include "webhubdsn/dialog_checks.h"

namespace nls {
class Validator;
}

namespace webhubdsn {

// Opens the program's strings, compiled beside the program's directory (rb/webhubdsn under
// its parent); false when they cannot be opened.
bool OpenDialogStrings(const std::string& programDirectory);

class CDataSourceDlg : public qgui::Dialog {
 public:
  // onOk runs once every check passed, with the values taken; the dialog then closes with
  // OK whatever it gives.
  CDataSourceDlg(const ConfigurationFields& fields, bool upgrade,
                 std::function<void(const ConfigurationFields&)> onOk, QWidget* parent = nullptr);
  ~CDataSourceDlg() override;
  const ConfigurationFields& fields() const { return fields_; }

 private:
  ConfigurationFields fields_;
  nls::Validator* validator_ = nullptr;
};

class CAdminLoginDlg : public qgui::Dialog {
 public:
  explicit CAdminLoginDlg(const std::string& user, QWidget* parent = nullptr);
  ~CAdminLoginDlg() override;
  std::string user() const;
  std::string password() const;

 private:
  nls::Validator* validator_ = nullptr;
};

class CErrorListDlg : public QDialog {
 public:
  // Lists the lines of the file at path (none when it cannot be read).
  explicit CErrorListDlg(const std::string& path, QWidget* parent = nullptr);
};

// The interactive program's dialogs.
class QtDataSourceDialogs : public DataSourceDialogs {
 public:
  std::unique_ptr<WaitIndication> ShowWait() override;
  void ShowOptions() override;
  bool RunConfiguration(CDataSourceApp& app) override;
  bool RunAdminLogin(std::string* user, std::string* password) override;
  void ShowLog(const std::string& path) override;
  void ShowSuccess(const std::string& logPath) override;
  void ShowLogOpenError(const std::string& path, int error) override;
};

}  // namespace webhubdsn
