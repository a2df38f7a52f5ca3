// Form-encoded entities (application/x-www-form-urlencoded): writing name=value pairs into
// an outbound entity and reading them back from an inbound one.
#include <cstring>

#include "message.h"
#include "status_table.h"

using namespace qwb;

namespace {

constexpr uint32_t kPiece = 254;  // a piece goes out once it holds this many characters

// The four excluded signs have a meaning of their own to QWB1_DecodeEntity, so as data they must
// travel escaped. Space is excluded too, but EncodeText turns it into '+' before asking.
bool StaysAsIs(uint8_t c) {
  return c > 0x20 && c < 0x7F && c != '%' && c != '&' && c != '+' && c != '=';
}

// Encodes text into the message in pieces of at most kPiece + 2 characters.
QWB1_stc_t EncodeText(Message* message, const char* text, uint32_t length) {
  static const char kHex[] = "0123456789abcdef";
  // At most 253 characters are held when a new one starts, and an escape adds three, so a piece
  // peaks at 256.
  char piece[kPiece + 3];
  uint32_t used = 0;
  for (uint32_t i = 0; i < length; ++i) {
    auto c = static_cast<uint8_t>(text[i]);
    if (c == ' ') {
      piece[used++] = '+';
    } else if (StaysAsIs(c)) {
      piece[used++] = static_cast<char>(c);
    } else {
      piece[used++] = '%';
      piece[used++] = kHex[c >> 4];
      piece[used++] = kHex[c & 0xF];
    }
    if (used >= kPiece) {
      QWB1_stc_t status = QWB0_Put(message, piece, used, 0);
      if (status != QWB1_STC_OK) return status;
      used = 0;
    }
  }
  return used ? QWB0_Put(message, piece, used, 0) : QWB1_STC_OK;
}

int HexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the next byte of the inbound entity; false at its end.
bool NextByte(Message* message, uint8_t* byte) {
  // A buffer drained by one call stays in the chain until the next call frees it, so empty ones
  // are normal here.
  while (QTR1_buffer_t* first = message->entity_first) {
    if (first->length > 0) {
      *byte = first->data[0];
      ++first->data;
      --first->length;
      return true;
    }
    message->entity_first = first->link;
    if (message->entity_first == nullptr) message->entity_last = nullptr;
    first->link = nullptr;
    QTR1_FreeBuffer(first);
  }
  return false;
}

// Looks past empty buffers without consuming or freeing, so NextByte still returns the same byte.
bool PeekByte(Message* message, uint8_t* byte) {
  for (QTR1_buffer_t* buffer = message->entity_first; buffer; buffer = buffer->link)
    if (buffer->length > 0) {
      *byte = buffer->data[0];
      return true;
    }
  return false;
}

}  // namespace

extern "C" QWB1_stc_t QWB1_EncodeEntity(QWB1_handle_t handle, const char* name,
                                        uint32_t name_length, const char* value,
                                        uint32_t value_length) {
  RAS1_FUNCTION("QWB");
  if (name_length == 0 || value_length == 0) RAS1_RETURN(QWB_CODE(QWB1_STC_BADSTRUCTURELENGTH));
  Message* message = MessageOf(handle);
  if (message == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  // The first pair declares the form entity itself when the caller has not; if the message may not
  // carry one, the next test refuses it.
  if (!(message->flags & kMsgEntityDeclared) && (message->flags & kMsgEntityAllowed)) {
    QWB1_stc_t status = QWB0_Entity(message, QWB1_MEDIA_FORM, 0);
    if (status != QWB1_STC_OK) RAS1_RETURN(status);
  }
  if (!(message->flags & kMsgEntityDeclared)) RAS1_RETURN(QWB_CODE(QWB1_STC_ENTITYNOTCREATED));
  if (message->outbound_media != QWB1_MEDIA_FORM) RAS1_RETURN(QWB_CODE(QWB1_STC_MEDIANOTALLOWED));
  if (!(message->flags & kMsgHeadEnded)) {
    QWB1_stc_t status = QWB0_Transfer(message);
    if (status != QWB1_STC_OK) RAS1_RETURN(status);
  }
  QWB1_stc_t status = QWB1_STC_OK;
  // Bytes already written mean an earlier pair, so a=1 followed by b=2 goes out as a=1&b=2.
  if (message->written > 0) status = QWB0_Put(message, "&", 1, 0);
  if (status == QWB1_STC_OK) status = EncodeText(message, name, name_length);
  if (status == QWB1_STC_OK) status = QWB0_Put(message, "=", 1, 0);
  if (status == QWB1_STC_OK) status = EncodeText(message, value, value_length);
  RAS1_RETURN(status);
}

extern "C" QWB1_stc_t QWB1_DecodeEntity(QWB1_handle_t handle, char* name, uint32_t* name_length,
                                        char* value, uint32_t* value_length) {
  RAS1_FUNCTION("QWB");
  Message* message = MessageOf(handle);
  if (message == nullptr) RAS1_RETURN(QWB_CODE(QWB1_STC_BADHANDLE));
  // The room is saved before the lengths are zeroed, so errors from here on report empty results.
  uint32_t name_capacity = *name_length;
  uint32_t value_capacity = *value_length;
  *name_length = 0;
  *value_length = 0;
  if (!(message->flags & kMsgEntityOpened)) RAS1_RETURN(QWB_CODE(QWB1_STC_ENTITYNOTOPEN));
  if (message->inbound_media != QWB1_MEDIA_FORM) RAS1_RETURN(QWB_CODE(QWB1_STC_MEDIANOTALLOWED));
  uint8_t byte = 0;
  // Looking first separates the plain end of the pairs from an empty pair, which is a bad
  // encoding.
  if (!PeekByte(message, &byte)) RAS1_RETURN(QWB_QUIET_CODE(QWB1_STC_ENDOFDATA));

  // Field 0 is the name, field 1 the value.
  char* targets[2] = {name, value};
  uint32_t capacities[2] = {name_capacity, value_capacity};
  uint32_t used[2] = {0, 0};
  int field = 0;
  bool bad = false;
  // Takes one pair per call, along with the '&' after it. From a%26b=1+2&c=3 the first call gives
  // "a&b" and "1 2", and the next starts at c.
  while (NextByte(message, &byte)) {
    if (byte == '&') {
      if (field == 0) bad = true;  // a pair without "="
      break;
    }
    if (byte == '=') {
      // A name can't be empty, and a '=' inside a value must arrive as %3d.
      if (field == 1 || used[0] == 0) {
        bad = true;
        break;
      }
      field = 1;
      continue;
    }
    // Separators are matched on the raw byte above, so an escaped one lands here as plain data.
    uint8_t decoded = byte;
    if (byte == '+') {
      decoded = ' ';
    } else if (byte == '%') {
      uint8_t high = 0, low = 0;
      if (!NextByte(message, &high) || !NextByte(message, &low) || HexDigit(high) < 0 ||
          HexDigit(low) < 0) {
        bad = true;
        break;
      }
      // %2f gives 2 * 16 + 15 = 47, a slash.
      decoded = static_cast<uint8_t>(HexDigit(high) * 16 + HexDigit(low));
    }
    // A name past its room loses the excess, but reading goes on to find the '='.
    if (used[field] < capacities[field]) {
      targets[field][used[field]++] = static_cast<char>(decoded);
    } else if (field == 1) {
      break;  // the value fills its buffer: the rest of the pair is left unread
    }
  }
  // Catches data that ends before a '='; "a=" alone passes with an empty value.
  if (field == 0) bad = true;
  if (bad) RAS1_RETURN(QWB_CODE(QWB1_STC_BADENCODING));
  // The terminator is added only if there is room: four characters in a buffer of four get none,
  // so callers must go by the length.
  if (used[0] < name_capacity) name[used[0]] = '\0';
  if (used[1] < value_capacity) value[used[1]] = '\0';
  *name_length = used[0];
  *value_length = used[1];
  RAS1_RETURN(QWB1_STC_OK);
}
