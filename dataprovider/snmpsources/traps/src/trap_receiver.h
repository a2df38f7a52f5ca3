// The trap receiver thread, started by the first event class.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace gnxhost {

// Starts the receiver once per process: true for the call that started it.
bool StartTrapReceiver();

// Hands a datagram from the sender to the engine as the receiver does, answers unsent
// (replays and fuzzing); the engine's result.
int32_t ProcessTrapDatagram(const sockaddr_storage& from, socklen_t length, const uint8_t* data,
                            size_t size);

}  // namespace gnxhost
