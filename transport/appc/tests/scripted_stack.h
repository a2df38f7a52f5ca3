// A scripted SNA stack for the verb layer's tests: this program's APPC entry replaces the
// stand-in's, records every block it is given and answers as the test says. CONVERT and
// start-up stay the stand-in's own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace scripted {

struct Call {
  uint16_t verb;
  std::vector<uint8_t> block;  // as the layer built it, before the answer
};

// Answers a verb in place; the default gives TP identifiers, a conversation identifier and
// the local name "NETA.LUB" and primary code 0.
using Answer = std::function<void(uint16_t verb, uint8_t* block)>;

void Reset();
// Forgets the recorded calls only; the answer stays.
void ClearCalls();
void SetAnswer(Answer answer);
void DefaultAnswer(uint16_t verb, uint8_t* block);
const std::vector<Call>& Calls();
size_t CountOf(uint16_t verb);
// The last CONVERT block, as the layer built it.
std::vector<uint8_t> LastConvert();
void SetReturn(uint8_t* block, uint16_t primary, uint32_t secondary);

// Trace lines written while a capture is active.
std::vector<std::string>& TraceLines();
void CaptureTrace(const char* levels);
void StopTrace();

}  // namespace scripted
