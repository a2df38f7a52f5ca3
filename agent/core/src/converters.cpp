// The receiving conversions of a start request's thresholds and instructions, installed
// into the agent interface's stubs when the library loads.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "qfn/bytes.h"
#include "qfn/ras1.h"
#include "qgn/oplog.h"
#include "qgn/predicate.h"
#include "qgn/rpx_converters.h"
#include "qrp/stub_body.h"

namespace {

// An operator word with this bit carries a value that is not text.
constexpr uint16_t kRawValue = 0x1000;
// The mark of a UTF-8 literal in instructions, and its closing quote.
constexpr char kUtf8Mark[] = "N\"";
constexpr char kQuote = '"';

// How the sender's representation differs from ours, by the agent's conversion block.
using Difference = qrp::StubConversion;

Difference Compare(uint32_t drep) {
  const Novem_RPX_Conversion& local = Novem_RPX_ConversionBlock();
  return qrp::StubConversionFrom(drep, local.localDrep, local.asciiToEbcdic, local.ebcdicToAscii);
}

void Translate(const Difference& d, uint8_t* text, size_t n) {
  if (d.characters == nullptr) return;
  for (size_t i = 0; i < n; ++i) text[i] = d.characters[text[i]];
}

// Brings the entries of a predicate array into local form in place.
void ConvertEntries(const Difference& d, uint8_t* entries, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t* e = entries + i * NOVEM_PRED_ENTRY;
    uint16_t oper = 0;
    if (!d.sameRepresentation) {
      oper = qfn::Load16(e, d.bigEndian);
      Translate(d, e + 2, 12);
      if (oper < kRawValue) Translate(d, e + 14, 64);
    } else {
      memcpy(&oper, e, 2);
    }
    if (oper >= kRawValue) oper = static_cast<uint16_t>(oper - kRawValue);
    memcpy(e, &oper, 2);  // the predicate reads the word in local order
  }
}

// The filter engine converts a plan and a pool by the lengths written inside them,
// which the sender chose; each is converted in a zero-filled copy with room for the
// longest walk such 16-bit lengths can describe, and what arrived is taken back.
constexpr size_t kWalkRoom = 2 * 0x10000;

void TranslateFilter(uint32_t drep, size_t planLen, size_t litLen, unsigned char* data) {
  std::vector<unsigned char> room(kWalkRoom + planLen);
  memcpy(room.data(), data, planLen);
  FLT1_TranslateFilterPlanRPX(drep, room.data());
  memcpy(data, room.data(), planLen);
  if (litLen == 0) return;
  std::fill(room.begin(), room.end(), 0);
  room.resize(kWalkRoom + litLen);
  memcpy(room.data(), data + planLen, litLen);
  FLT1_TranslateLiteralPoolRPX(drep, room.data());
  memcpy(data + planLen, room.data(), litLen);
}

const Novem_RPX_Converters kConverters = {
    Novem_RPX_Thresholds_from_xmit_rep, Novem_RPX_Thresholds_free,
    Novem_RPX_Instructions_from_xmit_rep, Novem_RPX_Instructions_free};

struct Installer {
  Installer() { Novem_RPX_SetConverters(&kConverters); }
};
Installer g_installer;

}  // namespace

void Novem_RPX_Thresholds_from_xmit_rep(uint32_t drep, const Novem_RPX_ThresholdsXmit* xmit,
                                        Novem_RPX_Thresholds* local) {
  RAS1_DECLARE("QGN");
  *local = nullptr;
  if (xmit == nullptr) return;
  RAS1_TRACE(RAS1_DETAIL, "Thresholds: type <%d>, planLen <%d>, litLen <%d>, lastByte <%d>\n",
             xmit->type, xmit->planLen, xmit->litLen, xmit->lastByte);
  if (xmit->type == 1) {
    size_t entries = xmit->planLen;
    if (entries == 0 || xmit->data == nullptr) return;
    // Only whole entries that arrived are read.
    if (entries * NOVEM_PRED_ENTRY > xmit->count) entries = xmit->count / NOVEM_PRED_ENTRY;
    std::vector<uint8_t> copy(xmit->data, xmit->data + entries * NOVEM_PRED_ENTRY);
    ConvertEntries(Compare(drep), copy.data(), entries);
    auto* array = new (std::nothrow) Novem_PredicateArray(static_cast<int>(entries), copy.data());
    *local = array;
    if (array != nullptr) array->HideValuesUntilBound();
    if (array != nullptr && (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)) {
      RAS1_TRACE(RAS1_DETAIL, "---------- Predicate Array to Agent ----------");
      array->PrintSelf();
    }
  } else if (xmit->type == 2 || xmit->type == 3) {
    if (xmit->planLen == 0 || xmit->data == nullptr) return;
    size_t total = static_cast<size_t>(xmit->planLen) + xmit->litLen;
    if (total > xmit->count) {
      RAS1_TRACE(RAS1_ERROR, "Filter plan of %u and pool of %u bytes do not fit %u bytes",
                 xmit->planLen, xmit->litLen, xmit->count);
      return;
    }
    std::vector<unsigned char> copy(xmit->data, xmit->data + total);
    if (!Compare(drep).sameRepresentation)
      TranslateFilter(drep, xmit->planLen, xmit->litLen, copy.data());
    auto* filter =
        new (std::nothrow) Novem_PredicateFilter(xmit->planLen, xmit->litLen, copy.data());
    *local = filter;
    if (filter != nullptr) filter->HideValuesUntilBound();
    if (filter != nullptr && (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)) {
      RAS1_TRACE(RAS1_DETAIL, "---------- Predicate Filter to Agent ----------");
      filter->PrintSelf();
    }
  } else {
    static const char kUnknown[] = "Unknown threshold type received, filtering will be skipped.";
    Vexo_insert_log("QGNRPC000", kUnknown, "QGNARPCX");
    RAS1_TRACE(RAS1_ERROR, "%s", kUnknown);
  }
}

void Novem_RPX_Thresholds_free(Novem_RPX_Thresholds* local) {
  // The manager routine hands the predicate to the request and leaves null here; what is
  // left belongs to a call that failed on the way.
  delete *local;
  *local = nullptr;
}

void Novem_RPX_Instructions_from_xmit_rep(uint32_t drep, const Novem_RPX_InstructionsXmit* xmit,
                                          char** local) {
  RAS1_DECLARE("QGN");
  *local = nullptr;
  size_t n = xmit != nullptr && xmit->data != nullptr ? xmit->lastByte : 0;
  if (xmit != nullptr && n > xmit->count) n = xmit->count;
  RAS1_TRACE(RAS1_DETAIL, "Received Instructions: lastByte <%d>\n", static_cast<int>(n));
  auto* text = new (std::nothrow) char[n + 1];
  if (text == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Can't allocate %d bytes for utf8 instructions buffer!",
               static_cast<int>(n));
    return;
  }
  const Difference d = Compare(drep);
  auto* out = reinterpret_cast<uint8_t*>(text);
  const uint8_t* in = n > 0 ? xmit->data : nullptr;
  size_t pos = 0, length = 0;
  while (pos < n) {
    // The next literal's mark, in the bytes from pos on.
    size_t mark = pos;
    while (mark + 1 < n && !(in[mark] == kUtf8Mark[0] && in[mark + 1] == kUtf8Mark[1])) ++mark;
    if (mark + 1 >= n) mark = n;
    memcpy(out + length, in + pos, mark - pos);
    Translate(d, out + length, mark - pos);
    length += mark - pos;
    if (mark == n) break;
    // The closing quote; a doubled quote stands for one inside the literal.
    size_t close = mark + 2;
    for (; close < n; ++close) {
      if (in[close] != kQuote) continue;
      if (close + 1 < n && in[close + 1] == kQuote) {
        RAS1_TRACE(RAS1_DETAIL, "Found escaped UTF8_N_QUOTE");
        ++close;
        continue;
      }
      break;
    }
    if (close >= n) {
      RAS1_TRACE(RAS1_ERROR, "Could not find N  UTF8_N_QUOTE");
      break;  // the text ends where the literal began
    }
    memcpy(out + length, in + mark, close + 1 - mark);
    length += close + 1 - mark;
    pos = close + 1;
  }
  text[length] = '\0';
  RAS1_TRACE(RAS1_DETAIL, "---------- Instructions To Agent, len: %d ----------",
             static_cast<int>(length));
  *local = text;
}

void Novem_RPX_Instructions_free(char** local) {
  delete[] *local;
  *local = nullptr;
}
