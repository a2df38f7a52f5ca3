#include "qguicore/message_box.h"

#include <cstdio>
#include <mutex>

namespace qguicore {

namespace {

struct Hooks {
  std::mutex lock;  // guards presenter and log
  MessagePresenter presenter;
  BatchLog log;
};

Hooks& TheHooks() {
  static Hooks* hooks = new Hooks;  // kept to process end
  return *hooks;
}

}  // namespace

MessagePresenter SetMessagePresenter(MessagePresenter presenter) {
  std::lock_guard<std::mutex> hold(TheHooks().lock);
  std::swap(TheHooks().presenter, presenter);
  return presenter;
}

void ShowMessage(const std::string& caption, const std::string& text, MessageIcon icon) {
  MessagePresenter presenter;
  {
    std::lock_guard<std::mutex> hold(TheHooks().lock);
    presenter = TheHooks().presenter;
  }
  // Called without the lock: a box waits for its user, and may show another.
  if (presenter)
    presenter(caption, text, icon);
  else
    WriteBatchMessage(caption, text);
}

void SetBatchLog(BatchLog log) {
  std::lock_guard<std::mutex> hold(TheHooks().lock);
  TheHooks().log = std::move(log);
}

void WriteBatchMessage(const std::string& caption, const std::string& text) {
  const std::string line = caption + ": " + text + "\n";
  std::fputs(line.c_str(), stderr);
  BatchLog log;
  {
    std::lock_guard<std::mutex> hold(TheHooks().lock);
    log = TheHooks().log;
  }
  if (log) log(line);
}

}  // namespace qguicore
