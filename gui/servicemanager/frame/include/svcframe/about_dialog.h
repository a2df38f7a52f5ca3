// The About box, dialog 101: the program's icon, a text and a two-column list of the
// program's description, path, current directory and versions. OnAppAbout shows it
// modally.
#pragma once

#include <QDialog>
#include <string>

namespace svcframe {

constexpr int kAboutDialog = 101;
constexpr int kAboutText = 1182;
constexpr int kAboutList = 1183;
constexpr int kAppAboutCommand = 57664;
constexpr int kFileNewCommand = 57600;

class CAboutDlg : public QDialog {
 public:
  // programPath names the program whose version resource is shown.
  explicit CAboutDlg(const std::string& programPath, QWidget* parent = nullptr);
};

// The About box of the program at programPath (the running one: svcbase::ProgramPath()).
void OnAppAbout(QWidget* parent);
void OnAppAbout(QWidget* parent, const std::string& programPath);

}  // namespace svcframe
