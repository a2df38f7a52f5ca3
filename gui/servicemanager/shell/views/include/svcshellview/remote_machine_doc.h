// The remote-machine documents: another computer's services in the remote view, each the
// window of one document of the main frame's second template, opened by "Open Remote
// View" and closed by "Close View".
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "svcbase/config_doc.h"
#include "svcshellview/services_view.h"

class QMdiSubWindow;

namespace qgui {
class MdiFrame;
}
namespace svcframe {
class CMainFrame;
}

namespace svcshellview {

inline constexpr int kRemoteTitle = 6206;  // "Remote Computer: {0}"
inline constexpr int kOpenRemoteViewCommand = 57648;
inline constexpr int kCloseViewCommand = 32797;
inline constexpr char kRemoteTemplate[] = "Remote";

// Dialog 136: the machine name typed, or nothing when the question was cancelled.
using AskMachineName = std::function<std::optional<std::string>(QWidget* parent)>;
// Dialog 136 over the application's silent flag.
std::optional<std::string> AskWithRemoteHostDialog(QWidget* parent);

class CRemoteMachineDoc : public svcbase::CQvrConfigDoc {
 public:
  // Asks for the machine name (emptied when cancelled) and titles the document with it;
  // the local document's directory discovery does not run.
  bool OnNewDocument(const AskMachineName& ask, QWidget* parent);

  std::string machineName;
};

// The remote view of one document; it owns the document.
class CRemoteMachineView : public CRZDRemoteView {
 public:
  CRemoteMachineView(ServicesViewSetup setup, std::unique_ptr<CRemoteMachineDoc> document);
  const CRemoteMachineDoc& Document() const { return *document_; }
  // The child window that holds the view, or null.
  QMdiSubWindow* Frame() const;
  // Close View: the frame's next child activated, then this document's window closed.
  void OnCloseView();

 private:
  std::unique_ptr<CRemoteMachineDoc> document_;
};

// The frame's second document template: its documents' views made with the setup the
// program gives, the machine asked for through ask. A child of the frame.
class RemoteMachineTemplate : public QObject {
 public:
  RemoteMachineTemplate(qgui::MdiFrame& frame, std::function<ServicesViewSetup()> viewSetup,
                        AskMachineName ask);

  // A new document, asked for and shown with its view's list read; null when the
  // document could not be made.
  CRemoteMachineView* OpenDocumentFile();
  // "Open Remote View": the new document is kept (and activated) only when it names a
  // machine whose list holds a component; otherwise it is closed again.
  void OnOpenRemoteView();
  // "Next View" is enabled while a document of this template is open.
  bool OnUpdateNextView() const;
  std::vector<CRemoteMachineView*> Views() const;
  // The active child's remote view, or null.
  CRemoteMachineView* ActiveView() const;

 private:
  qgui::MdiFrame& frame_;
  std::function<ServicesViewSetup()> viewSetup_;
  AskMachineName ask_;
  // The document the template's view is made for next.
  std::unique_ptr<CRemoteMachineDoc> pending_;
};

// The template registered in the program's frame with its commands: Open Remote View and
// Close View, and the enabling of the frame's Next View.
RemoteMachineTemplate* InstallRemoteView(svcframe::CMainFrame& frame,
                                         std::function<ServicesViewSetup()> viewSetup,
                                         AskMachineName ask = AskWithRemoteHostDialog);

}  // namespace svcshellview
