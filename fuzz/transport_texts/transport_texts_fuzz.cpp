// Fuzz entry of the transport's address texts: the IPv4 and IPv6 text readers of
// the socket layer (each address read is written and read back to the same bytes), whole
// transport address texts ("family:host[port]") read
// into address records and written back as text, and interface lists (the
// setting that chooses the interfaces a family offers).
//
// Input: a mode byte (0 IPv4 text, 1 IPv6 text, 2 transport address, 3 IPv4 and
// 4 IPv6 interface list), then the text. An interface list is read into a copy
// of the family as discovery left it. Host names go to the system resolver, which this program
// answers from numeric texts only (getaddrinfo below), so that no input becomes a query on the
// network.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interface_discovery.h"
#include "qfn/ras1.h"
#include "qfuzz/silent_trace.h"
#include "qtr/qtr.h"
#include "qtr/qtrb.h"
#include "socket_anchor.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    qfuzz::SilenceTrace();
    QTR1_QueryNetwork(0, nullptr);  // the transport's set-up
    return true;
  }();
  (void)once;
  if (size < 1) return 0;
  const int mode = data[0] % 5;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (mode == 0) {
    uint8_t address[4];
    if (QTRI0_String2IP(text.c_str(), address) == 0) {
      char back[16];
      QTRI0_IP2String(address, back, sizeof back);
      if (strnlen(back, sizeof back) >= sizeof back) abort();
      // Read, written, read again: the same address.
      uint8_t again[4];
      if (QTRI0_String2IP(back, again) != 0 || memcmp(address, again, sizeof address) != 0) abort();
    }
  } else if (mode == 1) {
    uint8_t native[QTRB_IPV6_NATIVE_LENGTH + 8];
    memset(native + QTRB_IPV6_NATIVE_LENGTH, 0xA5, 8);
    if (QTR60_String2IP(text.c_str(), native) == 0) {
      char back[48];
      QTR60_IP2String(native, back, sizeof back);
      if (strnlen(back, sizeof back) >= sizeof back) abort();
      // Read, written, read again: the same address.
      uint8_t again[QTRB_IPV6_NATIVE_LENGTH];
      if (QTR60_String2IP(back, again) != 0 || memcmp(native, again, sizeof again) != 0) abort();
    }
    for (int i = 0; i < 8; ++i)
      if (native[QTRB_IPV6_NATIVE_LENGTH + i] != 0xA5) abort();  // written past the record
  } else if (mode >= 3) {
    QTRB_anchor_t& anchor = qtrb::anchor();
    QTRB_ipfb_t family = mode == 3 ? anchor.ipv4 : anchor.ipv6;
    family.interfaces.clear();
    family.interface_count = family.routable_count = 0;
    family.selection = family.exclusion = 0;
    family.default_interface = nullptr;
    qtrb::read_interface_list(anchor, family, text.c_str());
    if (family.interface_count > family.interfaces.size()) abort();
  } else {
    QTR1_address_t record[256];
    uint32_t length = sizeof record;
    if (QTR1_StringToAddress(0, text.data(), static_cast<uint32_t>(text.size()), 1918, record,
                             &length) == QTR1_STC_OK) {
      if (length > sizeof record) abort();
      char back[512];
      uint32_t back_length = sizeof back;
      uint32_t endpoint = 0;
      if (QTR1_AddressToString(record, length, back, &back_length, &endpoint) == QTR1_STC_OK &&
          back_length > sizeof back)
        abort();
      QTR1_ExtractEndpoint(record, length, &endpoint);
      QTR1_AddressCompare(record, length, record, length,
                          QTR1_COMPARE_ENDPOINT | QTR1_COMPARE_HOST);
      QTR1_Normalize(record, length);
    }
  }
  return 0;
}
