// The requests the link sends to the data collector and the exchange they all use.
// Each routine leaves its outcome in the status (and handle) of the communication handle
// (xdpudp/dch_comm.h) and repeats its request while the collector answers "send again".
#pragma once

#include <cstdint>

struct DP_Anchor;
struct SourceEntry;
struct DCHcomm;

// Sends one message (its length bytes) and, unless noWait or the collector is the host
// itself, waits for its status in periods of 3 seconds, at most maxWaits of them (0: no
// limit). A request without a reply in time gets status -2 (timed out). Replies carry
// no request number, so a late reply that meets the next request counts for that one.
void QAVP_DCHsendAndReceive(int32_t length, uint8_t* message, DCHcomm* comm, int noWait,
                            int maxWaits);

// dp_register of the source's application (xdpudp/registration_message.h).
void QAVP_DoDPregister(SourceEntry* source, DCHcomm* comm);
// dp_online of the source; on success the source's Handle is set (by the host handle table
// with the in-process collector, from the reply otherwise).
void QAVP_DoDPonline(SourceEntry* source, DCHcomm* comm);
// dp_offline of the source's Handle (nothing is sent for Handle 0); frees the source's
// rate lists whatever the status.
void QAVP_DoDPoffline(SourceEntry* source, DCHcomm* comm);
void QAVP_DoDPunregister(SourceEntry* source, DCHcomm* comm);
// kind: QAVP_WAIT_AUTOMATION, _SITUATION_START, _SNMP_RULE or _REPORT.
void QAVP_DoDPwaitForAction(SourceEntry* source, DCHcomm* comm, int kind);
// Asks the collector for its application names without waiting.
void QAVP_GetApplNameList(DP_Anchor* anchor);

// The output buffer size of the source's data message: 32, plus per attribute its
// maximum value size, its name length and 12; at least 1024.
int32_t QAVP_ComputeDCHbufferSize(SourceEntry* source);

namespace xdpudp {

// The length a message's prefix gives.
int32_t MessageLength(const uint8_t* message);
// Repeats of one request the collector may ask for before the link gives it up.
inline constexpr int kMaxSendAgain = 50;
// Wait periods of the requests (3 seconds each).
inline constexpr int kRegisterWaits = 20;
inline constexpr int kOnlineWaits = 20;
inline constexpr int kDataWaits = 10;
inline constexpr int kOfflineWaits = 5;
inline constexpr int kUnregisterWaits = 5;
inline constexpr int kWaitForActionWaits = 5;

}  // namespace xdpudp
