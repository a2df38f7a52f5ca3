/* Descriptor areas of the SQL requester and the conversion of values and packed areas
 * between the data representations of two machines. */
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

/* SQL types the requester treats specially; odd numbers are the forms that allow null. */
enum SQL1_SqlType : int32_t {
  SQL1_TYPE_VARCHAR = 448,
  SQL1_TYPE_CHAR = 452,
  SQL1_TYPE_NTS = 460,
  SQL1_TYPE_NLS_VARCHAR = 1010,
  SQL1_TYPE_NLS_CHAR = 1014,
  SQL1_TYPE_UTF8_VARCHAR = 1018,
  SQL1_TYPE_UTF8_CHAR = 1022,
};

/* Header of both forms: "SQLDA" and three zero bytes, total length of header and entries,
 * number of entries, number in use. */
constexpr uint32_t SQL1_SQLDA_HEADER_SIZE = 16;
constexpr uint32_t SQL1_PACKED_ENTRY_SIZE = 40;
constexpr uint32_t SQL1_SQLDA_NAME_SIZE = 30;
extern const char SQL1_SQLDA_ID[8];

struct SQL1_SqldaHeader {
  char sqldaid[8];
  uint32_t sqldabc; /* header and entries, in bytes */
  uint16_t sqln;    /* number of entries */
  uint16_t sqld;    /* number in use */
};
static_assert(sizeof(SQL1_SqldaHeader) == SQL1_SQLDA_HEADER_SIZE);

/* An entry of the requester form. It holds addresses, so it takes this platform's natural
 * layout; every size is computed from it. */
struct SQL1_Sqlvar {
  uint16_t sqltype;
  uint16_t sqllen;
  uint16_t columnLength;     /* capacity of the value */
  uint16_t columnOffset;     /* output entries: the column's position in the server's row */
  unsigned char unmapped[8]; /* the first 8 bytes before national-language mapping */
  unsigned char* sqldata;
  unsigned char reserved[12];
  int16_t* sqlind;
  uint16_t nameLength;
  char name[SQL1_SQLDA_NAME_SIZE];
};

/* The requester form: header, entries, then the value area. */
struct SQL1_Sqlda {
  SQL1_SqldaHeader header;
  SQL1_Sqlvar sqlvar[1];
};

/* A descriptor block: two list links and the area's address, then the area. */
struct SQL1_SqldaBlock {
  SQL1_SqldaBlock* next;
  SQL1_SqldaBlock* previous;
  SQL1_Sqlda* area;
};

/* Bytes of a requester-form area of n entries without its values, and of its block. */
constexpr size_t SQL1_SqldaSize(uint32_t entries) {
  return offsetof(SQL1_Sqlda, sqlvar) + static_cast<size_t>(entries) * sizeof(SQL1_Sqlvar);
}
constexpr size_t SQL1_SqldaBlockSize(uint32_t entries) {
  return sizeof(SQL1_SqldaBlock) + SQL1_SqldaSize(entries);
}

/* Field positions of a packed entry. */
constexpr uint32_t SQL1_PACKED_TYPE = 0;
constexpr uint32_t SQL1_PACKED_LENGTH = 2;
constexpr uint32_t SQL1_PACKED_OFFSET = 4;
constexpr uint32_t SQL1_PACKED_NAME_LENGTH = 8;
constexpr uint32_t SQL1_PACKED_NAME = 10;

/* Converts one SQL value in place from the partner's representation; the value's address,
 * or null when its type is not converted (the value is then left as it is). */
unsigned char* qlbconv(uint32_t partnerRepresentation, int32_t sqlType, unsigned char* value,
                       uint32_t length);

/* Converts one value of a stream from *source into destination, reading no more than
 * length bytes, and advances *source past what it read. 0. */
int32_t translate_input_output(uint32_t partnerRepresentation, int32_t sqlType,
                               unsigned char* destination, uint32_t length,
                               const unsigned char** source);

/* Converts a packed area received from a partner in place. size is what was received.
 * 0; 1, with no byte changed, when the area's counts, lengths or values do not fit. */
int32_t SQL1_TranslateSqlda(uint32_t partnerRepresentation, unsigned char* packed, uint32_t size);

/* The local data-representation word: the one slot 57 of the context block points at,
 * else the RPC layer's own. */
uint32_t SQL1_LocalRepresentation(void);

}  // extern "C"
