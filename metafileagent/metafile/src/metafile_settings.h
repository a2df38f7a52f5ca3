// The metafile compiler's number settings, one table, read through the typed reader: a
// text that is no number in range is refused with a trace and the default used.
#pragma once

#include "qfn/settings.h"

namespace xdpudp::settings {

// Above 127 a value is cut to 127 by the limit's own rule, with the trace operators know.
inline constexpr qfn::IntSetting kMaxColumns{"QHF_MAXCOLS", 127, 1, 2147483647,
                                             "most attributes of one table (cut to 127)"};
// Unset (-1): the default maximum of 64 applies and the warning says so.
inline constexpr qfn::IntSetting kMaxTablesPerApplication{
    "QAVA_MAX_ATTRGROUPS_PER_APPL", -1, 1, 2147483647,
    "tables of one application before the compiler warns (above 256 counts as 256)"};
inline constexpr qfn::IntSetting kOdbcMaxRows{
    "QAVP_ODBC_MAX_ROWS", 100, 1, 2147483647,
    "rows of an ODBC source whose MAXROWS= is no number above 0"};
inline constexpr qfn::IntSetting kSourceCopies{
    "QAVP_DP_SOURCE_COPIES", 3, 1, 64, "sources a //SOURCE statement with SETSOURCENAME=Y makes",
    qfn::OutOfRange::kClamp};

}  // namespace xdpudp::settings
