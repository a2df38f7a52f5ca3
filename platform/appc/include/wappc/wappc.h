// The SNA stack stand-in: the APPC verb entry and the common service verbs of a local
// node whose logical units are named in a configuration file and whose conversations run
// over Unix-domain stream sockets between processes of one user.
//
// A verb control block is an in-memory record: the caller fills it, APPC() answers in it.
// Return codes are written big-endian at bytes 4-5 (primary) and 8-11 (secondary).
#pragma once

#include <cstdint>

// Start-up data of WinAPPCStartup and WinCSVStartup.
struct WAPPCDATA {
  uint16_t wVersion;
  char szDescription[128];
};

// Primary return codes.
inline constexpr uint16_t AP_OK = 0x0000;
inline constexpr uint16_t AP_PARAMETER_CHECK = 0x0001;
inline constexpr uint16_t AP_STATE_CHECK = 0x0002;
inline constexpr uint16_t AP_ALLOCATION_ERROR = 0x0003;
inline constexpr uint16_t AP_DEALLOC_ABEND = 0x0005;    // the partner ended its program
inline constexpr uint16_t AP_CONNECTION_LOST = 0x0006;  // the partner closed without a word
inline constexpr uint16_t AP_PROTOCOL_ERROR = 0x0007;   // the partner sent a bad frame
inline constexpr uint16_t AP_FRAME_TIMEOUT = 0x0008;    // a frame begun did not complete
inline constexpr uint16_t AP_DEALLOC_NORMAL = 0x0009;   // the partner deallocated
inline constexpr uint16_t AP_NOT_STARTED = 0xF003;      // before start-up or after clean-up
inline constexpr uint16_t AP_CLEANED_UP = 0xF004;       // a wait ended by WinAPPCCleanup

// Secondary return codes.
inline constexpr uint32_t AP_BAD_VERB = 0x00000001;
inline constexpr uint32_t AP_BAD_TP_ID = 0x00000002;
inline constexpr uint32_t AP_BAD_CONV_ID = 0x00000003;
inline constexpr uint32_t AP_BAD_LENGTH = 0x00000004;
inline constexpr uint32_t AP_UNKNOWN_LU = 0x00000005;
inline constexpr uint32_t AP_BAD_NAME = 0x00000006;
inline constexpr uint32_t AP_BAD_STATE = 0x00000007;
inline constexpr uint32_t AP_PARTNER_UNREACHABLE = 0x00000010;
inline constexpr uint32_t AP_SESSION_LIMIT = 0x00000011;
inline constexpr uint32_t AP_TP_IN_USE = 0x00000506;           // another process listens on it
inline constexpr uint32_t AP_ALLOCATION_REFUSED = 0x00000506;  // the partner's queue is full
inline constexpr uint32_t AP_ALLOCATION_WITHDRAWN = 0x00000509;

// Flags of RECEIVE_AND_WAIT's what-received field (16-bit, machine order).
inline constexpr uint16_t AP_SEND = 0x0001;
inline constexpr uint16_t AP_CONFIRM = 0x0002;
inline constexpr uint16_t AP_CONFIRM_DEALLOCATE = 0x0004;
inline constexpr uint16_t AP_DATA_COMPLETE = 0x0200;
inline constexpr uint16_t AP_DATA_INCOMPLETE = 0x0400;

extern "C" {

// 0 when the node started: its socket directory is the caller's, mode 0700. Non-zero
// (and no node) otherwise.
int WinAPPCStartup(uint16_t version, WAPPCDATA* data);
// Ends every wait of the process (0xF004) and every conversation; later verbs give 0xF003.
int WinAPPCCleanup(void);
void APPC(void* verb);

int WinCSVStartup(uint16_t version, WAPPCDATA* data);
int WinCSVCleanup(void);
// CONVERT (0x001A): in place between ASCII and EBCDIC (code page 37).
void ACSSVC_C(void* verb);

}  // extern "C"
