// Dialogs 151 and 152 of the support-file transfer: the host, account and data set, and
// the choice of attribute and catalog files.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "qgui/dialog.h"
#include "svctransfer/transfer_ui.h"

class QListWidget;

namespace svctransferview {

inline constexpr int kFtpSupportDialog = 151;
inline constexpr int kSelectCatalogDialog = 152;
inline constexpr int kHostEdit = 1353;
inline constexpr int kUserEdit = 1354;
inline constexpr int kPasswordEdit = 1355;
inline constexpr int kDataSetEdit = 1356;
inline constexpr int kCatalogList = 1357;
inline constexpr int kSelectAllButton = 1358;
inline constexpr int kGuideNote = 1462;

// Dialog 151, "FTP Halvex data to Haldec": four fields starting empty, no checks of its
// own. The password field is emptied when the dialog ends.
class CFtpSupportDlg : public qgui::Dialog {
 public:
  explicit CFtpSupportDlg(QWidget* parent = nullptr);

  // The values after OK.
  const svctransfer::FtpLogin& Login() const { return login_; }
  void done(int result) override;

 protected:
  void DoDataExchange(bool save) override;

 private:
  svctransfer::FtpLogin login_;
};

// Dialog 152, "Select attribute and catalog data for transfer": one row per attribute
// entry, then per catalog entry; OK returns the selected rows' entries in list order.
class CSelectCatalogDlg : public qgui::Dialog {
 public:
  CSelectCatalogDlg(const std::vector<std::string>& attributes,
                    const std::vector<std::string>& catalogs, QWidget* parent = nullptr);

  QListWidget* List() const { return list_; }
  const std::vector<std::string>& Chosen() const { return chosen_; }
  void accept() override;

 private:
  void OnSelectAll();

  const std::vector<std::string>& attributes_;
  const std::vector<std::string>& catalogs_;
  QListWidget* list_ = nullptr;
  std::vector<std::string> chosen_;
};

}  // namespace svctransferview
