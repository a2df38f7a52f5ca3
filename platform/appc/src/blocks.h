// Where the stand-in finds each field of a verb control block. The caller's block is the
// authority for these offsets; addresses are 8 bytes, each at an 8-aligned offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace wappc {

namespace at {
inline constexpr size_t kVerb = 0;
inline constexpr size_t kPrimary = 4;
inline constexpr size_t kSecondary = 8;
inline constexpr size_t kTpId = 12;
inline constexpr size_t kConvId = 20;

inline constexpr size_t kStartedAlias = 12;  // TP_STARTED
inline constexpr size_t kStartedTpId = 20;
inline constexpr size_t kStartedProgram = 28;

inline constexpr size_t kPropertiesLu = 118;  // GET_TP_PROPERTIES

inline constexpr size_t kEndedConversation = 20;  // TP_ENDED: 1 when a conversation's TP

inline constexpr size_t kAllocSync = 25;  // ALLOCATE
inline constexpr size_t kAllocType = 28;
inline constexpr size_t kAllocAlias = 40;
inline constexpr size_t kAllocMode = 48;
inline constexpr size_t kAllocTpName = 56;
inline constexpr size_t kAllocPartner = 161;

inline constexpr size_t kDeallocType = 25;  // DEALLOCATE
inline constexpr size_t kPrepareType = 24;  // PREPARE_TO_RECEIVE

inline constexpr size_t kReceiveWhat = 24;  // RECEIVE_AND_WAIT
inline constexpr size_t kReceiveRts = 28;
inline constexpr size_t kReceiveCapacity = 30;
inline constexpr size_t kReceiveLength = 32;
inline constexpr size_t kReceiveBuffer = 40;

inline constexpr size_t kSendRts = 24;  // SEND_DATA
inline constexpr size_t kSendLength = 26;
inline constexpr size_t kSendBuffer = 32;

inline constexpr size_t kListenTpName = 12;  // RECEIVE_ALLOCATE
inline constexpr size_t kListenTpId = 76;
inline constexpr size_t kListenConvId = 84;
inline constexpr size_t kListenSync = 88;
inline constexpr size_t kListenMode = 116;
inline constexpr size_t kListenPartner = 132;

inline constexpr size_t kLimitPartner = 36;  // session limits (21)
inline constexpr size_t kLimitMode = 54;
inline constexpr size_t kLimitFlags = 64;
inline constexpr size_t kLimitSessions = 68;
inline constexpr size_t kLimitResetFlags = 76;

inline constexpr size_t kConvertDirection = 12;  // CONVERT
inline constexpr size_t kConvertSet = 13;
inline constexpr size_t kConvertLength = 14;
inline constexpr size_t kConvertSource = 16;
inline constexpr size_t kConvertTarget = 24;
}  // namespace at

// Verb codes the stand-in answers.
inline constexpr uint16_t kAllocate = 1;
inline constexpr uint16_t kConfirmed = 4;
inline constexpr uint16_t kDeallocate = 5;
inline constexpr uint16_t kFlush = 6;
inline constexpr uint16_t kPrepareToReceive = 10;
inline constexpr uint16_t kReceiveAndWait = 11;
inline constexpr uint16_t kSendData = 15;
inline constexpr uint16_t kTpEnded = 19;
inline constexpr uint16_t kTpStarted = 20;
inline constexpr uint16_t kSessionLimits = 21;
inline constexpr uint16_t kReceiveAllocate = 22;
inline constexpr uint16_t kGetTpProperties = 23;
inline constexpr uint16_t kConvert = 0x001A;

// The fields of a block as the stand-in reads them; names stay in EBCDIC.
struct AllocateRequest {
  uint64_t tp_id;
  uint8_t sync_level;
  std::string alias;    // 8 bytes, unconverted; empty when all zero
  std::string mode;     // 8 bytes EBCDIC
  std::string tp_name;  // 64 bytes EBCDIC
  std::string partner;  // 17 bytes EBCDIC; used without an alias
};
struct ReceiveRequest {
  uint64_t tp_id;
  uint32_t conv_id;
  uint16_t capacity;
  uint64_t buffer;
};
struct SendRequest {
  uint64_t tp_id;
  uint32_t conv_id;
  uint16_t length;
  uint64_t buffer;
};
struct SessionLimitRequest {
  std::string partner;  // 17 bytes EBCDIC
  std::string mode;     // 8 bytes EBCDIC
  uint16_t sessions;
  uint32_t reset_flags;
};
struct ConvertRequest {
  uint8_t direction;
  uint8_t set;
  uint16_t length;
  uint64_t source;
  uint64_t target;
};

uint16_t VerbOf(const uint8_t* block);
uint64_t TpIdOf(const uint8_t* block);
uint32_t ConvIdOf(const uint8_t* block);
AllocateRequest ReadAllocate(const uint8_t* block);
ReceiveRequest ReadReceive(const uint8_t* block);
SendRequest ReadSend(const uint8_t* block);
SessionLimitRequest ReadSessionLimit(const uint8_t* block);
ConvertRequest ReadConvert(const uint8_t* block);
// The block's size as the stand-in reads it for the verb: a caller's block is at least
// this long; 0 for a verb it does not know.
size_t BlockSize(uint16_t verb);

void SetReturn(uint8_t* block, uint16_t primary, uint32_t secondary);

}  // namespace wappc
