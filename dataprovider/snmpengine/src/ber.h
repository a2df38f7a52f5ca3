// The message coder's readers and writers over the suite's BER primitives (qfn/ber.h): a
// reader that moves forwards through received octets and a writer that fills a buffer from
// its end towards its start.
#pragma once

#include <cstdint>

#include "gnxhost/snmp_values.h"

namespace gnxhost::ber {

struct Reader {
  const uint8_t* p;
  uint32_t remaining;
};

// Each returns false on malformed input and leaves the reader where it stopped.
bool ReadLength(Reader* r, uint32_t* length);
bool ReadHeader(Reader* r, uint8_t* tag, uint32_t* length);
// An INTEGER; a non-negative value of more than four content octets reports tag 0x42.
bool ReadInteger(Reader* r, int32_t* value, uint8_t* reported_tag);
// Content of a known length as unsigned numbers: at most 5 octets for 32 bits, 9 for 64
// (a leading zero before a large one); longer content is malformed.
bool ReadUnsigned(const uint8_t* content, uint32_t length, uint32_t* value);
bool ReadUnsigned64(const uint8_t* content, uint32_t length, uint64_t* value);
bool ReadSignedContent(const uint8_t* content, uint32_t length, int32_t* value,
                       uint8_t* reported_tag);
// An OCTET STRING of at most max octets; out of range gives too_long.
enum class StringResult { kOk, kMalformed, kTooLong };
StringResult ReadOctetString(Reader* r, uint8_t tag, uint32_t max, const uint8_t** content,
                             uint32_t* length);
// OID content into at most capacity sub-identifiers.
bool DecodeOid(const uint8_t* content, uint32_t length, uint32_t* out, uint32_t capacity,
               uint32_t* count);

struct Writer {
  uint8_t* begin;  // first octet of the buffer
  uint8_t* p;      // first written octet
  uint32_t Room() const { return static_cast<uint32_t>(p - begin); }
  uint32_t Written(const uint8_t* end) const { return static_cast<uint32_t>(end - p); }
};

// Each returns 0, -5 for lack of room, or another engine code.
int32_t PutBytes(Writer* w, const uint8_t* data, uint32_t length);
int32_t PutHeader(Writer* w, uint8_t tag, uint32_t length);
int32_t PutInteger(Writer* w, int32_t value);
int32_t PutUnsigned(Writer* w, uint8_t tag, uint64_t value);
int32_t PutOctetString(Writer* w, uint8_t tag, const uint8_t* data, uint32_t length);
int32_t PutOid(Writer* w, const uint32_t* subids, uint32_t count);

}  // namespace gnxhost::ber
