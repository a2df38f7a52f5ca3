// The transport setting (QTR_TRANSPORT): its keyword instances, the order it
// gives the transports, and the delivery of keyword values to handlers.
#pragma once

#include <cstdint>

#include "registry.h"

namespace qtr {

// One value of a keyword, in order of appearance.
struct Instance {
  Instance* next;
  TCB* scope;              // the transport named before it, or none: global
  QTR1_keyvalue_t value;
  bool prior_error;        // the transport named before it was not found
};

// One distinct keyword name of the setting; newest first in the SDB's list.
struct Keyword {
  Keyword* next;
  Instance* instances;
  Instance* last;
  uint32_t sequence;
  uint32_t name_length;
  const char* name;        // into the setting text
};

// Reads the setting text: keyword instances, scopes, transport order.
void ReadTransportSetting(SDB* sdb, const char* setting);

// Registers the built-in keywords "unsupportedkeywords", "iflimit", "pool"
// and "use" with their handlers.
void ApplyBuiltinKeywords(SDB* sdb);

// Delivers a keyword's values to a handler. The caller holds the registry
// lock (or runs the set-up).
QTR1_stc_t DeliverKeyword(SDB* sdb, uint32_t handle, const char* name,
                          QTR1_keyword_handler_t handler, uint32_t flags, void* user);

// The keyword record of a name, or none.
Keyword* FindKeyword(SDB* sdb, const char* name, uint32_t length);

// Classifies a value text into its value record.
QTR1_keyvalue_t ParseValue(const char* text, uint32_t length);

}  // namespace qtr
