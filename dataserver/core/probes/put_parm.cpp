// PutParm: what a probe hands back of its sample (its row and further values) and the
// code page and language it gives its values in.
#include <cstring>

#include "host_calls.h"
#include "qfn/ras1.h"
#include "qlbcore/probe.h"
#include "row_translation.h"

using qlbcore::probes::CallHost;
using qlbcore::probes::ContextOf;
using qlbcore::probes::TableName;

namespace {

constexpr uint32_t kHostSetsCodePage = 0x10000;

// Sub-kind and value of kind 31.
struct AttributeValue {
  int32_t subKind;
  int32_t value;
};

void SetFlag(uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

bool NlsEnabled(const PRB1_RequestContext& context) {
  return (context.nlsFlags & PRB1_NLS_ENABLED) != 0;
}

int32_t PutRow(PRB1_RequestContext& context, uintptr_t value) {
  PRB1_SampleKey& key = *context.sampleKey;
  key.word[PRB1_SK_ROW] = value;
  key.word[PRB1_SK_ROW_STATUS] = 0;
  auto* row = reinterpret_cast<unsigned char*>(value);
  if ((context.nlsFlags & PRB1_NLS_ROWS_TRANSLATED) == 0) {
    context.rowBuffer = row;
    return SQL1_OK;
  }
  if ((context.flags & PRB1_FLAG_TRANSLATE_ROWS) == 0) {
    const bool copyWanted = key.word[PRB1_SK_ROW_COPY] != 0;
    if (copyWanted && (context.flags & PRB1_FLAG_ALTERNATE_ROW) == 0 && row != nullptr &&
        context.rowBuffer != nullptr && context.rowLength > 0) {
      if (row != context.rowBuffer)
        std::memmove(context.rowBuffer, row, static_cast<size_t>(context.rowLength));
    } else {
      context.rowBuffer = row;
    }
    return SQL1_OK;
  }
  return qlbcore::probes::TranslateRow(context, row);
}

// The code page the probe gives its values in: the host's request object takes it, or
// the context keeps it.
void TakeCodePage(PRB1_RequestContext& context, int32_t codePage) {
  if ((context.nlsFlags & PRB1_NLS_HOST_TAKES_ATTRIBUTES) != 0) {
    CallHost(static_cast<uint32_t>(static_cast<uint16_t>(context.header.number)), &context.header,
             5, 10, kHostSetsCodePage, codePage, context.languageId);
    return;
  }
  context.codePage = codePage;
  SetFlag(context.flags, PRB1_FLAG_NO_PROBE_CODE_PAGE, false);
  SetFlag(context.flags, PRB1_FLAG_PROBE_CODE_PAGE, true);
}

int32_t NotAvailable(RAS1_EPB* trace, const char* format, int32_t value) {
  if (qfn::RAS1_Level(trace) & RAS1_ERROR)
    RAS1_Printf(trace, __LINE__, format, static_cast<int>(value), SQL1_BAD_ATTRIBUTE);
  return SQL1_BAD_ATTRIBUTE;
}

void TraceCodePage(RAS1_EPB* trace, const char* format, const PRB1_RequestContext& context,
                   int32_t codePage) {
  if (qfn::RAS1_Level(trace) & RAS1_DETAIL)
    RAS1_Printf(trace, __LINE__, format, static_cast<int>(codePage),
                static_cast<unsigned>(context.languageId), TableName(context.sampleKey),
                static_cast<unsigned>(context.nlsFlags), static_cast<unsigned>(context.flags));
}

int32_t PutAttribute(RAS1_EPB* trace, PRB1_RequestContext& context,
                     const AttributeValue* attribute) {
  if (attribute == nullptr) return SQL1_OK;
  switch (attribute->subKind) {
    case 1:
      if (attribute->value != 0 && attribute->value != 1) return SQL1_BAD_ARGUMENT;
      SetFlag(context.flags, PRB1_FLAG_ALTERNATE_ROW, attribute->value == 1);
      return SQL1_OK;
    case 2: {
      if (attribute->value != 0 && attribute->value != 1) return SQL1_BAD_ARGUMENT;
      const bool on = attribute->value == 1;
      SetFlag(context.flags, PRB1_FLAG_PREFILTERED, on);
      if (qfn::RAS1_Level(trace) & RAS1_DETAIL)
        RAS1_Printf(trace, __LINE__,
                    on ? "PreFiltered ON for Table %.32s %.01X. 0x%.08X"
                       : "PreFiltered OFF for Table %.32s %.01X. 0x%.08X",
                    TableName(context.sampleKey), static_cast<unsigned>(context.nlsFlags),
                    static_cast<unsigned>(context.flags));
      return SQL1_OK;
    }
    case 3:
      if (!NlsEnabled(context))
        return NotAvailable(trace, "Attribute Code Page %d Not Available. status %d ",
                            attribute->value);
      TraceCodePage(trace, "Attr CodePage %d. LanguageId 0x%.08X For %.32s %.01X flags 0x%.08X",
                    context, attribute->value);
      TakeCodePage(context, attribute->value);
      return SQL1_OK;
    case 4:
      if (!NlsEnabled(context))
        return NotAvailable(trace, "Attribute LanguageId %d Not Available. status %d ",
                            attribute->value);
      if ((context.nlsFlags & PRB1_NLS_HOST_TAKES_ATTRIBUTES) != 0) {
        context.languageId = attribute->value;
        SetFlag(context.flags, PRB1_FLAG_PROBE_LANGUAGE, true);
      }
      return SQL1_OK;
    default:
      return SQL1_BAD_ARGUMENT;
  }
}

}  // namespace

extern "C" {

int32_t PutParm(uint32_t, PRB1_ProbeObject* probe, int32_t kind, uintptr_t value) {
  static RAS1_EPB block = RAS1_EPB_INIT("QLB");
  RAS1_EPB* trace = &block;
  qfn::TraceFlow flow(trace, __LINE__);
  PRB1_RequestContext* context = ContextOf(probe);
  if (context == nullptr || context->sampleKey == nullptr)
    return flow.Exit(__LINE__, int32_t{PRB1_NOT_SUPPORTED});
  PRB1_SampleKey& key = *context->sampleKey;
  const auto asInt = static_cast<int32_t>(value);
  switch (kind) {
    case 2:
      return flow.Exit(__LINE__, PutRow(*context, value));
    case 3:
      key.word[PRB1_SK_PARM3] = value;
      key.word[PRB1_SK_PARM3_STATUS] = 0;
      probe->link->value = value;
      probe->link->reserved = 0;
      break;
    case 4:
      key.word[PRB1_SK_PARM4] = value;
      key.word[PRB1_SK_PARM4_STATUS] = 0;
      break;
    case 5:
      key.word[PRB1_SK_PARM5] = value;
      key.word[PRB1_SK_PARM5_STATUS] = 0;
      break;
    case 20:
      key.word[33] = value;
      break;
    case 31:
      return flow.Exit(
          __LINE__, PutAttribute(trace, *context, reinterpret_cast<const AttributeValue*>(value)));
    case 32:
      if (!NlsEnabled(*context))
        return flow.Exit(__LINE__,
                         NotAvailable(trace, "Parm Code Page %d Not Available. status %d ", asInt));
      TraceCodePage(trace, "Parm CodePage %d. LanguageId 0x%.08X For %.32s %.01X flags 0x%.08X",
                    *context, asInt);
      TakeCodePage(*context, asInt);
      break;
    case 33:
      if (!NlsEnabled(*context))
        return flow.Exit(__LINE__,
                         NotAvailable(trace, "Parm LanuageId %d Not Available. status %d ", asInt));
      if ((context->nlsFlags & PRB1_NLS_HOST_TAKES_ATTRIBUTES) != 0) {
        context->languageId = asInt;
        SetFlag(context->flags, PRB1_FLAG_NO_PROBE_LANGUAGE, false);
        SetFlag(context->flags, PRB1_FLAG_PROBE_LANGUAGE, true);
      }
      break;
    default:
      break;
  }
  return flow.Exit(__LINE__, int32_t{SQL1_OK});
}

}  // extern "C"
