// The collector's action request (0x1060, dp_provideAction) read into an action entry.
#pragma once

#include <cstdint>

struct ActionEntry;
struct DP_Anchor;

namespace xdpudp {

// Fills the entry from the message (its 4-byte length prefix included, then the request
// type field and the action fields) and counts the required fields received. A field
// that is too short for its kind, or unknown, is passed over with a trace; a text that
// cannot be copied is left null.
void FillActionEntry(ActionEntry* entry, const uint8_t* message, int32_t length);

// The receive task's step: a new entry filled from the message and queued to the
// automation server.
void ProvideAction(DP_Anchor* anchor, const uint8_t* message, int32_t length);

// Field identifiers of the action request.
inline constexpr int kActionTypeField = 256;
inline constexpr int kActionUTF8Field = 257;
inline constexpr int kActionNameField = 272;
inline constexpr int kActionIDField = 288;
inline constexpr int kActionParmField = 304;
inline constexpr int kActionOwnerField = 336;
inline constexpr int kActionSourceNodeField = 34;

}  // namespace xdpudp
