// Byte layouts of the broker interfaces' request and reply bodies.
//
// Written and read through the stub codec (qrp/stub_body.h): the local
// representation out, the sender's in. The annotation, partition and driver
// texts are fixed character arrays (translated); the socket address bytes
// after the family are never converted. Decoders check every field against
// the body length.
#pragma once

#include <cstdint>

#include "qrp/lbif.h"
#include "qrp/stub_body.h"

namespace qrp::lbwire {

// How to read a sender's body: the suite's stub codec does the reading and writing.
using Conversion = StubConversion;
// True when the two words agree in integer, character and floating-point format.
bool SameRepresentation(uint32_t a, uint32_t b);

// The in-parameters of a lookup.
struct LookupArgs {
  uuid__t object{};
  uuid__t type{};
  uuid__t interface {};
  char annotation[64] = {};
  uint32_t handle = 0;
  uint32_t maximum = 0;
};

// Which lookup reply: the global form carries the array size, the local one
// has at most 6 entries.
enum class Form { kGlobal, kLocal };

struct LookupReply {
  uint32_t handle = 0;
  uint32_t number = 0;      // the count travels as its low 16 bits
  uint32_t array_size = 0;  // global form: the requested maximum (low 16 bits travel)
  status__t status = 0;
};

inline constexpr uint32_t kEntrySize = 224;
inline constexpr uint32_t kPartitionSize = 32;
inline constexpr uint32_t kUpdateRequest = 224;
inline constexpr uint32_t kUpdatePartitionRequest = 256;
inline constexpr uint32_t kLookupRequest = 120;
inline constexpr uint32_t kLookupPartitionRequest = 152;
inline constexpr uint32_t kQueryRequest = 32;
inline constexpr uint32_t kStatusReply = 4;
inline constexpr uint32_t kQueryReply = 140;
inline constexpr uint32_t LookupReplySize(uint32_t count) { return 16 + kEntrySize * count; }

// Requests. partition null: the operation without a partition. Encoders give
// the length written (0: the buffer was too small); decoders false for a body
// shorter than the layout.
uint32_t EncodeUpdate(uint8_t* body, uint32_t capacity, const lb__pid_t* partition,
                      const lb__entry_t& entry);
bool DecodeUpdate(const uint8_t* body, uint32_t length, Conversion cv, lb__pid_t* partition,
                  lb__entry_t* entry);
uint32_t EncodeLookup(uint8_t* body, uint32_t capacity, const lb__pid_t* partition,
                      const LookupArgs& args);
bool DecodeLookup(const uint8_t* body, uint32_t length, Conversion cv, lb__pid_t* partition,
                  LookupArgs* args);
uint32_t EncodeQuery(uint8_t* body, uint32_t capacity, const lb__pid_t& partition);
bool DecodeQuery(const uint8_t* body, uint32_t length, Conversion cv, lb__pid_t* partition);

// Replies.
uint32_t EncodeStatus(uint8_t* body, uint32_t capacity, status__t status);
bool DecodeStatus(const uint8_t* body, uint32_t length, Conversion cv, status__t* status);
uint32_t EncodeQueryReply(uint8_t* body, uint32_t capacity, uint32_t word,
                          const lb__query_t& record, status__t status);
bool DecodeQueryReply(const uint8_t* body, uint32_t length, Conversion cv, uint32_t* word,
                      lb__query_t* record, status__t* status);
// Checks the count (the number's low 16 bits) against the array size (global)
// or 6 (local) before any entry: QRP1_STC_INVALID_BOUND when above, without
// writing entries. Otherwise 0 and *length set (0 when it did not fit).
status__t EncodeLookupReply(uint8_t* body, uint32_t capacity, Form form, const LookupReply& reply,
                            const lb__entry_t* entries, uint32_t* length);
// Reads the head, checks the count against bound, then the entries into
// results and the status. QRP1_STC_INVALID_BOUND above the bound,
// QRP1_STC_BAD_PKT for a short body, else 0.
status__t DecodeLookupReply(const uint8_t* body, uint32_t length, Conversion cv, Form form,
                            uint32_t bound, LookupReply* reply, lb__entry_t* results);

}  // namespace qrp::lbwire
