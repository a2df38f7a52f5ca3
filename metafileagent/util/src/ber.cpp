// BER fields, integers and object identifiers.
#include "qfn/ber.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qfn/ras1.h"
#include "xdpudp/ber.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB ber_trace = {"ber", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr int kMaxSubIds = 96;

bool Room(const uint8_t* at, const uint8_t* end, int64_t bytes) {
  return at != nullptr && end != nullptr && at <= end && end - at >= bytes;
}

int LengthFieldSize(uint32_t length) {
  if (length <= 127) return 1;
  if (length <= 0xFFFF) return 3;
  if (length <= 0xFFFFFF) return 4;
  return 5;
}

// Writes the length field at out (room already checked): the long form never takes one
// length octet, lengths 128 to 255 take two.
uint8_t* PutLength(uint8_t* out, uint32_t length) {
  int size = LengthFieldSize(length);
  if (size == 1) {
    *out++ = static_cast<uint8_t>(length);
    return out;
  }
  return out + qfn::ber::WriteLength(out, length, static_cast<size_t>(size - 1));
}

// A run of more than this many octets with the high bit set is refused, whatever it holds.
constexpr size_t kMaxSubIdOctets = 5;

}  // namespace

uint8_t QAV0_ExtractBERfield(uint8_t** cursor, const uint8_t* end, int32_t* length,
                             uint8_t** value) {
  if (cursor == nullptr || *cursor == nullptr) {
    RAS1_Printf(&ber_trace, __LINE__,
                "*****Input BER data buffer pointer invalid, DataBuffer @%p ASNfieldPtr @%p\n",
                static_cast<void*>(cursor), cursor ? static_cast<void*>(*cursor) : nullptr);
    return 0;
  }
  uint8_t* at = *cursor;
  if (!Room(at, end, 2)) {
    RAS1_Printf(&ber_trace, __LINE__, "*****BER field header runs past the buffer end\n");
    return 0;
  }
  uint8_t type = at[0];
  uint32_t content = 0;
  uint8_t* data = at + 2;
  int count = (at[1] & 0x80) ? at[1] & 0x7F : 0;
  if (count > 4) {
    RAS1_Printf(&ber_trace, __LINE__, "*****ASN1 field length %d too large. Unsupported\n", count);
    return 0;
  }
  // A long form without length octets (0x80) reads as length 0.
  if (at[1] != 0x80) {
    size_t used = qfn::ber::ReadLength(at + 1, static_cast<size_t>(end - at - 1), &content);
    if (used == 0) {
      RAS1_Printf(&ber_trace, __LINE__, "*****BER length field runs past the buffer end\n");
      return 0;
    }
    data = at + 1 + used;
  }
  if (content > 0x7FFFFFFF || !Room(data, end, content)) {
    RAS1_Printf(&ber_trace, __LINE__,
                "*****BER field type %x of length %u runs past the buffer end\n", type, content);
    return 0;
  }
  *length = static_cast<int32_t>(content);
  *value = content == 0 ? nullptr : data;
  *cursor = data + content;
  return type;
}

int QAV0_ExtractBERinteger(uint8_t** cursor, const uint8_t* end, int32_t* result) {
  if (cursor == nullptr || result == nullptr) return 0;
  uint8_t* start = *cursor;
  int32_t length = 0;
  uint8_t* value = nullptr;
  uint8_t type = QAV0_ExtractBERfield(cursor, end, &length, &value);
  if (type != 0x02) {
    if (type != 0)
      RAS1_Printf(&ber_trace, __LINE__, "*****current BER field %x in buffer is not integer type\n",
                  type);
    *cursor = start;
    return 0;
  }
  if (length > 4) {
    RAS1_Printf(&ber_trace, __LINE__, "*****unsupported BER integer size %d too large\n", length);
    *cursor = start;
    return 0;
  }
  int64_t number = 0;
  qfn::ber::ReadSigned(value, static_cast<size_t>(length), &number);
  *result = static_cast<int32_t>(number);
  return 1;
}

int QAV0_FormatBERlengthField(uint8_t** cursor, const uint8_t* end, uint32_t length) {
  if (cursor == nullptr || length == 0) return 0;
  if (!Room(*cursor, end, LengthFieldSize(length))) return 0;
  *cursor = PutLength(*cursor, length);
  return 1;
}

int QAV0_FormatBERintegerType(uint8_t** cursor, const uint8_t* end, uint8_t type, int32_t value) {
  if (cursor == nullptr || *cursor == nullptr) {
    RAS1_Printf(&ber_trace, __LINE__, "*****Input parameter invalid @%p\n",
                cursor ? static_cast<void*>(*cursor) : nullptr);
    return 0;
  }
  int size = static_cast<int>(qfn::ber::SignedSize(value));
  if (!Room(*cursor, end, 2 + size)) return 0;
  uint8_t* out = *cursor;
  *out++ = type;
  *out++ = static_cast<uint8_t>(size);
  *cursor = out + qfn::ber::WriteSigned(out, value);
  return 2 + size;
}

int QAV0_FormatBERnullType(uint8_t** cursor, const uint8_t* end) {
  if (cursor == nullptr || !Room(*cursor, end, 2)) return 0;
  (*cursor)[0] = 0x05;
  (*cursor)[1] = 0x00;
  *cursor += 2;
  return 2;
}

int QAV0_FormatBERoctetstringType(uint8_t** cursor, const uint8_t* end, uint8_t type,
                                  const void* data, int32_t length) {
  uint8_t* at = cursor != nullptr ? *cursor : nullptr;
  int64_t total = length > 0 ? 1 + LengthFieldSize(static_cast<uint32_t>(length)) + int64_t{length} : 0;
  if (at == nullptr || data == nullptr || length <= 0 || !Room(at, end, total)) {
    RAS1_Printf(&ber_trace, __LINE__, "*****Input parameter invalid @%p @%p %d ASN1type %u\n",
                static_cast<void*>(at), data, length, type);
    return 0;
  }
  *at++ = type;
  at = PutLength(at, static_cast<uint32_t>(length));
  memcpy(at, data, static_cast<size_t>(length));
  *cursor = at + length;
  return static_cast<int>(total);
}

int QAV0_FormatOIDfromString(const char* text, uint8_t** result, int32_t* length) {
  if (result == nullptr || length == nullptr) return 0;
  *result = nullptr;
  *length = 0;
  auto fail = [&] {
    RAS1_Printf(&ber_trace, __LINE__, "*****Error detected in input OID string <%s>\n",
                text != nullptr ? text : "");
    return 0;
  };
  if (text == nullptr) return fail();

  // Split at "." into decimal numbers (empty elements are skipped, as a tokenizer would).
  uint32_t ids[kMaxSubIds + 1];
  int count = 0;
  for (const char* p = text; *p != '\0';) {
    if (*p == '.') {
      ++p;
      continue;
    }
    if (*p < '0' || *p > '9') return fail();
    errno = 0;
    char* stop = nullptr;
    unsigned long number = strtoul(p, &stop, 10);
    if (errno != 0 || number > 0xFFFFFFFFul || (*stop != '.' && *stop != '\0')) return fail();
    if (count == kMaxSubIds) return fail();
    ids[count++] = static_cast<uint32_t>(number);
    p = stop;
  }
  if (count < 2) return fail();
  if (ids[0] > 2) {
    RAS1_Printf(&ber_trace, __LINE__, "First OID element must be 0, 1, or 2. Input %d\n",
                static_cast<int>(ids[0]));
    return fail();
  }
  if (ids[1] >= 40) {
    RAS1_Printf(&ber_trace, __LINE__, "Second OID element must be less than 40. Input %d\n",
                static_cast<int>(ids[1]));
    return fail();
  }
  uint32_t content = 1;
  for (int i = 2; i < count; ++i)
    content += static_cast<uint32_t>(qfn::ber::SubidentifierSize(ids[i]));
  int32_t total = 1 + LengthFieldSize(content) + static_cast<int32_t>(content);
  auto* out = static_cast<uint8_t*>(QAV0_GetStorage(total + 32));
  if (out == nullptr) return fail();
  uint8_t* at = out;
  *at++ = 0x06;
  at = PutLength(at, content);
  *at++ = static_cast<uint8_t>(ids[0] * 40 + ids[1]);
  for (int i = 2; i < count; ++i) at += qfn::ber::WriteSubidentifier(at, ids[i]);
  *result = out;
  *length = total;
  return 1;
}

uint32_t* QAV0_DecodeOIDfromBER(const uint8_t* content, int32_t length, int32_t* count) {
  if (count == nullptr) return nullptr;
  *count = 0;
  if (content == nullptr) {
    RAS1_Printf(&ber_trace, __LINE__, "*****NULL OID input parameter for OIDlength %d\n", length);
    return nullptr;
  }
  auto* ids = static_cast<uint32_t*>(QAV0_GetStorage(kMaxSubIds * sizeof(uint32_t)));
  if (ids == nullptr) return nullptr;
  if (length >= 97 || length <= 0) {
    RAS1_Printf(&ber_trace, __LINE__,
                "*****unsupported too large length field %d, for OIDlength\n", length);
    return ids;
  }
  int n = 0;
  for (int32_t i = 0; i < length;) {
    uint32_t v = 0;
    size_t used = qfn::ber::ReadSubidentifier(content + i, static_cast<size_t>(length - i), &v);
    if (used == 0 || used > kMaxSubIdOctets) {
      // A run cut short, too long or above 32 bits.
      RAS1_Printf(&ber_trace, __LINE__, "*****unsupported too large length field %d\n", length);
      QAV0_FreeStorage(&ids);
      return nullptr;
    }
    i += static_cast<int32_t>(used);
    // The first sub-identifier carries the first two arcs.
    uint32_t arcs[2] = {v, 0};
    int produced = 1;
    if (n == 0) {
      arcs[0] = v < 80 ? v / 40 : 2;
      arcs[1] = v - arcs[0] * 40;
      produced = 2;
    }
    for (int k = 0; k < produced; ++k) {
      if (n == kMaxSubIds) {
        RAS1_Printf(&ber_trace, __LINE__,
                    "*****unsupported too large length field %d for OIDout array\n", length);
        return ids;
      }
      ids[n++] = arcs[k];
    }
  }
  *count = n;
  return ids;
}

const char* QAV0_GetASN1typeString(uint8_t type) {
  switch (type) {
    case 0x02: return "ASN_INTEGER";
    case 0x04: return "ASN_OCTETSTRING";
    case 0x05: return "ASN_NULL";
    case 0x06: return "ASN_OBJECTIDENTIFIER";
    case 0x30: return "ASN_SEQUENCE";
    case 0x40: return "ASN_IPADDRESS";
    case 0x43: return "ASN_TIMETICKS";
  }
  RAS1_Printf(&ber_trace, __LINE__, "Received unknown ASN1 type %c %x\n",
              (type >= 0x20 && type < 0x7F) ? type : '.', type);
  return "UNKNOWN";
}

char* QAV0_DetermineNodeServiceType(int services) {
  auto* text = static_cast<char*>(QAV0_GetStorage(64));
  if (text == nullptr) {
    RAS1_Printf(&ber_trace, __LINE__,
                "***** Unable to allocate 64 bytes for node service type buffer\n");
    return nullptr;
  }
  std::string names;
  if (services < 1) {
    names = "Unspecified";
  } else {
    static const struct { int bit; const char* name; } kServices[] = {
        {64, "Applications,"}, {8, "Hosts,"}, {4, "Gateways,"}, {2, "Bridges,"}, {1, "Repeaters,"}};
    for (const auto& s : kServices) {
      if (services >= s.bit) {
        names += s.name;
        services -= s.bit;
      }
    }
    if (!names.empty()) names.pop_back();
  }
  memcpy(text, names.data(), std::min<size_t>(names.size(), 63));
  return text;
}
