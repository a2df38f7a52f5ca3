// The hub connection that the command-line driver hands to every command; the core only
// reads it.
#pragma once

#include "qop/qop1.h"

struct QCL_Connection {
  char* protocol;  // the scheme part of the hub's URL, written before the host as it is
  char* port;      // decimal digits
  char* host;
  char* userid;                 // the logged-on user
  char* password;               // null when the driver has none
  QOP_HTTPOptions httpOptions;  // passed to the SOAP client, never looked into
};
