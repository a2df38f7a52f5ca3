// The trap receiver thread, started by the first event class.
#pragma once

namespace gnxhost {

// Starts the receiver once per process: true for the call that started it.
bool StartTrapReceiver();

}  // namespace gnxhost
