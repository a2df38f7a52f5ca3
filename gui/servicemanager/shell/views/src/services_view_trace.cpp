// The services view's Edit Trace Parms: the browser client's, the desktop client's and the
// metafile agent's own editors, else the ENV file choice and the trace dialog of the
// component's kind (179 for rolling logs, else 105), with the recycle question after OK.
#include <strings.h>

#include <QMetaObject>

#include "svcagents/java_app_object.h"
#include "svcbase/log.h"
#include "svcbrowser/browser_object.h"
#include "svccomponents/trace_parms_model.h"
#include "svccomponentsview/trace_dialogs.h"
#include "svcshellview/services_view.h"

namespace svcshellview {

namespace {

constexpr char kTraceLog[] = "CRZDView::OnActionsTraceParms";

void LogExit(const char* reason) {
  svcbase::LogWrite(std::string(kTraceLog) + "-Exit" + reason + "\n");
}

enum class TraceOutcome { kOk, kUnreadable, kNotOk };

// The component's settings read, then the dialog shown; unreadable settings show none.
template <typename Model, typename Dialog>
TraceOutcome RunTraceDialog(CServiceConfigObject& component, QWidget* parent) {
  Model model(component);
  if (!model.ReadTraceParms()) return TraceOutcome::kUnreadable;
  model.Open();
  Dialog dialog(model, parent);
  return dialog.exec() == QDialog::Accepted ? TraceOutcome::kOk : TraceOutcome::kNotOk;
}

}  // namespace

void CRZDView::OnActionsTraceParms() {
  svcbase::LogWrite(std::string(kTraceLog) + "-Entry\n");
  const int row = FirstSelectedRow();
  CServiceConfigObject* component = RowComponent(row);
  if (component == nullptr) {
    LogExit("");
    return;
  }
  if (!svcshell::HasJavaRuntimeFile(*component) || component->IsServiceComponent()) {
    if (svcshell::IsQJN(*component)) {
      if (auto* client = dynamic_cast<svcbrowser::CBrowserObject*>(component))
        client->EditParameters();
      UpdateListItem(row);
      return;
    }
    if (strcasecmp(component->GetProductCode().c_str(), "QBH") == 0) {
      // Posted: Edit ENV File runs once this command has ended.
      QMetaObject::invokeMethod(
          this, [this] { OnEditEnvFile(); }, Qt::QueuedConnection);
      LogExit(" (Edit env file)");
      return;
    }
  } else if (svcshell::IsQEB(*component)) {
    if (auto* application = dynamic_cast<svcagents::CJavaAppObject*>(component))
      application->EditJavaParms();
    UpdateListItem(row);
    LogExit(" (Java parms edited)");
    return;
  }
  if (!svcshell::IsQPS(*component) && ChooseEnvFile(*component) == EnvFileChoice::kCancelled) {
    LogExit(" (Select env file was cancelled)");
    return;
  }
  const TraceOutcome outcome =
      component->UsesRollingLogs()
          ? RunTraceDialog<svccomponents::CRollingTraceParmsModel,
                           svccomponentsview::CRollingTraceParmsDlg>(*component, DialogParent())
          : RunTraceDialog<svccomponents::CLogTraceParmsModel,
                           svccomponentsview::CLogTraceParmsDlg>(*component, DialogParent());
  if (outcome == TraceOutcome::kUnreadable) {
    LogExit(" (Trace parms dialog unable to initialize)");
    return;
  }
  if (outcome == TraceOutcome::kNotOk) {
    LogExit(" (Trace parms dialog did not return OK)");
    return;
  }
  OfferRecycle(*component);
  LogExit("");
}

}  // namespace svcshellview
