/*
 * Registers a handler that finds the agent for a request, runs the product choice modally and
 * turns its result into a launcher answer.
 */
#include "svcwhselectview/warehouse_db_launcher.h"

#include <utility>

#include "svcwhselectview/warehouse_db_dialog.h"

namespace svcwhselectview {

void SetWarehouseDbLauncher(svcbase::DialogLaunchers& launchers, FindAgentObject findAgent,
                            std::string logDirectory) {
  launchers.Set(svcbase::DialogLaunchers::kWarehouseDbDialog,
                [findAgent = std::move(findAgent),
                 logDirectory = std::move(logDirectory)](svcbase::DialogRequest& request) {
                  // Without a lookup function the agent is null; the dialog then starts at kind 1
                  // and a cancel marks no component.
                  svcagents::CAgentObject* agent = findAgent ? findAgent(request.name) : nullptr;
                  CWarehouseDbDlg dialog(agent, request.parent, logDirectory);
                  return dialog.exec() == QDialog::Accepted ? svcbase::DialogAnswer::kOk
                                                            : svcbase::DialogAnswer::kCancel;
                });
}

}  // namespace svcwhselectview
