// Reading verb control blocks through the stand-in's own offsets.
#include "blocks.h"

#include <cstring>

#include "qfn/bytes.h"

namespace wappc {
namespace {

uint16_t Machine16(const uint8_t* p) {
  uint16_t value;
  memcpy(&value, p, sizeof value);
  return value;
}

uint32_t Machine32(const uint8_t* p) {
  uint32_t value;
  memcpy(&value, p, sizeof value);
  return value;
}

uint64_t Machine64(const uint8_t* p) {
  uint64_t value;
  memcpy(&value, p, sizeof value);
  return value;
}

std::string Field(const uint8_t* p, size_t length) {
  return std::string(reinterpret_cast<const char*>(p), length);
}

}  // namespace

uint16_t VerbOf(const uint8_t* block) { return Machine16(block + at::kVerb); }
uint64_t TpIdOf(const uint8_t* block) { return Machine64(block + at::kTpId); }
uint32_t ConvIdOf(const uint8_t* block) { return Machine32(block + at::kConvId); }

AllocateRequest ReadAllocate(const uint8_t* block) {
  AllocateRequest request;
  request.tp_id = TpIdOf(block);
  request.sync_level = block[at::kAllocSync];
  request.alias = Field(block + at::kAllocAlias, 8);
  if (request.alias == std::string(8, '\0')) request.alias.clear();
  request.mode = Field(block + at::kAllocMode, 8);
  request.tp_name = Field(block + at::kAllocTpName, 64);
  request.partner = Field(block + at::kAllocPartner, 17);
  return request;
}

ReceiveRequest ReadReceive(const uint8_t* block) {
  return {TpIdOf(block), ConvIdOf(block), Machine16(block + at::kReceiveCapacity),
          Machine64(block + at::kReceiveBuffer)};
}

SendRequest ReadSend(const uint8_t* block) {
  return {TpIdOf(block), ConvIdOf(block), Machine16(block + at::kSendLength),
          Machine64(block + at::kSendBuffer)};
}

SessionLimitRequest ReadSessionLimit(const uint8_t* block) {
  return {Field(block + at::kLimitPartner, 17), Field(block + at::kLimitMode, 8),
          Machine16(block + at::kLimitSessions), Machine32(block + at::kLimitResetFlags)};
}

ConvertRequest ReadConvert(const uint8_t* block) {
  return {block[at::kConvertDirection], block[at::kConvertSet],
          Machine16(block + at::kConvertLength), Machine64(block + at::kConvertSource),
          Machine64(block + at::kConvertTarget)};
}

size_t BlockSize(uint16_t verb) {
  switch (verb) {
    case kAllocate:
      return 212;
    case kConfirmed:
    case kFlush:
    case kTpEnded:
      return 24;
    case kDeallocate:
      return 32;
    case kPrepareToReceive:
      return 28;
    case kReceiveAndWait:
      return 48;
    case kSendData:
      return 40;
    case kTpStarted:
      return 92;
    case kSessionLimits:
      return 80;
    case kReceiveAllocate:
    case kGetTpProperties:
      return 156;
    case kConvert:
      return 32;
    default:
      return 0;
  }
}

void SetReturn(uint8_t* block, uint16_t primary, uint32_t secondary) {
  qfn::StoreBE16(block + at::kPrimary, primary);
  qfn::StoreBE32(block + at::kSecondary, secondary);
}

}  // namespace wappc
