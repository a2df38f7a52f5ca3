// Dialog 119, the local variables that override a component's settings: a list of names
// and values edited through the variable entry dialog 120; OK puts the list into the
// caller's map.
#pragma once

#include <QString>
#include <map>
#include <string>

#include "qgui/dialog.h"
#include "svcbase/dialog_launchers.h"

class QShowEvent;
class QTreeWidget;

namespace svcframe {

constexpr int kOverrideLocalDialog = 119;
constexpr int kOverrideList = 1171;
constexpr int kOverrideAdd = 1173;
constexpr int kOverrideDelete = 1174;
constexpr int kOverrideEdit = 1175;

using VariableMap = std::map<std::string, std::string>;

class COverrideLocalDlg : public qgui::Dialog {
 public:
  // name goes into the title; mode is handed on to the entry dialog. The map and the
  // launchers are used, not owned.
  COverrideLocalDlg(const QString& name, VariableMap& variables, int mode,
                    const svcbase::DialogLaunchers& launchers, QWidget* parent = nullptr);

  QTreeWidget* List() const { return list_; }
  // The variables the entry dialog offers to override (names and values); used, not owned.
  void SetOfferedVariables(const VariableMap* offered) { offered_ = offered; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void OnInitDialog();
  void OnSelectionChanged();
  void OnAdd();
  void OnEdit();
  void OnDelete();
  bool StoreVariables();
  void Offer(svcbase::DialogRequest& request) const;

  QString name_;
  VariableMap& variables_;
  int mode_;
  const svcbase::DialogLaunchers& launchers_;
  const VariableMap* offered_ = nullptr;
  QTreeWidget* list_ = nullptr;
  bool initialised_ = false;
};

}  // namespace svcframe
