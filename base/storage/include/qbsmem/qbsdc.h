// Node identity: whether location brokers answer on this node, and its host name.
#pragma once

#include <cstdint>

inline constexpr int32_t QBSDC_DONE = 0;
inline constexpr int32_t QBSDC_NO_BROKER = 5;
inline constexpr int32_t QBSDC_BUFFER_TOO_SMALL = 7;
inline constexpr int32_t QBSDC_NOT_FOUND = 8;

extern "C" {

// 0 when a local location broker of this machine answers, else 5.
int32_t QBSDC_CheckLocal(void);
// 0 when a global location broker answers, else 5.
int32_t QBSDC_CheckGlobal(void);
// The host name as the RPC layer names this machine (the system's host name as the last
// fall-back), NUL-terminated; the buffer must hold the name and its NUL.
int32_t QBSDC_GetHostName(char* buffer, uint32_t bufferLength, uint32_t* nameLength);

}  // extern "C"
