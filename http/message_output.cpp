// Writing a message: the head (header lines, entity declaration, end of head) and the
// entity, assembled in pool buffers and handed whole to the owner's flush callback. Without
// a declared length an HTTP/1.1 entity goes out chunked, the framing written into room kept
// free at each buffer's ends.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "message.h"
#include "qfn/safety.h"
#include "qfn/xml_text.h"
#include "status_table.h"

namespace qwb {
namespace {

// Six bytes hold at most four hexadecimal digits and the line end, so one buffer may carry up to
// 65535 content bytes.
constexpr uint32_t kChunkFront = 6;  // "fff\r\n" fits; the size is written right before the data
// The most that follows the data: two bytes that close the chunk and five for the zero chunk.
constexpr uint32_t kChunkBack = 7;   // "\r\n0\r\n" and "\r\n"

// The formatter's output: records of a length byte and text.
void FormatWriter(void* context, const uint8_t* record, size_t length) {
  auto* message = static_cast<Message*>(context);
  size_t at = 0;
  while (at < length) {
    uint8_t head = record[at];
    // The low seven bits count the text, at most 127 bytes. A head byte counting 5 is followed by
    // five bytes of text, and the next record starts 6 further on.
    uint32_t count = head & 0x7F;
    // A record whose text would reach past the end stops the walk, and nothing of it is written.
    if (at + 1 + count > length) break;
    uint32_t options = (head & BSS1_FORMAT_NOLINEEND) ? 0 : kPutLineEnd;
    if (QWB0_Put(message, reinterpret_cast<const char*>(record + at + 1), count, options) !=
        QWB1_STC_OK)
      ++message->output_failures;
    at += 1 + count;
  }
}

// Frames one buffer and hands it to the flush callback.
QWB1_stc_t FlushBuffer(Message* message, QTR1_buffer_t* buffer, bool last) {
  RAS1_DECLARE("QWB");
  // The buffer belongs to this function from the call on: each path frees it or hands it to the
  // callback. Callers therefore clear message->output first.
  if (message->link && (message->link->flags & kLinkClosed)) {
    QTR1_FreeBuffer(buffer);
    return QWB_QUIET_CODE(QWB1_STC_CONNECTIONABANDONED);
  }
  if (message->flags & kMsgChunkedOutput) {
    // Ten content bytes give a length of 16 and the prefix "a\r\n". The data then starts at offset
    // 3 and ends at 18, a chunk of 15 bytes, or 20 when the zero chunk follows it.
    uint32_t content = buffer->length - kChunkFront;
    char prefix[kChunkFront + 1];
    int prefix_length = snprintf(prefix, sizeof prefix, "%x\r\n", content);
    uint8_t* end = buffer->data + buffer->length;
    if (content > 0) {
      memcpy(end, "\r\n", 2);
      end += 2;
      if (last) {
        memcpy(end, "0\r\n\r\n", 5);
        end += 5;
      }
    } else {
      // Without content the prefix is "0\r\n", and these two bytes complete the zero chunk, which
      // ends the entity. PutBytes makes a buffer only when it has bytes for it, so an empty one
      // comes from QWB0_Flush at the end.
      memcpy(end, "\r\n", 2);
      end += 2;
    }
    // The prefix is set flush against the data, and the unused bytes before it are skipped by
    // moving the buffer's start. The capacity shrinks by the same amount, so the buffer's end
    // stays where it was.
    uint8_t* start = buffer->data + kChunkFront - prefix_length;
    memcpy(start, prefix, static_cast<size_t>(prefix_length));
    buffer->length = static_cast<uint32_t>(end - start);
    buffer->capacity -= static_cast<uint32_t>(start - buffer->data);
    buffer->data = start;
  }
  buffer->link = nullptr;
  // Without a callback the output is dropped and counts as written.
  if (message->flush == nullptr) {
    QTR1_FreeBuffer(buffer);
    return QWB1_STC_OK;
  }
  return message->flush(message, buffer, last, message->flush_context);
}

QWB1_stc_t NewOutputBuffer(Message* message) {
  BaseBlock* base = Base();
  QTR1_buffer_t* buffer = nullptr;
  if (base->pool == nullptr || QTR1_GetBuffer(&buffer, base->pool, 0) != QTR1_STC_OK)
    return QWB1_STC_NOMEMORY;
  buffer->link = nullptr;
  // The room kept here must match what FlushBuffer assumes, so the chunked flag may change only
  // while no output buffer is current. A capacity of 4096 starts at 6 and ends at 4089, which
  // leaves 4083 bytes for content.
  if (message->flags & kMsgChunkedOutput) {
    buffer->length = kChunkFront;
    message->output_end = buffer->capacity - kChunkBack;
  } else {
    buffer->length = 0;
    message->output_end = buffer->capacity;
  }
  message->output = buffer;
  return QWB1_STC_OK;
}

// Copies bytes into the output, flushing full buffers.
QWB1_stc_t PutBytes(Message* message, const char* text, uint32_t length) {
  while (length > 0) {
    if (message->output == nullptr) {
      QWB1_stc_t status = NewOutputBuffer(message);
      if (status != QWB1_STC_OK) return status;
    }
    QTR1_buffer_t* buffer = message->output;
    uint32_t room = message->output_end - buffer->length;
    // A full buffer goes out only when more bytes come. One filled exactly by the last put stays
    // current, so that QWB0_Flush can still send it as the final one.
    if (room == 0) {
      // Cleared before the hand-over, or QWB0_EndActivity would free a buffer that is no longer
      // the message's.
      message->output = nullptr;
      QWB1_stc_t status = FlushBuffer(message, buffer, false);
      if (status != QWB1_STC_OK) return status;
      continue;
    }
    uint32_t take = length < room ? length : room;
    memcpy(buffer->data + buffer->length, text, take);
    buffer->length += take;
    text += take;
    length -= take;
  }
  return QWB1_STC_OK;
}

bool HasLineBreak(const char* text, uint32_t length) {
  return memchr(text, '\r', length) != nullptr || memchr(text, '\n', length) != nullptr;
}

}  // namespace

void PutHeadLine(Message* message, std::initializer_list<std::string_view> pieces) {
  // Text from QWB0_Printf may still wait in the formatter; without this flush the new line would
  // overtake it.
  if (message->formatter && (message->flags & kMsgFormatted)) {
    BSS1_FlushFormat(message->formatter);
    message->flags &= ~kMsgFormatted;
  }
  // A head line that fits the current buffer goes in at once, as the writes below would put it.
  size_t total = 2;
  for (std::string_view piece : pieces) total += piece.size();
  QTR1_buffer_t* buffer = message->output;
  // After the head has ended, bytes must pass through QWB0_Put, which counts them in
  // message->written, so this short way is for the head only.
  if (buffer != nullptr && !(message->flags & kMsgHeadEnded) &&
      total <= message->output_end - buffer->length) {
    uint8_t* at = buffer->data + buffer->length;
    for (std::string_view piece : pieces) {
      if (piece.empty()) continue;
      memcpy(at, piece.data(), piece.size());
      at += piece.size();
    }
    memcpy(at, "\r\n", 2);
    buffer->length += static_cast<uint32_t>(total);
    return;
  }
  // A failed write counts as the formatter's writer counts it.
  for (std::string_view piece : pieces) {
    // An empty piece may have a null pointer, which QWB0_Put would take as a request to flush.
    if (!piece.empty() &&
        QWB0_Put(message, piece.data(), static_cast<uint32_t>(piece.size()), 0) != QWB1_STC_OK)
      ++message->output_failures;
  }
  // The empty literal is not null, so this writes the line end alone. With no pieces at all it is
  // the blank line that ends a head.
  if (QWB0_Put(message, "", 0, kPutLineEnd) != QWB1_STC_OK) ++message->output_failures;
}

// The largest 64-bit value has 20 digits, so the conversion cannot run out of room. The text has
// no NUL and lives only as long as room does.
std::string_view Decimal(uint64_t value, char (&room)[24]) {
  auto [end, error] = std::to_chars(room, room + sizeof room, value);
  return std::string_view(room, static_cast<size_t>(end - room));
}

QWB1_stc_t MessageInit(Message* message, void* owner, Link* link) {
  // Wipes the record without freeing anything, so a message in use must go through
  // QWB0_EndActivity before it is set up again.
  memset(static_cast<void*>(message), 0, sizeof *message);
  message->self = message;
  StoreInit(&message->store);
  message->owner = owner;
  message->link = link;
  // Zero is a valid media code, the first row's, so "none" needs a value of its own.
  message->inbound_media = kNoMedia;
  message->outbound_media = kNoMedia;
  if (BSS1_NewFormat(&message->formatter, FormatWriter, message) != 0) {
    message->formatter = nullptr;
    return QWB1_STC_UNAVAILABLE;
  }
  return QWB1_STC_OK;
}

bool Closing(const Message* message) {
  if (message->flags & kMsgRequest) return message->flags & kMsgCloseAfter;
  return message->link && (message->link->flags & kLinkCloseAfter);
}

void SetClosing(Message* message) {
  if (message->flags & kMsgRequest) {
    message->flags |= kMsgCloseAfter;
  } else if (message->link) {
    message->link->flags |= kLinkCloseAfter;
  }
}

Message* MessageOf(QWB1_handle_t handle) {
  if (handle == nullptr) return nullptr;
  // The handle is the address of a word that holds the message's pointer. A null word, or a block
  // whose self word is not its own address, gives null.
  auto* message = *static_cast<Message**>(handle);
  if (message == nullptr || message->self != message) return nullptr;
  return message;
}

}  // namespace qwb

using namespace qwb;

// Adds the header to the message's store; nothing is written to the output. The range check comes
// first because the code indexes the store's chains.
extern "C" QWB1_stc_t QWB0_Header(Message* message, uint32_t code, const char* value,
                                  uint32_t length) {
  RAS1_DECLARE("QWB");
  if (code >= kHeaderCount) return QWB_CODE(QWB1_STC_HEADERCODEINVALID);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL && RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW) {
    // Credentials, cookies and a query's password are traced masked.
    const std::string shown = ShownHeader(code, std::string_view(value, length));
    RAS1_Printf(&RAS1__EPB_, __LINE__, "add-header, \"%s\", hdr=%u, hdrinfo=%p\n", shown.c_str(),
                code, static_cast<void*>(&message->store));
  }
  QWB1_stc_t status = StoreAdd(&message->store, code, value, length);
  if (status != QWB1_STC_OK) return QWB_CODE(status);
  return QWB1_STC_OK;
}

// A header that cannot be sent is skipped and the others still go out; the result is the last such
// error. A failed write shows in message->output_failures instead.
extern "C" QWB1_stc_t QWB0_SendHeaders(Message* message, uint32_t count,
                                       const QWB1_header_t* list) {
  RAS1_DECLARE("QWB");
  QWB1_stc_t result = QWB1_STC_OK;
  for (uint32_t i = 0; i < count; ++i) {
    const QWB1_header_t& header = list[i];
    // An empty value is passed over without an error, even under an invalid code, and is not
    // marked as sent.
    if (header.length == 0) continue;
    if (header.code >= kHeaderCount) {
      result = QWB_CODE(QWB1_STC_HEADERCODEINVALID);
      continue;
    }
    // A line break in a value would start a header line (or a body) of the writer's choosing.
    if (header.value == nullptr || HasLineBreak(header.value, header.length)) {
      result = QWB_CODE(QWB1_STC_BADENCODING);
      continue;
    }
    const HeaderRow& row = kHeaders[header.code];
    // Written as "%.*s" wrote it: up to a NUL byte, if any.
    PutHeadLine(
        message,
        {{row.name, row.length}, ": ", {header.value, strnlen(header.value, header.length)}});
    // One bit per header code: code 10 sets bit 2 of byte 1.
    message->headers_sent[header.code / 8] |= static_cast<uint8_t>(1u << (header.code % 8));
  }
  return result;
}

extern "C" QWB1_stc_t QWB0_Entity(Message* message, uint32_t media, uint64_t length) {
  RAS1_DECLARE("QWB");
  if (!(message->flags & kMsgEntityAllowed)) return QWB_CODE(QWB1_STC_ENTITYCREATIONUNAVAILABLE);
  if (message->flags & kMsgEntityDeclared) return QWB_CODE(QWB1_STC_ENTITYCREATIONPERFORMED);
  std::string_view type, subtype;
  // Looked up before any flag is set, so a refused media code leaves the message undeclared and
  // the call can be repeated.
  if (!MediaName(media, &type, &subtype)) return QWB_CODE(QWB1_STC_BADMEDIACODE);
  // HTTP/0.9 has no head, so no line is written and the length is not used.
  if (message->version == QWB1_VERSION_09) {
    if (media != QWB1_MEDIA_TEXT_HTML) return QWB_CODE(QWB1_STC_MEDIANOTALLOWED);
    message->flags |= kMsgEntityDeclared;
    message->outbound_media = media;
    return QWB1_STC_OK;
  }
  message->flags |= kMsgEntityDeclared;
  message->outbound_media = media;
  PutHeadLine(message, {"Content-Type: ", type, "/", subtype});
  // Zero stands for an unknown length, and QWB0_Transfer then chooses how the entity's end is
  // shown.
  if (length != 0) {
    char digits[24];
    PutHeadLine(message, {"Content-Length: ", Decimal(length, digits)});
    // A response to HEAD names the length but sends no entity. Leaving declared at 0 keeps
    // QWB0_Flush from finding bytes short and closing the connection.
    if (!(message->flags & kMsgHeadRequest)) message->declared = length;
  }
  return QWB1_STC_OK;
}

extern "C" QWB1_stc_t QWB0_EndHeaders(Message* message) {
  if (message->version == QWB1_VERSION_09) return QWB1_STC_OK;
  Link* link = message->link;
  bool closing = Closing(message);
  // HTTP/1.1 connections persist unless told otherwise, so only closing is announced; in HTTP/1.0
  // it is the reverse, and keeping the connection is.
  if (closing && message->version == QWB1_VERSION_11) {
    PutHeadLine(message, {"Connection: Close"});
  } else if (!closing && message->version == QWB1_VERSION_10 && link &&
             (link->flags & kLinkKeepAlive)) {
    PutHeadLine(message, {"Connection: Keep-Alive"});
  }
  PutHeadLine(message, {});
  return QWB1_STC_OK;
}

extern "C" QWB1_stc_t QWB0_Transfer(Message* message) {
  RAS1_DECLARE("QWB");
  if (!(message->flags & kMsgEntityDeclared)) return QWB_CODE(QWB1_STC_ENTITYNOTCREATED);
  // A repeated call changes nothing.
  if (message->flags & kMsgHeadEnded) return QWB1_STC_OK;
  if (message->version == QWB1_VERSION_09) {
    message->flags |= kMsgHeadEnded;
    return QWB1_STC_OK;
  }
  QWB1_stc_t result = QWB1_STC_OK;
  bool chunked = false;
  if (message->flags & kMsgHeadRequest) {
    result = QWB1_STC_OUTBOUNDENTITYSUPPRESSED;
  } else {
    // Runs before the framing is chosen, while the head is still open. An error from it returns
    // with the head unfinished, so a later call starts over.
    if (message->transfer_exit) {
      QWB1_stc_t status = message->transfer_exit(message, message->transfer_context);
      if (status != QWB1_STC_OK) return status;
    }
    // A declared length marks the entity's end by itself. Without one, HTTP/1.0 can mark it only
    // by closing the connection, and HTTP/1.1 uses chunks.
    if (message->declared != 0 || message->version == QWB1_VERSION_10) {
      if (message->declared == 0) {
        if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)
          RAS1_Printf(&RAS1__EPB_, __LINE__, "HTTP connection will be closed, no outbound length\n");
        SetClosing(message);
      }
    } else {
      QWB0_Printf(message, "Transfer-Encoding: chunked\n");
      chunked = true;
    }
  }
  // Comes after SetClosing, since the Connection line depends on it. Its first PutHeadLine also
  // brings out the Transfer-Encoding line waiting in the formatter.
  QWB0_EndHeaders(message);
  if (chunked) {
    // The head's buffer was made without room for framing and is no part of the entity, so it goes
    // out before the flag is set. With the flag set first, the head would be framed as a chunk.
    if (message->output) {
      QTR1_buffer_t* head = message->output;
      message->output = nullptr;
      QWB1_stc_t status = FlushBuffer(message, head, false);
      if (status != QWB1_STC_OK) result = status;
    }
    message->flags |= kMsgChunkedOutput;
  }
  if (!IsTextMedia(message->outbound_media) || (message->options & QWB1_ACTIVITY_OUTBOUND_BINARY))
    message->flags |= kMsgOutboundBinary;
  // From here on QWB0_Put counts its bytes as entity. This is reached for a HEAD request too,
  // where the result says the entity is suppressed although the head is complete.
  message->flags |= kMsgHeadEnded;
  return result;
}

extern "C" QWB1_stc_t QWB0_Format(Message* message, const char* format, va_list arguments) {
  RAS1_DECLARE("QWB");
  // Tells PutHeadLine that the formatter may hold text to bring out first.
  message->flags |= kMsgFormatted;
  if (message->formatter == nullptr || BSS1_ProcessFormat(message->formatter, format, arguments) != 0)
    return QWB_CODE(QWB1_STC_OUTPUTERROR);
  return QWB1_STC_OK;
}

extern "C" QWB1_stc_t QWB0_Printf(Message* message, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  QWB1_stc_t status = QWB0_Format(message, format, arguments);
  va_end(arguments);
  return status;
}

extern "C" QWB1_stc_t QWB0_Put(Message* message, const char* text, uint32_t length,
                               uint32_t options) {
  // Null text is a flush; a length of 1 then ends the entity.
  if (text == nullptr) return QWB0_Flush(message, length == 1);
  if (message->flags & kMsgHeadEnded) message->written += length;
  QWB1_stc_t status = QWB1_STC_OK;
  if (options & kPutEscape) {
    // Plain text is copied in runs between replaced characters. For "a<b" the run "a" goes out,
    // then the reference for "<", and from moves to 2, so the put after the loop writes "b".
    uint32_t from = 0;
    for (uint32_t i = 0; i < length && status == QWB1_STC_OK; ++i) {
      std::string_view replacement = qfn::XmlReference(text[i], qfn::kXmlQuote);
      if (replacement.empty()) continue;
      status = PutBytes(message, text + from, i - from);
      if (status == QWB1_STC_OK)
        status = PutBytes(message, replacement.data(), static_cast<uint32_t>(replacement.size()));
      from = i + 1;
    }
    if (status == QWB1_STC_OK) status = PutBytes(message, text + from, length - from);
  } else {
    status = PutBytes(message, text, length);
  }
  if (status == QWB1_STC_OK && (options & kPutLineEnd)) status = PutBytes(message, "\r\n", 2);
  return status;
}

extern "C" QWB1_stc_t QWB0_Flush(Message* message, bool end) {
  RAS1_DECLARE("QWB");
  QWB1_stc_t result = QWB1_STC_OK;
  // With no declared length, closing is what ends the entity. With 100 bytes declared and 80
  // written, the peer would take the next response's first bytes for the missing 20, so the
  // connection closes and the caller gets an error as well.
  if (end && !(message->flags & kMsgChunkedOutput) && message->written != message->declared) {
    SetClosing(message);
    if (message->declared != 0) result = QWB_CODE(QWB1_STC_BADOUTBOUNDENTITYLENGTH);
  }
  // A chunked entity always ends with its zero chunk, even when no buffer is current.
  if (message->output == nullptr && end && (message->flags & kMsgChunkedOutput)) {
    // The new buffer has no content, so FlushBuffer turns it into the zero chunk.
    QWB1_stc_t status = NewOutputBuffer(message);
    if (status != QWB1_STC_OK) return QWB_CODE(status);
  }
  if (message->output == nullptr) return result != QWB1_STC_OK ? result : QWB1_STC_NOCONTENT;
  QTR1_buffer_t* buffer = message->output;
  message->output = nullptr;
  QWB1_stc_t status = FlushBuffer(message, buffer, end);
  // A wrong entity length is reported ahead of the flush's own status; the buffer has gone out
  // either way.
  return result != QWB1_STC_OK ? result : status;
}

extern "C" void QWB0_EndActivity(Message* message) {
  // Ended first: the formatter's writer works on this message, so whatever it still puts out must
  // find the message whole.
  if (message->formatter) {
    BSS1_EndFormat(message->formatter);
    message->formatter = nullptr;
  }
  StoreFree(&message->store);
  while (QTR1_buffer_t* buffer = message->entity_first) {
    message->entity_first = buffer->link;
    buffer->link = nullptr;
    QTR1_FreeBuffer(buffer);
  }
  message->entity_last = nullptr;
  GiveEntityBudget(message->entity_held);
  // Zeroed so that a second call does not give the same bytes back twice.
  message->entity_held = 0;
  // Output not yet flushed is dropped here, not sent; QWB0_Flush has to come before.
  if (message->output) {
    QTR1_FreeBuffer(message->output);
    message->output = nullptr;
  }
}
