// Feeding the message engine from strings, whole or in fragments, and catching its output.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "message.h"

namespace qwbtest {

struct ParsedMessage {
  std::string start_line;
  std::vector<std::pair<uint32_t, std::string>> headers;  // stored headers, in order
  std::vector<std::string> cookies;                       // cookie lines handed back
  std::string entity;
  uint32_t version = 0;
  uint32_t media = qwb::kNoMedia;
};

struct FeedResult {
  std::vector<ParsedMessage> messages;  // completed messages
  ParsedMessage partial;                // the message still being read at the end
  QWB1_stc_t status = QWB1_STC_NOTREADY;  // the error, or the last status
  uint32_t link_flags = 0;
  uint32_t state = 0;
};

struct FeedOptions {
  bool request = true;
  uint32_t message_flags = 0;   // extra message flags (e.g. optional length)
  uint32_t link_flags = 0;      // preset connection flags (e.g. keep-alive)
  uint32_t entity_limit = 1u << 20;
};

// Feeds input in pieces of fragment bytes (0: whole) until the end or an error.
FeedResult Feed(const std::string& input, size_t fragment, const FeedOptions& options = {});

// A message whose output is collected into a string.
class OutputMessage {
 public:
  OutputMessage(uint32_t version, bool head_request = false);
  ~OutputMessage();
  qwb::Message* message() { return &message_; }
  qwb::Link* link() { return &link_; }
  QWB1_handle_t handle() { return &message_; }
  // Ends the entity like a server ending its request, and gives everything written.
  QWB1_stc_t End();
  const std::string& wire() const { return wire_; }
  int last_buffers() const { return last_buffers_; }

 private:
  static QWB1_stc_t Collect(qwb::Message* message, QTR1_buffer_t* buffer, bool last, void* self);
  qwb::Message message_{};
  qwb::Link link_{};
  std::string wire_;
  int last_buffers_ = 0;
};

// Decodes a chunked body; false when the framing is wrong.
bool Dechunk(const std::string& body, std::string* out);

}  // namespace qwbtest
