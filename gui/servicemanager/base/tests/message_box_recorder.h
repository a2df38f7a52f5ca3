// Records every message box shown while it lives as "caption|text" (and its icon), in
// place of the window that would show it: a test reads back what the user would have
// seen, and no box waits for a user.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "qguicore/message_box.h"

namespace svcbase_testing {

class MessageBoxRecorder {
 public:
  MessageBoxRecorder() {
    previous_ = qguicore::SetMessagePresenter(
        [this](const std::string& caption, const std::string& text, qguicore::MessageIcon icon) {
          std::lock_guard<std::mutex> hold(lock_);
          shown.push_back(caption + "|" + text);
          icons.push_back(icon);
        });
  }
  ~MessageBoxRecorder() { qguicore::SetMessagePresenter(std::move(previous_)); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  // Read once the calls that show boxes have returned.
  std::vector<std::string> shown;
  std::vector<qguicore::MessageIcon> icons;

 private:
  std::mutex lock_;
  qguicore::MessagePresenter previous_;
};

}  // namespace svcbase_testing
