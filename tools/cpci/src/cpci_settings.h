// Settings of the client library.
#pragma once

#include "qfn/settings.h"

namespace cpci {

// Clamping turns 10 or -5 into 256, while a text that is no number leaves 4096.
inline constexpr qfn::IntSetting kInitialSize{
    "GNX_CPCI_INITIAL_SIZE",
    4096,
    256,
    1 << 30,
    "initial capacity in bytes of a data response being built; below 256 counts as 256",
    qfn::OutOfRange::kClamp};
inline constexpr qfn::IntSetting kMaxMessageBytes{
    "GNX_CPCI_MAX_MESSAGE_BYTES", 1 << 20, 4096, 1 << 30,
    "longest message from the server; a longer one ends the connection"};
// Data and task requests share this one count.
inline constexpr qfn::IntSetting kMaxPending{
    "GNX_CPCI_MAX_PENDING", 1024, 1, 1 << 20,
    "data and task requests that may wait for their answer at once; further ones are ignored"};
// The time runs for the whole message, so single bytes arriving now and then do not extend it.
inline constexpr qfn::IntSetting kMessageTimeout{
    "GNX_CPCI_MESSAGE_TIMEOUT", 60, 1, 86400,
    "seconds from the first byte of a message to its end, and for each write"};

}  // namespace cpci
