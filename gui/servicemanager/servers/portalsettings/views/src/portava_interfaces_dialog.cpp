/*
 * Shows the rows of a CPortavaInterfacesModel in a list and passes the buttons' commands to it.
 * The dialog is also the model's PortavaInterfacesUi: during Edit, Add, Delete or Ok the model
 * calls back for the entry window, a warning or the question. The model holds the rows, and
 * ShowRows rebuilds the list from them after a change. Everything, OK and Cancel included, sits in
 * a scroll area whose ranges are computed from the size at opening, so OnInitDialog must record
 * that size before resizes can be laid out.
 */
#include "svcportalsettingsview/portava_interfaces_dialog.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <string>
#include <utility>

#include "qgui/message_box.h"
#include "qgui/report_list.h"
#include "svcagentsview/shown_text.h"
#include "svcframe/html_page.h"
#include "svcsrvdialogsview/portava_interface_dialog.h"

namespace svcportalsettingsview {

using svcportalsettings::InterfaceColumn;
using svcportalsettings::InterfaceRow;

namespace {

// Both boxes open at this width. Later only the interface list follows the window; the information
// box keeps it.
constexpr int kListWidth = 620, kListHeight = 150;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The dialog's contents in a scroll area whose bars cover what the window lacks of its
// size at opening, page and line as the dialog computes them, rather than the extent the
// area would take from its contents.
class InterfaceScrollArea : public QScrollArea {
 public:
  // The layout is kept, not just applied once, because the base class sets its own ranges again on
  // several events and Apply has to restore these.
  void SetRanges(const svcportalsettings::ResizedLayout& layout) {
    layout_ = layout;
    Apply();
  }

 protected:
  // The base class goes first here and in the two overrides below, as it recomputes the bars while
  // handling the event; applying earlier would be undone.
  void resizeEvent(QResizeEvent* event) override {
    QScrollArea::resizeEvent(event);
    Apply();
  }
  bool event(QEvent* event) override {
    bool handled = QScrollArea::event(event);
    // QScrollArea updates its bars on a layout request, so the ranges are put back afterwards.
    if (event->type() == QEvent::LayoutRequest) Apply();
    return handled;
  }
  // QScrollArea installs itself as event filter on the widget it shows. A resize of the contents
  // arrives here and makes it recompute the bars too.
  bool eventFilter(QObject* watched, QEvent* event) override {
    bool handled = QScrollArea::eventFilter(watched, event);
    if (event->type() == QEvent::Resize) Apply();
    return handled;
  }

 private:
  void Apply() {
    const std::pair<QScrollBar*, const svcportalsettings::ScrollBarRange*> bars[] = {
        {horizontalScrollBar(), &layout_.horizontal}, {verticalScrollBar(), &layout_.vertical}};
    for (const auto& [bar, range] : bars) {
      // A new range can show or hide a bar, which resizes the viewport and leads back into Apply.
      // On that second pass the range already matches and is left alone, so the calls come to an
      // end.
      if (bar->maximum() != range->maximum || bar->minimum() != 0) bar->setRange(0, range->maximum);
      bar->setPageStep(range->page);
      bar->setSingleStep(range->line);
    }
  }

  svcportalsettings::ResizedLayout layout_;
};

int RunPortavaInterfacesDialog(const svccomponents::CServiceConfigObject& portalServer,
                               QWidget* parent) {
  CPortavaInterfacesDlg dialog(portalServer, parent);
  return dialog.exec();
}

CPortavaInterfacesDlg::CPortavaInterfacesDlg(
    const svccomponents::CServiceConfigObject& portalServer, QWidget* parent)
    : qgui::Dialog(QStringLiteral("Portava Interface Definitions"), {}, parent),
      model_(portalServer, svcportalsettings::MachineHostName()),
      contents_(new QWidget),
      list_(new qgui::ReportList),
      scroll_(new InterfaceScrollArea) {
  setObjectName(qgui::ControlName(kPortavaInterfacesDialog));
  auto* column = new QVBoxLayout(contents_);

  auto* information = new QListWidget;
  information->setObjectName(qgui::ControlName(kInformationList));
  information->setSelectionMode(QAbstractItemView::NoSelection);
  information->setFocusPolicy(Qt::NoFocus);
  // The tooltip colours: the box reads as help, not as something to pick from.
  QPalette help = information->palette();
  help.setColor(QPalette::Base, help.color(QPalette::ToolTipBase));
  help.setColor(QPalette::Text, help.color(QPalette::ToolTipText));
  information->setPalette(help);
  information->setFixedWidth(kListWidth);
  column->addWidget(information, 0, Qt::AlignLeft);

  list_->setObjectName(qgui::ControlName(kInterfaceList));
  std::vector<qgui::ReportColumn> columns;
  // The headings come from the model's column table, and ShowRows fills the cells by
  // InterfaceColumn number, so the two orders must agree.
  for (const svcportalsettings::ListColumn& c : svcportalsettings::InterfaceColumns())
    columns.push_back({QString::fromUtf8(c.heading), c.width, QString()});
  list_->SetColumns(columns);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The selection shows as strongly without the focus.
  QPalette rows = list_->palette();
  rows.setColor(QPalette::Inactive, QPalette::Highlight,
                rows.color(QPalette::Active, QPalette::Highlight));
  rows.setColor(QPalette::Inactive, QPalette::HighlightedText,
                rows.color(QPalette::Active, QPalette::HighlightedText));
  list_->setPalette(rows);
  list_->setFixedSize(kListWidth, kListHeight);
  column->addWidget(list_, 0, Qt::AlignLeft);

  auto* buttons = new QHBoxLayout;
  struct Button {
    int number;
    QString text;
    std::function<void()> handler;
  };
  const Button commands[] = {
      {kEditButton, QStringLiteral("Edit"),
       [this] {
         // The list is redrawn only when the model reports a change. Selected() is read before
         // ShowRows clears the list, so the edited row is selected again.
         if (model_.Edit(*this, Selected())) ShowRows(Selected());
       }},
      {kAddButton, QStringLiteral("Add"),
       [this] {
         // The selection stays on the row that had it; the new row is appended without being
         // selected.
         if (model_.Add(*this)) ShowRows(Selected());
       }},
      {kDeleteButton, QStringLiteral("Delete"),
       [this] {
         // After a deletion the old index would point at the row that moved up, so nothing is
         // selected and a second click on Delete cannot remove that one.
         if (model_.Delete(*this, Selected())) ShowRows(svcportalsettings::kNoRow);
       }},
      {kCopyUrl1Button, QStringLiteral("Copy URL 1"),
       [this] { CopyColumnToClipboard(Selected(), svcportalsettings::kUrl1Column); }},
      {kCopyUrl2Button, QStringLiteral("Copy URL 2"),
       [this] { CopyColumnToClipboard(Selected(), svcportalsettings::kUrl2Column); }},
      {kLaunchUrl1Button, QStringLiteral("Launch URL 1"),
       [this] { LaunchColumn(svcportalsettings::kUrl1Column); }},
      {kLaunchUrl2Button, QStringLiteral("Launch URL 2"),
       [this] { LaunchColumn(svcportalsettings::kUrl2Column); }},
  };
  for (const Button& b : commands) {
    auto* button = new QPushButton(b.text);
    button->setObjectName(qgui::ControlName(b.number));
    // Push buttons in a dialog are auto-default, so Enter could otherwise trigger one of these
    // commands.
    button->setAutoDefault(false);
    // The connection keeps its own copy of the handler, so it outlives the local array.
    connect(button, &QPushButton::clicked, this, b.handler);
    buttons->addWidget(button);
  }
  buttons->addStretch();
  column->addLayout(buttons);

  // OK and Cancel scroll with the rest of the contents.
  auto* box = findChild<QDialogButtonBox*>();
  // Taking the box out of the old layout does not delete it; adding it to the column makes it a
  // child of contents_.
  layout()->removeWidget(box);
  column->addWidget(box);

  // The scroll area takes ownership of contents_, whose layout is complete by now.
  scroll_->setWidget(contents_);
  // resizeEvent sets the size of the contents itself, so the area must not stretch them to its
  // viewport.
  scroll_->setWidgetResizable(false);
  scroll_->setFrameShape(QFrame::NoFrame);
  layout()->setContentsMargins(0, 0, 0, 0);
  layout()->addWidget(scroll_);
  // A false result keeps the dialog open, for example when a row is refused or the question is
  // answered with No.
  AddOkCheck([this] { return model_.Ok(*this); });
}

QScrollArea* CPortavaInterfacesDlg::ScrollArea() const { return scroll_; }

void CPortavaInterfacesDlg::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  qgui::Dialog::showEvent(event);
}

void CPortavaInterfacesDlg::OnInitDialog() {
  auto* information = ControlAs<QListWidget>(kInformationList);
  for (const std::string& line : svcportalsettings::InterfaceInformationLines())
    information->addItem(Text(line));
  // Every line shows; the longest may need the box's horizontal scroll bar.
  information->setFixedHeight(information->sizeHintForRow(0) * information->count() +
                              2 * information->frameWidth() +
                              information->horizontalScrollBar()->sizeHint().height());
  model_.Open();
  // The model has a row 0 even when the file names no interfaces or is missing, so there is a row
  // to select.
  ShowRows(0);
  contents_->adjustSize();
  resize(contents_->size());
  // These sizes are the reference for later layouts, so they are taken after the window has been
  // fitted to its contents.
  opening_ = {width(), height(), list_->width()};
  scroll_->SetRanges(svcportalsettings::LayoutForClientSize(opening_, width(), height()));
  scroll_->horizontalScrollBar()->setValue(0);
  scroll_->verticalScrollBar()->setValue(0);
}

void CPortavaInterfacesDlg::resizeEvent(QResizeEvent* event) {
  qgui::Dialog::resizeEvent(event);
  // Before the first show there are no opening sizes to compute a layout from.
  if (!initialised_) return;
  const QSize client = event->size();
  const svcportalsettings::ResizedLayout layout =
      svcportalsettings::LayoutForClientSize(opening_, client.width(), client.height());
  list_->setFixedWidth(layout.listWidth);
  // The contents never get smaller than at opening. Opened 700 wide and reduced to 500 they stay
  // 700 and scroll; widened to 900 they grow to 900.
  contents_->resize(std::max(opening_.windowWidth, client.width()),
                    std::max(opening_.windowHeight, client.height()));
  // This comes last because resizing the contents makes the area recompute its bars, and until
  // this call Apply would restore the previous layout.
  scroll_->SetRanges(layout);
}

void CPortavaInterfacesDlg::closeEvent(QCloseEvent* event) {
  // Only the user's close of the open dialog is an OK; a closed one writes nothing.
  if (!isVisible()) {
    qgui::Dialog::closeEvent(event);
    return;
  }
  // The event is refused and accept() decides: if the model refuses OK, the window stays open.
  event->ignore();
  accept();
}

// selected is passed by value, so it stays valid when clear() deletes the items it was read from.
// An index outside the list, kNoRow included, leaves nothing selected.
void CPortavaInterfacesDlg::ShowRows(int selected) {
  list_->clear();
  for (const InterfaceRow& row : model_.Rows()) {
    QStringList texts;
    for (int c = 0; c < svcportalsettings::kInterfaceColumnCount; ++c)
      texts << Text(row.Cell(static_cast<InterfaceColumn>(c)));
    list_->InsertItem(list_->ItemCount(), texts);
  }
  if (selected >= 0 && selected < list_->ItemCount()) {
    QTreeWidgetItem* item = list_->topLevelItem(selected);
    list_->setCurrentItem(item);
    item->setSelected(true);
  } else {
    list_->clearSelection();
    list_->setCurrentItem(nullptr);
  }
}

// The list position is used as the model's row index, which holds as long as the list keeps the
// order in which ShowRows inserted the rows.
int CPortavaInterfacesDlg::Selected() const {
  QList<QTreeWidgetItem*> selected = list_->selectedItems();
  return selected.isEmpty() ? svcportalsettings::kNoRow
                            : list_->indexOfTopLevelItem(selected.front());
}

void CPortavaInterfacesDlg::CopyColumnToClipboard(int row, InterfaceColumn column) {
  // Without a selection the clipboard keeps its contents. A selected row whose URL is empty, such
  // as URL 1 on any row but 0, replaces them with an empty text.
  if (row == svcportalsettings::kNoRow) return;
  QGuiApplication::clipboard()->setText(Text(model_.CellText(row, column)));
}

void CPortavaInterfacesDlg::LaunchColumn(InterfaceColumn column) {
  // No check for a missing selection is needed, as CellText answers kNoRow with an empty text.
  const std::string url = model_.CellText(Selected(), column);
  if (!url.empty()) svcframe::ShowHtmlPage(url, this);
}

bool CPortavaInterfacesDlg::DefineInterface(const svcsrvdialogs::InterfaceAddressMap& addresses,
                                            InterfaceRow& fields) {
  svcsrvdialogsview::CPortavaInterfaceDlg dialog(addresses, this);
  svcsrvdialogs::CPortavaInterfaceModel& entered = dialog.Model();
  // Dialog 169's texts and the row's cells, field by field.
  const std::pair<std::string*, std::string*> texts[] = {
      {&entered.name, &fields.name},           {&entered.host, &fields.host},
      {&entered.port, &fields.port},           {&entered.proxyHost, &fields.proxyHost},
      {&entered.proxyPort, &fields.proxyPort}, {&entered.sslText, &fields.ssl}};
  // The same pairs serve both directions, so a cell added to the table is preset and copied back
  // alike. The row is written only after OK; Cancel leaves fields as they came.
  for (const auto& [text, cell] : texts) *text = *cell;
  if (dialog.exec() != QDialog::Accepted) return false;
  for (const auto& [text, cell] : texts) *cell = *text;
  return true;
}

void CPortavaInterfacesDlg::ShowWarning(const svcagents::ProgramText& text) {
  qgui::ShowMessage(this, windowTitle(), svcagentsview::Shown(text), QMessageBox::Warning,
                    QMessageBox::Ok, QMessageBox::Ok);
}

bool CPortavaInterfacesDlg::AskYesNo(const svcagents::ProgramText& text) {
  // No is the default button, and any answer other than Yes counts as No, so pressing Enter does
  // not confirm the question.
  return qgui::ShowMessage(this, windowTitle(), svcagentsview::Shown(text),
                           QMessageBox::Information, QMessageBox::Yes | QMessageBox::No,
                           QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace svcportalsettingsview
