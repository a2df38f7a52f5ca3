// The view's server, portal and remote-machine commands over a test install: a monitoring
// server component with its service, Environment key, ENV file and site list; a portal
// server of a given release; recording shell doubles beside the program; and the modal
// windows the commands open, answered one after the other.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands_fixture.h"
#include "log_stamp.h"
#include "qgui_testing/offscreen.h"
#include "services_view_fixture.h"
#include "svccomponents/component_registry.h"

namespace svcshellview_testing {

using ModalStep = std::function<void(QWidget* modal)>;

// The modal windows that show next, each answered by its step in turn. Done tells how many
// ran; a step that meets no modal window is missed, and the test sees it in Done.
class ModalSteps {
 public:
  explicit ModalSteps(std::vector<ModalStep> steps)
      : steps_(std::make_shared<std::vector<ModalStep>>(std::move(steps))),
        done_(std::make_shared<size_t>(0)) {
    Next(steps_, done_);
  }
  size_t Done() const { return *done_; }

 private:
  static void Next(std::shared_ptr<std::vector<ModalStep>> steps, std::shared_ptr<size_t> done) {
    if (*done >= steps->size()) return;
    qgui_testing::AnswerModalLater([steps, done](QWidget* modal) {
      (*steps)[*done](modal);
      ++*done;
      Next(steps, done);
    });
  }
  std::shared_ptr<std::vector<ModalStep>> steps_;
  std::shared_ptr<size_t> done_;
};

// A message box answered with button; its text kept in *text when given.
inline ModalStep Box(QMessageBox::StandardButton button, QString* text = nullptr) {
  return [button, text](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr) << "a message box was expected, not "
                            << modal->metaObject()->className();
    if (text != nullptr) *text = box->text();
    box->button(button)->click();
  };
}

// A dialog of type T: screenshot as name (unless empty), then answered.
template <typename T>
ModalStep DialogOf(const std::string& name, std::function<void(T* dialog)> answer) {
  return [name, answer](QWidget* modal) {
    auto* dialog = dynamic_cast<T*>(modal);
    ASSERT_NE(dialog, nullptr) << "another window showed: " << modal->metaObject()->className();
    if (!name.empty()) EXPECT_FALSE(qgui_testing::Screenshot(dialog, name).empty());
    answer(dialog);
  };
}

// An environment variable of the process, put back as it was when the object goes.
class ScopedVariable {
 public:
  explicit ScopedVariable(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    if (value != nullptr) saved_ = value;
  }
  ~ScopedVariable() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  void Set(const std::string& value) const { setenv(name_, value.c_str(), 1); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// Each text found in text, each after the one before it.
inline void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    const size_t found = text.find(part, at);
    ASSERT_NE(found, std::string::npos) << "\"" << part << "\" not in order in:\n" << text;
    at = found + part.size();
  }
}

class ServerCommandsCase : public ServicesViewCase {
 protected:
  // The monitoring server HUB_HOST1 with its service qa_hub: a hub, or a remote server
  // when remote.
  void MonitoringServer(bool remote) {
    const std::string malvo = Directory(&svcbase::InstallDirectories::malvo, "MALVO");
    document_.directories.malvoPresent = true;
    ServiceOnce("qa_hub", "Sarvik Enterprise Monitoring Server");
    Descriptor(
        malvo, "qhbmalvo.ini",
        Identity("QHB", "Primary", "Monitoring Server", "V630") +
            "[Local Settings]\nQRP_FAMILIES=@Protocol@\n[Services]\nAdd=S\n[S]\nName=qa_hub\n");
    Descriptor(malvo, "qfnenv", "MALVO_NODEID=HUB_HOST1\n");
    Descriptor(malvo, "glb_site.txt", "IP.PIPE:host1\n");
    const std::string key = svccomponents::EnvironmentKeyPath("QHB", "V630", "Primary");
    SetRegistryText(key, "MALVO_NODEID", "HUB_HOST1");
    SetRegistryText(key, "QLB_HUB", remote ? "*REMOTE" : "$HUB");
    SetRegistryText(key, "QRP_FAMILIES", "IP.PIPE PORT:1918");
  }
  // The portal server of the version (its display version, and its release: the text
  // after the first character) with its service qa_qps.
  void PortalServer(const std::string& version) {
    const std::string cindrax = Directory(&svcbase::InstallDirectories::cindrax, "CINDRAX");
    document_.directories.portalServerLocal = true;
    ServiceOnce("qa_qps", "Sarvik Enterprise Portal Server");
    Descriptor(cindrax, "qpsrzd.ini",
               Identity("QPS", "Primary", "Portal Server", version) +
                   "[Services]\nAdd=S\n[S]\nName=qa_qps\n");
  }
  // The service made on first use.
  void ServiceOnce(const std::string& name, const std::string& display) {
    if (!qsvc::QueryStatus(name)) AddService(name, display);
  }
  // The row's service brought to the state asked for, for real (its program is the probe).
  void SetStarted(svcshellview::CRZDView& view, const char* code, bool started) {
    svccomponents::CServiceConfigObject* component = view.FindComponentInList(code);
    ASSERT_NE(component, nullptr) << code;
    if (started && !component->IsStarted()) ASSERT_TRUE(component->StartService(true)) << LogText();
    if (!started && component->IsStarted()) component->StopService();
    view.UpdateListItem(view.FindItemIndex(code));
    ASSERT_EQ(component->IsStarted(), started) << code;
  }
  // A shell script that appends its own path to the record "ran".
  std::string RecordingProgram(const fs::path& path) {
    const std::string written =
        Write(fs::relative(path, root_).string(),
              "#!/bin/sh\nprintf '%s\\n' \"$0\" >> '" + (root_ / "ran").string() + "'\n");
    fs::permissions(written, fs::perms::owner_all);
    return written;
  }
  std::string Ran() const { return Read(root_ / "ran"); }
  // The log's lines without their time stamps.
  std::string LogLines() const {
    std::string lines;
    std::istringstream in(LogText());
    for (std::string line; std::getline(in, line);) lines += WithoutStamp(line) + "\n";
    return lines;
  }
  void SelectOnly(svcshellview::CRZDView& view, const char* description) {
    view.SetStateOfAllRows(false);
    const int row = RowOf(view, description);
    ASSERT_GE(row, 0) << description;
    view.topLevelItem(row)->setSelected(true);
    view.OnListClick();
  }
};

}  // namespace svcshellview_testing
