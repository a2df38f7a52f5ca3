// GetParm: what a probe reads of its sample: sample-key words, the next filter element,
// and the code page and language of its request.
#include <cstring>

#include "host_calls.h"
#include "qfn/ras1.h"
#include "qlbcore/probe.h"

using qlbcore::probes::CallHost;
using qlbcore::probes::ContextOf;

namespace {

constexpr int16_t kOrElement = 7;

// Separators between filter elements, which filter mode 5 reads past.
bool IsSeparator(int16_t kind) { return kind == 8 || kind == 9 || kind == 10; }

int32_t NextFilterElement(const PRB1_RequestContext& context, uintptr_t* place) {
  if (context.filterList.object == nullptr) return PRB1_NO_ELEMENT;
  const bool skipSeparators = context.filterMode == PRB1_FILTER_MODE_SKIP_SEPARATORS;
  for (;;) {
    const uintptr_t* element = nullptr;
    int32_t status = CallHost(context.filterList, 1, 3, &element);
    if (status != SQL1_OK) return status;
    if (element == nullptr) return PRB1_NO_ELEMENT;
    const auto* designated = reinterpret_cast<const int16_t*>(element[0]);
    const int16_t kind = designated != nullptr ? *designated : 0;
    if (skipSeparators && IsSeparator(kind)) continue;
    if (skipSeparators && kind == kOrElement) return PRB1_NO_ELEMENT;
    std::memcpy(place, element, 3 * sizeof(uintptr_t));
    return SQL1_OK;
  }
}

// Kind 30: sample-key word 32 designates a pair, whose fifth vector's first operation
// answers.
int32_t FromDesignatedPair(const PRB1_SampleKey& key, uintptr_t* place) {
  const auto* pair = reinterpret_cast<const PRB1_HostPair*>(key.word[32]);
  if (pair == nullptr || pair->object == nullptr) return PRB1_NO_FILTER_LIST;
  return CallHost(*pair, 5, 1, place);
}

int32_t Word(const PRB1_SampleKey& key, int word) { return static_cast<int32_t>(key.word[word]); }

}  // namespace

extern "C" {

int32_t GetParm(uint32_t, PRB1_ProbeObject* probe, int32_t kind, uintptr_t* place) {
  static RAS1_EPB trace = RAS1_EPB_INIT("QLB");
  qfn::TraceFlow flow(&trace, __LINE__);
  if (place == nullptr) return flow.Exit(__LINE__, int32_t{PRB1_NOT_SUPPORTED});
  *place = 0;
  PRB1_RequestContext* context = ContextOf(probe);
  if (context == nullptr || context->sampleKey == nullptr)
    return flow.Exit(__LINE__, int32_t{PRB1_NOT_SUPPORTED});
  const PRB1_SampleKey& key = *context->sampleKey;
  int32_t status = SQL1_OK;
  switch (kind) {
    case 1:
    case 13:
      break;
    case 2:
      *place = key.word[PRB1_SK_ROW];
      status = Word(key, PRB1_SK_ROW_STATUS);
      break;
    case 3:
      *place = key.word[PRB1_SK_PARM3];
      break;
    case 4:
      *place = key.word[PRB1_SK_PARM4];
      status = Word(key, PRB1_SK_PARM4_STATUS);
      break;
    case 5:
      *place = key.word[PRB1_SK_PARM5];
      status = Word(key, PRB1_SK_PARM5_STATUS);
      break;
    case 6: {
      const auto* self = reinterpret_cast<const PRB1_SampleKey*>(probe);
      *place = std::memcmp(self->eyeCatcher, "VSKO", 4) == 0 ? self->word[PRB1_SK_PARM4]
                                                             : key.word[PRB1_SK_PARM6];
      break;
    }
    case 7:
      *place = context->parameterSeven;
      break;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
      *place = key.word[22 + kind - 8];
      break;
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
      *place = key.word[28 + kind - 14];
      break;
    case 19:
      status = NextFilterElement(*context, place);
      break;
    case 20:
    case 21:
    case 22:
      *place = key.word[33 + kind - 20];
      break;
    case 23:
      *place = reinterpret_cast<uintptr_t>(context->sampleKey);
      break;
    case 24:
      *place = key.word[36];
      break;
    case 26:
    case 27:
    case 28: {
      static constexpr int kOperation[] = {4, 5, 7};
      status = context->filterList.object == nullptr
                   ? PRB1_NO_FILTER_LIST
                   : CallHost(context->filterList, 1, kOperation[kind - 26], place);
      break;
    }
    case 29:
      if (context->filterList.object != nullptr)
        status = CallHost(context->filterList, 1, 2, place);
      break;
    case 30:
      status = FromDesignatedPair(key, place);
      break;
    case 32:
      *place = static_cast<uint32_t>(context->codePage);
      break;
    case 33:
      *place = static_cast<uint32_t>(context->languageId);
      break;
    default:
      status = PRB1_NOT_SUPPORTED;
      break;
  }
  return flow.Exit(__LINE__, status);
}

}  // extern "C"
