// Running one configured exit: an entry point inside a guard, or a program
// started with an argument vector; its answer mapped to the check's result.
#pragma once

#include <cstdint>

#include "qbscore/sec1.h"

namespace qbs::sec {

int32_t callCmdExit(int32_t function, int32_t operation, const char* user, const char* password, const char* command,
                    const char* resource_class, const char* resource, char* message, int32_t usable_length);

// kind 0 data, 1 request.
int32_t callDataReqExit(int32_t kind, const char* user, const char* password, const char* application,
                        const char* table, const SEC1_keyparms_t* keys);

}  // namespace qbs::sec
