// The post provider: any program posts a line of text with an optional category over UDP
// or TCP to the post port; each message becomes a row of the post application, and a TCP
// sender gets the message's acknowledgement stamp back.
#pragma once

struct DP_Anchor;
struct ProcessEntry;
struct ApplicationEntry;
struct QAVP_RuntimeServices;

// Thread routine of the post server (POST): defines and registers the post application,
// brings its source online and serves the post port until its entry's ThreadControl asks
// it to end.
void QAVP_PostServer(ProcessEntry* entry);
// The application of a "QAVPOST" metafile when one loads, else the built-in application
// (QAVP_POST_APPL_NAME, QAVP_POST_GROUP_NAME, QAVP_POST_APPL_TTL); null when making it
// failed.
ApplicationEntry* QAVP_DefineDPpostApplication(DP_Anchor* anchor);
// Serves the post port until the entry's ThreadControl is 1; only the engine's own
// wake-up (QAVP_SendSelectInterrupt) interrupts its wait.
void QAVP_PostListenService(DP_Anchor* anchor, ProcessEntry* entry, ApplicationEntry* application);

namespace xdpudp {

// The post provider's routine in the model's table of runtime calls.
void AddPostProviderRoutines(QAVP_RuntimeServices& table);
// The post port: QAVP_POST_DP_PORT, else 7575 + the offset text's number.
int PostServerPort(const char* portOffset);

}  // namespace xdpudp
