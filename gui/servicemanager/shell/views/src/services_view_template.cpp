// A template row configured: a new instance named in dialog 109, appended as the last row
// and configured at once; a failed configuration takes the instance away again.
#include <QTreeWidgetItem>

#include "qgui/timers.h"
#include "svcagents/agent_config_settings.h"
#include "svcagents/agent_dialog_models.h"
#include "svcagents/agent_object.h"
#include "svcagentsview/agent_small_dialogs.h"
#include "svcbase/config_app.h"
#include "svcbase/method_trace.h"
#include "svcframe/catalogue_text.h"
#include "svcshellview/services_view.h"
#include "view_texts.h"

namespace svcshellview {

namespace {

constexpr int kTemplateLabel = 6326;  // "Subsystem ID:"
constexpr int kTemplateImage = 2;
constexpr int kAgentImage = 0;

// The characters an instance name of the template must not hold: blank, "." and "_"
// ("_" allowed for QBH), and the path separators, since instance names become file and
// service names.
std::string Forbidden(const CServiceConfigObject& component) {
  return svcshell::HasProductCode(component, "QBH") ? " ./\\" : " ._/\\";
}

}  // namespace

void CRZDView::NewObjectFromTemplate(svcagents::CAgentObject& templateAgent,
                                     const svcagents::CAgentConfigSettings& settings) {
  svcbase::MethodTrace trace("CRZDView::NewObjectFromTemplate");
  std::string label = ViewText(kTemplateLabel);
  const int longest = templateAgent.GetMaxTemplateNameSize(&label);
  svcagents::CNewInstanceModel model(templateAgent.GetDescription(), label);
  model.maxLength = static_cast<size_t>(longest > 0 ? longest : 0);
  model.forbidden = Forbidden(templateAgent);
  svcagentsview::CNewInstanceDlg dialog(model, svcbase::TheConfigApp().silentMode, DialogParent());
  if (dialog.exec() != QDialog::Accepted) return;
  const std::string code = templateAgent.GetProductCode();
  const std::string name = model.Name();
  trace.Log("Product Code=" + code);
  trace.Log("Instance name=" + name);

  std::unique_ptr<svcagents::CAgentObject> made = templateAgent.CreateInstance(name, "");
  if (made == nullptr) {
    ShowWarning(qgui::LoadString(kNameTaken));
    return;
  }
  svcagents::CAgentObject* instance = made.get();
  components_.objects().push_back(std::move(made));
  // The plain icons: the product's own come with the next refresh.
  const int row = InsertItem(ItemCount(), {QString::fromStdString(instance->GetDescription())},
                             instance->IsTemplate() ? kTemplateImage : kAgentImage);
  SetItemData(row, svccomponentsview::ComponentData(instance));
  if (instance->GetDescription().empty()) trace.Log("Empty Description");

  qgui::WaitCursor wait;
  const std::string instanceCode = instance->GetProductCode();
  CallPoint("preconfig", "BRYNAX", instanceCode);
  const std::string which = "Configure of agent(" + instanceCode + ") instance(" + name + ")";
  if (instance->Configure(settings, ConfigureWindow())) {
    trace.Log(which + " configured");
    UpdateListItem(row);
    CallPoint("postconfig", "BRYNAX", instanceCode);
    return;
  }
  trace.Log(which + " failed");
  ShowWarning(svcframe::CatalogueText("QMXCF8038E"));
  std::unique_ptr<svccomponents::CServiceConfigObject> taken = components_.RemoveObject(instance);
  delete takeTopLevelItem(row);
  made.reset(static_cast<svcagents::CAgentObject*>(taken.release()));
  svcagents::DeleteInstanceFiles(std::move(made));
}

}  // namespace svcshellview
