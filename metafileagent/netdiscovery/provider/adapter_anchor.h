// The anchor behind the provider's engine calls, for code that must not see the adapter's
// own types (the engine's managed node list headers share a name with them).
#pragma once

struct DP_Anchor;

namespace qavsnmp {

class EngineServices;
// The engine instance's anchor of an adapter; null for any other implementation.
DP_Anchor* AdapterAnchor(EngineServices* engine);

}  // namespace qavsnmp
