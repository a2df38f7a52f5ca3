// The view's trace, support, information, editing and trace-log commands over a test
// install: the text editor double (the editor setting names a script that records each
// file it is given), the log viewer double beside the program (it records its arguments),
// agents with ENV files, and the answers to message boxes with what they showed.
#pragma once

#include <sys/stat.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands_fixture.h"

namespace svcshellview_testing {

// What a message box showed.
struct ShownBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool owned = false;  // it had a parent window
};

// While it lives, every message box that shows is recorded and answered with the button.
class BoxWatch {
 public:
  explicit BoxWatch(QMessageBox::StandardButton button) {
    QObject::connect(&poll_, &QTimer::timeout, [this, button] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr || !box->isVisible()) return;
      shown.push_back(
          {box->windowTitle(), box->text(), box->icon(), box->parentWidget() != nullptr});
      if (QAbstractButton* answer = box->button(button))
        answer->click();
      else
        box->reject();
    });
    poll_.start(10);
  }
  std::vector<ShownBox> shown;

 private:
  QTimer poll_;
};

class EditingCase : public CommandsCase {
 protected:
  void SetUp() override {
    CommandsCase::SetUp();
    Script("tools/editor", "printf '%s\\n' \"$@\" >> '" + (root_ / "edited").string() + "'\n");
    setenv("SVCPANEL_TEXT_EDITOR", (root_ / "tools" / "editor").c_str(), 1);
    // The viewer double notes its process id first, so that a case can see it reaped.
    Script(fs::relative(program_ / svcshellview::kLogViewer, root_).string(),
           "echo $$ > '" + (root_ / "viewer.pid").string() + "'\nprintf '%s|' \"$#\" \"$@\" >> '" +
               (root_ / "viewed").string() + "'\n");
  }
  void TearDown() override {
    unsetenv("SVCPANEL_TEXT_EDITOR");
    CommandsCase::TearDown();
  }

  void Script(const std::string& relative, const std::string& body) {
    const std::string path = Write(relative, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0700);
  }
  // The files the editor double was given, in order.
  std::vector<std::string> Edited() const {
    std::vector<std::string> lines;
    std::istringstream text(Read(root_ / "edited"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }
  // What the viewer double was started with ("<count>|<argument>|"), once it wrote it, at
  // most 10 s; it runs detached.
  std::string Viewed() const {
    for (int i = 0; i < 500 && Read(root_ / "viewed").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Read(root_ / "viewed");
  }
  // The process id of the last viewer double started (once Viewed() saw it write).
  pid_t ViewerPid() const {
    return static_cast<pid_t>(std::atoi(Read(root_ / "viewer.pid").c_str()));
  }
  // The ENV file an agent of the agents' directory reads: <code>ENV beside its descriptor.
  std::string EnvFile(const std::string& code, const std::string& text) {
    return Descriptor(rzd_, code + "ENV", text);
  }

  // The next message box is answered with the button; what it showed goes to *shown.
  static void AnswerBox(QMessageBox::StandardButton button, ShownBox* shown,
                        const std::string& screenshot = {}) {
    qgui_testing::AnswerModalOfType<QMessageBox>([=](QMessageBox* box) {
      shown->caption = box->windowTitle();
      shown->text = box->text();
      shown->icon = box->icon();
      shown->owned = box->parentWidget() != nullptr;
      if (!screenshot.empty()) {
        EXPECT_FALSE(qgui_testing::Screenshot(box, screenshot).empty());
      }
      if (QAbstractButton* answer = box->button(button))
        answer->click();
      else
        ADD_FAILURE() << "the message box has no such button";
    });
  }
};

}  // namespace svcshellview_testing
