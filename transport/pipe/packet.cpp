// The six-byte header of a pipe packet: header length, a reserved byte, and
// the source and destination endpoints, both big-endian.

#include "pipe.h"

namespace qtrp {

void write_header(uint8_t* packet, uint16_t source, uint16_t destination) {
  packet[0] = PIPE_HEADER_LENGTH;
  packet[1] = 0;
  packet[2] = static_cast<uint8_t>(source >> 8);
  packet[3] = static_cast<uint8_t>(source);
  packet[4] = static_cast<uint8_t>(destination >> 8);
  packet[5] = static_cast<uint8_t>(destination);
}

QTR1_stc_t parse_header(const uint8_t* packet, uint32_t length, uint16_t* source,
                        uint16_t* destination, uint32_t* offset) {
  if (length < PIPE_HEADER_LENGTH + 1) return QTR1_STC_PACKETHEADERINVALID;
  uint32_t header = packet[0];
  if (header < PIPE_HEADER_LENGTH || header > length) return QTR1_STC_PACKETHEADERINVALID;
  *source = static_cast<uint16_t>(packet[2] << 8 | packet[3]);
  *destination = static_cast<uint16_t>(packet[4] << 8 | packet[5]);
  *offset = header;
  return QTR1_STC_OK;
}

// Messages whose third byte marks them as part of a longer exchange are left
// for the driver to batch with what follows.
uint32_t send_flag(const uint8_t* payload, uint32_t length) {
  if (length >= 3 && (payload[2] & 0x0E) == 0x0C) return 0;
  return QTRP_SEND_FLUSH;
}

}  // namespace qtrp
