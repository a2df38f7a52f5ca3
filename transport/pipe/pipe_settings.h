// The pipe layer's settings: one table, read through qfn::ReadSetting. A text that is no
// number in its range is refused with a trace and the default kept.
#pragma once

#include "qfn/settings.h"

namespace qtrp {

inline constexpr qfn::IntSetting kSetupTime{"QRPFP_PIPESETUP=QRPFC_PIPESETUP=QTHBS_PIPESETUP", 300,
                                            30, 600,
                                            "seconds a sender waits for its pipe to be set up"};
// The limit is 16 bits on the wire.
inline constexpr qfn::IntSetting kReceiveLimit{"QRPFP_RXLIMIT=QRPFC_RXLIMIT=QTHBS_RXLIMIT", 4096,
                                               1025, 65535, "receive limit of a bound endpoint"};
inline constexpr qfn::IntSetting kServiceThreads{"QTRP_SERVICETHREADS", 16, 1, 256,
                                                 "threads of the service queue \"pipeq\""};

}  // namespace qtrp
