// Function routines: parameter elements, time stamps, change and rate,
// search lists.
#pragma once

#include <cstdint>

#include "filter.h"

namespace qlbsieve {

// Always true; the row is not looked at.
int32_t AlwaysTrue(Element& e, const uint8_t* row);

// MKTIME: moves the row's time stamp and hands it to the target element.
int32_t MakeTimeRoutine(Element& e, const uint8_t* row);
// Time stamp arithmetic on the 16-character stamp YYYMMDDHHMMSSmmm: 0, 57, 58 or 71.
int32_t VXO2_MakeTime(const uint8_t* stamp, int32_t stampLen, const uint8_t* increment,
                      int32_t incrementLen, uint8_t sign, uint8_t* out, int32_t* outLen);

// CHGRATE and CHGPCT: the change since the key's previous sample.
int32_t ChangeRoutine(Element& e, const uint8_t* row);
int32_t VXO2_ChangeValue(Element& e, const uint8_t* row, uint8_t typeByte, Element& destination);

// SEARCH: marks the search values this row matches; always 1.
int32_t Search(Element& e, const uint8_t* row);

}  // namespace qlbsieve
