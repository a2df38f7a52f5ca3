// The message boxes a test's calls show, recorded as "caption|text" in place of the window
// that would show them.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "qguicore/message_box.h"

namespace svccomponents_testing {

struct Boxes {
  Boxes() {
    previous = qguicore::SetMessagePresenter(
        [this](const std::string& caption, const std::string& text, qguicore::MessageIcon) {
          std::lock_guard<std::mutex> hold(lock);
          shown.push_back(caption + "|" + text);
        });
  }
  ~Boxes() { qguicore::SetMessagePresenter(std::move(previous)); }
  Boxes(const Boxes&) = delete;
  Boxes& operator=(const Boxes&) = delete;

  std::mutex lock;
  std::vector<std::string> shown;  // read once the calls that show boxes have returned
  qguicore::MessagePresenter previous;
};

}  // namespace svccomponents_testing
