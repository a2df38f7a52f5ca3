// The settings of the WMI sources.
#pragma once

#include "qfn/settings.h"

namespace gnxhost::wmi_settings {

// Whole seconds; 0 waits without limit. Negative or non-numeric text is refused (with a
// trace) and the default kept, so that a typing mistake cannot make a slow provider hold
// the collection for ever. The top keeps the milliseconds within 32 bits.
inline constexpr qfn::IntSetting kCollectionTimeout{
    "GNX_WMI_COLLECTION_TIMEOUT", 15, 0, 2147483,
    "seconds each step of a WMI enumeration may take (0: no limit)"};

}  // namespace gnxhost::wmi_settings
