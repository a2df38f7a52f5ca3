// A copy of an SNMP message for the dumps, with the community's octets masked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gnxhost {

inline constexpr uint8_t kSnmpMaskOctet = '*';

// The bytes unchanged, except that the community of a v1 or v2c message shows as '*'.
std::vector<uint8_t> MaskCommunity(const uint8_t* bytes, size_t length);

// Appends the dump (dumpOctet) of the masked message to the text in the buffer.
void dumpMaskedMessage(const uint8_t* bytes, size_t length, char* buffer, size_t size);

}  // namespace gnxhost
