#include "svcbase/setuprt_dll.h"

#include <unistd.h>

#include <climits>

#include "langkit/langkit.h"
#include "qfn/utf8.h"
#include "svcbase/log.h"
#include "svcbase/message_box.h"
#include "svcbase/method_trace.h"

namespace svcbase {

namespace {

constexpr char kLibrary[] = "setuprtlib.dll";
constexpr long kModuleNotFound = 126;

extern "C" void LogMessageCallback(const char16_t* text) {
  LogWrite("setuprt.dll::LogMesg " + qfn::Utf16ToUtf8(text != nullptr ? text : u"") + "\n");
}

extern "C" void LogLineCallback(const char16_t* text) {
  LogWrite(qfn::Utf16ToUtf8(text != nullptr ? text : u"") + "\n");
}

std::string CatalogueText(const char* messageId, long number) {
  icu::UnicodeString text;
  UErrorCode status = U_ZERO_ERROR;
  icu::Formattable argument(static_cast<int32_t>(number));
  FormatMsg(messageId, &argument, number >= 0 ? 1 : 0, text, status);
  std::string utf8;
  return text.toUTF8String(utf8);
}

}  // namespace

CSetuprtDLL::CSetuprtDLL() = default;

CSetuprtDLL::~CSetuprtDLL() {
  if (module_ != nullptr) CSV1_Unload(module_);
}

void CSetuprtDLL::Error(const char* messageId, long number) {
  std::string text = CatalogueText(messageId, number);
  LogWrite(text + "\n");
  ShowMessageBox("Error", text, BoxIcon::kError);
}

bool CSetuprtDLL::Init(const std::string& subdirectory, const std::string& settingsFile,
                       const std::string& target, uint32_t mode, uint32_t optionA,
                       uint32_t optionB) {
  MethodTrace trace("CSetuprtDLL::Init", subdirectory + ", " + settingsFile + ", " + target);
  if (loaded_) return true;
  // The runtime comes from the product's library directory only, never the current one.
  if (CSV1_Load(&module_, kLibrary) != 0) {
    module_ = nullptr;
    Error("QMXCF7050E", kModuleNotFound);
    return false;
  }
  loaded_ = true;
  char current[PATH_MAX] = {};
  if (getcwd(current, sizeof current) == nullptr) current[0] = '\0';
  workingDirectory_ = std::string(current) + "/" + subdirectory;
  mode_ = mode;
  optionA_ = optionA;
  optionB_ = optionB;
  settingsFile_ = qfn::Utf8ToUtf16(settingsFile);
  target_ = qfn::Utf8ToUtf16(target);
  void* entry = nullptr;
  runParms_ = CSV1_Entry(module_, "DllRunParms", &entry) == 0
                  ? reinterpret_cast<SETUPRT_DllRunParms>(entry)
                  : nullptr;
  if (runParms_ == nullptr) {
    trace.Log("DllRunParms is NULL");
    ShowMessageBox("", "DllRunParms is NULL");
  }
  run_ = CSV1_Entry(module_, "DllRun", &entry) == 0 ? reinterpret_cast<SETUPRT_DllRun>(entry)
                                                    : nullptr;
  return true;
}

bool CSetuprtDLL::FillRecord() {
  SETUPRT_RunParms* record = runParms_ != nullptr ? runParms_() : nullptr;
  if (record == nullptr) return false;
  record->logMessage = LogMessageCallback;
  record->mode = mode_;
  record->optionA = optionA_;
  record->optionB = optionB_;
  record->settingsFile = settingsFile_.c_str();
  record->target = target_.c_str();
  record->logLine = LogLineCallback;
  return true;
}

bool CSetuprtDLL::DllRun(const std::string& component, const std::string& parameters) {
  MethodTrace trace("CSetuprtDLL::DllRun", component + ", " + parameters);
  if (component.empty() || !loaded_) return false;
  if (runParms_ == nullptr) {
    Error("QMXCF7051E");
    return false;
  }
  if (!FillRecord()) return false;
  if (run_ == nullptr) {
    Error("QMXCF7052E");
    return false;
  }
  std::u16string name = qfn::Utf8ToUtf16(component);
  std::u16string text = qfn::Utf8ToUtf16(parameters);
  return run_(name.c_str(), target_.c_str(), SETUPRT_RUN, 0, text.c_str()) == 0;
}

bool CSetuprtDLL::DllRemove(const std::string& component, bool flag) {
  MethodTrace trace("CSetuprtDLL::DllRemove", component + ", " + (flag ? "TRUE" : "FALSE"));
  if (component.empty() || !loaded_ || runParms_ == nullptr || run_ == nullptr) return false;
  if (!FillRecord()) return false;
  std::u16string name = qfn::Utf8ToUtf16(component);
  return run_(name.c_str(), target_.c_str(), flag ? SETUPRT_REMOVE : SETUPRT_REMOVE_KEEP, 0,
              nullptr) == 0;
}

}  // namespace svcbase
