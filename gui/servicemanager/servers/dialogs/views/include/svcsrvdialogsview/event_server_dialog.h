// Dialog 170, "Event Server: Location and Port Number", in the window over its model.
#pragma once

#include "qgui/dialog.h"
#include "svcsrvdialogs/event_server_model.h"

class QShowEvent;

namespace svcsrvdialogsview {

inline constexpr int kEventServerDialog = 170;
inline constexpr int kEventLocationEdit = 1441, kEventPortEdit = 1442;

class CEventServerDlg : public qgui::Dialog {
 public:
  // The map is used, not owned, and outlives the dialog. In silent mode no message shows
  // and the edits take texts of any length.
  CEventServerDlg(svcbase::CMalvoConfigSettings& settings, bool silentMode,
                  QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;
  void DoDataExchange(bool save) override;

 private:
  void OnChange();
  bool CheckOk();

  svcsrvdialogs::CEventServerModel model_;
  bool silentMode_;
  bool initialised_ = false;
};

}  // namespace svcsrvdialogsview
