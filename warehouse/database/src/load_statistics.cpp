/*
 * Narrows TheSelfStatistics to JQLoadStatistics; null when it is no such object.
 */
#include "qysdb/load_statistics.h"

#include "qys/base.h"

JQLoadStatistics* TheLoadStatistics() { return dynamic_cast<JQLoadStatistics*>(TheSelfStatistics); }
