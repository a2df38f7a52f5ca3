// The MSG2 message log and national-language messages from resource bundles. The
// process-wide default converter of ICU is never changed here: every conversion names
// its converter.
#include "xdpudp/messages.h"

#include <unicode/ucnv.h>
#include <unicode/umsg.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "qbscore/qbsms.h"
#include "qfn/bss1.h"
#include "qfn/fixed_field.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qlctext/nls2.h"
#include "qth/pthread.h"
#include "util_settings.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB messages_trace = {"messages", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr int kParameterUnits = 512;
constexpr int kMessageUnits = 2048;

struct Msg2State {
  std::mutex lock;
  qbsms_token_t token{};
  bool open = false;
};

Msg2State& TheMsg2() {
  static Msg2State* state = new Msg2State;  // kept to process end
  return *state;
}

// "…vq.msg" becomes "…vq_<instance>.msg" for a named instance.
void InstanceEventLog() {
  const char* value = xdpudp::ReadUtilSetting(xdpudp::settings::kMessagesToEventLog);
  const char* instance = QAV0_QueryProductSpec(33);
  if (value == nullptr || instance == nullptr || *instance == '\0') return;
  const char* at = strstr(value, "vq.msg");
  if (at == nullptr) return;
  std::string assignment =
      "QBS_MSG2_EVENTLOG=" + std::string(value, at) + "vq_" + instance + ".msg";
  int rc = BSS1_PutEnv(assignment.c_str());
  if (rc != 0)
    RAS1_Printf(&messages_trace, __LINE__, "BSS1_PutEnv failed for <%s>, rc: %d errno: %d\n",
                assignment.c_str(), rc, errno);
}

const char* KeyPrefix(int kind) {
  switch (kind) {
    case 1:
      return "QAVPA";
    case 2:
      return "QAVPG";
    case 3:
      return "QAVPL";
    case 4:
    case 5:
      return "QAVPS";
    case 6:
      return "QAVPV";
    case 7:
      return "QAVA";
  }
  return "";
}

std::string BundlePath() {
  static std::mutex lock;
  static std::string path;
  std::lock_guard<std::mutex> hold(lock);
  if (path.empty()) {
    const char* directory = xdpudp::ReadUtilSetting(xdpudp::settings::kResourceBundlePath);
    if (directory == nullptr)
      directory = xdpudp::ReadUtilSetting(xdpudp::settings::kLocaleDirectory);
    path = qfn::NativePath(std::string(directory) + "/qavpmsg/");
  }
  return path;
}

// One parameter from the default code page to UTF-16 ("?" when missing).
void ParameterToUtf16(const char* text, UChar* out, int32_t capacity) {
  out[0] = 0;
  if (text == nullptr || *text == '\0') text = "?";
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(nullptr, &status),
                                                               &ucnv_close);
  if (U_FAILURE(status)) {
    RAS1_Printf(&messages_trace, __LINE__,
                "Could not open converter for subtext <%s>, error <%s>\n", text,
                u_errorName(status));
    return;
  }
  ucnv_toUChars(converter.get(), out, capacity, text, -1, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) {
    RAS1_Printf(&messages_trace, __LINE__, "Could not convert subtext <%s> to UTF16, error <%s>\n",
                text, u_errorName(status));
    out[0] = 0;
  }
}

}  // namespace

int QAV0_OpenMSG2() {
  Msg2State& state = TheMsg2();
  std::lock_guard<std::mutex> hold(state.lock);
  const char* directory = xdpudp::ReadUtilSetting(xdpudp::settings::kResourceBundlePath);
  if (state.open) return 0;
  const char* bundle = xdpudp::ReadUtilSetting(xdpudp::settings::kMessageBundle);
  InstanceEventLog();
  std::string path =
      directory != nullptr ? qfn::NativePath(std::string(directory) + "/" + bundle) : bundle;
  int32_t rc = qbsmsom(path.c_str(), static_cast<int32_t>(path.size()), &state.token);
  if (rc != 0) {
    RAS1_Printf(&messages_trace, __LINE__, "***MSG2_OpenMsgBase failed for %s, rc %d\n",
                path.c_str(), rc);
    return rc;
  }
  state.open = true;
  qbsmswm("QAV0500I", 0);
  return 0;
}

int QAV0_WriteMSG2() { return 0; }

int QAV0_CloseMSG2() {
  Msg2State& state = TheMsg2();
  std::lock_guard<std::mutex> hold(state.lock);
  if (!state.open) return 0;
  qbsmswm("QAV0501I", 0);
  qth::pthread_yield();
  qbsmscm(state.token);
  state.token = qbsms_token_t{};
  state.open = false;
  return 0;
}

void QAV0_NLS2_Message(int kind, char* out, size_t out_size, int number, const char* p1,
                       const char* p2, const char* p3, const char* p4, const char* p5) {
  if (out == nullptr || out_size == 0) return;
  out[0] = '\0';
  std::string bundle_path = BundlePath();

  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  if (locale == nullptr) {
    RAS1_Printf(
        &messages_trace, __LINE__,
        "NLS2_GetLocale call failed <%s> unable to retrieve Message ID %d from resource bundle\n",
        u_errorName(static_cast<UErrorCode>(status)), number);
    printf("Unable to locate Message ID %d in resource bundle, error code is %s\n", number,
           u_errorName(static_cast<UErrorCode>(status)));
    return;
  }
  std::unique_ptr<NLS2_Locale, void (*)(NLS2_Locale*)> locale_hold(locale, [](NLS2_Locale* l) {
    int32_t rc = NLS2_ReleaseLocale(l);
    if (rc != 0)
      RAS1_Printf(&messages_trace, __LINE__,
                  "*** NLS2_ReleaseLocale for locale @%p failed with rc %d\n",
                  static_cast<void*>(l), rc);
  });
  const char* chosen = QAV0_QueryProductSpec(47);
  std::string locale_name = chosen != nullptr && *chosen != '\0' ? chosen : locale->ICU_Locale;

  std::string key = KeyPrefix(kind) + std::to_string(number);
  // The bundle is looked up in the chosen locale: our own locale object takes its name.
  if (!qfn::CopyToField(locale->ICU_Locale, locale_name.c_str())) {
    RAS1_Printf(&messages_trace, __LINE__,
                "Locale name <%s> is too long, message %s not retrieved\n", locale_name.c_str(),
                key.c_str());
    return;
  }
  int32_t nls_status = 0;
  std::unique_ptr<NLS2_UResourceBundle, void (*)(NLS2_UResourceBundle*)> bundle(
      NLS2_ResourceOpen(bundle_path.c_str(), locale, &nls_status), &NLS2_ResourceClose);
  if (!bundle) {
    const char* reason = u_errorName(static_cast<UErrorCode>(nls_status));
    RAS1_Printf(&messages_trace, __LINE__,
                "Could not find any qavpmsg resource bundles in directory %s.  Error <%s> \n",
                bundle_path.c_str(), reason);
    printf("QAVPV599E - ERROR: Could not find any qavpmsg resource bundles in directory %s\n",
           bundle_path.c_str());
    printf("Error code is %s\n", reason);
    return;
  }
  int32_t pattern_length = 0;
  const char16_t* pattern16 =
      NLS2_GetStringByKey(bundle.get(), key.c_str(), &pattern_length, &nls_status);
  if (pattern16 == nullptr) {
    RAS1_Printf(&messages_trace, __LINE__, "Could not retrieve message %s.  Error <%s>\n",
                key.c_str(), u_errorName(static_cast<UErrorCode>(nls_status)));
    return;
  }
  const UChar* pattern = reinterpret_cast<const UChar*>(pattern16);
  UErrorCode error = U_ZERO_ERROR;

  UChar parameters[5][kParameterUnits];
  const char* texts[5] = {p1, p2, p3, p4, p5};
  for (int i = 0; i < 5; ++i) ParameterToUtf16(texts[i], parameters[i], kParameterUnits);

  UChar formatted[kMessageUnits];
  error = U_ZERO_ERROR;
  int32_t length =
      u_formatMessage(locale_name.c_str(), pattern, pattern_length, nullptr, 0, &error,
                      parameters[0], parameters[1], parameters[2], parameters[3], parameters[4]);
  if (U_FAILURE(error) && error != U_BUFFER_OVERFLOW_ERROR) {
    RAS1_Printf(&messages_trace, __LINE__,
                "NLS2_FormatMessage returned error <%s> for message key <%s>\n", u_errorName(error),
                key.c_str());
    return;
  }
  error = U_ZERO_ERROR;
  int32_t capacity = length + 1 < kMessageUnits ? length + 1 : kMessageUnits;
  length =
      u_formatMessage(locale_name.c_str(), pattern, pattern_length, formatted, capacity, &error,
                      parameters[0], parameters[1], parameters[2], parameters[3], parameters[4]);
  if (U_FAILURE(error)) {
    RAS1_Printf(&messages_trace, __LINE__,
                "Second call to NLS2_FormatMessage returned error <%s> for message key <%s>\n",
                u_errorName(error), key.c_str());
    if (error != U_BUFFER_OVERFLOW_ERROR) return;
    length = kMessageUnits;
  }
  if (length > kMessageUnits) length = kMessageUnits;

  error = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(
      ucnv_open(kind == 3 ? "UTF-8" : nullptr, &error), &ucnv_close);
  if (U_FAILURE(error)) {
    RAS1_Printf(&messages_trace, __LINE__, "Could not open output converter, error <%s>\n",
                u_errorName(error));
    return;
  }
  // Whole characters only: a message cut to the buffer never ends in half a character.
  int32_t units = length;
  while (units > 0) {
    error = U_ZERO_ERROR;
    int32_t bytes = ucnv_fromUChars(converter.get(), out, static_cast<int32_t>(out_size - 1),
                                    formatted, units, &error);
    if (U_SUCCESS(error) || error == U_STRING_NOT_TERMINATED_WARNING) {
      out[bytes < static_cast<int32_t>(out_size) ? bytes : static_cast<int32_t>(out_size) - 1] =
          '\0';
      return;
    }
    if (error != U_BUFFER_OVERFLOW_ERROR) {
      RAS1_Printf(&messages_trace, __LINE__, "Conversion error, error <%s>\n", u_errorName(error));
      out[0] = '\0';
      return;
    }
    --units;
    if (units > 0 && U16_IS_TRAIL(formatted[units])) --units;
    ucnv_reset(converter.get());
  }
  out[0] = '\0';
}
