#include "svcnatview/nat_dialog_launchers.h"

#include <QWidget>

#include "svcagentsview/window_prompts_ui.h"
#include "svcframe/edit_partition_dialog.h"
#include "svcnatview/client_nat_dialog.h"

namespace svcnatview {

namespace {

using svcagentsview::CNatSettingsDlg;

// The dialog's copies as typed, over its caller's two texts.
svcnat::NatSettingsModel Typed(CNatSettingsDlg& dialog) {
  dialog.UpdateData(true);
  svcnat::NatSettingsModel model(dialog.CallerPartitionFile(), dialog.CallerPartitionName());
  model.partitionFile = dialog.partitionFile.toStdString();
  model.partitionName = dialog.partitionName.toStdString();
  return model;
}

}  // namespace

svcagentsview::NatSettingsHandlers MakeNatSettingsHandlers(
    const svcbase::DialogLaunchers& launchers) {
  svcagentsview::NatSettingsHandlers handlers;
  handlers.onInitDialog = [](CNatSettingsDlg& dialog) {
    const svcnat::NatEnabling enabling =
        svcnat::OpeningEnabling(svcnat::NatDialog::kAgent, dialog.FileFlag(), dialog.NameFlag());
    using namespace svcagentsview;
    for (int number :
         {kNatPartitionFile, kNatPartitionFileLabel, kNatFileGroup, kNatModify, kNatEditFile})
      dialog.Control(number)->setEnabled(enabling.partitionFile);
    for (int number : {kNatPartitionNameLabel, kNatPartitionName})
      dialog.Control(number)->setEnabled(enabling.partitionName);
  };
  handlers.onOk = [](CNatSettingsDlg& dialog) {
    Typed(dialog).Ok();
    dialog.EndDialog(QDialog::Accepted);
  };
  handlers.onModify = [&launchers](CNatSettingsDlg& dialog) {
    svcframe::CEditPartitionDlg partitions(Typed(dialog).partitionFile, launchers, &dialog);
    partitions.exec();
  };
  handlers.onEditFile = [](CNatSettingsDlg& dialog) {
    Typed(dialog).EditFile(svcagentsview::WaitServingEvents);
  };
  return handlers;
}

void SetClientNatLauncher(svcbase::DialogLaunchers& launchers) {
  launchers.Set(kClientNatDialog, [&launchers](svcbase::DialogRequest& request) {
    CClientNatDlg dialog(request.name, request.value, launchers, request.parent);
    return dialog.exec() == QDialog::Accepted ? svcbase::DialogAnswer::kOk
                                              : svcbase::DialogAnswer::kCancel;
  });
}

}  // namespace svcnatview
