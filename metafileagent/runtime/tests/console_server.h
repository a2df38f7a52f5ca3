// Plays the console command server for tests: takes each command handed over through
// the console control area, records it, marks it running (CurrConCommand) and answers
// it with the status the test gives, when the test lets it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "xdpudp/console_commands.h"
#include "xdpudp/storage.h"

namespace consoletest {

class CommandServer {
 public:
  explicit CommandServer(ConsoleControlArea* area) : area_(area), thread_([this] { Serve(); }) {}
  ~CommandServer() {
    stop_ = true;
    Release();
    qth::pthread_mutex_lock(&area_->CCAmutex);
    qth::pthread_cond_signal(&area_->CCAcondition);
    qth::pthread_mutex_unlock(&area_->CCAmutex);
    thread_.join();
  }
  // The status of the next answers; with hold, a command taken from now on runs until
  // Release.
  void Answer(int status, bool hold = false) {
    status_ = status;
    hold_ = hold;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  bool WaitForCommands(size_t count, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms),
                             [&] { return commands_.size() >= count; });
  }

 private:
  void Serve() {
    qth::pthread_mutex_lock(&area_->CCAmutex);
    while (!stop_) {
      if (area_->CommandStatus == kConsoleCommandPending && area_->ConsoleBuffer != nullptr) {
        std::string text = area_->ConsoleBuffer;
        QAV0_FreeStorage(&area_->ConsoleBuffer);
        std::string word = text.substr(0, text.find(' '));
        area_->CurrConCommand = QAVP_ValidateConsoleCommand(word.data());
        // Read before the command is seen, so that an answer the test sets once it has
        // seen the command is for the next one; a held command ends with the answer of
        // its release.
        int status = status_;
        bool hold = hold_;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          commands_.push_back(text);
          released_ = false;
          changed_.notify_all();
        }
        if (hold) {
          qth::pthread_mutex_unlock(&area_->CCAmutex);
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return released_ || stop_.load(); });
          lock.unlock();
          qth::pthread_mutex_lock(&area_->CCAmutex);
          status = status_;
        }
        area_->CommandStatus = status;
      }
      QAV0_ConditionTimedWait(&area_->CCAcondition, &area_->CCAmutex, 1);
    }
    qth::pthread_mutex_unlock(&area_->CCAmutex);
  }

  ConsoleControlArea* area_;
  std::atomic<bool> stop_{false};
  std::atomic<int> status_{0};
  std::atomic<bool> hold_{false};
  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  std::vector<std::string> commands_;
  bool released_ = false;
  std::thread thread_;
};

}  // namespace consoletest
