// The numeric settings of the RPC runtime, in one table.
#pragma once

#include <cstdint>

#include "qfn/settings.h"

namespace qrp::settings {

inline constexpr qfn::IntSetting kMaxBody{"QRP_MAXBODY", 8 << 20, 1024, 0x7FFFFFFE,
                                          "largest body of a call or reply, bytes"};
inline constexpr qfn::IntSetting kAlarmInterval{"RPC_ALARM_INTERVAL", 5, 5, UINT32_MAX,
                                                "seconds between the runtime's timer checks",
                                                qfn::OutOfRange::kClamp};
// Units of 2 KiB, at least 128; the ceiling keeps the size in 32 bits.
inline constexpr qfn::IntSetting kTaskStackSize{"QRP_TASK_STACK_SIZE=MOVANTA_THREADSTACKSIZE",
                                                128,
                                                128,
                                                2097151,
                                                "stack of the runtime's threads, units of 2 KiB",
                                                qfn::OutOfRange::kClamp};

// The timers of calls over the datagram families, in seconds; the transport keywords
// request:, ping:, frag: and work: still take their place for one family. A lost datagram
// costs a call one such wait, so the defaults keep a call of a two-second situation within
// its interval; 4, 2, 3 and 5 are the slower values of older releases.
inline constexpr qfn::IntSetting kDatagramRequestWait{
    "QRP_DATAGRAM_REQUEST", 1, 1, 15, "seconds a call waits for its reply before it pings"};
inline constexpr qfn::IntSetting kDatagramPingWait{
    "QRP_DATAGRAM_PING", 1, 1, 15, "seconds a call waits for the answer to a ping or a resend"};
inline constexpr qfn::IntSetting kDatagramFragmentWait{
    "QRP_DATAGRAM_FRAG", 1, 1, 15,
    "seconds a call waits for the acknowledgement of a burst of fragments"};
inline constexpr qfn::IntSetting kDatagramWorkingWait{
    "QRP_DATAGRAM_WORK", 1, 0, 30, "seconds a call waits after the server said it is working"};

// Presence-only switches of the client: set to any value, they take effect.
inline constexpr qfn::TextSetting kSarLongDump{"QRP_SARLONGDUMP", nullptr,
                                               "set: calls dump whole packets to the trace"};
inline constexpr qfn::TextSetting kNoCallbacks{"QRPC_NOCALLBACKS", nullptr,
                                               "set: the client answers no callbacks"};
inline constexpr qfn::TextSetting kConsumeActivities{
    "QRPC_CONSUMEACTIVITIES", nullptr, "set: each call on a plain handle takes a fresh activity"};

}  // namespace qrp::settings
