// One value of a result row as the element named after its column's attribute: typed
// numbers marked, scaled integers and binary values formatted, enumerated values shown by
// their text, and text that would break the document put into CDATA sections.
#pragma once

#include <cstdint>
#include <string>

class WSQL_Column;

namespace wsql {

// A 1-, 2- or 4-byte integer of this machine's order, sign-extended; 0 for another length.
int32_t IntegerValue(const unsigned char* data, uint32_t length);

// Appends "<attribute[ dt="number"]>value</attribute>\n" for the column's value of the
// given type (the data-server type code; a nullable code's low bit is ignored). A
// character value longer than its maximum length is written empty.
void WriteColumnValue(const WSQL_Column& column, int type, const unsigned char* data,
                      uint32_t length, uint32_t maxLength, std::string* out);

}  // namespace wsql
