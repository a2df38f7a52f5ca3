// Reading a message off a stream of transport buffers, one buffer at a time: start line,
// header lines, and a sized, chunked, close-delimited or headless entity. The engine keeps
// its place in the connection's link, so a message may arrive in fragments of any size.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "message.h"
#include "qfn/safety.h"
#include "status_table.h"

namespace qwb {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void Consume(QTR1_buffer_t* buffer, uint32_t count) {
  buffer->data += count;
  buffer->length -= count;
}

std::atomic<uint64_t> entity_bytes_held{0};

// Appends bytes to an entity chain, filling its last buffer before taking another.
QWB1_stc_t AppendEntity(Link* link, const uint8_t* bytes, uint32_t count) {
  BaseBlock* base = Base();
  while (count > 0) {
    QTR1_buffer_t* last = link->entity_last;
    if (last == nullptr || last->length == last->capacity) {
      QTR1_buffer_t* fresh = nullptr;
      if (base->pool == nullptr || QTR1_GetBuffer(&fresh, base->pool, 0) != QTR1_STC_OK)
        return QWB1_STC_NOMEMORY;
      if (link->flags & kLinkBudgeted) {
        if (!TakeEntityShare(link, fresh->capacity)) {
          QTR1_FreeBuffer(fresh);
          return QWB1_STC_RESOURCEUNAVAILABLE;
        }
        // A full budget takes the bytes once another entity has made room for them.
        if (!TakeEntityBudget(fresh->capacity) &&
            !(link->make_entity_room != nullptr && link->make_entity_room(link, fresh->capacity) &&
              TakeEntityBudget(fresh->capacity))) {
          GiveEntityShare(link, fresh->capacity);
          QTR1_FreeBuffer(fresh);
          return QWB1_STC_RESOURCEUNAVAILABLE;
        }
        link->entity_held += fresh->capacity;
      }
      fresh->link = nullptr;
      if (last) {
        last->link = fresh;
      } else {
        link->entity_first = fresh;
      }
      link->entity_last = last = fresh;
    }
    uint32_t room = last->capacity - last->length;
    uint32_t take = count < room ? count : room;
    memcpy(last->data + last->length, bytes, take);
    last->length += take;
    bytes += take;
    count -= take;
  }
  return QWB1_STC_OK;
}

// Strict decimal: digits only, no overflow of 32 bits.
bool ParseDecimal(std::string_view text, uint32_t* value) {
  if (text.empty()) return false;
  uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
    if (number > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<uint32_t>(number);
  return true;
}

// A chunk-size line: hexadecimal digits, then optionally blanks and ";" extensions.
// 0 when read; BADCHUNKPREFIX for anything else; BADREQUEST for a size beyond 32 bits.
QWB1_stc_t ParseChunkSize(std::string_view line, uint32_t* size) {
  size_t i = 0;
  uint64_t number = 0;
  while (i < line.size() && HexValue(line[i]) >= 0) {
    number = number * 16 + static_cast<uint64_t>(HexValue(line[i]));
    if (number > 0xFFFFFFFFull) return QWB1_STC_BADREQUEST;
    ++i;
  }
  if (i == 0) return QWB1_STC_BADCHUNKPREFIX;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i < line.size() && line[i] != ';') return QWB1_STC_BADCHUNKPREFIX;
  *size = static_cast<uint32_t>(number);
  return QWB1_STC_OK;
}

// The codings of a Transfer-Encoding value, added to those of earlier lines: whether the
// last one is chunked, whether chunked came before another or twice, whether any other
// coding was named.
void ReadCodings(Link* link, std::string_view value) {
  link->flags |= kLinkCoded;
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view coding = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    while (!coding.empty() && IsBlank(coding.front())) coding.remove_prefix(1);
    while (!coding.empty() && IsBlank(coding.back())) coding.remove_suffix(1);
    if (coding.empty()) continue;
    if (link->flags & kLinkChunked) {
      link->flags |= kLinkCodingBad;
      link->flags &= ~kLinkChunked;
    }
    if (coding.size() == 7 && SameText(coding, "chunked")) {
      link->flags |= kLinkChunked;
    } else {
      link->flags |= kLinkCodingOther;
    }
  }
}

// One header line of the head.
QWB1_stc_t HeaderLine(CodeDatabase* db, Link* link, Message* message, std::string_view line,
                      int* header_row) {
  RAS1_DECLARE("QWB");
  BaseBlock* base = Base();
  if (++link->header_lines > base->header_limit) return QWB_CODE(QWB1_STC_REQUESTTOOLARGE);
  size_t end = 0;
  while (end < line.size() && line[end] != ':' && !IsSpace(line[end])) ++end;
  std::string_view name = line.substr(0, end);
  size_t start = end;
  while (start < line.size() && (line[start] == ' ' || line[start] == ':')) ++start;
  size_t stop = line.size();
  while (stop > start && IsBlank(line[stop - 1])) --stop;
  std::string_view value = line.substr(start, stop - start);

  int row = FindHeader(name);
  if (row <= 0) {
    row = 0;
    value = line;
  }
  if (message && !(message->flags & kMsgSkipHeaders)) {
    QWB1_stc_t status = QWB0_Header(message, static_cast<uint32_t>(row), value.data(),
                                    static_cast<uint32_t>(value.size()));
    if (status != QWB1_STC_OK) return status;
  }
  switch (row) {
    case QWB1_HDR_COOKIE:
    case QWB1_HDR_COOKIE2:
      link->current = value.data();
      link->current_length = static_cast<uint32_t>(value.size());
      *header_row = row;
      return QWB1_STC_OK;
    case QWB1_HDR_CONNECTION:
      if (SameText(value, "close")) link->flags |= kLinkCloseAfter;
      if (SameText(value, "keep-alive")) link->flags |= kLinkKeepAlive;
      break;
    case QWB1_HDR_TRANSFERENCODING:
      if (message) message->flags |= kMsgEntityHeader;
      ReadCodings(link, value);
      break;
    case QWB1_HDR_CONTENTLENGTH: {
      if (message) message->flags |= kMsgEntityHeader;
      uint32_t length = 0;
      // A length that is not plain digits, overflows, or disagrees with an earlier one
      // would let two readers of the message see different bodies.
      if (!ParseDecimal(value, &length)) return QWB_CODE(QWB1_STC_BADREQUEST);
      if ((link->flags & kLinkLengthGiven) && link->remaining != length)
        return QWB_CODE(QWB1_STC_BADREQUEST);
      if (length > link->entity_limit && !(link->flags & kLinkCutAtLimit))
        return QWB_CODE(QWB1_STC_REQUESTTOOLARGE);
      link->remaining = length;
      link->flags |= kLinkLengthGiven;
      break;
    }
    case QWB1_HDR_CONTENTTYPE: {
      if (message) message->flags |= kMsgEntityHeader;
      size_t slash = value.find('/');
      if (slash == std::string_view::npos || message == nullptr) break;
      std::string_view type = value.substr(0, slash);
      std::string_view rest = value.substr(slash + 1);
      size_t cut = rest.find_first_of("; ");
      std::string_view subtype = rest.substr(0, cut);
      if (!type.empty() && !subtype.empty()) {
        BSS1_GetLock(&db->media_lock);
        const MediaSubtype* media = nullptr;
        if (RegisterMedia(db, type, subtype, nullptr, &media) == QWB1_STC_OK)
          message->inbound_media = media->code;
        BSS1_ReleaseLock(&db->media_lock);
      }
      break;
    }
    default:
      break;
  }
  return QWB1_STC_NOTREADY;
}

// The empty line that ends the head.
QWB1_stc_t EndOfHead(Link* link, Message* message) {
  RAS1_DECLARE("QWB");
  bool request = message == nullptr || (message->flags & kMsgRequest);
  if (link->flags & kLinkCoded) {
    // Two framings, or one that cannot be read, would let two readers of the stream see
    // different messages: refuse rather than pick one.
    if (link->flags & kLinkLengthGiven) return QWB_CODE(QWB1_STC_BADREQUEST);
    if ((link->flags & kLinkChunked) && (link->flags & kLinkCodingBad)) return QWB_CODE(QWB1_STC_BADREQUEST);
    if (request && !(link->flags & kLinkChunked)) return QWB_CODE(QWB1_STC_BADREQUEST);
  }
  // Whether the connection outlives this message is settled by every final head, also one
  // without entity or with a chunked one: a client that kept the connection of an HTTP/1.0
  // answer to HEAD would send its next request into a close already on its way. An interim
  // head (a 100 being skipped) leaves that to the final one.
  bool close = (link->flags & kLinkCloseAfter) || !(link->flags & kLinkKeepAlive);
  if (close && !(message && (message->flags & kMsgSkipHeaders))) link->flags |= kLinkCloseAfter;
  if (message && (message->flags & kMsgNoEntity)) return QWB1_STC_ENDOFDATA;
  if (link->flags & kLinkChunked) {
    link->remaining = 0;
    link->state = kStateChunkSize;
    return QWB1_STC_NOTREADY;
  }
  if (message && message->inbound_media == kNoMedia) message->inbound_media = Base()->default_media;
  if (!request && (link->flags & kLinkCoded)) {
    // A response whose last coding is not chunked runs to the connection's end.
    link->flags |= kLinkCloseAfter;
    link->remaining = 0;
    link->state = kStateEntity;
    return QWB1_STC_NOTREADY;
  }
  if (request) {
    if (link->remaining == 0) return QWB1_STC_ENDOFDATA;
  } else if (link->remaining == 0) {
    bool entity_header = message && (message->flags & kMsgEntityHeader);
    // A stated length of 0 is an empty entity, not a missing length.
    if (!entity_header || (link->flags & kLinkLengthGiven)) return QWB1_STC_ENDOFDATA;
    link->flags |= kLinkCloseAfter;
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)
      RAS1_Printf(&RAS1__EPB_, __LINE__, "HTTP connection will be closed, no inbound length\n");
    if (!close && !(message->flags & kMsgOptionalLength)) return QWB_CODE(QWB1_STC_LENGTHREQUIRED);
  } else if (close && message && (message->flags & kMsgIgnoreLength)) {
    link->remaining = 0;
  }
  link->state = kStateEntity;
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_FLOW)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Receiving entity, length=%u, close=%d\n", link->remaining,
                close ? 1 : 0);
  return QWB1_STC_NOTREADY;
}

// A complete line in the line buffer, by state.
QWB1_stc_t CompleteLine(CodeDatabase* db, Link* link, Message* message, int* header_row) {
  RAS1_DECLARE("QWB");
  std::string_view line(link->line, link->line_used);
  link->line_used = 0;
  switch (link->state) {
    case kStateChunkSize: {
      if (line.empty()) return QWB_CODE(QWB1_STC_CHUNKPREFIXEXPECTED);
      uint32_t size = 0;
      QWB1_stc_t status = ParseChunkSize(line, &size);
      if (status != QWB1_STC_OK) return QWB_CODE(status);
      if (uint64_t{link->received} + size > link->entity_limit && !(link->flags & kLinkCutAtLimit))
        return QWB_CODE(QWB1_STC_REQUESTTOOLARGE);
      if (size > 0) {
        link->remaining = size;
        link->state = kStateEntity;
      } else {
        link->flags &= ~kLinkChunked;
        link->state = kStateChunkEnd;
      }
      return QWB1_STC_NOTREADY;
    }
    case kStateChunkEnd:
      if (!line.empty()) {
        if (RAS1_Sync(&RAS1__EPB_) & (RAS1_ERROR | RAS1_DETAIL))
          RAS1_Printf(&RAS1__EPB_, __LINE__, "trailing data in chunk suffix: %.*s\n",
                      static_cast<int>(line.size()), line.data());
        return QWB_CODE(QWB1_STC_BADCHUNKSUFFIX);
      }
      if (link->remaining > 0) {
        link->state = kStateEntity;
        return QWB1_STC_NOTREADY;
      }
      if (link->flags & kLinkChunked) {
        link->state = kStateChunkSize;
        return QWB1_STC_NOTREADY;
      }
      return QWB1_STC_ENDOFDATA;
    default:
      break;
  }
  if (line.empty()) {
    if (link->state == kStateStart) return QWB1_STC_NOTREADY;
    return EndOfHead(link, message);
  }
  // A request line's query and the credential and cookie headers are traced masked.
  if (RAS1_Sync(&RAS1__EPB_) & (RAS1_DETAIL | RAS1_FLOW)) {
    const std::string shown = ShownHeadLine(line, link->state == kStateStart);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Inbound line: %s\n", shown.c_str());
  }
  if (link->state == kStateStart) {
    link->current = link->line;
    link->current_length = static_cast<uint32_t>(line.size());
    return QWB1_STC_OK;
  }
  return HeaderLine(db, link, message, line, header_row);
}

// Adds bytes to the line buffer, within the line limit.
QWB1_stc_t AppendLine(Link* link, const uint8_t* bytes, uint32_t count) {
  RAS1_DECLARE("QWB");
  BaseBlock* base = Base();
  uint64_t needed = uint64_t{link->line_used} + count;
  if (needed > base->line_limit) return QWB_CODE(QWB1_STC_LINETOOLONG);
  if (needed + 1 > link->line_capacity) {
    uint32_t capacity = static_cast<uint32_t>((needed + 4096) / 4096 * 4096);
    char* grown = static_cast<char*>(realloc(link->line, capacity));
    if (grown == nullptr) return QWB_CODE(QWB1_STC_NOMEMORY);
    link->line = grown;
    link->line_capacity = capacity;
  }
  memcpy(link->line + link->line_used, bytes, count);
  link->line_used += count;
  link->line[link->line_used] = '\0';
  return QWB1_STC_OK;
}

}  // namespace

void LinkReset(Link* link) {
  free(link->line);
  link->line = nullptr;
  link->line_capacity = 0;
  link->line_used = 0;
  LinkDropEntity(link);
}

void LinkDropEntity(Link* link) {
  while (QTR1_buffer_t* buffer = link->entity_first) {
    link->entity_first = buffer->link;
    buffer->link = nullptr;
    QTR1_FreeBuffer(buffer);
  }
  link->entity_last = nullptr;
  GiveEntityBudget(link->entity_held);
  GiveEntityShare(link, link->entity_held);
  link->entity_held = 0;
}

bool TakeEntityBudget(uint64_t bytes) {
  uint64_t budget = Base()->entity_budget;
  uint64_t held = entity_bytes_held.load(std::memory_order_relaxed);
  do {
    if (held + bytes > budget) return false;
  } while (!entity_bytes_held.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

void GiveEntityBudget(uint64_t bytes) {
  if (bytes) entity_bytes_held.fetch_sub(bytes, std::memory_order_relaxed);
}

namespace {

// Adds bytes to what a party holds unless that would pass its bound.
bool TakeWithin(std::atomic<uint64_t>* party, uint64_t bytes, uint64_t bound) {
  uint64_t held = party->load(std::memory_order_relaxed);
  do {
    if (held + bytes > bound) return false;
  } while (!party->compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  return true;
}

bool NetworkBounded(const Link* link) {
  return link->network_held != nullptr && link->network_share != 0;
}

}  // namespace

bool TakeEntityShare(Link* link, uint64_t bytes) {
  if (link->entity_share != 0) {
    if (link->party_held == nullptr) {
      if (link->entity_held + bytes > link->entity_share) return false;
    } else if (!TakeWithin(link->party_held, bytes, link->entity_share)) {
      return false;
    }
  }
  if (NetworkBounded(link) && !TakeWithin(link->network_held, bytes, link->network_share)) {
    if (link->party_held != nullptr && link->entity_share != 0)
      link->party_held->fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }
  return true;
}

void GiveEntityShare(Link* link, uint64_t bytes) {
  if (bytes == 0) return;
  if (link->party_held != nullptr && link->entity_share != 0)
    link->party_held->fetch_sub(bytes, std::memory_order_relaxed);
  if (NetworkBounded(link)) link->network_held->fetch_sub(bytes, std::memory_order_relaxed);
}

}  // namespace qwb

using namespace qwb;

extern "C" QWB1_stc_t QWB0_Receive(CodeDatabase* db, Link* link, Message* message,
                                   QTR1_buffer_t* buffer, int* header_row) {
  RAS1_FUNCTION("QWB");
  BaseBlock* base = Base();
  QWB1_stc_t result = QWB1_STC_NOTREADY;
  // A CR that ended the previous buffer and an LF that begins this one are one terminator.
  if (link->flags & kLinkEndedCR) {
    link->flags &= ~kLinkEndedCR;
    if (buffer->length > 0 && buffer->data[0] == '\n') Consume(buffer, 1);
  }
  while (buffer->length > 0 && result == QWB1_STC_NOTREADY) {
    if (link->flags & kLinkClosed) RAS1_RETURN(QWB_CODE(QWB1_STC_CONNECTIONABANDONED));

    if (link->state == kStateStart && link->line_used == 0) {
      // White space before a message counts against the head it precedes.
      uint32_t skipped = 0;
      while (skipped < buffer->length && IsSpace(static_cast<char>(buffer->data[skipped]))) ++skipped;
      Consume(buffer, skipped);
      link->head_bytes += skipped;
      if (link->head_bytes > base->head_limit) RAS1_RETURN(QWB_CODE(QWB1_STC_REQUESTTOOLARGE));
      if (buffer->length == 0) break;
      link->header_lines = 0;
      link->flags &= ~(kLinkLengthGiven | kLinkChunked | kLinkCoded | kLinkCodingBad |
                       kLinkCodingOther | kLinkEntityCut);
      link->remaining = 0;
      link->received = 0;
      if (buffer->data[0] == '<') {
        // No head at all: the rest of the connection is an HTML entity.
        link->state = kStateEntity;
        link->flags |= kLinkCloseAfter;
        if (message) {
          message->version = QWB1_VERSION_09;
          message->inbound_media = base->raw_media;
        }
      }
    }

    if (link->state == kStateEntity) {
      uint32_t available = buffer->length;
      uint32_t take = link->remaining && link->remaining < available ? link->remaining : available;
      bool cut = false;
      if (uint64_t{link->received} + take > link->entity_limit) {
        if (!(link->flags & kLinkCutAtLimit)) RAS1_RETURN(QWB_CODE(QWB1_STC_REQUESTTOOLARGE));
        take = link->entity_limit - link->received;
        cut = true;
      }
      if (take > 0) {
        QWB1_stc_t status = AppendEntity(link, buffer->data, take);
        if (status != QWB1_STC_OK) RAS1_RETURN(QWB_CODE(status));
      }
      Consume(buffer, take);
      link->received += take;
      if (cut) {
        // The rest of the entity is never read, so the connection cannot carry another message.
        Consume(buffer, buffer->length);
        link->flags |= kLinkEntityCut | kLinkCloseAfter;
        link->flags &= ~(kLinkChunked | kLinkKeepAlive);
        link->remaining = 0;
        if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR)
          RAS1_Printf(&RAS1__EPB_, __LINE__, "Inbound entity cut at %u bytes, the response limit\n",
                      link->received);
        result = QWB1_STC_ENDOFDATA;
        continue;
      }
      if (link->remaining) {
        link->remaining -= take;
        if (link->remaining == 0) {
          if (link->flags & kLinkChunked) {
            link->state = kStateChunkEnd;
          } else {
            result = QWB1_STC_ENDOFDATA;
          }
        }
      }
      continue;
    }

    // Find the line's end: the first LF (a CR before it belongs to it), else the first CR.
    const uint8_t* bytes = buffer->data;
    const auto* lf = static_cast<const uint8_t*>(memchr(bytes, '\n', buffer->length));
    uint32_t text_length;
    uint32_t consumed;
    bool ended = true;
    if (lf) {
      text_length = static_cast<uint32_t>(lf - bytes);
      consumed = text_length + 1;
      if (text_length > 0 && bytes[text_length - 1] == '\r') --text_length;
    } else if (const auto* cr = static_cast<const uint8_t*>(memchr(bytes, '\r', buffer->length))) {
      text_length = static_cast<uint32_t>(cr - bytes);
      consumed = text_length + 1;
      if (consumed == buffer->length) link->flags |= kLinkEndedCR;
    } else {
      text_length = consumed = buffer->length;
      ended = false;
    }
    if (link->state <= kStateHeaders) {
      link->head_bytes += consumed;
      if (link->head_bytes > base->head_limit) RAS1_RETURN(QWB_CODE(QWB1_STC_REQUESTTOOLARGE));
    }
    QWB1_stc_t status = AppendLine(link, bytes, text_length);
    if (status != QWB1_STC_OK) RAS1_RETURN(status);
    Consume(buffer, consumed);
    if (!ended) break;
    result = CompleteLine(db, link, message, header_row);
  }
  if (result == QWB1_STC_ENDOFDATA) link->head_bytes = 0;
  RAS1_RETURN(result);
}
