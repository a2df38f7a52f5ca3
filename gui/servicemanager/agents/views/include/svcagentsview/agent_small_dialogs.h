// The small dialogs of the agent configuration in the window over their models: 106
// "Service Information", 109 "Create New Agent Instance", 127 "Add Variable" and 144
// "Add Partition", which the dialog launchers open for the partition file dialog 143.
#pragma once

#include <QFont>
#include <optional>

#include "qgui/dialog.h"
#include "svcagents/agent_dialog_models.h"
#include "svcbase/dialog_launchers.h"

class QShowEvent;

namespace svcagentsview {

class CServiceInfoDlg : public qgui::Dialog {
 public:
  CServiceInfoDlg(svcagents::CServiceInfoModel& model, std::optional<QFont> font = std::nullopt,
                  QWidget* parent = nullptr);

 private:
  void OnSaveAs();
  svcagents::CServiceInfoModel& model_;
};

class CNewInstanceDlg : public qgui::Dialog {
 public:
  CNewInstanceDlg(svcagents::CNewInstanceModel& model, bool silentMode, QWidget* parent = nullptr);

 protected:
  void DoDataExchange(bool save) override;

 private:
  svcagents::CNewInstanceModel& model_;
  bool silentMode_;
  QString name_;
};

class CAddVariableDlg : public qgui::Dialog {
 public:
  CAddVariableDlg(svcagents::CAddVariableModel& model, QWidget* parent = nullptr);

 protected:
  void DoDataExchange(bool save) override;

 private:
  void ShowItems();
  void OnRebuild();
  svcagents::CAddVariableModel& model_;
  bool rebuilding_ = false;
};

class CAddPartitionDlg : public qgui::Dialog {
 public:
  CAddPartitionDlg(svcagents::CAddPartitionModel& model, bool silentMode,
                   QWidget* parent = nullptr);

 protected:
  void DoDataExchange(bool save) override;

 private:
  svcagents::CAddPartitionModel& model_;
  bool silentMode_;
  QString hosts_, partition_;
};

// Fills the dialog launchers' entry of dialog 144: the request's name is the partition
// and its value the host names, preset for an edit and given back after OK.
void FillAgentDialogLaunchers(svcbase::DialogLaunchers& launchers, bool silentMode);

}  // namespace svcagentsview
