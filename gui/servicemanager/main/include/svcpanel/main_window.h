// The program's interactive window: the main frame with the local computer's document and
// its services view in a child frame (maximised), the remote machines' documents, the
// view's and the application's commands, and Ctrl+C's cancel, over the program's table of
// component kinds.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "svcbase/config_app.h"
#include "svcbase/config_doc.h"
#include "svcbase/install_directories.h"
#include "svcframe/main_frame.h"
#include "svcpanel/program_table.h"
#include "svcshell/start_up.h"
#include "svcshellview/services_view.h"

namespace svcpanel {

// The window's dialogs of the component objects, over the window parent() names (none
// before the window is made).
WindowDialogs WindowComponentDialogs(std::function<QWidget*()> parent);

class MainWindow {
 public:
  // The window over the table the program was wired with; programPath names the program
  // whose directory holds its helpers and whose version the About box shows.
  MainWindow(svcbase::CQvrConfigApp& app, const svcshell::StartUp& next,
             const svccomponents::ComponentConstructors& table,
             std::string programPath = svcbase::ProgramPath());
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Shows the frame with its title and opens the local computer's document in it.
  void Show();

  svcframe::CMainFrame& Frame() { return *frame_; }
  // The local computer's services view; null until Show opened it.
  svcshellview::CRZDView* LocalView() const { return view_; }

 private:
  svcshellview::ServicesViewSetup ViewSetup();

  svcbase::CQvrConfigApp& app_;
  const bool launcherMode_;
  const svccomponents::ComponentConstructors table_;
  const std::string programPath_;
  svcbase::CQvrConfigDoc document_;
  std::vector<std::unique_ptr<svcbase::CQvrConfigDoc>> newDocuments_;
  svcshellview::CRZDView* view_ = nullptr;  // owned by its child frame
  std::unique_ptr<svcframe::CMainFrame> frame_;
};

}  // namespace svcpanel
