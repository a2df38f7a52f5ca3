// A stand-in for the SOAP client, linked into the test program ahead of the library: it
// records what the core hands over and answers as scripted.
#pragma once

#include <string>

#include "qop/qop1.h"

namespace recording {

struct Call {
  int calls = 0;
  std::string url;
  std::string body;
  unsigned length = 0;
  bool responseWasNull = false;
  bool hadOptions = false;
  uint32_t requestTimeout = 0;  // of the options block handed over
};

struct Script {
  int status = 0;
  const char* answer = "<ok/>";  // null: none left
};

Call& Last();
Script& Next();
void Reset();

}  // namespace recording
