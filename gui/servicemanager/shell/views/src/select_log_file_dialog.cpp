#include "svcshellview/select_log_file_dialog.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QBoxLayout>
#include <QLabel>
#include <QShowEvent>

#include "langkit/langkit.h"
#include "qfn/path.h"
#include "qgui/message_box.h"
#include "qgui/strings.h"
#include "svcbase/log.h"
#include "svcviews/extent_list_box.h"

namespace svcshellview {

namespace {

// 283 x 126 dialog units.
constexpr int kWidth = 495, kHeight = 205;
constexpr char kEntryPattern[] = "{0, date, short} {0, time, long} {1}";

icu::UnicodeString Unicode(const std::string& text) { return icu::UnicodeString::fromUTF8(text); }

QString FromUnicode(const icu::UnicodeString& text) {
  std::string utf8;
  text.toUTF8String(utf8);
  return QString::fromStdString(utf8);
}

// The file's creation time in milliseconds; its modification time where the file system
// keeps no creation time; none when the file is gone.
std::optional<UDate> CreationTime(const std::string& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &status) != 0)
    return std::nullopt;
  const statx_timestamp& time =
      (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_mtime;
  return static_cast<UDate>(time.tv_sec) * 1000.0 + static_cast<UDate>(time.tv_nsec / 1000000);
}

}  // namespace

QString LogFileEntryText(const std::string& path) {
  const std::optional<UDate> created = CreationTime(qfn::NativePath(path));
  if (!created) return QString::fromStdString(path);
  icu::Formattable arguments[] = {icu::Formattable(*created, icu::Formattable::kIsDate),
                                  icu::Formattable(Unicode(path))};
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  Format(Unicode(kEntryPattern), arguments, 2, text, status);
  return FromUnicode(text);
}

CSelectLogFile::CSelectLogFile(const std::vector<std::string>& paths, const QString& prompt,
                               QWidget* parent)
    : qgui::Dialog(QStringLiteral("Select Log File"),
                   {{kLogFilePrompt, qgui::ControlKind::kText, QString()}}, parent),
      paths_(paths),
      prompt_(prompt),
      list_(new svcviews::CExtentListBox) {
  setObjectName(qgui::ControlName(kSelectLogFileDialog));
  list_->setObjectName(qgui::ControlName(kLogFileList));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSortingEnabled(false);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  if (auto* column = qobject_cast<QBoxLayout*>(layout())) column->insertWidget(1, list_);
  resize(kWidth, kHeight);
}

void CSelectLogFile::showEvent(QShowEvent* event) {
  if (!initialised_) {
    initialised_ = true;
    OnInitDialog();
  }
  qgui::Dialog::showEvent(event);
}

void CSelectLogFile::DoDataExchange(bool save) { ExchangeText(save, kLogFilePrompt, prompt_); }

void CSelectLogFile::OnInitDialog() {
  svcbase::LogWrite("CSelectLogFile::OnInitDialog-Entry\n");
  UpdateData(false);
  for (const std::string& path : paths_) {
    svcbase::LogWrite("CSelectLogFile::OnInitDialog - Adding log file to list: " + path + "\n");
    const QString text = LogFileEntryText(path);
    auto* item = new QListWidgetItem(text, list_);
    item->setData(Qt::UserRole, QString::fromStdString(path));
    list_->AdjustHorizontalExtent(text);
  }
  list_->setFocus();
  svcbase::LogWrite("CSelectLogFile::OnInitDialog-Exit\n");
}

void CSelectLogFile::accept() {
  svcbase::LogWrite("CSelectLogFile::OnOK-Entry.\n");
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) {
    qgui::ShowMessage(this, windowTitle(), qgui::LoadString(kSelectLogFileText),
                      QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
  } else {
    result_ = selected.front()->data(Qt::UserRole).toString().toStdString();
    svcbase::LogWrite("CSelectLogFile::OnOK - Setting selected log file to " + result_ + ".\n");
    QDialog::accept();
  }
  svcbase::LogWrite("CSelectLogFile::OnOK-Exit.\n");
}

}  // namespace svcshellview
