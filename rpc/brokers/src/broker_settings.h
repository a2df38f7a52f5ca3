// The settings of the location brokers, read through qfn::ReadSetting.
#pragma once

#include "qfn/settings.h"

namespace qrp::lb::settings {

inline constexpr qfn::TextSetting kPassPartitionResults{
    "QRPD_PASSPARTITIONRESULTS", nullptr,
    "set (any value, empty too): lookups hand on addresses of partitioned entries as stored"};

}  // namespace qrp::lb::settings
