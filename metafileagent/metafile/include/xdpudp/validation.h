// Console messages about metafiles: numbered validation messages (the compiler and the
// model's checks) and generation messages, formatted from the message bundle and printed
// to standard output.
#pragma once

// argument fills the message's one insert; may be null.
void QAVP_DisplayValidationMessage(int messageNumber, const char* argument);
void QAVP_DisplayGenerationMessage(int messageNumber, const char* argument);

namespace xdpudp {

// Sees every validation message (number and insert) before it is printed; for tests,
// which check numbers and inserts rather than texts. Null removes the hook.
using ValidationHook = void (*)(void* context, int messageNumber, const char* argument);
void SetValidationHook(ValidationHook hook, void* context);

}  // namespace xdpudp
