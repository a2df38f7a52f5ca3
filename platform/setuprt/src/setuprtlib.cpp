// The installer runtime's stand-in: it logs each call with the record's values through the
// caller's callbacks. A call naming an ini file runs it (install_run.h): a run installs the
// component's Environment key, QFN_ENVPATH values and services from the generated ini and
// the settings file; a removal removes them. Any other component name is answered 0.
#include <string>

#include "install_run.h"
#include "qfn/utf8.h"
#include "setuprt/setuprt.h"

namespace {

SETUPRT_RunParms& Record() {
  static SETUPRT_RunParms record{};
  return record;
}

std::u16string Text(const char16_t* text) { return text != nullptr ? text : u"(null)"; }

bool IsIniPath(const std::string& path) {
  return path.size() > 4 && (path.compare(path.size() - 4, 4, ".ini") == 0 ||
                             path.compare(path.size() - 4, 4, ".INI") == 0);
}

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
  const std::string ini = component != nullptr ? qfn::Utf16ToUtf8(component) : std::string();
  int result = 0;
  if (IsIniPath(ini)) {
    setuprt::Report report = [&record](const std::string& text, bool failure) {
      std::u16string wide = qfn::Utf8ToUtf16("setuprtlib: " + text);
      SETUPRT_LogFunction log = failure ? record.logMessage : record.logLine;
      if (log != nullptr) log(wide.c_str());
    };
    if (operation == SETUPRT_RUN) {
      std::string settings =
          record.settingsFile != nullptr ? qfn::Utf16ToUtf8(record.settingsFile) : std::string();
      // A bare settings file name lies beside the generated ini.
      if (settings.find('/') == std::string::npos) {
        size_t slash = ini.find_last_of('/');
        settings = (slash == std::string::npos ? std::string() : ini.substr(0, slash + 1)) +
                   (settings.empty() ? "qvr.ini" : settings);
      }
      result = setuprt::RunInstall(ini, settings, report);
    } else {
      result = setuprt::RunRemoval(ini, operation == SETUPRT_REMOVE, report);
    }
  }
  if (record.logMessage != nullptr) record.logMessage(result == 0 ? u"run done" : u"run failed");
  return result;
}
