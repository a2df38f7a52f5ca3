// The scripted APPC entry and the trace capture.
#include "scripted_stack.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "verbs.h"
#include "wappc/wappc.h"

namespace scripted {
namespace {

std::mutex lock;
std::vector<Call> calls;
Answer answer;
uint8_t next_tp = 0x10;
std::vector<std::string> trace_lines;
std::vector<uint8_t> last_convert;

// Sets how many bytes APPC copies out of the caller's block, so a size must not exceed what the
// caller allocated for that verb. A code not listed here copies 24.
size_t SizeOf(uint16_t verb) {
  switch (verb) {
    case 1:
      return qtrappc::kAllocateSize;
    case 4:
      return qtrappc::kConfirmedSize;
    case 5:
      return qtrappc::kDeallocateSize;
    case 6:
      return qtrappc::kFlushSize;
    case 10:
      return qtrappc::kPrepareSize;
    case 11:
      return qtrappc::kReceiveSize;
    case 15:
      return qtrappc::kSendSize;
    case 19:
      return qtrappc::kTpEndedSize;
    case 20:
      return qtrappc::kTpStartedSize;
    case 21:
      return qtrappc::kLimitSize;
    case 22:
      return qtrappc::kListenSize;
    case 23:
      return qtrappc::kPropertiesSize;
    default:
      return 24;
  }
}

void Capture(void*, const char* line, size_t length) {
  std::lock_guard<std::mutex> hold(lock);
  trace_lines.emplace_back(line, length);
}

}  // namespace

// Both codes are stored big-endian, at bytes 4-5 and 8-11: a primary of 3 becomes 00 03. Bytes 6-7
// are left as they were.
void SetReturn(uint8_t* block, uint16_t primary, uint32_t secondary) {
  qfn::StoreBE16(block + 4, primary);
  qfn::StoreBE32(block + 8, secondary);
}

// The TP_STARTED branch takes the lock, which is not recursive, so call this without holding it.
void DefaultAnswer(uint16_t verb, uint8_t* block) {
  SetReturn(block, 0, 0);
  if (verb == QTRAPPC_TP_STARTED) {
    std::lock_guard<std::mutex> hold(lock);
    for (int i = 0; i < 8; ++i) block[20 + i] = static_cast<uint8_t>(0x11 + i);
    // The counter replaces the last of the eight identifier bytes so that successive programs
    // differ: the first gets 11 to 17 then 11 (hex), the second ends in 12.
    block[27] = ++next_tp;
  } else if (verb == QTRAPPC_GET_TP_PROPERTIES) {
    memcpy(block + 118, "\xD5\xC5\xE3\xC1\x4B\xD3\xE4\xC2\x40\x40\x40\x40\x40\x40\x40\x40\x40",
           17);  // "NETA.LUB" padded, in EBCDIC
  } else if (verb == QTRAPPC_ALLOCATE) {
    const uint32_t id = 0x2A;
    // Copied in host byte order, unlike the return codes.
    memcpy(block + 20, &id, 4);
  }
}

// Leaves next_tp, trace_lines and last_convert alone, so TP identifiers go on counting from one
// test to the next.
void Reset() {
  std::lock_guard<std::mutex> hold(lock);
  calls.clear();
  answer = nullptr;
}

void ClearCalls() {
  std::lock_guard<std::mutex> hold(lock);
  calls.clear();
}

void SetAnswer(Answer a) {
  std::lock_guard<std::mutex> hold(lock);
  answer = std::move(a);
}

const std::vector<Call>& Calls() { return calls; }

std::vector<uint8_t> LastConvert() {
  std::lock_guard<std::mutex> hold(lock);
  return last_convert;
}

size_t CountOf(uint16_t verb) {
  std::lock_guard<std::mutex> hold(lock);
  size_t count = 0;
  for (const Call& c : calls) count += c.verb == verb;
  return count;
}

std::vector<std::string>& TraceLines() { return trace_lines; }

void CaptureTrace(const char* levels) {
  trace_lines.clear();
  RAS1_SetWriter(Capture, nullptr);
  RAS1_Configure(levels);
}

void StopTrace() {
  RAS1_Configure("NONE");
  RAS1_SetWriter(nullptr, nullptr);
}

}  // namespace scripted

extern "C" void APPC(void* verb) {
  auto* block = static_cast<uint8_t*>(verb);
  uint16_t code;
  memcpy(&code, block, 2);
  scripted::Answer answer;
  {
    std::lock_guard<std::mutex> hold(scripted::lock);
    scripted::calls.push_back({code, std::vector<uint8_t>(block, block + scripted::SizeOf(code))});
    // The answer is copied under the lock but run after its release, because a scripted answer may
    // itself call DefaultAnswer, SetAnswer or CountOf, which lock again and would deadlock.
    answer = scripted::answer;
  }
  if (answer)
    answer(code, block);
  else
    scripted::DefaultAnswer(code, block);
}

// CONVERT is recorded and then run by the stand-in's own entry.
extern "C" void ACSSVC_C(void* verb) {
  using Entry = void (*)(void*);
  static Entry real = reinterpret_cast<Entry>(dlsym(RTLD_NEXT, "ACSSVC_C"));
  {
    std::lock_guard<std::mutex> hold(scripted::lock);
    auto* block = static_cast<uint8_t*>(verb);
    scripted::last_convert.assign(block, block + qtrappc::kConvertSize);
  }
  if (real == nullptr) abort();
  real(verb);
}
