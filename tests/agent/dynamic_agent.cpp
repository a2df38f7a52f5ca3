// An agent whose loader gives it a dynamic affinity (a name that starts with "%"), as an
// agent product of that kind does; otherwise the plain agent with the built-in tables.
#include "qgn/agent_main.h"
#include "qgn/node.h"

namespace {
uint32_t LoadDynamicAgent() { return Novem_SetAffinity("%QUENDAL.DYNAMIC") == 0 ? 0 : 1; }
}  // namespace

int main(int argc, char** argv) {
  Novem_ShutdownOnSignals();
  Novem_RegisterAgentLoader(&LoadDynamicAgent);
  return qgnmain(argc, argv) == 0 ? 0 : 1;
}
