// The provider log: numbered messages about what the provider does (0 to 139), written to
// the message log at once and published by the log server as rows of the table DPLOG of
// the provider's own application "ZJgent" (with the action status table ACTION). It runs
// only while the product profile's ENABLE_DPLOG is set; common-provider mode switches it
// off at start.
#pragma once

#include <cstdint>

struct DP_Anchor;
struct ProcessEntry;

inline constexpr int kDPlogMessages = 140;

// One queued message, one allocation (free with QAV0_FreeStorage): the texts follow the
// record.
struct DPlogWE {
  DPlogWE* pNext;
  int32_t number;
  const char* texts[5];  // each null or inside this allocation
  char stamp[24];        // the time it was sent, "CYYMMDDHHMMSSmmm"
};

// The category of a message number ("SYSTEM", "INFO", "ERROR", ...), null outside 0-139.
const char* QAVP_DPlogCategory(int number);
// 'E' for an ERROR category, 'W' for WARNING, 'I' otherwise.
char QAVP_DPlogSeverity(int number);

// Writes message number with up to five texts (the first null ends them) to the message
// log as "QAV%04d" plus its severity letter, and queues it for the log server on the
// anchor, or without one on the anchor the log remembers. Any thread.
void QAVP_SendDPlogMessage5(DP_Anchor* anchor, int number, const char* text1, const char* text2,
                            const char* text3, const char* text4, const char* text5);
// The first queued message of the anchor, unlinked, or null.
DPlogWE* QAVP_GetNextDPlogRequest(DP_Anchor* anchor);
// The log server task: publishes each queued message as a DPLOG row.
void QAVP_DPlogServer(ProcessEntry* entry);
// Defines "ZJgent" with DPLOG and ACTION and registers it; 1, or 0 when the log is off or
// the definition failed.
int QAVP_DefineDPlogReport(DP_Anchor* anchor);
// Turns one message into a DPLOG row (the log server's step).
void QAVP_DispatchDPlogMessage(DP_Anchor* anchor, int number, const char* const texts[5],
                               const char* stamp);

namespace xdpudp {

// The provider environment's step: the report, then the log server when the log is on,
// waited for until it is ready (at most kDPlogStartBoundMs). False when the server did
// not start.
bool StartProviderLog(DP_Anchor* anchor);
inline constexpr int64_t kDPlogStartBoundMs = 10000;
// Messages a provider's queue holds at most; later ones are dropped with a trace.
inline constexpr int kDPlogQueueLimit = 4096;
// Times a row the link does not take is handed to it again before it is dropped.
inline constexpr int kDPlogRowRetries = 3;
// Characters of one insert that a queued message keeps.
inline constexpr int kDPlogTextLimit = 2048;

// Frees the anchor's log queue and state and forgets the anchor as the log's remembered
// one: provider release.
void ReleaseProviderLog(DP_Anchor* anchor);
// Messages queued on the anchor.
int QueuedDPlogMessages(DP_Anchor* anchor);
// Whether the anchor's log server runs and waits for work.
bool ProviderLogServerReady(DP_Anchor* anchor);

}  // namespace xdpudp
