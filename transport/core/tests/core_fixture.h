// Shared set-up of the core's tests: the in-memory family "mem" (index 7)
// with a datagram transport mem.dgram (0x07) and a connection transport
// mem.conn (0x17), registered before the set-up is bound.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "memory_transport.h"
#include "qtr/qtr.h"

namespace coretest {

inline constexpr uint16_t kMem = 7;
inline constexpr uint16_t kDgram = 0x07;
inline constexpr uint16_t kConn = 0x17;

// Registers the memory family and its two transports.
inline void RegisterMemNetwork() {
  ASSERT_EQ(memnet::RegisterFamily(kMem, "mem"), QTR1_STC_OK);
  ASSERT_EQ(memnet::RegisterTransport(kDgram, "dgram", "memory", memnet::Kind::kDatagram),
            QTR1_STC_OK);
  ASSERT_EQ(memnet::RegisterTransport(kConn, "conn", "memory", memnet::Kind::kConnection),
            QTR1_STC_OK);
}

// A transport address record: protocol sequence, then the 8-byte family form.
inline std::string Record(uint16_t protseq, uint32_t node, uint16_t port) {
  std::string record(2, '\0');
  record[0] = static_cast<char>(protseq & 0xFF);
  record[1] = static_cast<char>(protseq >> 8);
  return record + memnet::Address(kMem, node, port);
}

inline const QTR1_address_t* Bytes(const std::string& record) {
  return reinterpret_cast<const QTR1_address_t*>(record.data());
}

inline uint32_t Length(const std::string& record) { return static_cast<uint32_t>(record.size()); }

// The text form of an address record, for readable expectations.
inline std::string Text(const QTR1_address_t* address, uint32_t length) {
  char text[256];
  uint32_t text_length = sizeof text - 1;
  uint32_t endpoint = 0;
  if (QTR1_AddressToString(address, length, text, &text_length, &endpoint) != QTR1_STC_OK)
    return "<bad address>";
  return std::string(text, text_length) + "[" + std::to_string(endpoint) + "]";
}

}  // namespace coretest
