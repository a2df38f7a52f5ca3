// BER (X.690) primitives: identifier octets, definite lengths, integer contents and
// object identifier contents. The LDAP client, the SNMP engine and the metafile utility
// build their messages from these; a coder of its own would drift from them.
//
// Layout of one element:
//
//   identifier   one octet: class (bits 7-6), constructed (bit 5), tag number (bits 4-0);
//                tag number 31 means more octets follow, base 128, bit 7 set on all but
//                the last
//   length       short form: one octet 0..127; long form: 0x80 | n, then n octets,
//                most significant first. 0x80 alone (the indefinite form) is refused.
//   contents     INTEGER: two's complement, most significant octet first;
//                OBJECT IDENTIFIER: sub-identifiers in base 128, the first two arcs
//                joined as 40 * first + second
//
// Readers look at in[0 .. size) and return the octets they used, or 0 (false) for input
// that is malformed or cut short; they never read at or past in + size. Writers write at
// out, which has room for what the matching *Size function gives (at most the kMax*
// constants), and return the octets written.
//
//   uint32_t tag, length;                       uint8_t header[1 + qfn::ber::kMaxLength];
//   size_t used = qfn::ber::ReadTag(p, n, &tag, 1);   header[0] = qfn::ber::kOctetString;
//   if (used == 0) return Malformed();          size_t size = 1 + qfn::ber::WriteLength(
//   size_t more = qfn::ber::ReadLength(                           header + 1, text.size());
//       p + used, n - used, &length);           Append(header, size);
//   if (more == 0 || length > n - used - more)  Append(text.data(), text.size());
//     return Malformed();
#pragma once

#include <cstddef>
#include <cstdint>

namespace qfn::ber {

// Identifiers of the universal class.
inline constexpr uint8_t kBoolean = 0x01;
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kBitString = 0x03;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kNull = 0x05;
inline constexpr uint8_t kObjectIdentifier = 0x06;
inline constexpr uint8_t kEnumerated = 0x0A;
inline constexpr uint8_t kSequence = 0x30;
inline constexpr uint8_t kSet = 0x31;

inline constexpr size_t kMaxLength = 5;          // 0x84 and four octets
inline constexpr size_t kMaxInteger = 9;         // a 64-bit number behind a zero octet
inline constexpr size_t kMaxSubidentifier = 10;  // 64 bits in base 128

// ---- Reading ----------------------------------------------------------------------------

// Identifier octets, at most maxOctets of them (1: the high-tag-number form is refused).
// *tag gets the octets as they stand, the first one highest: 0x9F 0x21 gives 0x9F21.
size_t ReadTag(const uint8_t* in, size_t size, uint32_t* tag, size_t maxOctets);
// Length octets of the definite form, with at most maxOctets (1 to 4) after a 0x8n octet.
size_t ReadLength(const uint8_t* in, size_t size, uint32_t* length, size_t maxOctets = 4);

// INTEGER contents of 1 to 8 octets (no octets: the value 0), sign-extended.
bool ReadSigned(const uint8_t* content, size_t length, int64_t* value);
// Unsigned contents: at most 8 octets of value, or 9 whose first is 0.
bool ReadUnsigned(const uint8_t* content, size_t length, uint64_t* value);

// One sub-identifier of at most 32 bits.
size_t ReadSubidentifier(const uint8_t* in, size_t size, uint32_t* value);
// OBJECT IDENTIFIER contents into at most capacity arcs (no contents: no arcs); false when
// they do not fit, or a sub-identifier is cut short or above 32 bits.
bool ReadObjectIdentifier(const uint8_t* content, size_t length, uint32_t* arcs, size_t capacity,
                          size_t* count);

// ---- Writing ----------------------------------------------------------------------------

// The shortest definite form of a length.
size_t LengthSize(uint32_t length);
size_t WriteLength(uint8_t* out, uint32_t length);
// A long form with exactly octets (1 to 4) length octets, for peers and fixed layouts that
// want one; octets must hold the length.
size_t WriteLength(uint8_t* out, uint32_t length, size_t octets);

// The shortest two's complement contents of value.
size_t SignedSize(int64_t value);
size_t WriteSigned(uint8_t* out, int64_t value);
// Contents of an unsigned value: a leading zero octet where the top bit would read as a sign.
size_t UnsignedSize(uint64_t value);
size_t WriteUnsigned(uint8_t* out, uint64_t value);

size_t SubidentifierSize(uint64_t value);
size_t WriteSubidentifier(uint8_t* out, uint64_t value);
// OBJECT IDENTIFIER contents of count arcs (count 1: the first arc alone, times 40). 0 when
// the arcs name no identifier: none, a first arc above 2, or a second of 40 or more under
// a first arc of 0 or 1.
size_t ObjectIdentifierSize(const uint32_t* arcs, size_t count);
size_t WriteObjectIdentifier(uint8_t* out, const uint32_t* arcs, size_t count);

}  // namespace qfn::ber
