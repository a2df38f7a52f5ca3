// One character at a time between a codeset and Unicode values: the table-driven
// members of the converter family, chosen by the codeset's encoding type.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codeset/codeset_lib.h"

namespace qbscore::codeset_detail {

enum DecodeStatus { kDecoded, kCutOff, kStop };

struct Decoded {
  uint32_t value = 0;
  size_t used = 0;
  bool no_output = false;  // a shift byte: state changes, no character
};

// Reads one character of the codeset; `state` is the in-state to use and update.
DecodeStatus decode_char(Codeset* cs, const uint8_t* in, size_t left, uint8_t* state, Decoded* out);

// Writes one Unicode value into `bytes` (at most 20); `state` is the out-state.
size_t encode_char(Codeset* cs, uint32_t value, uint8_t* state, uint8_t* bytes);

// The closing byte of an open double-byte run, when one is open.
size_t close_run(Codeset* cs, uint8_t* state, uint8_t* bytes);

inline constexpr uint32_t kSubstitute = 0x3F;

}  // namespace qbscore::codeset_detail
