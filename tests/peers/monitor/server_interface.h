// The monitoring-server interface as the double serves it: its identity, the
// requests of its nine operations as decoded from an agent, and the replies
// as encoded back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qrp/qrp.h"
#include "records.h"
#include "wire.h"

namespace monitor {

// 6f21c4ad7f33.02.c6.d2.23.0c.00.00.00, version 131, 9 operations.
extern const rpc__if_spec_t kServerInterface;
// The key under which agents look the server up in a location broker:
// 684152a852f9.02.c6.d2.2d.fd.00.00.00.
extern const uuid__t kServerLookupId;

enum ServerOp : uint32_t {
  kRegister = 0,
  kStopped = 1,
  kSample = 2,
  kRegisterSubnodes = 3,
  kListRecords = 4,
  kRegisterEx = 5,
  kRequestList = 6,
  kRequestListAck = 7,
  kRegisterExV1 = 8,
  kServerOpCount = 9,
};

// ---- Requests ---------------------------------------------------------------

// Operations 0, 5 and 8. The fields past capabilities come with 5 and 8 only.
struct Registration {
  std::string origin;     // at most 127
  std::string affinity;   // at most 127
  uint32_t listen_port = 0;
  uint32_t level = 0;
  uint32_t capabilities = 0;
  uint32_t situations = 0;
  uint32_t heartbeat = 0;
  uint32_t word = 0;
  WorkBuffer work;
};

struct StopNotice {  // operation 1
  ContextInfo context;
  uint32_t status = 0;
};

struct Sample {  // operation 2
  ContextInfo context;
  uint32_t proxy_id = 0;  // the sample's own copy
  uint32_t row_size = 0;
  uint32_t rows = 0;
  uint32_t blocks = 0;
  std::vector<uint8_t> data;  // row_size * rows bytes
};

struct SubnodeRequest {  // operation 3
  std::string origin;     // fixed 33
  std::string list;       // the subnode list text
  std::string affinity;   // fixed 45
  std::string product;    // fixed 9
  std::string version;    // fixed 11
  std::string operation;  // fixed 2
};

struct ListRecord {  // operation 4
  std::string first;   // at most 127
  std::string second;  // at most 127
  std::string chars;   // fixed 45
  uint32_t word = 0;
};
struct ListRecordsRequest {
  uint32_t word = 0;
  ListRecord record;
  int16_t last = -1;  // last index of the caller's result array
};

struct RequestListMessage {  // operations 6 and 7
  std::string node;  // at most 32
  int32_t last = -1;
  std::vector<StoredRequest> entries;
};

// Each decoder reads one request from the stub data area in the sender's
// representation; malformed input raises a fault.
Registration DecodeRegister(Reader& in);
Registration DecodeRegisterEx(Reader& in);
Registration DecodeRegisterExV1(Reader& in);
StopNotice DecodeStopped(Reader& in);
Sample DecodeSample(Reader& in);
SubnodeRequest DecodeRegisterSubnodes(Reader& in);
ListRecordsRequest DecodeListRecords(Reader& in);
RequestListMessage DecodeRequestList(Reader& in);  // 6 and 7

// ---- Replies ----------------------------------------------------------------

// What the server answers to an extended registration (operations 5 and 8).
struct RegistrationReply {
  uint32_t version = 0;
  uint32_t build = 0;
  uint32_t autostart = 0;
  uint32_t heartbeat = 0;
  uint32_t word = 0;
  WorkBuffer work;
  uint32_t status = 0;
};

void EncodeStatus(Writer& out, uint32_t status);  // operations 0 to 3
void EncodeRegisterExV1Reply(Writer& out, const RegistrationReply& reply);
void EncodeRegisterExReply(Writer& out, const RegistrationReply& reply);
// Operation 4: the word, the 16-bit value, no records, the status.
void EncodeListRecordsReply(Writer& out, uint32_t word, uint16_t value, uint32_t status);
// Operations 6 and 7: the entries written back, then the status.
void EncodeRequestListReply(Writer& out, const std::vector<StoredRequest>& entries,
                            uint32_t status);

// A stored request on the wire (both interfaces carry it the same way).
void EncodeStoredRequest(Writer& out, const StoredRequest& entry);
StoredRequest DecodeStoredRequest(Reader& in);

// Content of a work buffer: byte 0 a flag (1 in a reply: the server takes
// UTF-8), byte 1 the format (1), bytes 2-3 the text length in the writer's
// byte order, then the characters.
struct WorkContent {
  uint8_t flag = 0;
  uint8_t format = 1;
  std::string text;
};
// False when the bytes are shorter than the header or than the length they give.
bool ReadWorkContent(const WorkBuffer& work, uint32_t drep, WorkContent* content);
WorkBuffer MakeWorkBuffer(const WorkContent& content, uint32_t drep);

// The work buffer as an open structure: maximum, size, last index, count, bytes.
void EncodeWorkBuffer(Writer& out, const WorkBuffer& work);
WorkBuffer DecodeWorkBuffer(Reader& in);

}  // namespace monitor
