// The built-in table "QRM"."READHIST": a request reads a table's short-term history file
// back and returns its rows as a sample.
#pragma once

#include <cstdint>

// Creates and registers the table's manager: 0, 0x21060002 without storage, or the
// registration's status.
uint32_t LoadREADHISTAgent();
