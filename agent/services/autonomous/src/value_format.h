// Value formatting with the code page a utf8 value is translated to given, rather than
// taken from the process locale.
#pragma once

#include <cstdint>

#include "qgn/request.h"

int FormatValueForCodepage(uint32_t codepage, IntfDtype type, char* buffer, int offset,
                           int valueLength, const char* value);
