// The server engine's own settings (read once, when its process block is built).
#pragma once

#include "qfn/settings.h"

namespace qrp {

// Seconds a who-are-you callback waits for a sender that does not answer.
inline constexpr qfn::IntSetting kCallbackTimeout{
    "QRPS_CALLBACK_TIMEOUT", 3, 1, 60,
    "seconds a who-are-you callback waits for its sender's answer"};
// Percentage of the listen maximum that may wait in callbacks at once.
inline constexpr qfn::IntSetting kCallbackShare{
    "QRPS_CALLBACK_SHARE", 50, 1, 90,
    "percentage of the listen maximum that may wait in who-are-you callbacks at once"};
// Bytes of replies kept until acknowledged, for one peer host and in all.
inline constexpr qfn::IntSetting kKeptReplyPeer{
    "QRP_KEPTREPLYPEER", 16 * 1024 * 1024, 4096, int64_t{1} << 40,
    "bytes of unacknowledged replies kept for one peer host"};
inline constexpr qfn::IntSetting kKeptReplyTotal{
    "QRP_KEPTREPLYTOTAL", 256 * 1024 * 1024, 4096, int64_t{1} << 40,
    "bytes of unacknowledged replies the server keeps in all"};

// Set (any value): a test mode of the sequence checks.
inline constexpr qfn::TextSetting kTestConv{
    "QRPS_TESTCONV", nullptr,
    "set: late requests of an activity on other interfaces are sequence-checked"};

}  // namespace qrp
