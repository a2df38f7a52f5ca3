// The update task of URL monitoring and the rows of page objects.
#pragma once

#include <cstdint>

struct DP_Anchor;
struct URLmanagementBlock;

// Thread routine of the update task: sends the rows of every URL whose result is ready,
// then waits for the next result, until the manager task ends or the provider stops.
void QAVP_DoHTTPupdateDCH(DP_Anchor* anchor);
// Sends one URL_Objects row (nothing with the page objects report off).
void QAVP_DoObjectUpdateDCH(const char* url, int urlLength, const char* objectURL,
                            int objectURLlength, int64_t objectSize);

namespace xdpudp {
// One pass of the update task; false when the Managed_URL source has no attributes.
bool SendReadyURLrows(DP_Anchor* anchor, URLmanagementBlock* block);
}  // namespace xdpudp
