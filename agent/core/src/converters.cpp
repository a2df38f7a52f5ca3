// The receiving conversions of a start request's thresholds and instructions, installed
// into the agent interface's stubs when the library loads.
#include <cstring>
#include <new>
#include <vector>

#include "qfn/ras1.h"
#include "qgn/predicate.h"
#include "qgn/rpx.h"

namespace {

// Room for the largest block a plan or pool header can declare.
constexpr size_t kTranslateArea = 0x10000;

void ThresholdsFromXmit(uint32_t drep, const Novem_RPX_ThresholdsXmit* xmit,
                        Novem_RPX_Thresholds* local) {
  RAS1_DECLARE("QGN");
  *local = nullptr;
  if (xmit == nullptr || xmit->data == nullptr) return;
  if (xmit->type == 1) {
    size_t entries = xmit->planLen;
    // Only whole entries that arrived are read.
    if (entries * NOVEM_PRED_ENTRY > xmit->count) entries = xmit->count / NOVEM_PRED_ENTRY;
    *local = new (std::nothrow) Novem_PredicateArray(static_cast<int>(entries), xmit->data);
  } else if (xmit->type == 2 || xmit->type == 3) {
    size_t total = static_cast<size_t>(xmit->planLen) + xmit->litLen;
    if (total > xmit->count || xmit->planLen == 0) {
      RAS1_TRACE(RAS1_ERROR, "Filter plan of %u and pool of %u bytes do not fit %u bytes",
                 xmit->planLen, xmit->litLen, xmit->count);
      return;
    }
    // The translators walk each block by the lengths its own header declares (16-bit
    // fields), not by what arrived: each block is translated in an area that covers any
    // header, so that a header claiming more than was sent reads zeros, never past the
    // data, and the plan's walk cannot convert bytes of the pool behind it.
    std::vector<unsigned char> plan(kTranslateArea, 0), pool(kTranslateArea, 0);
    memcpy(plan.data(), xmit->data, xmit->planLen);
    memcpy(pool.data(), xmit->data + xmit->planLen, xmit->litLen);
    FLT1_TranslateFilterPlanRPX(drep, plan.data());
    if (xmit->litLen > 0) FLT1_TranslateLiteralPoolRPX(drep, pool.data());
    std::vector<unsigned char> copy(plan.begin(), plan.begin() + xmit->planLen);
    copy.insert(copy.end(), pool.begin(), pool.begin() + xmit->litLen);
    *local = new (std::nothrow) Novem_PredicateFilter(xmit->planLen, xmit->litLen, copy.data());
  }
}

void ThresholdsFree(Novem_RPX_Thresholds* local) {
  delete *local;
  *local = nullptr;
}

void InstructionsFromXmit(uint32_t, const Novem_RPX_InstructionsXmit* xmit, char** local) {
  size_t n = xmit != nullptr && xmit->data != nullptr ? xmit->lastByte : 0;
  if (xmit != nullptr && n > xmit->count) n = xmit->count;
  auto* text = new char[n + 1];
  if (n > 0) memcpy(text, xmit->data, n);
  text[n] = '\0';
  *local = text;
}

void InstructionsFree(char** local) {
  delete[] *local;
  *local = nullptr;
}

const Novem_RPX_Converters kConverters = {ThresholdsFromXmit, ThresholdsFree,
                                          InstructionsFromXmit, InstructionsFree};

struct Installer {
  Installer() { Novem_RPX_SetConverters(&kConverters); }
};
Installer g_installer;

}  // namespace
