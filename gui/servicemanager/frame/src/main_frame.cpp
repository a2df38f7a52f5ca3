#include "svcframe/main_frame.h"

#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <vector>

#include "qgui/report_list.h"
#include "qgui/strings.h"

namespace svcframe {

namespace {

QString IdName(const char* kind, int id) { return QStringLiteral("%1%2").arg(kind).arg(id); }

const std::vector<QPixmap>& ToolBarImages() {
  static const std::vector<QPixmap> images =
      qgui::SplitImageStrip(QPixmap(QStringLiteral(":/svcpanel/toolbar110.png")));
  return images;
}

}  // namespace

CMainFrame::CMainFrame(std::function<bool()> notStandalone, QWidget* parent)
    : qgui::MdiFrame(parent),
      notStandalone_(std::move(notStandalone)),
      commands_(std::make_unique<qgui::CommandTable>(this)) {
  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName(IdName("bar", kToolBarId));
  toolBar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolBar_->setIconSize(QSize(16, 16));
  toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
  addToolBar(Qt::TopToolBarArea, toolBar_);
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks);

  QStatusBar* status = statusBar();
  status->setObjectName(IdName("bar", kStatusBarId));
  busyPane_ = new QLabel;
  busyPane_->setObjectName(IdName("pane", kBusyPane));
  busyPane_->setMinimumWidth(120);
  auto* caps = new QLabel;
  caps->setObjectName(IdName("pane", kCapsLockPane));
  status->addPermanentWidget(busyPane_);
  status->addPermanentWidget(caps);

  QAction* next =
      AddToolBarCommand({kNextViewCommand, QStringLiteral("&Next Window"),
                         QKeySequence(Qt::CTRL | Qt::Key_N), QStringLiteral("&Window"), 3},
                        [this] { mdiArea()->activateNextSubWindow(); });
  next->setShortcutContext(Qt::WindowShortcut);
  commands_->FillMenuBar(menuBar());
}

void CMainFrame::RebuildMenuBar() {
  QMenuBar* bar = menuBar();
  bar->clear();
  for (QMenu* menu : bar->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete menu;
  commands_->FillMenuBar(bar);
  if (documentMenus_) documentMenus_(bar);
}

void CMainFrame::SetDocumentMenus(std::function<void(QMenuBar* bar)> fill) {
  documentMenus_ = std::move(fill);
  RebuildMenuBar();
}

QAction* CMainFrame::AddToolBarCommand(const qgui::CommandSpec& spec,
                                       qgui::CommandTable::Handler onSelect,
                                       qgui::CommandTable::Enabler enabler) {
  QAction* action = commands_->Add(spec, std::move(onSelect), std::move(enabler));
  const std::vector<QPixmap>& images = ToolBarImages();
  if (spec.toolBarPlace >= 0 && spec.toolBarPlace < static_cast<int>(images.size())) {
    action->setIcon(images[spec.toolBarPlace]);
    // A command's string is its status-bar prompt, then after a line end its tool tip.
    QString prompt = qgui::LoadString(spec.number);
    QString tip = prompt.section(QLatin1Char('\n'), 1, 1);
    action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
    action->setToolTip(tip.isEmpty() ? QString(spec.text).remove(QLatin1Char('&')) : tip);
    toolBar_->addAction(action);
  }
  return action;
}

QLabel* CMainFrame::pane(int id) const { return findChild<QLabel*>(IdName("pane", id)); }

void CMainFrame::SetStatusText(const QString& text) { statusBar()->showMessage(text); }

void CMainFrame::SetBusy(bool busy, const QString& text) {
  busyText_ = text;
  busy_.store(busy);
  // Only the client area shows the busy cursor; bars and menus keep theirs.
  if (busy)
    mdiArea()->setCursor(Qt::BusyCursor);
  else
    mdiArea()->unsetCursor();
  // The pane follows at the next idle moment, as the other panes do.
  QTimer::singleShot(0, this, [this] { UpdateBusyPane(); });
}

void CMainFrame::UpdateBusyPane() { busyPane_->setText(busy_.load() ? busyText_ : QString()); }

void CMainFrame::resizeEvent(QResizeEvent* event) {
  qgui::MdiFrame::resizeEvent(event);
  if (!notStandalone_ || !notStandalone_()) return;
  QString title = qgui::LoadString(kHalvexTitleString);
  if (!title.isEmpty()) setWindowTitle(title);
}

}  // namespace svcframe
