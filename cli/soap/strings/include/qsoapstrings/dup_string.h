// The string library of the SOAP engine and the XML document model.
#pragma once

#include <cstddef>

// A new NUL-terminated copy of the whole text (length 0) or of its first length bytes,
// from malloc (the receiver frees it); null for a null text or when no storage is left.
char* dupString(const char* text, size_t length);
