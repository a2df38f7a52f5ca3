#include "svcframe/about_dialog.h"

#include <unistd.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>

#include "qgui/dialog.h"
#include "qgui/strings.h"
#include "svcbase/file_version_info.h"
#include "svcbase/install_directories.h"

namespace svcframe {

namespace {

constexpr int kLabelColumnWidth = 155;
constexpr int kValueColumnWidth = 1000;

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

CAboutDlg::CAboutDlg(const std::string& programPath, QWidget* parent) : QDialog(parent) {
  setObjectName(qgui::ControlName(kAboutDialog));
  setWindowTitle(QStringLiteral("About Manage Sarvik Enterprise Monitoring Services"));
  auto* layout = new QVBoxLayout(this);
  auto* heading = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  auto* text = new QLabel(this);
  text->setObjectName(qgui::ControlName(kAboutText));
  heading->addWidget(icon);
  heading->addWidget(text, 1);
  layout->addLayout(heading);

  auto* list = new QTreeWidget(this);
  list->setObjectName(qgui::ControlName(kAboutList));
  list->setColumnCount(2);
  list->setHeaderHidden(true);
  list->setRootIsDecorated(false);
  list->setColumnWidth(0, kLabelColumnWidth);
  list->setColumnWidth(1, kValueColumnWidth);
  // The rows stand on the dialog's own colour, as static text does.
  QPalette colours = list->palette();
  colours.setColor(QPalette::Base, palette().color(QPalette::Window));
  list->setPalette(colours);
  svcbase::CFileVersionInfo version;
  version.Create(programPath, true);
  char current[PATH_MAX] = {};
  if (getcwd(current, sizeof current) == nullptr) current[0] = '\0';
  const std::pair<int, QString> rows[] = {
      {6041, Text(version.GetValue("FileDescription"))},
      {6042, Text(programPath)},
      {6043, Text(current)},
      {6044, Text(version.GetValue("FileVersion"))},
      {6045, Text(version.GetValue("ProductVersion"))},
  };
  for (const auto& [label, value] : rows)
    new QTreeWidgetItem(list, QStringList{qgui::LoadString(label), value});
  layout->addWidget(list);
  text->setText(windowTitle());

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
  resize(520, 260);
}

void OnAppAbout(QWidget* parent) { OnAppAbout(parent, svcbase::ProgramPath()); }

void OnAppAbout(QWidget* parent, const std::string& programPath) {
  CAboutDlg about(programPath, parent);
  about.exec();
}

}  // namespace svcframe
