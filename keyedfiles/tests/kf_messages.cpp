/*
 * Builds a message base from a text file of definitions, and collects the messages written while a
 * capture object lives. The capture registers a static function with itself as context, so each
 * record comes back to its own list. A mutex guards that list between writer and reader.
 */
#include "kf_messages.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "msgbase_writer.h"
#include "qbscore/qbsms.h"

namespace kftest {

namespace {

// Each byte becomes one 16-bit unit with no decoding, so the text must be ASCII.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// An empty part in the middle is kept but one after the last separator is not: "a||b" gives three
// parts, "a|b|" two. A definition with an empty fifth field therefore fails the count of five.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

}  // namespace

void WriteMessageBase(const std::string& path) {
  std::ifstream in(std::string(std::getenv("QUENDAL_SOURCE_DIR")) +
                   "/keyedfiles/data/qbsfiles_messages.txt");
  if (!in) throw std::runtime_error("no message texts");
  std::vector<msg_test::Definition> definitions;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> parts = Split(line, '|');
    if (parts.size() != 5) throw std::runtime_error("bad message line: " + line);
    uint32_t parameters =
        parts[2].empty() ? 0 : static_cast<uint32_t>(Split(parts[2], '\t').size());
    definitions.push_back({parts[0], static_cast<uint32_t>(std::stoul(parts[1])), parameters,
                           Wide(parts[3]), Wide(parts[4]), parts[2]});
  }
  msg_test::write_base(path, definitions);
}

MessageCapture::MessageCapture() {
  qbsmsan(1);
  qbsmsrw(&MessageCapture::Write, this);
}

// This body runs before the members are destroyed, so the writer is taken off while lock and list
// still exist.
MessageCapture::~MessageCapture() { qbsmsdw(&MessageCapture::Write, this); }

void MessageCapture::Write(const qbsms_writer_record_t* record, void* self) {
  auto* capture = static_cast<MessageCapture*>(self);
  std::string id(record->id, 9);
  // The id is a fixed nine characters, blank-filled: "QBS0002" loses two blanks.
  id.erase(id.find_last_not_of(' ') + 1);
  std::lock_guard<std::mutex> hold(capture->lock_);
  capture->messages_.push_back(
      id + " " + msg_test::utf8(std::u16string(record->text, record->text_bytes / 2)));
}

std::vector<std::string> MessageCapture::Messages() {
  std::lock_guard<std::mutex> hold(lock_);
  return messages_;
}

bool MessageCapture::Has(const std::string& text) {
  // Messages() takes the lock and returns a copy; holding the lock here as well would deadlock.
  for (const std::string& message : Messages()) {
    if (message.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace kftest
