/*
 * Fills a list once, in the constructor, with the listing found below the start directory, then
 * lets the user print it or save it as text. After that the list widget is the one place the
 * listing is kept: OnPrint and OnSaveAs both read it back through Items(), so neither searches the
 * disk again and both give what the window shows. Printing is handed to PrintListing and saving to
 * ListingFile.
 */
#include "qvrtier/build_level_dialog.h"

#include <QAbstractPrintDialog>
#include <QFontMetrics>
#include <QIcon>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QResizeEvent>

#include "qgui/dialog.h"
#include "qgui/message_box.h"
#include "qgui/timers.h"
#include "qvrtier/level_search.h"
#include "qvrtier/listing_file.h"
#include "qvrtier/listing_printer.h"
#include "qvrtier/print_layout.h"

namespace qvrtier {

namespace {

QPushButton* MakeButton(QWidget* parent, int number, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(qgui::ControlName(number));
  // QDialog makes its buttons auto-default, so Enter would press whichever has the focus. With
  // that off, Enter goes to Close, the default button.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CBuildLevelDlg::CBuildLevelDlg(const std::filesystem::path& start, QWidget* parent)
    : QDialog(parent) {
  setObjectName(qgui::ControlName(kDialogNumber));
  setWindowTitle("Helmora Sarvik Build - Level Listing");
  setWindowIcon(QIcon(":/qvrtier/icon128.png"));
  setSizeGripEnabled(true);

  close_ = MakeButton(this, kCloseButton, "Close");
  close_->setDefault(true);
  print_ = MakeButton(this, kPrintButton, "Print");
  saveAs_ = MakeButton(this, kSaveAsButton, "Save As...");
  int left = kListMargin;
  for (QPushButton* button : {close_, print_, saveAs_}) {
    button->move(left, kListMargin);
    // Each button starts a margin after the one before it ends, going by its size hint, so
    // captions of different widths do not overlap.
    left += button->sizeHint().width() + kListMargin;
  }
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  connect(print_, &QPushButton::clicked, this, &CBuildLevelDlg::OnPrint);
  connect(saveAs_, &QPushButton::clicked, this, &CBuildLevelDlg::OnSaveAs);

  list_ = new QListWidget(this);
  list_->setObjectName(qgui::ControlName(kListBox));
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setSortingEnabled(false);
  list_->setTextElideMode(Qt::ElideNone);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Below the button row with a margin on either side of it. resizeEvent reads this corner back
  // and changes only the list's size.
  list_->move(kListMargin, 2 * kListMargin + close_->sizeHint().height());

  // The whole search runs here, before the dialog can be shown. The bytes are read in the local
  // 8-bit encoding, which OnSaveAs applies in reverse.
  for (const std::string& line : ListBuildLevels(start))
    AddItem(QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size())));
  resize(640, 420);
}

void CBuildLevelDlg::AddItem(const QString& text) {
  // Giving the list as parent appends the item and makes the list its owner, so nothing here
  // deletes it.
  auto* item = new QListWidgetItem(text, list_);
  // The list scrolls sideways over a fixed width, as wide as the longest entries need.
  item->setSizeHint(QSize(kHorizontalExtent, list_->fontMetrics().height() + 2));
}

QStringList CBuildLevelDlg::Items() const {
  QStringList items;
  for (int i = 0; i < list_->count(); ++i) items << list_->item(i)->text();
  return items;
}

void CBuildLevelDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const QPoint corner = list_->pos();
  // A window smaller than the list's corner plus the margin would give a negative size; it is held
  // at 0.
  list_->resize(std::max(0, width() - kListMargin - corner.x()),
                std::max(0, height() - kListMargin - corner.y()));
}

void CBuildLevelDlg::OnPrint() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  // PrintListing takes the whole listing and knows no range or selection, so the dialog must not
  // offer them.
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  if (dialog.exec() != QDialog::Accepted) return;
  qgui::WaitCursor wait;
  PrintListing(printer, Items());
}

void CBuildLevelDlg::OnSaveAs() {
  const QString path =
      qgui::AskSaveFileName(this, "Save As", "Text Files (*.txt)|*.txt||", "Vantor.txt", "txt");
  if (path.isEmpty()) return;
  // A saved file begins with the title and an empty line. Output mode writes the bare listing
  // without them.
  std::vector<std::string> lines = {kPrintTitle, ""};
  for (const QString& item : Items()) lines.push_back(item.toLocal8Bit().toStdString());
  ListingFile file;
  // WriteAndClose runs only once Create has succeeded; a failure of either brings the same
  // message.
  if (!file.Create(path.toLocal8Bit().toStdString()) || file.WriteAndClose(lines) != 0)
    qgui::ShowMessage(this, "qvrtier", "Unable to create output file:\n" + path,
                      QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace qvrtier
