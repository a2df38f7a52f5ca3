// The firewall gateway's configuration: loading a gateway document into a
// gateway definition.
#pragma once

#include "qfn/bss1.h"
#include "qtr/status.h"

struct QTRBG_gdb_t;  // a gateway definition

extern "C" {

// Parses the document in `file` and builds its gateway definition. Every
// message goes to `target`, located on the element it concerns. `gateway`
// receives the definition only on success.
QTR1_stc_t QTRBG_ConfigurationLoader(const char* file, BSS1_Format* target, QTRBG_gdb_t** gateway);

// Releases a gateway definition made by the loader.
void QTRBG_ReleaseGateway(QTRBG_gdb_t* gateway);

}  // extern "C"
