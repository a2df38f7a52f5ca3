// The converter dispatchers between a codeset and UCS-2 or UTF-8, and the
// conversions with lengths built on them.
#include <cstdlib>
#include <cstring>

#include "codeset/characters.h"
#include "codeset/codeset_lib.h"

namespace qbscore {

using namespace codeset_detail;

namespace {

// A null record stands for the process codeset. The four dispatchers call this first, which is how
// a converter handle without a codeset of its own still converts.
Codeset* record_or_current(Codeset* cs) { return cs ? cs : codeset_get_current(); }

// False for kCsOs and for types not listed here. The two UTF-8 dispatchers then copy bytes
// unchanged, while the UCS-2 dispatchers do not ask and go straight to the character routines.
bool has_table_converter(const Codeset* cs) {
  switch (cs->type) {
    case kCsSingleByte:
    case kCsDoubleByte:
    case kCsMultiByte:
    case kCsEbcdicMixed:
    case kCsUtf8:
    case kCsEbcdicSingle:
    case kCsGb18030:
    case kCsIcu:
      return true;
    default:
      return false;
  }
}

// A codeset without a table passes bytes through unchanged; 1 when the output
// ran out before the input.
int copy_through(const uint8_t** in, size_t* inleft, uint8_t** out, size_t* outleft) {
  // With 10 bytes of input and room for 4, this copies 4, leaves 6 in the input and reports a full
  // output.
  size_t n = *inleft < *outleft ? *inleft : *outleft;
  memcpy(*out, *in, n);
  *in += n;
  *inleft -= n;
  *out += n;
  *outleft -= n;
  return *inleft ? 1 : 0;
}

// These types can carry values above U+FFFF. For the others cs_to_utf8 writes the substitute
// instead, so their UTF-8 stays within three bytes.
bool writes_four_byte_utf8(const Codeset* cs) {
  return cs->type == kCsUtf8 || cs->type == kCsGb18030 || cs->type == kCsIcu;
}

// Reads one UTF-8 form the way the codeset's converters take them.
DecodeStatus read_utf8(Codeset* cs, const uint8_t* in, size_t left, Decoded* d) {
  *d = Decoded{};
  uint8_t b = in[0];
  if (b < 0x80) {
    d->value = b;
    d->used = 1;
    return kDecoded;
  }
  size_t n;
  uint32_t v;
  bool four = writes_four_byte_utf8(cs);
  // A byte that cannot start a sequence costs one substitution and one byte of input, so reading
  // resumes at the very next byte. The count goes up before the caller knows whether the output
  // has room; callers save it beforehand and put it back if not.
  if (b < 0xC0 || (four && b > 0xF7)) {
    ++cs->substitutions;
    d->value = kSubstitute;
    d->used = 1;
    return kDecoded;
  }
  if (b < 0xE0) {
    n = 2;
    v = b & 0x1F;
  } else if (b < 0xF0 || !four) {
    n = 3;
    v = b & 0x0F;
  } else {
    n = 4;
    v = b & 0x07;
  }
  // Checked before the continuation bytes are touched, so nothing past the input is read. d->used
  // is still 0 here and the caller leaves the partial sequence in place.
  if (left < n) return kCutOff;
  // Each further byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as 0x20AC.
  for (size_t k = 1; k < n; ++k) v = (v << 6) | (in[k] & 0x3F);
  d->value = v;
  d->used = n;
  return kDecoded;
}

size_t utf8_length(uint32_t v) { return v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4; }

void write_utf8(uint32_t v, uint8_t* out) {
  size_t n = utf8_length(v);
  static const uint8_t lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  // Filled from the last byte backwards, six bits at a time; what is left of v then fits beside
  // the lead mark. For 0x20AC this stores AC, then 82, then E0 | 2 = E2.
  for (size_t k = n - 1; k > 0; --k) {
    out[k] = static_cast<uint8_t>(0x80 | (v & 0x3F));
    v >>= 6;
  }
  out[0] = static_cast<uint8_t>(n == 1 ? v : (lead[n] | v));
}

// Writes any shift-in the direction still owes; 1 when there is no room for it.
int flush_out_state(Codeset* cs, uint8_t** out, size_t* outleft) {
  uint8_t state = cs->out_state;
  uint8_t bytes[4];
  // close_run works on a copy of the state. If its bytes do not fit, the record still has the run
  // open and the flush can be tried again.
  size_t n = close_run(cs, &state, bytes);
  if (n > *outleft) return 1;
  memcpy(*out, bytes, n);
  *out += n;
  *outleft -= n;
  cs->out_state = state;
  return 0;
}

// Encodes into a scratch buffer first, so a character and any shift bytes before it reach the
// output whole or not at all. The shift state is stored only after the bytes are written, so a
// retry starts from the same state.
int encode_into(Codeset* cs, uint32_t value, uint8_t** out, size_t* outleft) {
  uint8_t bytes[24];
  uint8_t state = cs->out_state;
  uint16_t subs = cs->substitutions;
  size_t n = encode_char(cs, value, &state, bytes);
  if (n > *outleft) {
    cs->substitutions = subs;  // the character is tried again with more room
    return 1;
  }
  memcpy(*out, bytes, n);
  *out += n;
  *outleft -= n;
  cs->out_state = state;
  return 0;
}

}  // namespace

// Input, output and shift state advance together after each complete character. After a return of
// 1 or 2 the pointers stand at the first unconverted character, and the caller can go on from
// there with more room or more input.
int cs_to_ucs2(Codeset* cs, const uint8_t** in, size_t* inleft, uint16_t** out, size_t* outleft) {
  cs = record_or_current(cs);
  if (in == nullptr || *in == nullptr) {
    cs->in_state = 0;
    return 0;
  }
  while (*inleft > 0) {
    Decoded d;
    uint8_t state = cs->in_state;
    uint16_t subs = cs->substitutions;
    DecodeStatus st = decode_char(cs, *in, *inleft, &state, &d);
    if (st == kCutOff) return 2;
    // A stop ends the conversion as a success even though input may remain, so callers must look
    // at inleft and not only at the result.
    if (st == kStop) return 0;
    // Input that yields no character takes no room, so it is consumed even when the output is
    // already full.
    size_t units = d.no_output ? 0 : d.value > 0xFFFF ? 2 : 1;
    if (units > *outleft) {
      // The same character will be decoded again on the next call; without this its substitution
      // would be counted twice.
      cs->substitutions = subs;
      return 1;
    }
    if (units == 1) {
      (*out)[0] = static_cast<uint16_t>(d.value);
    } else if (units == 2) {
      // Splits the value into a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits give D83D
      // and lower ten bits DE00.
      uint32_t v = d.value - 0x10000;
      (*out)[0] = static_cast<uint16_t>(0xD800 | (v >> 10));
      (*out)[1] = static_cast<uint16_t>(0xDC00 | (v & 0x3FF));
    }
    *out += units;
    *outleft -= units;
    *in += d.used;
    *inleft -= d.used;
    cs->in_state = state;
  }
  return 0;
}

int cs_from_ucs2(Codeset* cs, const uint16_t** in, size_t* inleft, uint8_t** out, size_t* outleft) {
  cs = record_or_current(cs);
  if (in == nullptr || *in == nullptr) {
    // With no input, out and outleft are still used, because closing an open run writes bytes.
    // When they do not fit, the result is 1 and the run stays open.
    int rc = flush_out_state(cs, out, outleft);
    if (rc == 0) cs->out_state = 0;
    return rc;
  }
  // Only these types join surrogate pairs into one value; for the others each unit is encoded by
  // itself.
  bool pairs = cs->type == kCsUtf8 || cs->type == kCsGb18030 || cs->type == kCsIcu;
  while (*inleft > 0) {
    uint16_t subs = cs->substitutions;
    uint32_t v = (*in)[0];
    size_t used = 1;
    if (pairs && v >= 0xD800 && v <= 0xDBFF) {
      // A high surrogate at the end of the input may have its partner in the next piece, so it is
      // left unread.
      if (*inleft < 2) return 2;
      uint32_t low = (*in)[1];
      used = 2;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
      } else {
        ++cs->substitutions;
        v = kSubstitute;
      }
    } else if (pairs && v >= 0xDC00 && v <= 0xDFFF) {
      ++cs->substitutions;
      v = kSubstitute;
    }
    if (encode_into(cs, v, out, outleft) != 0) {
      // encode_into restores only the count it found on entry, which already includes a surrogate
      // replaced above. This goes back to the count before the character.
      cs->substitutions = subs;
      return 1;
    }
    *in += used;
    *inleft -= used;
  }
  return 0;
}

int cs_to_utf8(Codeset* cs, const uint8_t** in, size_t* inleft, uint8_t** out, size_t* outleft) {
  cs = record_or_current(cs);
  if (in == nullptr || *in == nullptr) {
    cs->in_state = 0;
    return 0;
  }
  if (!has_table_converter(cs)) return copy_through(in, inleft, out, outleft);
  while (*inleft > 0) {
    Decoded d;
    uint8_t state = cs->in_state;
    uint16_t subs = cs->substitutions;
    // UTF-8 input has no shift state, so read_utf8 does not take one and the state is stored back
    // unchanged below.
    DecodeStatus st = cs->type == kCsUtf8 ? read_utf8(cs, *in, *inleft, &d) : decode_char(cs, *in, *inleft, &state, &d);
    if (st == kCutOff) return 2;
    if (st == kStop) return 0;
    uint32_t v = d.value;
    if (v > 0xFFFF && !writes_four_byte_utf8(cs)) v = kSubstitute;
    size_t n = d.no_output ? 0 : utf8_length(v);
    if (n > *outleft) {
      cs->substitutions = subs;
      return 1;
    }
    if (n) write_utf8(v, *out);
    *out += n;
    *outleft -= n;
    *in += d.used;
    *inleft -= d.used;
    cs->in_state = state;
  }
  return 0;
}

int cs_from_utf8(Codeset* cs, const uint8_t** in, size_t* inleft, uint8_t** out, size_t* outleft) {
  cs = record_or_current(cs);
  if (in == nullptr || *in == nullptr) {
    int rc = flush_out_state(cs, out, outleft);
    if (rc == 0) cs->out_state = 0;
    return rc;
  }
  if (!has_table_converter(cs)) return copy_through(in, inleft, out, outleft);
  while (*inleft > 0) {
    Decoded d;
    uint16_t subs = cs->substitutions;
    if (read_utf8(cs, *in, *inleft, &d) == kCutOff) return 2;
    if (encode_into(cs, d.value, out, outleft) != 0) {
      // Takes back the substitution read_utf8 may have counted for a malformed byte, since that
      // byte stays in the input and is read again.
      cs->substitutions = subs;
      return 1;
    }
    *in += d.used;
    *inleft -= d.used;
  }
  return 0;
}

// ---- conversions with lengths ----

namespace {

// Shared frame of the four conversions: -1 means a terminated input, whose
// terminator is written after the output and counted.
template <typename In, typename Out, typename Run>
int convert_with_lengths(const In* in, int inlen, Out* out, int outsize, bool flush_shift, Codeset* cs, Run run) {
  // Returns the number of output units written, including the terminator for terminated input.
  // Unusable arguments give 0 and leave the output untouched.
  if (outsize <= 0 || out == nullptr || in == nullptr) return 0;
  // Only -1 asks for the terminator search. Any other negative length leaves len at 0 and is
  // treated as empty input.
  bool terminated = inlen == -1;
  size_t len = 0;
  if (terminated) {
    while (in[len] != 0) ++len;
  } else if (inlen > 0) {
    len = static_cast<size_t>(inlen);
  }
  // One unit is held back so the terminator below always fits: with outsize 1 nothing is
  // converted, the terminator alone is written and the result is 1.
  size_t room = static_cast<size_t>(outsize) - (terminated ? 1 : 0);
  const In* ip = in;
  Out* op = out;
  // The status is not passed on; an output that filled up shows only as a smaller count.
  run(cs, &ip, &len, &op, &room);
  if (flush_shift) {
    // Reached only when the output is bytes. The cast is there because the template is also
    // compiled for 16-bit output, where flush_shift is false.
    auto** bytes = reinterpret_cast<uint8_t**>(&op);
    flush_out_state(record_or_current(cs), bytes, &room);
  }
  int written = static_cast<int>(op - out);
  if (terminated) {
    *op = 0;
    ++written;
  }
  return written;
}

}  // namespace

int codeset_to_utf8(Codeset* cs, const char* in, int inlen, char* out, int outsize) {
  return convert_with_lengths(reinterpret_cast<const uint8_t*>(in), inlen, reinterpret_cast<uint8_t*>(out), outsize,
                              false, cs, cs_to_utf8);
}

int utf8_to_codeset(Codeset* cs, const char* in, int inlen, char* out, int outsize) {
  return convert_with_lengths(reinterpret_cast<const uint8_t*>(in), inlen, reinterpret_cast<uint8_t*>(out), outsize,
                              true, cs, cs_from_utf8);
}

int codeset_to_ucs2(Codeset* cs, const char* in, int inlen, uint16_t* out, int outsize) {
  return convert_with_lengths(reinterpret_cast<const uint8_t*>(in), inlen, out, outsize, false, cs, cs_to_ucs2);
}

int ucs2_to_codeset(Codeset* cs, const uint16_t* in, int inlen, char* out, int outsize) {
  return convert_with_lengths(in, inlen, reinterpret_cast<uint8_t*>(out), outsize, true, cs, cs_from_ucs2);
}

// Takes explicit lengths only; -1 is refused here. The buffer comes from calloc and belongs to the
// caller, who releases it with free.
char* utf8_to_codeset_alloc(Codeset* cs, const char* in, int inlen, int* outlen) {
  if (in == nullptr || inlen < 0) return nullptr;
  size_t size = 2 * static_cast<size_t>(inlen) + 1;
  char* out = static_cast<char*>(calloc(size, 1));
  if (out == nullptr) return nullptr;
  int n = utf8_to_codeset(cs, in, inlen, out, static_cast<int>(size));
  if (outlen) *outlen = n;
  return out;
}

char* codeset_to_utf8_alloc(Codeset* cs, const char* in, int inlen, int* outlen) {
  if (in == nullptr || inlen < 0) return nullptr;
  // Three bytes cover any value up to U+FFFF, so an input of 10 single-byte characters gets 31
  // bytes. As above, the caller frees the result.
  size_t size = 3 * static_cast<size_t>(inlen) + 1;
  char* out = static_cast<char*>(calloc(size, 1));
  if (out == nullptr) return nullptr;
  int n = codeset_to_utf8(cs, in, inlen, out, static_cast<int>(size));
  if (outlen) *outlen = n;
  return out;
}

}  // namespace qbscore
