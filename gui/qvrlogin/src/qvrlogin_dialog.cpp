#include "qvrlogin/qvrlogin_dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cerrno>

#include "qfn/system_error.h"
#include "qgui/dialog.h"
#include "qgui/message_box.h"
#include "qvrlogin/gathering.h"
#include "qvrlogin/messages.h"

namespace qvrlogin {

namespace {

// Restores the cursor when the work ends, however it ends.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

using qgui::Named;

void ShowInformation(QWidget* parent, const std::string& text, QMessageBox::Icon icon) {
  qgui::ShowMessage(parent, "Qvrlogin", QString::fromStdString(text), icon, QMessageBox::Ok,
                    QMessageBox::Ok);
}

}  // namespace

QIcon ProgramIcon() {
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(32, 86, 150));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(2, 2, 60, 60);
  painter.setBrush(QColor(236, 196, 64));
  painter.drawEllipse(12, 22, 20, 20);
  painter.drawRect(28, 29, 26, 6);
  painter.drawRect(44, 35, 4, 8);
  painter.drawRect(50, 35, 4, 6);
  painter.setBrush(QColor(32, 86, 150));
  painter.drawEllipse(18, 28, 8, 8);
  return QIcon(pixmap);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Qvrlogin");
  auto* icon = new QLabel;
  icon->setPixmap(ProgramIcon().pixmap(32, 32));
  auto* texts = new QVBoxLayout;
  texts->addWidget(new QLabel("Qvrlogin Version 1.0"));
  texts->addWidget(new QLabel("Copyright (C) Helmora Sarvik"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addLayout(texts);
  top->addWidget(buttons, 0, Qt::AlignTop);
  setLayout(top);
}

CQvrloginDlg::CQvrloginDlg(std::string saveDirectory, QWidget* parent)
    : QDialog(parent), saveDirectory_(std::move(saveDirectory)) {
  setWindowTitle("Qvrlogin");
  setWindowIcon(ProgramIcon());

  auto* menu = new QMenuBar(this);
  about_ = menu->addAction(kAboutMenuText);
  connect(about_, &QAction::triggered, this, &CQvrloginDlg::ShowAbout);

  auto* credentials = new QGroupBox("User Credentials:");
  logonId_ = Named(new QLineEdit, kLogonIdEdit);
  password_ = Named(new QLineEdit, kPasswordEdit);
  password_->setEchoMode(QLineEdit::Password);
  auto* fields = new QGridLayout(credentials);
  fields->addWidget(new QLabel("Logon ID:"), 0, 0);
  fields->addWidget(logonId_, 0, 1);
  fields->addWidget(new QLabel("Password:"), 1, 0);
  fields->addWidget(password_, 1, 1);
  fields->addWidget(new QLabel("NOTE:  leave blank for current user"), 2, 1);

  auto* kinds = new QGroupBox("Data to gather:");
  user_ = Named(new QCheckBox("User "), kUserCheck);
  system_ = Named(new QCheckBox("System"), kSystemCheck);
  user_->setChecked(true);
  system_->setChecked(true);
  auto* checks = new QVBoxLayout(kinds);
  checks->addWidget(user_);
  checks->addWidget(system_);

  auto* gather = Named(new QPushButton("Get and Display Data"), kGatherButton);
  save_ = Named(new QPushButton("Save Data to File..."), kSaveButton);
  save_->setEnabled(false);
  connect(gather, &QPushButton::clicked, this, &CQvrloginDlg::GetAndDisplayData);
  connect(save_, &QPushButton::clicked, this, &CQvrloginDlg::SaveDataToFile);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(gather);
  buttons->addWidget(save_);
  buttons->addStretch();

  output_ = Named(new QPlainTextEdit, kOutputPane);
  output_->setReadOnly(true);
  output_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  output_->setMinimumSize(520, 300);

  auto* top = new QHBoxLayout;
  top->addWidget(credentials, 1);
  top->addWidget(kinds);
  top->addLayout(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menu);
  layout->addLayout(top);
  layout->addWidget(output_, 1);
}

QString CQvrloginDlg::OutputText() const { return output_->toPlainText(); }

void CQvrloginDlg::GetAndDisplayData() {
  WaitCursor wait;
  GatherRequest request;
  request.logonId = logonId_->text().toStdString();
  request.password = password_->text().toStdString();
  // The box keeps no copy of the password once it has served its logon.
  password_->clear();
  request.user = user_->isChecked();
  request.system = system_->isChecked();
  output_->clear();
  const GatherResult result = RunGathering(request, [this](const std::string& host) {
    ShowInformation(this, UnresolvedHostMessage(host), QMessageBox::Warning);
  });
  if (request.system) {
    inventory_ = result.inventory;
    if (inventory_) save_->setEnabled(true);
  }
  output_->setPlainText(QString::fromStdU16String(result.text));
}

void CQvrloginDlg::SaveDataToFile() {
  WaitCursor wait;
  if (!inventory_) {
    SysInfo info;
    if (const int error = GatherSysInfo(info, nullptr)) {
      output_->setPlainText(QString::fromStdString(qfn::SystemErrorText(error)));
      return;
    }
    inventory_ = info;
  }
  std::string directory = saveDirectory_.empty() ? ProgramDirectory() : saveDirectory_;
  if (directory.empty()) {
    output_->setPlainText(QString::fromStdString(qfn::SystemErrorText(errno)));
    return;
  }
  const SaveResult saved = SaveInventory(*inventory_, directory);
  if (saved.error != 0) {
    output_->setPlainText(QString::fromStdString(qfn::SystemErrorText(saved.error)));
    return;
  }
  if (saved.flushError != 0) {
    ShowInformation(this, WriteFailedMessage() + "\n" + qfn::SystemErrorText(saved.flushError),
                    QMessageBox::Critical);
    return;
  }
  ShowInformation(this, WrittenMessage(saved.path), QMessageBox::Information);
}

void CQvrloginDlg::ShowAbout() {
  CAboutDlg about(this);
  about.exec();
}

}  // namespace qvrlogin
