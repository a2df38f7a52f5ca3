// One SQL statement, or a preformed request, sent to the hub's SOAP service.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "qclcore/connection.h"

// The longest statement a command leaves for the driver, and the longest body that
// issueSoapRequest sends.
inline constexpr size_t QCL_REQUEST_LIMIT = 65536;

// Sends the query request for sql (or the preformed request, when not null) with every
// "&QIBUSER" replaced by the user id (its first 10 characters), inside the export body,
// to "<protocol><host>:<port>///malvo/soap". *response is set to null first, then to the
// answer (the caller frees it); *sent is set to 1 once the request went to the SOAP
// client. Returns the client's status (0: sent and answered); 1 without sending, *sent
// untouched, for a user id that could end a literal or markup (a quote, '<', '>', '&',
// ']') and for a body over QCL_REQUEST_LIMIT.
int issueSoapRequest(const QCL_Connection* connection, const char* sql, const char* request,
                     char** response, int* sent);

namespace qcl {

// The query request that issueSoapRequest sends for sql: the connection's user id and
// password (empty when it has none) as XML text, the statement as it is. Commands that
// send several statements in one preformed request wrap each one in it.
std::string QueryRequest(const QCL_Connection& connection, std::string_view sql);

}  // namespace qcl
