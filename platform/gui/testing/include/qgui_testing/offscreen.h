// Offscreen GUI tests: a QApplication on the offscreen platform for the test program,
// helpers that find controls by number and drive them, answers to modal dialogs and
// message boxes given from a timer, and screenshots for people to look at.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

namespace qgui_testing {

// Makes the program's QApplication on first use. A missing plug-in or font fails the
// test with its reason: a grab without a font shows no text.
class OffscreenTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
};

QWidget* FindControl(QWidget* root, int number);
void Click(QWidget* widget);
void Type(QWidget* widget, const QString& text);

// When the next modal widget shows (within a few seconds), answer is called with it.
void AnswerModalLater(std::function<void(QWidget* modal)> answer);
// The next message box is answered with button; its text is stored in *text when given.
void AnswerMessageBoxLater(QMessageBox::StandardButton button, QString* text = nullptr);

// Writes widget's grab to <build>/screenshots/<Suite.Case>/<name>.png; returns the path,
// empty when it could not be written.
std::string Screenshot(QWidget* widget, const std::string& name);

}  // namespace qgui_testing
