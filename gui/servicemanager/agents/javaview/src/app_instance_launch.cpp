/*
 * Bridges the Java application objects to the Qt instance dialog by wrapping each request in a
 * model and showing a view over it.
 */
#include "svcjavaview/app_instance_launch.h"

#include <QDialog>

#include "svcbrowser/app_instance.h"
#include "svcbrowserview/app_instance_dialog.h"

namespace svcjavaview {

svcagents::InstanceDialog AppInstanceDialog(QWidget* parent) {
  return [parent](svcagents::InstanceDialogRequest& request) {
    // The model gets this copy's address, so request.numericVersion is not changed through that
    // pointer.
    int level = request.numericVersion;
    svcbrowser::CAppInstanceDlg model(
        request.title, request.instanceName,
        {request.definitionNames, request.definitionDefaults, request.definitionDescriptions,
         request.names, request.values, request.load, request.unload},
        &level, *request.application);
    svcbrowserview::CAppInstanceView dialog(model, parent);
    return dialog.exec() == QDialog::Accepted;
  };
}

}  // namespace svcjavaview
