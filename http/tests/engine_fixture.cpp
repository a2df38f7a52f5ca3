#include "engine_fixture.h"

#include <cstring>

namespace qwbtest {

namespace {
void Collect(qwb::Link& link, ParsedMessage& message) {
  for (QTR1_buffer_t* buffer = link.entity_first; buffer; buffer = buffer->link)
    message.entity.append(reinterpret_cast<const char*>(buffer->data), buffer->length);
}

void Fill(ParsedMessage& out, qwb::Message* message) {
  const QWB0_store_s& store = message->store;
  for (uint32_t i = 0; i < store.count; ++i) {
    const qwb::StoreEntry& entry = qwb::StoreEntries(&store)[i];
    out.headers.emplace_back(entry.code, std::string(qwb::StoreValue(&store, entry)));
  }
  out.version = message->version;
  out.media = message->inbound_media;
}
}  // namespace

FeedResult Feed(const std::string& input, size_t fragment, const FeedOptions& options) {
  FeedResult result;
  qwb::BaseBlock* base = qwb::Base();
  qwb::Link link{};
  link.entity_limit = options.entity_limit;
  link.flags = options.link_flags;
  qwb::Message message{};
  bool have_message = false;
  auto start_message = [&]() {
    qwb::MessageInit(&message, nullptr, &link);
    message.flags |= options.message_flags | (options.request ? qwb::kMsgRequest : 0);
    message.version = QWB1_VERSION_11;
    have_message = true;
  };
  auto finish_message = [&](ParsedMessage& out) {
    Collect(link, out);
    if (have_message) {
      Fill(out, &message);
      QWB0_EndActivity(&message);
      have_message = false;
    }
  };
  if (!options.request) start_message();
  size_t step = fragment == 0 ? input.size() : fragment;
  bool failed = false;
  for (size_t at = 0; at < input.size() && !failed; at += step) {
    QTR1_buffer_t* buffer = nullptr;
    if (QTR1_GetBuffer(&buffer, base->pool, static_cast<uint32_t>(step)) != QTR1_STC_OK) abort();
    size_t count = std::min(step, input.size() - at);
    memcpy(buffer->data, input.data() + at, count);
    buffer->length = static_cast<uint32_t>(count);
    while (buffer->length > 0) {
      int row = -1;
      QWB1_stc_t status = QWB0_Receive(&base->db, &link, have_message ? &message : nullptr, buffer, &row);
      if (status == QWB1_STC_NOTREADY) continue;
      result.status = status;
      if (status == QWB1_STC_OK && link.state == qwb::kStateStart) {
        if (!have_message) start_message();
        result.partial = ParsedMessage{};
        result.partial.start_line.assign(link.current, link.current_length);
        if (result.partial.start_line.find("HTTP/1.1") != std::string::npos) {
          link.flags |= qwb::kLinkKeepAlive;
        } else if (result.partial.start_line.find("HTTP/1.0") != std::string::npos) {
          message.version = QWB1_VERSION_10;
        }
        link.state = qwb::kStateHeaders;
      } else if (status == QWB1_STC_OK) {
        result.partial.cookies.emplace_back(link.current, link.current_length);
      } else if (status == QWB1_STC_ENDOFDATA) {
        finish_message(result.partial);
        result.messages.push_back(std::move(result.partial));
        result.partial = ParsedMessage{};
        qwb::LinkReset(&link);
        link.state = qwb::kStateStart;
        if (!options.request) start_message();
      } else {
        failed = true;
        break;
      }
    }
    QTR1_FreeBuffer(buffer);
  }
  if (!failed) {
    // What was read of an unfinished message (for entities read to the connection's end).
    Collect(link, result.partial);
    if (have_message) Fill(result.partial, &message);
  }
  if (have_message) QWB0_EndActivity(&message);
  // In the middle of a message the reader is waiting for more.
  if (!failed && (link.state != qwb::kStateStart || link.line_used > 0)) result.status = QWB1_STC_NOTREADY;
  result.link_flags = link.flags;
  result.state = link.state;
  qwb::LinkReset(&link);
  return result;
}

OutputMessage::OutputMessage(uint32_t version, bool head_request) {
  qwb::MessageInit(&message_, nullptr, &link_);
  message_.version = version;
  message_.flags |= qwb::kMsgEntityAllowed | (head_request ? qwb::kMsgHeadRequest : 0);
  message_.flush = Collect;
  message_.flush_context = this;
}

OutputMessage::~OutputMessage() { QWB0_EndActivity(&message_); }

QWB1_stc_t OutputMessage::End() {
  if (message_.formatter) BSS1_FlushFormat(message_.formatter);
  return QWB0_Put(&message_, nullptr, 1, 0);
}

QWB1_stc_t OutputMessage::Collect(qwb::Message*, QTR1_buffer_t* buffer, bool last, void* self) {
  auto* out = static_cast<OutputMessage*>(self);
  out->wire_.append(reinterpret_cast<const char*>(buffer->data), buffer->length);
  if (last) ++out->last_buffers_;
  QTR1_FreeBuffer(buffer);
  return QWB1_STC_OK;
}

bool Dechunk(const std::string& body, std::string* out) {
  size_t at = 0;
  for (;;) {
    size_t end = body.find("\r\n", at);
    if (end == std::string::npos) return false;
    size_t size = std::stoul(body.substr(at, end - at), nullptr, 16);
    at = end + 2;
    if (size == 0) return body.substr(at) == "\r\n";
    if (at + size + 2 > body.size() || body.compare(at + size, 2, "\r\n") != 0) return false;
    out->append(body, at, size);
    at += size + 2;
  }
}

}  // namespace qwbtest
