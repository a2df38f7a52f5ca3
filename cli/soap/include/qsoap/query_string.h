// Query strings: URL decoding and the split into name and value pairs.
#pragma once

#include "qsoap/http_request.h"

// In place: "%" and two hexadecimal digits (either case) become that character, "+" a
// blank; the rest shifts left. A "%" without two digits stays as it is.
void WSQL_urlDecode(char* text);

// Splits query in place into at most capacity pairs: "&" ends a pair, the first "=" of a
// pair separates name and value (a pair without one gets the empty value); name and
// value are then decoded. The number of pairs.
int WSQL_splitQuery(char* query, WSQL_QueryParameter* pairs, int capacity);
