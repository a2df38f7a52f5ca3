// The pieces of the client's messages: escaped attribute values and the rows of data
// responses and events.
#pragma once

#include "gnxhost_runtime/string_buffer.h"

namespace cpci {

// Appends the text with "&", "<", ">", the double quote, the apostrophe and the line feed
// replaced by their references; a text holding none of them is appended as it is.
void substituteEntries(gnxhost::StringBuffer& out, const char* text);

// Appends name="value" with the value escaped, after a blank.
void AppendAttribute(gnxhost::StringBuffer& out, const char* name, const char* value);

// Makes room for the row and appends "<in><al>...</al></in>"; false when the storage could
// not be had (the size wanted goes to *wanted).
bool AppendRow(gnxhost::StringBuffer& out, const char* const* values, int count, int32_t* wanted);

}  // namespace cpci
