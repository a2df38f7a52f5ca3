// The one take-action callback of the data provider, registered for every command: the
// built-in commands (SHUTDOWN, the configuration commands), else the task library.
#pragma once

class VexoAutomationCapsule;

namespace gnxhost {

// Authorizes the command first, as the framework does only for commands without a
// callback; a refused command runs nothing. Always answers 0 and always hands the
// capsule back to its request.
long actionCallback(VexoAutomationCapsule* capsule);

}  // namespace gnxhost
