// Message boxes. A batch run has no QApplication: the caption and text then go to the
// program's log and to stderr, and the caller's batch answer stands for the user's.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace qgui {

// Where a batch run's message texts are logged; the program's composition root sets it.
using BatchLog = std::function<void(const std::string& line)>;
void SetBatchLog(BatchLog log);

// True when a QApplication runs, so that widgets may be made.
bool HaveGuiApplication();

// The button the user chose, or batchAnswer without a QApplication.
QMessageBox::StandardButton ShowMessage(QWidget* parent, const QString& caption,
                                        const QString& text, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton batchAnswer);

}  // namespace qgui
