// Fragments: cutting a body into fragments, collecting received fragments in
// a descending list, joining them, and the FACK window that halves the burst
// size when acknowledgements show losses.
#include <cstring>

#include "internal.h"
#include "packet_header.h"

using namespace qrp;

namespace {

// Splits packet bodies for sending and rebuilds them on receipt, and adapts the number of packets
// per burst to losses. A received fragment enters a FragList ordered from highest number to
// lowest, which tracks the run held without gaps from fragment 0. Once the list reports complete,
// the join copies the bodies from the end backwards and releases the buffers. The acknowledgement
// window is separate state, kept in a FackControl.
uint16_t FragNumber(const QTR1_buffer_t* b) { return hdr::Fragment(b->data); }
uint16_t FragBody(const QTR1_buffer_t* b) { return hdr::BodyLength(b->data); }

}  // namespace

// Returns 0xFF for the last fragment and 0 otherwise. With total 2500 and size 1000, index 1
// carries 1000 bytes and index 2 carries the last 500. A total of 2000 ends at index 1, with no
// empty fragment after it.
extern "C" uint8_t QRPR0_FillFrag(const uint8_t* source, uint32_t total, uint32_t index,
                                  uint32_t size, uint8_t* destination) {
  uint32_t offset = index * size;
  uint32_t rest = total > offset ? total - offset : 0;
  uint32_t length = rest < size ? rest : size;
  // The header is copied first because the length, flags and fragment number are then changed in
  // the copy.
  memcpy(destination, source, hdr::kSize);
  hdr::SetU16(destination, hdr::kBodyLength, static_cast<uint16_t>(length));
  destination[hdr::kFlags] |= hdr::kFrag;
  hdr::SetU16(destination, hdr::kFragment, static_cast<uint16_t>(index));
  bool last = size >= rest;
  if (last) destination[hdr::kFlags] |= hdr::kLastFrag;
  memcpy(destination + hdr::kSize, source + hdr::kSize + offset, length);
  return last ? 0xFF : 0;
}

// With a null source the data and length are left for the caller to fill. Returns null if the pool
// gives no buffer.
extern "C" QTR1_buffer_t* QRPR0_AllocLinkedPacket(const uint8_t* source, uint32_t body_length) {
  QTR1_buffer_t* buffer = nullptr;
  if (QTR1_GetBuffer(&buffer, PacketBlock()->pool, hdr::kSize + body_length) != QTR1_STC_OK ||
      buffer == nullptr)
    return nullptr;
  buffer->link = nullptr;
  if (source) {
    memcpy(buffer->data, source, hdr::kSize + body_length);
    buffer->length = hdr::kSize + body_length;
  }
  return buffer;
}

extern "C" void QRPR0_InsertFrag(FragList* list, QTR1_buffer_t* packet, uint8_t* complete,
                                 uint8_t* duplicate) {
  *complete = 0;
  *duplicate = 0;
  int16_t f = static_cast<int16_t>(FragNumber(packet));
  bool last_flag = (packet->data[hdr::kFlags] & hdr::kLastFrag) != 0;
  if (list->head == nullptr) {
    packet->link = nullptr;
    list->head = list->tail = packet;
    list->body_length = FragBody(packet);
    // contiguous is the highest fragment up to which nothing is missing, or -1 while fragment 0 is
    // absent. last stays -1 until the final fragment is seen.
    list->contiguous = f == 0 ? 0 : -1;
    list->last = last_flag ? f : -1;
    QTR1_UseBuffer(packet);
    return;
  }
  // A fragment beyond the last one, or a "last" below fragments already
  // held, cannot belong to the body: drop it.
  if ((list->last >= 0 && (f > list->last || (last_flag && f != list->last))) ||
      (last_flag && static_cast<int16_t>(FragNumber(list->head)) > f)) {
    *duplicate = 0xFF;
    return;
  }
  if (last_flag) list->last = f;
  QTR1_buffer_t* previous = nullptr;
  QTR1_buffer_t* element = list->head;
  for (; element; previous = element, element = element->link) {
    int16_t n = static_cast<int16_t>(FragNumber(element));
    if (n == f) {
      Stats().dup_frags.fetch_add(1, std::memory_order_relaxed);
      *duplicate = 0xFF;
      return;
    }
    if (n < f) break;
  }
  packet->link = element;
  if (previous) {
    previous->link = packet;
  } else {
    list->head = packet;
  }
  if (element == nullptr) list->tail = packet;
  // Taken only for packets that join the list; it is matched by the QTR1_FreeBuffer calls that
  // empty it.
  QTR1_UseBuffer(packet);
  list->body_length += FragBody(packet);
  // Without fragment 0 at the tail no run can count. The walk restarts s at each gap, so s ends as
  // the top of the lowest run: 4, 2, 1, 0 gives 2, and once 3 arrives it gives 4.
  if (FragNumber(list->tail) == 0) {
    int32_t s = -1, e = -1;
    for (QTR1_buffer_t* b = list->head; b; b = b->link) {
      int16_t n = static_cast<int16_t>(FragNumber(b));
      if (n != e) s = e = n;
      if (n < list->contiguous) break;
      --e;
    }
    if (s > list->contiguous) list->contiguous = static_cast<int16_t>(s);
  }
  *complete = (list->contiguous == list->last && list->contiguous != -1) ? 1 : 0;
}

// The destination needs hdr::kSize + body_length bytes. For bodies of 1000, 1000 and 500 bytes,
// fragment 2 lands at body offset 2000, then 1 at 1000 and 0 at 0.
extern "C" void QRPR0_ReassembleFragList(FragList* list, uint8_t* destination) {
  if (list->head == nullptr) return;
  memcpy(destination, list->head->data, hdr::kSize);
  // The joined length is not kept in the header; it remains in list->body_length.
  hdr::SetU16(destination, hdr::kBodyLength, 0);
  uint32_t end = hdr::kSize + list->body_length;
  while (QTR1_buffer_t* b = list->head) {
    uint32_t body = FragBody(b);
    end -= body;
    memcpy(destination + end, b->data + hdr::kSize, body);
    list->head = b->link;
    QTR1_FreeBuffer(b);
  }
  list->tail = nullptr;
}

extern "C" void QRPR0_FreeFragList(FragList* list) {
  while (QTR1_buffer_t* b = list->head) {
    list->head = b->link;
    QTR1_FreeBuffer(b);
  }
  list->tail = nullptr;
}

extern "C" uint8_t QRPR0_ProcessFACK(FackControl* c, uint16_t r, uint16_t next) {
  RAS1_DECLARE("QRP");
  // 0xFFFF means that nothing was received. An acknowledgement that ends before next - 1 is out of
  // date and is ignored with 0xFF.
  if (r == 0xFFFF && next > 0) return 0xFF;
  if (r != 0xFFFF && static_cast<uint32_t>(r) + 1 < next) return 0xFF;
  // With next 8 and blast 4, r = 11 confirms the whole burst, while r = 10 counts as bad.
  uint16_t bad = (r == 0xFFFF || static_cast<uint32_t>(r) + 1 < static_cast<uint32_t>(next) + c->blast) ? 1 : 0;
  RAS1_TRACE(RAS1_INPUT, "rcvd=%3lu, curr=%3lu, bad=%d\n", static_cast<unsigned long>(r),
             static_cast<unsigned long>(next), bad);
  // bad is the number of ones in the 16-bit history, so the bit about to be shifted out is
  // subtracted.
  c->bad = static_cast<uint16_t>(c->bad - ((c->history >> 15) & 1) + bad);
  c->history = static_cast<uint16_t>((c->history << 1) | bad);
  // Two bad results among the last 16 halve the burst, never below 1, and clearing the history
  // means two new ones are needed for the next cut.
  if (c->bad > 1) {
    c->history = 0;
    c->bad = 0;
    c->blast = c->blast / 2 ? c->blast / 2 : 1;
    RAS1_TRACE(RAS1_FLOW, "Pkts/blast reduced to %u, frag=%u\n", c->blast, r);
  }
  return 0;
}
