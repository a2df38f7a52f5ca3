#include "svcframe/application_commands.h"

#include <QMdiSubWindow>

#include "svcframe/about_dialog.h"
#include "svcframe/file_new.h"

namespace svcframe {

void AddApplicationCommands(CMainFrame* frame, ApplicationCommands commands) {
  auto shared = std::make_shared<ApplicationCommands>(std::move(commands));
  frame->commands().Add({kAppAboutCommand,
                         QStringLiteral("&About Manage Sarvik Enterprise Monitoring Services..."),
                         {},
                         QStringLiteral("&Help")},
                        [frame] { OnAppAbout(frame); });
  frame->commands().Add(
      {kFileNewCommand, QStringLiteral("&New"), {}, QStringLiteral("&File")}, [frame, shared] {
        auto document = std::make_unique<svcbase::CQvrConfigDoc>();
        if (OnFileNew(frame, shared->firstTemplate, document.get(), shared->programPath) == nullptr)
          return;
        if (shared->opened) shared->opened(std::move(document));
      });
  frame->RebuildMenuBar();
}

}  // namespace svcframe
