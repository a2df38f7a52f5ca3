/*
 * Builds the Qt dialogs that CDataSourceApp reaches through QtDataSourceDialogs. RunConfiguration
 * copies the app's options into a form; OK sends the entries through CheckConfiguration, back into
 * the options and on to app.Configure, all before the form closes. RunAdminLogin hands a login
 * back through its two pointers, and the error list shows a log file line by line. Numbers given
 * to Text are looked up in the string resource, which OpenDialogStrings must open before a dialog
 * is made.
 */
#include "webhubdsn/dialogs.h"

#include <QApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "langkit/langkit.h"
#include "langkit_qt/validator.h"
#include "qfn/regular_file.h"
#include "qfn/system_error.h"
#include "qgui/message_box.h"
#include "qgui/strings.h"
#include "qgui/timers.h"

namespace webhubdsn {

namespace {

// The error list shows a tool's log: text of a line per message.
constexpr size_t kMaxLogBytes = 16u << 20;

QString Text(int number) { return qgui::LoadString(number); }

QString FromIcu(const icu::UnicodeString& text) {
  // The length is passed because getBuffer does not promise a terminating null; fromUtf16 copies
  // the characters, so the result outlives the ICU string.
  return QString::fromUtf16(reinterpret_cast<const char16_t*>(text.getBuffer()), text.length());
}

// The program's icon 128, a resource of the dialogs' library.
QIcon ProgramIcon() { return QIcon(QStringLiteral(":/webhubdsn/icon128.png")); }

// The caller owns the result and must hand it to DestroyValidator, as both dialog destructors do.
nls::Validator* AsciiValidator() {
  const std::u16string title = Text(15).toStdU16String();
  const std::u16string text = Text(14).toStdU16String();
  return CreateAsciiTextValidator(title.c_str(), text.c_str());
}

// A control that is missing or is not a line edit reads as an empty string, which the checks then
// treat as an empty entry.
QString EditText(const qgui::Dialog& dialog, int number) {
  auto* edit = dialog.ControlAs<QLineEdit>(number);
  return edit == nullptr ? QString() : edit->text();
}

void SetEditText(qgui::Dialog& dialog, int number, const std::string& text) {
  if (auto* edit = dialog.ControlAs<QLineEdit>(number)) edit->setText(QString::fromStdString(text));
}

// Shows the check's text as a warning with the focus in its control; true when it passed.
bool Refuse(qgui::Dialog& dialog, const CheckFailure& failure) {
  // Text number 0 is the pass mark, so no real message may use it.
  if (failure.text == 0) return true;
  qgui::ShowMessage(&dialog, QString(), Text(failure.text), QMessageBox::Warning, QMessageBox::Ok,
                    QMessageBox::Ok);
  if (QWidget* control = dialog.Control(failure.control)) control->setFocus();
  return false;
}

// The form's rows in a grid whose third column holds each static note beside the fields
// it speaks of: the administrator's, then the database user's.
void PlaceNotesBesideFields(qgui::Dialog& dialog) {
  // Both casts are unchecked: they rely on qgui::Dialog having a vertical layout whose first item
  // is the form layout. A change there must be matched here.
  auto* column = static_cast<QVBoxLayout*>(dialog.layout());
  auto* form = static_cast<QFormLayout*>(column->itemAt(0)->layout());
  // The label and field pairs are collected first because labelForField needs the form, which is
  // deleted before the grid is filled.
  std::vector<std::pair<QWidget*, QWidget*>> rows;
  for (int number : {kDataSourceControl, kAdminUserControl, kAdminPasswordControl,
                     kDatabaseUserControl, kDatabasePasswordControl, kConfirmationControl}) {
    QWidget* field = dialog.Control(number);
    rows.emplace_back(form->labelForField(field), field);
  }
  // removeItem only detaches the form from the column, so the delete that follows is the one that
  // frees it.
  column->removeItem(form);
  delete form;  // its widgets stay the dialog's
  auto* grid = new QGridLayout;
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    grid->addWidget(rows[row].first, row, 0);
    grid->addWidget(rows[row].second, row, 1);
  }
  auto note = [](const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setMinimumWidth(220);
    return label;
  };
  // Starts at row 1 and spans two rows, beside the administrator's user and password; row 0 is the
  // data source name.
  grid->addWidget(note("Please enter your Database Administrator ID and password below:"), 1, 2, 2,
                  1);
  // Starts at row 3 and spans three rows: database user, password and confirmation, rows 3 to 5. A
  // change to the order of the rows above must move both notes.
  grid->addWidget(note("Please accept the default ID and enter your own PORTAVA Database  "
                       "password, or enter both below:"),
                  3, 2, 3, 1);
  column->insertLayout(0, grid);
}

}  // namespace

CDataSourceDlg::CDataSourceDlg(const ConfigurationFields& fields, bool upgrade,
                               std::function<void(const ConfigurationFields&)> onOk,
                               QWidget* parent)
    : qgui::Dialog(QStringLiteral("PORTAVA Data Source Config Parameters - PostgreSQL"),
                   {{kDataSourceControl, qgui::ControlKind::kEdit, "Data source name:"},
                    {kAdminUserControl, qgui::ControlKind::kEdit, "Admin User ID:"},
                    {kAdminPasswordControl, qgui::ControlKind::kPassword, "Admin Password:"},
                    {kDatabaseUserControl, qgui::ControlKind::kEdit, "Database User ID:"},
                    {kDatabasePasswordControl, qgui::ControlKind::kPassword, "Database Password:"},
                    {kConfirmationControl, qgui::ControlKind::kPassword, "Reenter Password:"}},
                   parent),
      fields_(fields) {
  setObjectName(QStringLiteral("d102"));
  setWindowIcon(ProgramIcon());
  PlaceNotesBesideFields(*this);
  // The name is shown but cannot be typed over, so the OK check reads back the value set on the
  // next line.
  ControlAs<QLineEdit>(kDataSourceControl)->setReadOnly(true);
  SetEditText(*this, kDataSourceControl, fields.dataSource);
  SetEditText(*this, kAdminUserControl, fields.adminUser);
  SetEditText(*this, kAdminPasswordControl, fields.adminPassword);
  SetEditText(*this, kDatabaseUserControl, fields.databaseUser);
  SetEditText(*this, kDatabasePasswordControl, fields.databasePassword);
  SetEditText(*this, kConfirmationControl, fields.confirmation);
  // Disabled fields keep their text and are still read and checked on OK. An upgrade therefore
  // needs a password already filled in, which is why ShowsDatabasePassword returns true for
  // upgrades.
  if (upgrade)
    for (int number : {kDatabaseUserControl, kDatabasePasswordControl, kConfirmationControl})
      Control(number)->setEnabled(false);
  // One validator serves all five editable fields, so it must last as long as the dialog and is
  // destroyed once, in the destructor.
  validator_ = AsciiValidator();
  for (int number : {kAdminUserControl, kAdminPasswordControl, kDatabaseUserControl,
                     kDatabasePasswordControl, kConfirmationControl})
    AddControlValidator(Control(number), 0, validator_);
  // Runs when OK is pressed; returning false keeps the dialog open. Entries are gathered in a
  // local first, so a refused set leaves fields_ as it was. onOk runs while the dialog still
  // exists, and its outcome does not affect closing.
  AddOkCheck([this, onOk] {
    ConfigurationFields taken;
    taken.dataSource = EditText(*this, kDataSourceControl).toStdString();
    taken.adminUser = EditText(*this, kAdminUserControl).toStdString();
    taken.adminPassword = EditText(*this, kAdminPasswordControl).toStdString();
    taken.databaseUser = EditText(*this, kDatabaseUserControl).toStdString();
    taken.databasePassword = EditText(*this, kDatabasePasswordControl).toStdString();
    taken.confirmation = EditText(*this, kConfirmationControl).toStdString();
    if (!Refuse(*this, CheckConfiguration(taken))) return false;
    fields_ = taken;
    if (onOk) onOk(fields_);
    return true;
  });
}

CDataSourceDlg::~CDataSourceDlg() { DestroyValidator(validator_); }

CAdminLoginDlg::CAdminLoginDlg(const std::string& user, QWidget* parent)
    : qgui::Dialog(QStringLiteral("Enter User ID and Password"),
                   {{kAdminUserControl, qgui::ControlKind::kEdit, "Admin User ID:"},
                    {kAdminPasswordControl, qgui::ControlKind::kPassword, "Admin Password:"}},
                   parent) {
  setObjectName(QStringLiteral("d141"));
  auto* note = new QLabel(QStringLiteral(
      "An uninstall of the PORTAVA Database will be attempted.\nPlease enter you PostgreSQL "
      "Administrator ID and password."));
  // Index 0 puts the note above the form.
  static_cast<QVBoxLayout*>(layout())->insertWidget(0, note);
  validator_ = AsciiValidator();
  if (validator_ != nullptr) {
    AddControlValidator(Control(kAdminPasswordControl), 0, validator_);
    AddControlValidator(Control(kAdminUserControl), 0, validator_);
    SetEditText(*this, kAdminUserControl, user);
  }
  // The explicit this-> is needed: a plain user would name the constructor's parameter, which the
  // lambda does not capture and which may be gone when OK is pressed.
  AddOkCheck([this] { return Refuse(*this, CheckAdminLogin(this->user())); });
}

CAdminLoginDlg::~CAdminLoginDlg() { DestroyValidator(validator_); }

std::string CAdminLoginDlg::user() const {
  return EditText(*this, kAdminUserControl).toStdString();
}
std::string CAdminLoginDlg::password() const {
  return EditText(*this, kAdminPasswordControl).toStdString();
}

// Reads the file once, while the dialog is being built, so lines written to the log later do not
// appear.
CErrorListDlg::CErrorListDlg(const std::string& path, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("d136"));
  setWindowTitle(QStringLiteral("Error"));
  auto* layout = new QVBoxLayout(this);
  icu::UnicodeString message;
  UErrorCode status = U_ZERO_ERROR;
  FormatMsg("QMXCF5000E", nullptr, 0, message, status);
  auto* heading = new QLabel(FromIcu(message));
  layout->addWidget(heading);
  auto* list = new QTreeWidget;
  list->setObjectName(qgui::ControlName(kErrorListControl));
  list->setColumnCount(1);
  list->setHeaderLabels({Text(16)});
  list->setRootIsDecorated(false);
  list->header()->resizeSection(0, 1000);
  layout->addWidget(list);
  auto* ok = new QPushButton(QStringLiteral("OK"));
  ok->setObjectName(qgui::ControlName(1));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok);
  // Only a regular file: a FIFO or a device at the path would hold the dialog.
  std::string text;
  // An empty path leaves the text empty and the list without rows. The limit, 16 << 20, is
  // 16777216 bytes.
  if (!path.empty()) qfn::ReadRegularFile(path, kMaxLogBytes, &text);
  std::istringstream in(text);
  // getline strips the line end, keeps blank lines as empty rows and also takes a last line that
  // has no line end.
  for (std::string line; std::getline(in, line);)
    list->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromStdString(line)}));
  // Brings the last line of the log into view; the count is tested first because an empty list has
  // no last item.
  if (list->topLevelItemCount() > 0)
    list->scrollToItem(list->topLevelItem(list->topLevelItemCount() - 1));
  resize(720, 420);
}

bool OpenDialogStrings(const std::string& programDirectory) {
  const std::filesystem::path directory(programDirectory);
  // The strings lie beside the program's directory, not in it: "/opt/app/bin" gives
  // "/opt/app/rb/webhubdsn". The "." that main falls back to has an empty parent and gives
  // "rb/webhubdsn".
  return qgui::OpenProgramStrings((directory.parent_path() / "rb" / "webhubdsn").string());
}

namespace {

// The cursor member is the whole indication: it starts with the object and ends with it, so the
// caller keeps the returned pointer for as long as the wait lasts.
class WaitCursorIndication : public WaitIndication {
  qgui::WaitCursor cursor_;
};

}  // namespace

std::unique_ptr<WaitIndication> QtDataSourceDialogs::ShowWait() {
  return std::make_unique<WaitCursorIndication>();
}

void QtDataSourceDialogs::ShowOptions() {
  qgui::ShowMessage(nullptr, QString(), Text(13), QMessageBox::Information, QMessageBox::Ok,
                    QMessageBox::Ok);
}

bool QtDataSourceDialogs::RunConfiguration(CDataSourceApp& app) {
  DataSourceOptions& options = app.options();
  // The password is passed twice so that the confirmation starts out matching and an unchanged
  // form passes the comparison.
  ConfigurationFields fields{options.dataSource,       options.adminUser,
                             options.adminPassword,    options.databaseUser,
                             options.databasePassword, options.databasePassword};
  // A default password is not shown as if the user had chosen it. Both fields are cleared, and
  // since CheckConfiguration refuses an empty password, the user has to enter one.
  if (!ShowsDatabasePassword(options.databasePassword, app.defaultDatabasePassword(),
                             options.upgrade)) {
    fields.databasePassword.clear();
    fields.confirmation.clear();
  }
  // Capturing app by reference and this is sound because exec returns before either goes out of
  // scope. The options are updated before Configure is called, and they stay updated if it fails.
  CDataSourceDlg dialog(fields, options.upgrade, [&app, this](const ConfigurationFields& taken) {
    DataSourceOptions& values = app.options();
    values.dataSource = taken.dataSource;
    values.databaseUser = taken.databaseUser;
    values.databasePassword = taken.databasePassword;
    values.adminUser = taken.adminUser;
    values.adminPassword = taken.adminPassword;
    if (app.Configure()) {
      app.log().Line("PortavaDataSource: Operation completed successfully.\n");
      ShowSuccess(app.log().path());
    } else {
      app.log().Line("PortavaDataSource: Operation completed with errors.\n");
      app.ShowLog();
    }
  });
  // True means that the entries passed the checks and OK closed the form, not that Configure
  // succeeded; that result is shown and logged in the callback.
  return dialog.exec() == QDialog::Accepted;
}

// *user is both input, as the prefilled name, and output. On cancel neither string is changed.
bool QtDataSourceDialogs::RunAdminLogin(std::string* user, std::string* password) {
  CAdminLoginDlg dialog(*user);
  if (dialog.exec() != QDialog::Accepted) return false;
  *user = dialog.user();
  *password = dialog.password();
  return true;
}

void QtDataSourceDialogs::ShowLog(const std::string& path) {
  CErrorListDlg dialog(path);
  dialog.exec();
}

void QtDataSourceDialogs::ShowSuccess(const std::string& logPath) {
  const icu::Formattable path(icu::UnicodeString::fromUTF8(logPath));
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  // The pattern is kept in a named string because the UnicodeString is built from its data pointer
  // and size.
  const std::u16string pattern = Text(6).toStdU16String();
  Format(icu::UnicodeString(pattern.data(), static_cast<int32_t>(pattern.size())), &path, 1, text,
         status);
  qgui::ShowMessage(nullptr, Text(8), FromIcu(text), QMessageBox::Information, QMessageBox::Ok,
                    QMessageBox::Ok);
}

// The two-argument form of arg replaces both markers in one pass, so a path that itself contains
// "%2" is shown as it is.
void QtDataSourceDialogs::ShowLogOpenError(const std::string& path, int error) {
  qgui::ShowMessage(
      nullptr, QStringLiteral("webhubdsn"),
      QStringLiteral("Cannot open the file %1.\n%2")
          .arg(QString::fromStdString(path), QString::fromStdString(qfn::SystemErrorText(error))),
      QMessageBox::Warning, QMessageBox::Ok, QMessageBox::Ok);
}

}  // namespace webhubdsn
