// Dumps never show a community: its octets are masked before the hexadecimal dump, so
// neither column carries it.
#include "masked_message.h"

#include <algorithm>

#include "gnxhost_manager/snmp_mgr_log.h"
#include "qfn/ber.h"

namespace gnxhost {
namespace {

// Skips one header at position; false when it does not parse.
bool Header(const uint8_t* bytes, size_t length, size_t* position, uint32_t* tag,
            uint32_t* contentLength) {
  const size_t tagSize = qfn::ber::ReadTag(bytes + *position, length - *position, tag, 1);
  if (tagSize == 0) return false;
  *position += tagSize;
  const size_t lengthSize =
      qfn::ber::ReadLength(bytes + *position, length - *position, contentLength);
  if (lengthSize == 0) return false;
  *position += lengthSize;
  return *contentLength <= length - *position;
}

}  // namespace

std::vector<uint8_t> MaskCommunity(const uint8_t* bytes, size_t length) {
  std::vector<uint8_t> copy(bytes, bytes + (bytes ? length : 0));
  size_t position = 0;
  uint32_t tag = 0, content = 0;
  if (!Header(copy.data(), copy.size(), &position, &tag, &content) || tag != qfn::ber::kSequence) {
    return copy;
  }
  if (!Header(copy.data(), copy.size(), &position, &tag, &content) || tag != qfn::ber::kInteger) {
    return copy;
  }
  int64_t version = 0;
  if (!qfn::ber::ReadSigned(copy.data() + position, content, &version)) return copy;
  position += content;
  if (version != 0 && version != 1) return copy;  // SNMPv3 carries no community
  if (!Header(copy.data(), copy.size(), &position, &tag, &content) ||
      tag != qfn::ber::kOctetString) {
    return copy;
  }
  std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(position), content, kSnmpMaskOctet);
  return copy;
}

void dumpMaskedMessage(const uint8_t* bytes, size_t length, char* buffer, size_t size) {
  const std::vector<uint8_t> masked = MaskCommunity(bytes, length);
  dumpOctet(masked.data(), masked.size(), buffer, size);
}

}  // namespace gnxhost
