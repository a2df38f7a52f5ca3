#include "msg_writers.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "msg_text.h"
#include "qbs_settings.h"
#include "qbs_trace.h"
#include "qbscore/cnt1.h"
#include "qbscore/msgbuffer.h"
#include "qbscore/qbsms.h"
#include "qbscore/qbstr.h"
#include "qevtlog/eventlog.h"
#include "qfn/bss1.h"
#include "qfn/path.h"

using qbs::kTraceDetail;
using qbs::kTraceError;

#define MSG_ERROR(...) qbstrerr(QBS_TRACE_BLOCK_, __LINE__, __VA_ARGS__)

namespace qbs::msg {

namespace {

constexpr std::size_t kPrefixUnits = 11;  // the id and two blanks
constexpr std::size_t kLineMax = 255;
constexpr std::size_t kOutputNameMax = 259;
constexpr std::size_t kSourceNameMax = 255;

// ---- Universal channel ----

typedef int32_t (*deliver_t)(const char* line);

struct Universal {
  bool on = false;
  deliver_t deliver = nullptr;
};
Universal g_universal;
int32_t g_universal_gate = 0;

void InitializeMessageDelivery(void*) {
  g_universal.on = std::string_view(qfn::ReadSetting(qbs::settings::kUniversalMessages)) == "YES";
  if (!g_universal.on) return;
  void* entry = nullptr;
  int32_t reason = 0;
  CNT1_Initialize();
  uint32_t status = CNT1_Load("QGNNDREG.dll", "QGNMESG", &entry, &reason);
  if (status != 0) {
    MSG_ERROR("Unable to load deliver_message proc, status = %x", status);
    g_universal.on = false;
  } else if (!entry) {
    MSG_ERROR("deliver_message proc is null, reason = %x", reason);
    g_universal.on = false;
  } else {
    g_universal.deliver = reinterpret_cast<deliver_t>(entry);
  }
}

int32_t SendUniversalMessage(int32_t severity, const char* id, const char16_t* text, uint32_t text_bytes) {
  BSS1_InitializeOnce(&g_universal_gate, InitializeMessageDelivery, nullptr, __FILE__, __LINE__);
  if (!g_universal.on) return 0;
  if (!g_universal.deliver) {
    MSG_ERROR("deliver_message proc is null, skipping.");
    return 5;
  }
  std::string local = from_utf16(locale_codepage(), text, text_bytes / 2, kLineMax);
  char line[300];
  std::snprintf(line, sizeof line, "%3u;%.9s;%s", static_cast<unsigned>(severity), id, local.c_str());
  QBS_TRACE(kTraceDetail, "Mesg to Send = <%s>", line);
  if (g_universal.deliver(line) != 0) MSG_ERROR("Universal Message send failed.");
  return 0;
}

// ---- Message log and event log ----

struct GenericWriter {
  std::FILE* stream;
  bool event_log;
  bool time_stamps;
  QEVT_Source* source;
  char output_name[kOutputNameMax + 1];
  char source_name[kSourceNameMax + 1];
};

void ParseEventLogSetting(GenericWriter* state) {
  std::string value = qfn::ReadSetting(qbs::settings::kMessageEventLog);
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && value[at] == ' ') ++at;
    std::size_t end = value.find(' ', at);
    if (end == std::string::npos) end = value.size();
    std::string word = value.substr(at, end - at);
    at = end;
    if (word.empty()) continue;
    if (word == "SYSTEM") {
      state->event_log = true;
      std::string source = qfn::ReadSetting(qbs::settings::kEventSource);
      std::snprintf(state->source_name, sizeof state->source_name, "%.*s", static_cast<int>(kSourceNameMax),
                    source.c_str());
    } else if (word == "FORMAT") {
      state->time_stamps = true;
    } else if (word.size() > kOutputNameMax) {
      // Too long for the state: the console stays the output.
      MSG_ERROR("Message output file name %.64s... exceeds %d characters. Ignored", word.c_str(),
                static_cast<int>(kOutputNameMax));
    } else {
      std::snprintf(state->output_name, sizeof state->output_name, "%s", word.c_str());
      state->time_stamps = true;
    }
  }
}

void InitGenericWriter(void* block) {
  auto* state = static_cast<GenericWriter*>(block);
  ParseEventLogSetting(state);
  if (state->event_log) state->source = QEVT_RegisterEventSource(nullptr, state->source_name);
  state->stream = stdout;
  if (state->output_name[0]) {
    if (std::FILE* file = std::fopen(qfn::NativePath(state->output_name).c_str(), "w+")) {
      state->stream = file;
    } else {
      MSG_ERROR("Unable to open message output file %s", state->output_name);
      state->output_name[0] = '\0';
    }
  }
}

void TermGenericWriter(void* block) {
  auto* state = static_cast<GenericWriter*>(block);
  if (state->output_name[0] && state->stream) std::fclose(state->stream);
  state->stream = nullptr;
  if (state->event_log && state->source) QEVT_DeregisterEventSource(state->source);
  state->source = nullptr;
}

BSS1_Descriptor g_generic_descriptor = {sizeof(GenericWriter), InitGenericWriter, TermGenericWriter, 0, nullptr};

GenericWriter* generic_writer() {
  return static_cast<GenericWriter*>(BSS1_ResolveProcess(&g_generic_descriptor, __FILE__, __LINE__));
}

std::string line_of(const char16_t* text, uint32_t text_bytes) {
  return from_utf16(locale_codepage(), text, text_bytes / 2, kLineMax);
}

std::string WriteGenericMsg(const char16_t* text, uint32_t text_bytes) {
  std::string line = line_of(text, text_bytes);
  GenericWriter* state = generic_writer();
  if (!state || !state->stream) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return line;
  }
  char stamp[64] = "";
  if (state->time_stamps) {
    time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%c ", &local);
  }
  std::fprintf(state->stream, "%s%.*s\n", stamp, static_cast<int>(line.size()), line.c_str());
  std::fflush(state->stream);
  return line;
}

struct EventKind {
  uint16_t type;
  uint32_t id;
};

EventKind event_kind(int32_t severity) {
  constexpr EventKind kInformation{QEVT_INFORMATION_TYPE, 0x40000001};
  constexpr EventKind kWarning{QEVT_WARNING_TYPE, 0x80000002};
  constexpr EventKind kError{QEVT_ERROR_TYPE, 0xC0000003};
  switch (severity) {
    case 0:
    case 60:
      return kInformation;
    case 10:
    case 80:
    case 99:
      return kWarning;
    default:
      return kError;
  }
}

}  // namespace

int32_t WriteToWriter(qbsms_anchor_t& anchor, const char* id, const char16_t* text, uint32_t text_bytes,
                      const char16_t* explanation, uint32_t explanation_bytes, int32_t severity,
                      const char16_t* parameters, uint32_t parameter_bytes) {
  std::lock_guard guard(anchor.lock);
  const uint32_t prefix_bytes = kPrefixUnits * 2;
  const char16_t* body = text_bytes >= prefix_bytes ? text + kPrefixUnits : text;
  const uint32_t body_bytes = text_bytes >= prefix_bytes ? text_bytes - prefix_bytes : 0;
  SendUniversalMessage(severity, id, body, body_bytes);
  QBS_MsgBufferSend(severity, id, body, body_bytes, explanation, explanation_bytes);
  if (anchor.writers.empty()) return 0;
  // Copies with their zero units, so writers can rely on terminated texts.
  std::u16string text_copy(body, body_bytes / 2);
  std::u16string explanation_copy(explanation, explanation_bytes / 2);
  std::u16string parameter_copy(parameters ? parameters : u"", parameters ? parameter_bytes / 2 : 0);
  qbsms_writer_record_t record{};
  record.kind = 1;
  BSS1_Time now{};
  BSS1_GetTime(&now);
  record.seconds = static_cast<uint32_t>(now.seconds);
  record.nanoseconds = now.nanoseconds;
  std::memcpy(record.id, id, kIdLength);
  record.severity = severity;
  record.text_bytes = body_bytes;
  record.text = text_copy.c_str();
  record.explanation_bytes = explanation_bytes;
  record.explanation = explanation_copy.c_str();
  record.parameter_bytes = parameters ? parameter_bytes : 0;
  record.parameters = parameter_copy.c_str();
  for (const auto& writer : anchor.writers) writer.callback(&record, writer.user);
  return 0;
}

int32_t AppendMsgToFile(const char* file_name, const char16_t* text, uint32_t text_bytes) {
  std::FILE* file = std::fopen(qfn::NativePath(file_name).c_str(), "a+");
  if (!file) return 5;
  std::string line = line_of(text, text_bytes);
  std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
  return 0;
}

}  // namespace qbs::msg

extern "C" int32_t qbsmswl(const char*, const char16_t* text, uint32_t text_bytes, const char16_t*, uint32_t,
                           int32_t) {
  qbs::msg::WriteGenericMsg(text, text_bytes);
  return 0;
}

extern "C" int32_t qbsmswo(const char*, const char16_t* text, uint32_t text_bytes, const char16_t*, uint32_t,
                           int32_t severity) {
  using namespace qbs::msg;
  std::string line = WriteGenericMsg(text, text_bytes);
  GenericWriter* state = generic_writer();
  if (state && state->event_log && state->source) {
    EventKind kind = event_kind(severity);
    const char* strings[] = {line.c_str()};
    QEVT_ReportEvent(state->source, kind.type, 0, kind.id, nullptr, 1, 0, strings, nullptr);
  }
  return 0;
}
