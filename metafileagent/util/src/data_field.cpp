// Writing and reading the typed fields of data-collector messages.
#include "xdpudp/data_field.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "xdpudp/trace_component.h"

namespace {

// Writes and reads the fields of a length-prefixed message. The message begins with a four-byte
// total that counts itself, and each field has a four-byte length, a two-byte id and the value,
// the length including its own six header bytes. KindOf serves both directions, so writer and
// reader agree on which values change byte order. QAV0_FormatDataField adds one field and returns
// its length for the caller to advance by; QAV0_ExtractDataField converts one value in place and
// moves the cursor past it.
RAS1_EPB field_trace = {"field", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr int32_t kHeader = 6;

// kShort and kLong are numbers of two and four bytes, in host order at the caller and big-endian
// in the message. kString travels without its terminating zero, and the layout of kAttribute
// depends on a separate type character.
enum class Kind { kNone, kShort, kLong, kBlock, kString, kByte, kAttribute, kHandle };

// The kind also decides which variable arguments the writer takes, so a new id needs the kind that
// matches what its callers pass. An unlisted id ends the process in the writer but is only traced
// in the reader.
Kind KindOf(uint16_t id) {
  switch (id) {
    case 16:
    case 38:
    case 83:
    case 112:
    case 256:
    case 257:
      return Kind::kShort;
    case 17:
    case 64:
    case 128:
    case 288:
    case 352:
      return Kind::kLong;
    case 18:
    case 82:
      return Kind::kBlock;
    case 32:
    case 33:
    case 34:
    case 35:
    case 36:
    case 40:
    case 41:
    case 80:
    case 96:
    case 144:
    case 272:
    case 304:
    case 320:
    case 336:
    case 384:
    case 400:
      return Kind::kString;
    case 48:
    case 52:
      return Kind::kByte;
    case 81:
      return Kind::kAttribute;
    case 368:
      return Kind::kHandle;
    default:
      return Kind::kNone;
  }
}

// strchr also finds the terminating zero of its string, so '\0', which stands for a missing type,
// has to be ruled out separately.
bool IsCounterType(char t) { return strchr("CGA?#%", t) != nullptr && t != '\0'; }
bool IsNumberTextType(char t) { return strchr("+&-.><", t) != nullptr && t != '\0'; }

// The value bytes of field 81 for the attribute type, into out (at most 24 bytes).
int32_t AttributeBytes(const void* value, int32_t size, char type, uint8_t* out,
                       const uint8_t** bytes) {
  *bytes = out;
  // Type 'S' is read as two bytes whatever size says.
  if (type == 'S') {
    uint16_t v;
    memcpy(&v, value, 2);
    qfn::StoreBE16(out, v);
    return 2;
  }
  if (IsCounterType(type)) {
    if (size == 4) {
      uint32_t v;
      memcpy(&v, value, 4);
      qfn::StoreBE32(out, v);
      return 4;
    }
    if (size == 2) {
      uint16_t v;
      memcpy(&v, value, 2);
      qfn::StoreBE16(out, v);
      return 2;
    }
    RAS1_Printf(&field_trace, __LINE__,
                "***Error: received unsupported Counter/Gauge attribute size: %d\n", size);
    // A count of 0 does not stop the writer: the field goes out with its header alone and length
    // 6.
    return 0;
  }
  if (IsNumberTextType(type)) {
    // Number text is parsed and printed anew, so " +0042" is sent as "42", and text without a
    // number as "0". A long long prints in at most 20 characters, which fits the 24 bytes with the
    // terminator.
    long long number = 0;
    sscanf(static_cast<const char*>(value), "%lld", &number);
    return snprintf(reinterpret_cast<char*>(out), 24, "%lld", number);
  }
  *bytes = static_cast<const uint8_t*>(value);
  // Other types are sent as they are from the caller's memory, so the 24-byte limit of the scratch
  // buffer does not apply to them.
  return size > 0 ? size : 0;
}

// The streams are flushed by hand because abort need not write out buffered text.
[[noreturn]] void BadWriterId(int id) {
  RAS1_Printf(&field_trace, __LINE__,
              "***Error: received unsupported DCH data type: %d.  Exiting...\n", id);
  fflush(stdout);
  fflush(stderr);
  fputs("Logic error. Received invalid DCH data type.  Exiting...\n\n", stdout);
  fflush(stdout);
  abort();
}

}  // namespace

namespace {

// The value arguments of a field, taken from the list as far as its kind uses them, so
// that a caller passes only what its field needs.
struct ValueArguments {
  const void* value = nullptr;
  int32_t size = 0;
  const char* type = nullptr;
  uint32_t handle = 0;
};

// The order of the va_arg calls is the contract with the callers: field 81 takes value, size and
// type, field 18 value and size, field 368 only a 32-bit number in place of the pointer. Taking an
// argument that was not passed is undefined behavior.
ValueArguments TakeValueArguments(Kind kind, va_list arguments) {
  ValueArguments taken;
  if (kind == Kind::kHandle) {
    taken.handle = va_arg(arguments, uint32_t);
    return taken;
  }
  taken.value = va_arg(arguments, const void*);
  if (kind == Kind::kBlock || kind == Kind::kAttribute) taken.size = va_arg(arguments, int32_t);
  if (kind == Kind::kAttribute) taken.type = va_arg(arguments, const char*);
  return taken;
}

int32_t FormatField(uint8_t* message, uint8_t* field, const uint8_t* end, uint16_t id,
                    va_list arguments) {
  Kind kind = KindOf(id);
  if (kind == Kind::kNone) BadWriterId(id);
  ValueArguments taken = TakeValueArguments(kind, arguments);
  const void* value = taken.value;
  int32_t size = taken.size;
  const char* type = taken.type;

  uint8_t scratch[24];
  const uint8_t* bytes = scratch;
  int32_t count = 0;
  switch (kind) {
    case Kind::kShort: {
      uint16_t v;
      // memcpy is used because the caller's pointer need not be aligned for a number.
      memcpy(&v, value, 2);
      qfn::StoreBE16(scratch, v);
      count = 2;
      break;
    }
    case Kind::kLong: {
      uint32_t v;
      memcpy(&v, value, 4);
      qfn::StoreBE32(scratch, v);
      count = 4;
      break;
    }
    case Kind::kBlock:
      bytes = static_cast<const uint8_t*>(value);
      count = size > 0 ? size : 0;
      break;
    case Kind::kString:
      bytes = static_cast<const uint8_t*>(value);
      count = value != nullptr ? static_cast<int32_t>(strlen(static_cast<const char*>(value))) : 0;
      break;
    case Kind::kByte:
      bytes = static_cast<const uint8_t*>(value);
      count = 1;
      break;
    case Kind::kAttribute:
      count = AttributeBytes(value, size, type != nullptr ? *type : '\0', scratch, &bytes);
      break;
    case Kind::kHandle:
      memcpy(scratch, &taken.handle, 4);  // the sender's own handle, echoed back as it was sent
      count = 4;
      break;
    case Kind::kNone:
      break;
  }

  // The subtraction is made only once field is known not to lie behind end. Nothing has been
  // written yet, so a refused field leaves the message as it was. With 9 bytes left, a kLong field
  // is refused, since it needs 6 + 4 = 10.
  if (field < message + 4 || field > end || end - field < kHeader + count) {
    RAS1_Printf(&field_trace, __LINE__,
                "***Error: DCH field %d of %d bytes does not fit the message buffer\n", id,
                kHeader + count);
    return -1;
  }
  // Writing at message + 4 starts a new message and resets the total, so the first field must go
  // there. A kShort field and then a five-character string give 4 + 8 + 11 = 23.
  if (field == message + 4) qfn::StoreBE32(message, 4);
  qfn::StoreBE16(field + 4, id);
  if (count > 0) memcpy(field + kHeader, bytes, static_cast<size_t>(count));
  uint32_t field_length = static_cast<uint32_t>(kHeader + count);
  qfn::StoreBE32(field, field_length);
  // The total grows with each call, so a later field written twice at the same place would be
  // counted twice.
  qfn::StoreBE32(message, qfn::LoadBE32(message) + field_length);
  return static_cast<int32_t>(field_length);
}

}  // namespace

int32_t QAV0_FormatDataField(uint8_t* message, uint8_t* field, const uint8_t* end, int id, ...) {
  // The id is an int: the last parameter before a variable list must not be one that
  // promotion widens.
  if (id < 0 || id > 0xFFFF) BadWriterId(id);
  va_list arguments;
  va_start(arguments, id);
  int32_t written = FormatField(message, field, end, static_cast<uint16_t>(id), arguments);
  va_end(arguments);
  return written;
}

// The value returned points into the message buffer and is not zero-terminated. The conversion
// happens in that buffer, so a field may be extracted only once: on a little-endian host a second
// pass would swap the bytes back. On failure the result is -1, and cursor, value and length stay
// untouched.
int32_t QAV0_ExtractDataField(uint8_t** cursor, const uint8_t* end, uint8_t** value,
                              int32_t* length, const char* type) {
  uint8_t* field = *cursor;
  if (field == nullptr || end == nullptr || field > end || end - field < kHeader) {
    RAS1_Printf(&field_trace, __LINE__, "***Error: DCH field header runs past the message end\n");
    return -1;
  }
  uint32_t field_length = qfn::LoadBE32(field);
  // The lower bound keeps the data length from going negative, the upper one keeps the value
  // inside the message. A length of exactly 6 is valid and means an empty value.
  if (field_length < static_cast<uint32_t>(kHeader) ||
      field_length > static_cast<uint64_t>(end - field)) {
    RAS1_Printf(&field_trace, __LINE__,
                "***Error: invalid DCH field length %u, %td bytes left in the message\n",
                field_length, end - field);
    return -1;
  }
  uint16_t id = qfn::LoadBE16(field + 4);
  uint8_t* data = field + kHeader;
  int32_t data_length = static_cast<int32_t>(field_length) - kHeader;
  *value = data;
  *length = data_length;
  *cursor = field + field_length;

  // A value too short for its kind stays unconverted and is not reported, so the caller has to
  // look at the length.
  auto to_host16 = [&] {
    if (data_length < 2) return;
    uint16_t v = qfn::LoadBE16(data);
    memcpy(data, &v, 2);
  };
  auto to_host32 = [&] {
    if (data_length < 4) return;
    uint32_t v = qfn::LoadBE32(data);
    memcpy(data, &v, 4);
  };
  Kind kind = KindOf(id);
  if (kind == Kind::kShort) {
    to_host16();
  } else if (kind == Kind::kLong) {
    to_host32();
  } else if (kind == Kind::kAttribute) {
    // The caller must name the same attribute type the sender used, since the field does not carry
    // it. Number text needs no conversion and stays text.
    char t = type != nullptr ? *type : '\0';
    if (t == 'S')
      to_host16();
    else if (IsCounterType(t) && data_length == 4)
      to_host32();
    else if (IsCounterType(t) && data_length == 2)
      to_host16();
  } else if (kind == Kind::kNone && id != 0) {
    // An unknown id is still returned, with the cursor already moved on, so the caller can skip
    // the field and continue. Id 0 passes without a trace.
    RAS1_Printf(&field_trace, __LINE__, "Received unsupported DCH data type: %d\n", id);
  }
  return id;
}
