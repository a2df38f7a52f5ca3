// A QDialog base run by exec(): controls made from a table and named by their resource
// number (object name c<number>), data exchange, and an OK handler of ordered checks.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QFormLayout;
class QKeyEvent;
class QWidget;

namespace qgui {

enum class ControlKind { kEdit, kPassword, kList, kCheckBox, kRadioGroup, kText, kTree };

struct ControlSpec {
  int number = 0;
  ControlKind kind = ControlKind::kEdit;
  QString label;
  int maxLength = 0;  // edits; 0: no limit
  QStringList items;  // lists and radio groups
};

QString ControlName(int number);

// The widget named by its resource number, so that the dialog's tests and exchanges find
// it; enabled false makes a control that the dialog's rules enable later.
template <typename T>
T* Named(T* widget, int number, bool enabled = true) {
  widget->setObjectName(ControlName(number));
  if (!enabled) widget->setEnabled(false);
  return widget;
}

class Dialog : public QDialog {
 public:
  Dialog(const QString& title, const std::vector<ControlSpec>& controls, QWidget* parent = nullptr);

  QWidget* Control(int number) const;
  template <typename T>
  T* ControlAs(int number) const {
    return qobject_cast<T*>(Control(number));
  }

  // A check run, in the order added, when OK is pressed; the first that returns false
  // keeps the dialog open (it has told the user why).
  void AddOkCheck(std::function<bool()> check);

  // Moves values between the controls and the dialog's members: save true reads the
  // controls, false fills them.
  void UpdateData(bool save);

  // Data exchange of one control by kind: text of edits and read-only text, the index of
  // lists and radio groups, the state of check boxes.
  void ExchangeText(bool save, int number, QString& value);
  void ExchangeIndex(bool save, int number, int& value);
  void ExchangeCheck(bool save, int number, bool& value);

  void accept() override;

  // With it on, Enter in a field runs the OK checks (when OK is enabled) without being a
  // press of OK: OkFromButton() is false while they run, and a check that closes only for
  // the button keeps the dialog open.
  void SetEnterRunsChecksOnly(bool on) { enterRunsChecksOnly_ = on; }
  bool OkFromButton() const { return okFromButton_; }

 protected:
  virtual void DoDataExchange(bool save) {}
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* MakeControl(const ControlSpec& spec);
  std::vector<std::function<bool()>> okChecks_;
  bool enterRunsChecksOnly_ = false;
  bool okFromButton_ = true;
};

// "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||" as a Qt name filter.
QString ConvertFileFilter(const QString& filter);
QString AskOpenFileName(QWidget* parent, const QString& title, const QString& filter,
                        const QString& start = {});
// The save dialog asks before overwriting; defaultSuffix is added to a name typed without
// one.
QString AskSaveFileName(QWidget* parent, const QString& title, const QString& filter,
                        const QString& start = {}, const QString& defaultSuffix = {});
bool AskFont(QWidget* parent, QFont& font);

}  // namespace qgui
