// The exchange with an API partner that carries out a forwarded request: the partner
// fetches the request text, the delivery is acknowledged, and the partner posts its
// result. The socket and API providers' request state machine calls these routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct DP_Anchor;
struct ActionEntry;
struct SourceEntry;

// The request text of the first request that waits for this source (its state moves to
// dispatched), or null.
char* QAVP_CheckOutstandingActionRequest(SourceEntry* source);
// The dispatched request's text was delivered to the partner.
void QAVP_CheckActionRequestCompletion(DP_Anchor* anchor, SourceEntry* source);
// The partner's result for ActionID (API call 8, a request result, or 10, returned data):
// 0 when a waiting request took it, 'U' when none could.
int QAVP_PostActionRequestCompletion(DP_Anchor* anchor, SourceEntry* source, int32_t actionID,
                                     const char* result);

namespace xdpudp {

// The API calls a partner makes that post a result.
inline constexpr int kApiSendRequestResult = 8;
inline constexpr int kApiReturnData = 10;
// The API call the source's partner is making (its I/O entry's CurrentAPIcall): the
// socket and API providers set it; 0 when none is known.
int CurrentPartnerCall(SourceEntry* source);

// The text sent to the partner for the request.
std::string RemoteActionText(const ActionEntry& entry);

// A partner's result text after the "ZJ_API_STATUS=" prefix: the status it sets (-1:
// none) and the result text that remains.
struct PartnerResult {
  int status = -1;
  std::string text;
};
PartnerResult ParsePartnerResult(std::string_view result);
inline constexpr int kMaxPartnerStatus = 17;

}  // namespace xdpudp
