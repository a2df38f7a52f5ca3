// The double's answer to each operation of the data server's interface, as a reply body
// in the representation it speaks for, and the misbehaviour a test can ask for.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "body_codec.h"
#include "rowset_store.h"

namespace dsdouble {

enum class Behaviour : int {
  kNormal,
  kSilence,    // nothing answers until told otherwise
  kShort,      // the reply ends after two bytes
  kOverCount,  // column lists and row buffers longer than the caller's room
  kReturn,     // the operation's return value is the one given
};

struct Misbehaviour {
  std::atomic<Behaviour> behaviour{Behaviour::kNormal};
  std::atomic<uint32_t> returnValue{0};
};

inline constexpr uint32_t kOperationCount = 22;
inline constexpr uint32_t kLastBuffer = 510;
inline constexpr uint32_t kNoSuchRowset = 100;
inline constexpr uint32_t kServerBufferSize = 8192;

std::vector<uint8_t> Answer(uint32_t operation, const uint8_t* request, size_t length,
                            RowsetStore& store, const Misbehaviour& misbehaviour, Sender sender);

}  // namespace dsdouble
