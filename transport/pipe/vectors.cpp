// Identification vectors: registering vector sets, building and reading
// identification buffers, and the pipe layer's own vectors.
//
// An identification buffer is a plain run of elements {length, tag, value}
// whose length byte counts its two head bytes. Scalars go out in their
// shortest big-endian form, texts in EBCDIC.

#include <cstdlib>
#include <cstring>

#include "pipe.h"
#include "pipe_trace.h"

QTRP_TRACE_UNIT();

namespace qtrp {

namespace {

constexpr uint32_t kMaxValue = 253;

QTRP1_vctx_t callback_record(QTRP_family_t* family, QTRP_vset_t* set, QTRP_contact_t* contact) {
  QTRP1_vctx_t record{};
  record.context = (set->options & 1) ? set->context : contact;
  record.peer = &contact->peer;
  record.locals = family->locals;
  record.local_count = family->local_count;
  return record;
}

void copy_text(char* field, uint32_t size, const void* value, uint32_t length) {
  if (length > size - 1) length = size - 1;
  memcpy(field, value, length);
  field[length] = '\0';
}

uint32_t put_text(void* value, uint32_t room, const char* text) {
  uint32_t length = static_cast<uint32_t>(strlen(text));
  if (length > room) length = room;
  memcpy(value, text, length);
  return length;
}

// The pipe layer's own vectors, in the order they are sent.
const QTRP1_vector_t kPipeVectors[] = {
    {0x31, 1, 4, QTRP_VECTOR_SCALAR},  {0x30, 1, 1, QTRP_VECTOR_SCALAR},
    {0x03, 1, 4, QTRP_VECTOR_SCALAR},  {0x33, 1, 4, QTRP_VECTOR_SCALAR},
    {0x34, 1, 127, QTRP_VECTOR_TEXT},  {0x35, 1, 63, QTRP_VECTOR_TEXT},
    {0x36, 1, 63, QTRP_VECTOR_TEXT},   {0x37, 1, 63, QTRP_VECTOR_TEXT},
    {0x38, 1, 63, QTRP_VECTOR_TEXT},   {0x32, 1, 128, QTRP_VECTOR_RAW},
};

QTR1_stc_t send_pipe_vectors(QTRP_handle_t*, QTRP1_vctx_t* callback, uint32_t code, void* value,
                             uint32_t* length) {
  auto* contact = static_cast<QTRP_contact_t*>(callback->context);
  auto scalar = [&](uint32_t v) {
    *static_cast<uint32_t*>(value) = v;
    return QTR1_STC_OK;
  };
  char text[256];
  QTRP_process_t* block = process();
  switch (code) {
    case 0x31: return scalar(contact->type);
    case 0x30: return scalar(contact->role);
    case 0x03: return scalar(contact->channel ? contact->channel->size : PIPE_BUFFER_SIZE);
    case 0x33: return scalar(block->start_time);
    case 0x34:
    case 0x35:
      text[0] = '\0';
      BSS1_Info(code == 0x34 ? BSS1_INFO_SVCPT : BSS1_INFO_SYSTYPE, text, sizeof text);
      *length = put_text(value, *length, text);
      return QTR1_STC_OK;
    case 0x36: *length = put_text(value, *length, block->driver_text); return QTR1_STC_OK;
    case 0x37: *length = put_text(value, *length, block->build_date); return QTR1_STC_OK;
    case 0x38: *length = put_text(value, *length, block->build_target); return QTR1_STC_OK;
    case 0x32:
      if (contact->correlator_length > *length) return QTR1_STC_BUFTOOSMALL;
      memcpy(value, contact->correlator, contact->correlator_length);
      *length = contact->correlator_length;
      return QTR1_STC_OK;
    default: return QTR1_STC_OK;
  }
}

QTR1_stc_t receive_pipe_vectors(QTRP_handle_t*, QTRP1_vctx_t* callback, uint32_t code,
                                const void* value, uint32_t length, uint32_t scalar) {
  auto* contact = static_cast<QTRP_contact_t*>(callback->context);
  switch (code) {
    case 0x31: contact->type = static_cast<uint8_t>(scalar); break;
    case 0x30: contact->role = static_cast<uint8_t>(scalar); break;
    case 0x03: contact->buffer_size = scalar; break;
    case 0x33: contact->time = scalar; break;
    case 0x34: copy_text(contact->service_point, 128, value, length); break;
    case 0x35: copy_text(contact->system_type, 64, value, length); break;
    case 0x36: copy_text(contact->driver, 64, value, length); break;
    case 0x37: copy_text(contact->build_date, 64, value, length); break;
    case 0x38: copy_text(contact->build_target, 64, value, length); break;
    case 0x32:
      if (length <= sizeof contact->correlator) {
        memcpy(contact->correlator, value, length);
        contact->correlator_length = length;
      }
      break;
    default: break;
  }
  return QTR1_STC_OK;
}

void trace_peer(QTRP_contact_t* contact) {
  if (!QTRP_TRACED(RAS1_DETAIL | RAS1_FLOW)) return;
  RAS1_Printf(&qtrp_unit_, __LINE__, "%s peer information", contact->record.name);
  const struct {
    const char* label;
    const char* value;
  } lines[] = {{"Service Point", contact->service_point},
               {"System Type", contact->system_type},
               {"Driver", contact->driver},
               {"Build Date", contact->build_date},
               {"Build Target", contact->build_target}};
  for (const auto& line : lines)
    if (line.value[0] != '\0') RAS1_Printf(&qtrp_unit_, __LINE__, "%16s: %s", line.label, line.value);
  if (contact->time != 0)
    RAS1_Printf(&qtrp_unit_, __LINE__, "%16s: 0x%08lX", "Process Time",
                static_cast<unsigned long>(contact->time));
}

}  // namespace

QTR1_stc_t register_vectors(QTRP_family_t* family, void* context, QTRP1_vsend_t send,
                            QTRP1_vreceive_t receive, uint32_t count,
                            const QTRP1_vector_t* vectors, uint32_t options) {
  if (count == 0 || count > 255) return QTR1_STC_VECTORCOUNTINVALID;
  auto* set = static_cast<QTRP_vset_t*>(calloc(1, sizeof(QTRP_vset_t)));
  if (set == nullptr) return QTR1_STC_NOMEMORY;
  set->context = context;
  set->send = send;
  set->receive = receive;
  set->options = options;
  for (uint32_t i = 0; i < count; ++i) {
    if (set->index[vectors[i].tag] != 0) {
      free(set);
      return QTR1_STC_DUPLICATEVECTOR;
    }
    set->vectors[i] = vectors[i];
    set->index[vectors[i].tag] = static_cast<uint8_t>(i + 1);
  }
  set->count = count;
  set->next = family->vectors;
  family->vectors = set;
  return QTR1_STC_OK;
}

QTR1_stc_t register_pipe_vectors(QTRP_family_t* family) {
  return register_vectors(family, nullptr, send_pipe_vectors, receive_pipe_vectors,
                          sizeof kPipeVectors / sizeof kPipeVectors[0], kPipeVectors, 0);
}

uint32_t encode_scalar(uint32_t value, uint8_t* out) {
  uint32_t bytes = 4;
  while (bytes > 1 && (value >> ((bytes - 1) * 8)) == 0) --bytes;
  for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> ((bytes - 1 - i) * 8));
  return bytes;
}

uint32_t build_xid(QTRP_family_t* family, QTRP_handle_t* record, QTRP_contact_t* contact,
                   uint8_t* buffer, uint32_t room) {
  for (QTRP_vset_t* set = family->vectors; set; set = set->next) {
    if (set->send == nullptr) continue;
    QTRP1_vctx_t callback = callback_record(family, set, contact);
    set->send(record, &callback, QTRP_VECTORS_BEGIN, nullptr, nullptr);
  }
  uint32_t used = 0;
  for (QTRP_vset_t* set = family->vectors; set; set = set->next) {
    if (set->send == nullptr) continue;
    QTRP1_vctx_t callback = callback_record(family, set, contact);
    for (uint32_t i = 0; i < set->count; ++i) {
      const QTRP1_vector_t& vector = set->vectors[i];
      if (room - used < 3) return used;
      uint32_t space = room - used - 2;
      if (space > vector.maximum) space = vector.maximum;
      if (space > kMaxValue) space = kMaxValue;
      uint8_t* value = buffer + used + 2;
      uint32_t length;
      if (vector.flags & QTRP_VECTOR_SCALAR) {
        uint32_t scalar = 0;
        length = 4;
        if (set->send(record, &callback, vector.tag, &scalar, &length) != 0) continue;
        uint8_t bytes[4];
        length = encode_scalar(scalar, bytes);
        if (length > space) continue;
        memcpy(value, bytes, length);
      } else {
        length = space;
        if (set->send(record, &callback, vector.tag, value, &length) != 0) continue;
        if (length > space) continue;
        if (vector.flags & QTRP_VECTOR_TEXT) QTRP1_ToEBCDIC(value, length);
      }
      buffer[used] = static_cast<uint8_t>(length + 2);
      buffer[used + 1] = vector.tag;
      used += length + 2;
    }
  }
  return used;
}

QTR1_stc_t parse_xid(QTRP_family_t* family, QTRP_handle_t* record, QTRP_contact_t* contact,
                     uint8_t* buffer, uint32_t length) {
  for (QTRP_vset_t* set = family->vectors; set; set = set->next) {
    if (set->receive == nullptr) continue;
    QTRP1_vctx_t callback = callback_record(family, set, contact);
    set->receive(record, &callback, QTRP_VECTORS_BEGIN, nullptr, 0, 0);
  }
  QTR1_stc_t status = QTR1_STC_OK;
  uint32_t at = 0;
  while (at < length) {
    uint32_t element = buffer[at];
    if (element < 2 || element > length - at) {
      status = QTR1_STC_INVALIDXIDBUFFER;
      break;
    }
    uint8_t tag = buffer[at + 1];
    const uint8_t* value = buffer + at + 2;
    uint32_t value_length = element - 2;
    for (QTRP_vset_t* set = family->vectors; set; set = set->next) {
      if (set->receive == nullptr || set->index[tag] == 0) continue;
      const QTRP1_vector_t& vector = set->vectors[set->index[tag] - 1];
      if (value_length < vector.minimum || value_length > vector.maximum) continue;
      QTRP1_vctx_t callback = callback_record(family, set, contact);
      uint32_t scalar = 0;
      uint8_t text[256];
      const void* delivered = value;
      if (vector.flags & QTRP_VECTOR_TEXT) {
        memcpy(text, value, value_length);
        QTRP1_FromEBCDIC(text, value_length);
        delivered = text;
      } else if (vector.flags & QTRP_VECTOR_SCALAR) {
        if (value_length > 4) {
          QTRP_TRACE(RAS1_ERROR, "inbound scalar vector %02X too long: %u >= %u", tag,
                     value_length, 4u);
          continue;
        }
        for (uint32_t i = 0; i < value_length; ++i) scalar = scalar << 8 | value[i];
      }
      set->receive(record, &callback, tag, delivered, value_length, scalar);
    }
    at += element;
  }
  for (QTRP_vset_t* set = family->vectors; set; set = set->next) {
    if (set->receive == nullptr) continue;
    QTRP1_vctx_t callback = callback_record(family, set, contact);
    set->receive(record, &callback, QTRP_VECTORS_END, nullptr, 0, 0);
  }
  return status;
}

QTR1_stc_t send_xid(QTRP_contact_t* contact) {
  QTRP_channel_t* channel = contact->channel;
  QTRP_family_t* family = channel->family;
  uint32_t length = build_xid(family, &channel->record, contact, channel->buffer, channel->size);
  qth::pthread_mutex_lock(&channel->mutex);
  QTR1_stc_t status = family->driver->send(&channel->record, channel->buffer, length,
                                           QTRP_SEND_FLUSH | QTRP_SEND_TURN);
  qth::pthread_mutex_unlock(&channel->mutex);
  if (status != 0) QTRP_TRACE(RAS1_ERROR, "Send(%d)", static_cast<int>(status));
  for (QTRP_vset_t* set = family->vectors; set; set = set->next) {
    if (set->send == nullptr) continue;
    QTRP1_vctx_t callback = callback_record(family, set, contact);
    set->send(&channel->record, &callback, QTRP_VECTORS_END, nullptr, nullptr);
  }
  return status;
}

QTR1_stc_t receive_xid(QTRP_contact_t* contact) {
  QTRP_channel_t* channel = contact->channel;
  QTRP_family_t* family = channel->family;
  uint32_t length = 0;
  QTR1_stc_t status = family->driver->receive(&channel->record, channel->buffer, channel->size,
                                              &length, 0);
  if (status != 0) return QTR1_STC_RECEIVEXIDFAILURE;
  status = parse_xid(family, &channel->record, contact, channel->buffer, length);
  trace_peer(contact);
  return status;
}

}  // namespace qtrp

extern "C" QTR1_stc_t QTRP1_RegisterVectors(void** handle, void* context, QTRP1_vsend_t send,
                                            QTRP1_vreceive_t receive, uint32_t count,
                                            const QTRP1_vector_t* vectors) {
  return qtrp::register_vectors(qtrp::family_of(handle), context, send, receive, count, vectors, 1);
}
