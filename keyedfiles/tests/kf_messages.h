// The store's messages in a message base of a test's own, and a writer that keeps every
// message written, as "<id> <text>".
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "qbscore/qbsms.h"

namespace kftest {

// Writes the messages of keyedfiles/data/qbsfiles_messages.txt into a message base.
void WriteMessageBase(const std::string& path);

class MessageCapture {
 public:
  MessageCapture();
  ~MessageCapture();
  std::vector<std::string> Messages();
  bool Has(const std::string& text);

 private:
  static void Write(const qbsms_writer_record_t* record, void* self);
  std::mutex lock_;
  std::vector<std::string> messages_;
};

}  // namespace kftest
