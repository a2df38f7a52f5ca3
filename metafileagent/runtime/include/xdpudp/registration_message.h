// The dp_register message: one application, its help and, per registered table, its
// fields and the description string of its attributes.
#pragma once

#include <cstdint>
#include <string>

struct DP_Anchor;
struct ApplicationEntry;
struct AttributeEntry;

// The whole message in new storage (free with QAV0_FreeStorage), or null when no table is
// registered or storage ran out. Replaces the application's help text by the registration
// help text (xdpudp::RegistrationHelpText).
uint8_t* QAVP_ConstructRegistrationBuffer(DP_Anchor* anchor, ApplicationEntry* application);

namespace xdpudp {

// "WHEN{..}", "PC{..}", "VERCHG{..}", "AFFDEF{..}", "AFFSYM{..}", "AFFTXT{..}" and
// "HELPTEXT=" with the help, as far as the application has them.
std::string RegistrationHelpText(const ApplicationEntry* application);
// One attribute's entry of the description string, ";" included. ownApplication marks
// the engine's own applications, whose Unicode attributes register as "[" and 'D'.
std::string AttributeRegistration(const AttributeEntry* attribute, bool ownApplication);

}  // namespace xdpudp
