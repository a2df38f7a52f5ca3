// Dialog 183, "Create Multi-instance ...", over its model: the available names (filtered by
// edit 1493) and the selected ones, both sorted with extended selection, Add and Remove
// between them; after OK the caller reads the chosen names.
#pragma once

#include <string>
#include <vector>

#include "qgui/dialog.h"
#include "svccomponents/multi_instance_model.h"

class QShowEvent;

namespace svcviews {
class CExtentListBox;
}

namespace svccomponentsview {

inline constexpr int kAvailableInstances = 1487;
inline constexpr int kSelectedInstances = 1488;
inline constexpr int kRemoveInstances = 1489;
inline constexpr int kAddInstances = 1490;
inline constexpr int kInstancesFilter = 1493;

class CMultiInstanceDlg : public qgui::Dialog {
 public:
  CMultiInstanceDlg(const std::string& namesFile, QWidget* parent = nullptr);

  // The chosen names, sorted; empty until OK.
  const std::vector<std::string>& Result() const { return model_.Result(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  void OnFilterChanged(const QString& text);
  void OnAdd();
  void OnRemove();
  void Fill(svcviews::CExtentListBox* box, const std::vector<std::string>& names);

  svccomponents::CMultiInstanceModel model_;
  svcviews::CExtentListBox* available_ = nullptr;
  svcviews::CExtentListBox* selected_ = nullptr;
  bool initialised_ = false;
};

}  // namespace svccomponentsview
