#include "svcshellview/remote_machine_doc.h"

#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "langkit/langkit.h"
#include "qgui/mdi.h"
#include "qgui/strings.h"
#include "qgui/timers.h"
#include "svcbase/config_app.h"
#include "svcframe/child_frame.h"
#include "svcframe/main_frame.h"
#include "svcportalcfgview/small_dialogs.h"

namespace svcshellview {

namespace {

std::string RemoteTitle(const std::string& machine) {
  const icu::Formattable argument(icu::UnicodeString::fromUTF8(machine));
  icu::UnicodeString title;
  UErrorCode status = U_ZERO_ERROR;
  Format(icu::UnicodeString::fromUTF8(qgui::LoadString(kRemoteTitle).toStdString()), &argument, 1,
         title, status);
  std::string text;
  title.toUTF8String(text);
  return text;
}

void CloseChild(QMdiSubWindow* child) {
  if (child == nullptr) return;
  child->setAttribute(Qt::WA_DeleteOnClose);
  child->close();
}

}  // namespace

std::optional<std::string> AskWithRemoteHostDialog(QWidget* parent) {
  svcportalcfgview::CRemoteHostDlg dialog(svcbase::TheConfigApp().silentMode, parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.ComputerName();
}

bool CRemoteMachineDoc::OnNewDocument(const AskMachineName& ask, QWidget* parent) {
  const std::optional<std::string> typed = ask ? ask(parent) : std::nullopt;
  machineName = typed.value_or(std::string());
  title = RemoteTitle(machineName);
  return true;
}

CRemoteMachineView::CRemoteMachineView(ServicesViewSetup setup,
                                       std::unique_ptr<CRemoteMachineDoc> document)
    : CRZDRemoteView(std::move(setup), document->machineName), document_(std::move(document)) {}

QMdiSubWindow* CRemoteMachineView::Frame() const {
  for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget())
    if (auto* child = qobject_cast<QMdiSubWindow*>(up)) return child;
  return nullptr;
}

void CRemoteMachineView::OnCloseView() {
  QMdiSubWindow* child = Frame();
  if (child != nullptr && child->mdiArea() != nullptr) child->mdiArea()->activateNextSubWindow();
  CloseChild(child);
}

RemoteMachineTemplate::RemoteMachineTemplate(qgui::MdiFrame& frame,
                                             std::function<ServicesViewSetup()> viewSetup,
                                             AskMachineName ask)
    : QObject(&frame), frame_(frame), viewSetup_(std::move(viewSetup)), ask_(std::move(ask)) {
  frame_.AddTemplate({QString::fromUtf8(kRemoteTemplate),
                      [this]() -> QWidget* {
                        auto document = pending_ != nullptr ? std::move(pending_)
                                                            : std::make_unique<CRemoteMachineDoc>();
                        return new CRemoteMachineView(
                            viewSetup_ ? viewSetup_() : ServicesViewSetup{}, std::move(document));
                      },
                      svcframe::CChildFrame::Create});
}

CRemoteMachineView* RemoteMachineTemplate::OpenDocumentFile() {
  auto document = std::make_unique<CRemoteMachineDoc>();
  if (!document->OnNewDocument(ask_, &frame_)) return nullptr;
  const QString title = QString::fromStdString(document->title);
  pending_ = std::move(document);
  QMdiSubWindow* child = frame_.OpenDocument(QString::fromUtf8(kRemoteTemplate), title);
  pending_.reset();
  auto* view = child != nullptr ? dynamic_cast<CRemoteMachineView*>(child->widget()) : nullptr;
  if (view != nullptr) view->OnInitialUpdate();
  return view;
}

void RemoteMachineTemplate::OnOpenRemoteView() {
  qgui::WaitCursor wait;
  CRemoteMachineView* view = OpenDocumentFile();
  if (view == nullptr) return;
  frame_.mdiArea()->activateNextSubWindow();
  if (!view->Machine().empty() && view->Components().size() > 0)
    frame_.mdiArea()->setActiveSubWindow(view->Frame());
  else
    CloseChild(view->Frame());
}

std::vector<CRemoteMachineView*> RemoteMachineTemplate::Views() const {
  std::vector<CRemoteMachineView*> views;
  for (QMdiSubWindow* child : frame_.mdiArea()->subWindowList())
    if (auto* view = dynamic_cast<CRemoteMachineView*>(child->widget())) views.push_back(view);
  return views;
}

bool RemoteMachineTemplate::OnUpdateNextView() const { return !Views().empty(); }

CRemoteMachineView* RemoteMachineTemplate::ActiveView() const {
  QMdiSubWindow* child = frame_.mdiArea()->currentSubWindow();
  return child != nullptr ? dynamic_cast<CRemoteMachineView*>(child->widget()) : nullptr;
}

RemoteMachineTemplate* InstallRemoteView(svcframe::CMainFrame& frame,
                                         std::function<ServicesViewSetup()> viewSetup,
                                         AskMachineName ask) {
  auto* remote = new RemoteMachineTemplate(frame, std::move(viewSetup), std::move(ask));
  qgui::CommandTable& commands = frame.commands();
  commands.Add(
      {kOpenRemoteViewCommand, QStringLiteral("Open &Remote View"), {}, QStringLiteral("&Window")},
      [remote] { remote->OnOpenRemoteView(); });
  commands.Add(
      {kCloseViewCommand, QStringLiteral("&Close View"), {}, QStringLiteral("&Window")},
      [remote] {
        if (CRemoteMachineView* view = remote->ActiveView()) view->OnCloseView();
      },
      [remote] { return remote->ActiveView() != nullptr; });
  commands.SetEnabler(svcframe::kNextViewCommand, [remote] { return remote->OnUpdateNextView(); });
  frame.RebuildMenuBar();
  return remote;
}

}  // namespace svcshellview
