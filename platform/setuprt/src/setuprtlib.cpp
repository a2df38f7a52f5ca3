// The installer runtime's stand-in: it answers every call with success and logs each one,
// with the record's values, through the caller's callbacks.
#include <string>

#include "qfn/utf8.h"
#include "setuprt/setuprt.h"

namespace {

SETUPRT_RunParms& Record() {
  static SETUPRT_RunParms record{};
  return record;
}

std::u16string Text(const char16_t* text) { return text != nullptr ? text : u"(null)"; }

std::u16string Number(uint32_t value) { return qfn::Utf8ToUtf16(std::to_string(value)); }

}  // namespace

extern "C" __attribute__((visibility("default"))) SETUPRT_RunParms* DllRunParms() {
  if (Record().logLine != nullptr) Record().logLine(u"setuprtlib: DllRunParms");
  return &Record();
}

extern "C" __attribute__((visibility("default"))) int DllRun(const char16_t* component,
                                                             const char16_t* target, int operation,
                                                             int reserved,
                                                             const char16_t* parameters) {
  const SETUPRT_RunParms& record = Record();
  std::u16string line = u"setuprtlib: DllRun component=" + Text(component) + u" target=" +
                        Text(target) + u" operation=" + Number(static_cast<uint32_t>(operation)) +
                        u" reserved=" + Number(static_cast<uint32_t>(reserved)) + u" parameters=" +
                        Text(parameters) + u" mode=" + Number(record.mode) + u" optionA=" +
                        Number(record.optionA) + u" optionB=" + Number(record.optionB) +
                        u" settings=" + Text(record.settingsFile) + u" recordTarget=" +
                        Text(record.target);
  if (record.logLine != nullptr) record.logLine(line.c_str());
  if (record.logMessage != nullptr) record.logMessage(u"run done");
  return 0;
}
