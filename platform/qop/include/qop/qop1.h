// The SOAP client of the command line: one POST of a request body to a URL, the whole
// answer back as a heap text. It stands on the HTTP layer's client and never starts the
// layer's server, so a command's process opens no listening socket.
#pragma once

#include <cstdint>

// Options of one exchange, filled by whoever owns the connection.
struct QOP_HTTPOptions {
  // Seconds the whole exchange may take, from connecting to the last byte of the answer,
  // in place of the HTTP layer's QWB_REQUESTTIMEOUT; 0 takes the setting
  // QOP_REQUESTTIMEOUT, which only shortens QWB_REQUESTTIMEOUT.
  uint32_t requestTimeout;
};

extern "C" {

// Posts length bytes of body to url (http or https). 0 when an answer came, whatever its
// HTTP status: *response is then the answer's body, NUL-terminated, from malloc (the
// receiver frees it). Nonzero on any failure, *response null. The int out-argument is
// kept for callers that pass one and is not written. options may be null.
int QOP1_HTTPRequest(const char* url, const char* body, uint32_t length, char** response,
                     int* unused, const QOP_HTTPOptions* options);

// The same POST of a SOAP envelope (Content-Type text/xml, SOAPAction ""), with the same
// total deadline and answer cap.
int QOP1_SoapRequest(const char* url, const char* body, uint32_t length, char** response,
                     const QOP_HTTPOptions* options);

}  // extern "C"
