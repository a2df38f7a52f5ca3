// The settings of the SOAP client.
#pragma once

#include "qfn/settings.h"

namespace qop::settings {

inline constexpr qfn::IntSetting kRequestTimeout{
    "QOP_REQUESTTIMEOUT", 900, 1, 86400,
    "seconds one request may take, from connecting to the last byte of its answer"};

}  // namespace qop::settings
