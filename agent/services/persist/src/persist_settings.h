// The settings of the persisted situations, in one table.
#pragma once

#include <cstdint>

#include "qgn/settings.h"

namespace persist_settings {

inline constexpr qfn::TextSetting kManager{"VEXO_SIT_MGR", nullptr,
                                           "N: situations are not persisted"};
inline constexpr qfn::IntSetting kCleanSeconds{"VEXO_SIT_CLEAN", 900, INT32_MIN, INT32_MAX,
                                               "seconds until unconfirmed situations are dropped"};
inline constexpr qfn::TextSetting kFile{"VEXO_SIT_FILE", nullptr,
                                        "name of the situation file, instead of the node's"};
inline constexpr qfn::TextSetting kPath{"VEXO_SIT_PATH", nullptr,
                                        "directory of the situation file"};

}  // namespace persist_settings
