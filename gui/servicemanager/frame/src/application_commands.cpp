#include "svcframe/application_commands.h"

#include <QMdiSubWindow>

#include "svcbase/install_directories.h"
#include "svcframe/about_dialog.h"
#include "svcframe/context_help.h"
#include "svcframe/file_new.h"
#include "svcframe/html_page.h"

namespace svcframe {

void AddApplicationCommands(CMainFrame* frame, ApplicationCommands commands) {
  auto shared = std::make_shared<ApplicationCommands>(std::move(commands));
  frame->commands().Add({kAppAboutCommand,
                         QStringLiteral("&About Manage Sarvik Enterprise Monitoring Services..."),
                         {},
                         QStringLiteral("&Help")},
                        [frame, shared] { OnAppAbout(frame, shared->programPath); });
  frame->commands().Add(
      {kFileNewCommand, QStringLiteral("&New"), {}, QStringLiteral("&File")}, [frame, shared] {
        auto document = std::make_unique<svcbase::CQvrConfigDoc>();
        if (OnFileNew(frame, shared->firstTemplate, document.get(), shared->programPath) == nullptr)
          return;
        if (shared->opened) shared->opened(std::move(document));
      });
  // F1, the program's context help; listed in no menu.
  frame->commands().Add(
      {kHelpCommand, QStringLiteral("Help"), QKeySequence(Qt::Key_F1), {}}, [shared] {
        WinHelp(svcbase::GetModuleDirectory(shared->programPath), qfn::ReadSetting(kUrlOpener));
      });
  frame->RebuildMenuBar();
}

}  // namespace svcframe
