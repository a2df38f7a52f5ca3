// The exported message services: opening and closing message bases, writing
// and retrieving messages, and registering writers.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <cstdio>
#include <string>
#include <vector>

#include "msg_builder.h"
#include "msg_internal.h"
#include "msg_text.h"
#include "msg_writers.h"
#include "qbs_settings.h"
#include "qbs_trace.h"
#include "qbscore/qbsms.h"
#include "qbscore/qbstr.h"
#include "qemjournal/opslog.h"
#include "qfn/bss1.h"

using qbs::kTraceFlow;
using namespace qbs::msg;

#define MSG_ERROR(...) qbstrerr(QBS_TRACE_BLOCK_, __LINE__, __VA_ARGS__)

namespace qbs::msg {

namespace {

constexpr uint32_t kTextCapacity = 510;
constexpr uint32_t kExplanationCapacity = 8190;
constexpr uint32_t kParameterCapacity = 1024;
constexpr std::size_t kRetrieveArea = 4095;
constexpr std::size_t kDestinationMax = 255;

qbsms_anchor_t* g_anchor = nullptr;
int32_t g_anchor_gate = 0;

void create_anchor(void*) {
  auto* made = new (std::nothrow) qbsms_anchor_t{};
  if (!made) return;
  std::memcpy(made->eye, "MBAB", 4);
  g_anchor = made;
}

// A thread's chain outlives none of its handles: at thread end they lose
// their owner, so a later close from another thread leaves the chain alone.
void end_thread_chain(void* block) {
  auto* chain = static_cast<ThreadChain*>(block);
  qbsms_anchor_t* anchor = qbsmsan(0);
  if (!anchor) return;
  std::lock_guard guard(anchor->lock);
  for (qbsms_handle_t* h = chain->head; h; h = h->next_in_thread) h->owner = nullptr;
  chain->head = nullptr;
}

BSS1_Descriptor g_chain_descriptor = {sizeof(ThreadChain), nullptr, end_thread_chain, 0, nullptr};

enum class Consumer { kLog, kOperator, kInvalid };

Consumer consumer_of(uint32_t severity) {
  switch (severity) {
    case 0:
    case 10:
    case 20:
    case 30:
    case 40:
      return Consumer::kLog;
    case 50:
    case 60:
    case 70:
    case 80:
    case 90:
    case 99:
      return Consumer::kOperator;
    default:
      return Consumer::kInvalid;
  }
}

int32_t opslog_severity(uint32_t severity) {
  switch (severity) {
    case 10:
      return 5000;
    case 20:
    case 30:
    case 40:
    case 50:
    case 99:
      return 6000;
    default:
      return 4000;
  }
}

// Everything write, retrieve and write-to-destination look up first.
struct Lookup {
  qbsms_anchor_t* anchor = nullptr;
  LoadedBase* base = nullptr;
  const MessageEntry* entry = nullptr;
  char id[kIdLength];
};

int32_t look_up(qbsms_anchor_t* anchor, const char* id, int32_t count, const char* bad_id_text, Lookup* found) {
  if (!anchor) {
    MSG_ERROR("Unable to access MSG2 anchor");
    return QBSMS_NO_ANCHOR;
  }
  found->anchor = anchor;
  found->base = current_base(*anchor);
  if (!found->base) {
    MSG_ERROR("No open message base");
    return QBSMS_NO_BASE;
  }
  if (!padded_id(id, found->id)) {
    MSG_ERROR("%s", bad_id_text);
    return QBSMS_BAD_ID;
  }
  void* entry = nullptr;
  if (int rc = THB1_Find(found->base->ids, nullptr, found->id, &entry); rc != 0) {
    MSG_ERROR("Error retrieving message %s. Status = %d", id, rc);
    return QBSMS_UNKNOWN_ID;
  }
  found->entry = static_cast<const MessageEntry*>(entry);
  if (count != found->entry->parameter_count) {
    MSG_ERROR("Number of parms supplied (%d) does not match number required (%d) for message %9.9s", count,
              found->entry->parameter_count, found->id);
    return QBSMS_PARM_COUNT;
  }
  return 0;
}

// The built texts of one message.
struct Built {
  char16_t text[kTextCapacity / 2];
  uint32_t text_units = kTextCapacity;
  char16_t explanation[kExplanationCapacity / 2];
  uint32_t explanation_units = kExplanationCapacity;
  char16_t parameters[kParameterCapacity / 2];
  uint32_t parameter_bytes = kParameterCapacity;
};

void build(const Lookup& found, int32_t count, va_list arguments, Built* built) {
  // A failed build is not an error: the consumers get empty texts.
  BuildMsg(count, arguments, *found.entry, built->text, &built->text_units, built->explanation,
           &built->explanation_units, built->parameters, &built->parameter_bytes);
  if (built->text_units == 0) built->parameter_bytes = 0;
}

void write_opslog(const Lookup& found, const char* id, int32_t count, va_list arguments) {
  LoadedBase& base = *found.base;
  std::vector<const char16_t*> pointers(static_cast<std::size_t>(count > 0 ? count : 0), nullptr);
  std::vector<char16_t> area(kParameterCapacity / 2);
  bool formatted = false;
  if (count > 0) {
    uint32_t bytes = kParameterCapacity;
    formatted = FormatParms(area.data(), &bytes, count, pointers.data(), used_formats(found.entry->formats),
                            arguments) == 0;
  }
  const std::string caller_id(id);
  const uint32_t severity = found.entry->severity;
  QBS_TRACE(kTraceFlow, "movantaOpsLogMsg: msgBaseName %s rbName %s msgId %s parmCount %d severity %d",
            base.file_name.c_str(), base.bundle_name.c_str(), caller_id.c_str(), count, static_cast<int>(severity));
  const int32_t level = opslog_severity(severity);
  if (count > 10) QBS_TRACE(kTraceFlow, "movantaOpsLogMsg: too many parms: %d", count);
  if (count < 1 || count > 10 || !formatted) {
    movantaOpsLogMsg(base.opslog_mode, level, base.bundle_name.c_str(), caller_id.c_str(),
                     static_cast<const char16_t*>(nullptr));
    return;
  }
  // The parameters one by one, ended by a null pointer.
  const char16_t* p[11] = {};
  for (int32_t i = 0; i < count; ++i) p[i] = pointers[static_cast<std::size_t>(i)];
  movantaOpsLogMsg(base.opslog_mode, level, base.bundle_name.c_str(), caller_id.c_str(), p[0], p[1], p[2], p[3],
                   p[4], p[5], p[6], p[7], p[8], p[9], p[10]);
}

std::string bundle_name_of(const std::string& file_name) {
  std::size_t cut = file_name.rfind('\\');
  if (cut == std::string::npos) cut = file_name.rfind('/');
  return cut == std::string::npos ? file_name : file_name.substr(cut + 1);
}

}  // namespace

ThreadChain* thread_chain() {
  return static_cast<ThreadChain*>(BSS1_ResolveThread(&g_chain_descriptor, __FILE__, __LINE__));
}

bool padded_id(const char* id, char out[kIdLength]) {
  if (!id) return false;
  std::size_t length = strnlen(id, kIdLength + 1);
  if (length > kIdLength) return false;
  std::memset(out, ' ', kIdLength);
  std::memcpy(out, id, length);
  return true;
}

LoadedBase* current_base(qbsms_anchor_t& anchor) {
  ThreadChain* chain = thread_chain();
  std::lock_guard guard(anchor.lock);
  qbsms_handle_t* handle = chain && chain->head ? chain->head : anchor.default_handle;
  return handle ? handle->base : nullptr;
}

}  // namespace qbs::msg

extern "C" {

qbsms_anchor_t* qbsmsan(int32_t mode) {
  if (mode == 1) BSS1_InitializeOnce(&g_anchor_gate, create_anchor, nullptr, __FILE__, __LINE__);
  qbsms_anchor_t* anchor = g_anchor;
  return anchor && std::memcmp(anchor->eye, "MBAB", 4) == 0 ? anchor : nullptr;
}

int32_t qbsmsom(const char* file_name, int32_t, qbsms_token_t* token) {
  qbsms_anchor_t* anchor = qbsmsan(1);
  if (!anchor) return QBSMS_OPEN_FAILED;
  if (!file_name || !token) return QBSMS_OPEN_FAILED;
  // Names longer than the base's field are refused rather than cut.
  const std::size_t length = strnlen(file_name, kFileNameMax + 1);
  if (length > kFileNameMax) {
    MSG_ERROR("Message Base open failed using %.64s..., status = %d", file_name, ENAMETOOLONG);
    return QBSMS_OPEN_FAILED;
  }
  auto* handle = new (std::nothrow) qbsms_handle_t{};
  if (!handle) {
    MSG_ERROR("Unable to allocate %d bytes for message base", static_cast<int>(sizeof(qbsms_handle_t)));
    return QBSMS_NO_MEMORY;
  }
  const std::string name(file_name, length);
  ThreadChain* chain = thread_chain();
  std::lock_guard guard(anchor->lock);
  LoadedBase* base = nullptr;
  for (LoadedBase* loaded : anchor->bases)
    if (loaded->file_name == name) base = loaded;
  if (!base) {
    auto* made = new (std::nothrow) LoadedBase{};
    if (!made) {
      MSG_ERROR("Unable to allocate %d bytes for tree", static_cast<int>(sizeof(LoadedBase)));
      delete handle;
      return QBSMS_NO_MEMORY;
    }
    std::memcpy(made->eye, "MBMT", 4);
    made->file_name = name;
    const std::string mode = qfn::ReadSetting(qbs::settings::kMessageMode);
    if (mode != "MSG2") {
      std::string lower = mode;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::snprintf(made->opslog_mode, sizeof made->opslog_mode, "%.3s", lower.c_str());
      int32_t rc = movantaOpsLogInit(lower.c_str());
      if (rc == 0) {
        made->opslog = true;
        made->bundle_name = bundle_name_of(name).substr(0, 256);
        QBS_TRACE(kTraceFlow, "movantaOpsLogInit passed: rbName is %s.", made->bundle_name.c_str());
      } else {
        QBS_TRACE(kTraceFlow, "movantaOpsLogInit failed, rc = %d", rc);
      }
    }
    if (int32_t rc = load_base(name, made); rc != 0) {
      delete made;
      delete handle;
      return rc;
    }
    anchor->bases.push_back(made);
    base = made;
  }
  std::memcpy(handle->eye, "MSMB", 4);
  handle->anchor = anchor;
  handle->base = base;
  handle->language = base->language;
  if (chain) {
    handle->owner = chain;
    handle->next_in_thread = chain->head;
    chain->head = handle;
  }
  anchor->handles.push_back(handle);
  if (!anchor->default_handle) anchor->default_handle = handle;
  token->handle = handle;
  return 0;
}

int32_t qbsmscm(qbsms_token_t token) {
  qbsms_handle_t* handle = token.handle;
  qbsms_anchor_t* anchor = qbsmsan(0);
  if (!anchor || !handle) return 0;
  std::lock_guard guard(anchor->lock);
  auto found = std::find(anchor->handles.begin(), anchor->handles.end(), handle);
  if (found == anchor->handles.end()) return 0;  // not open (closed already)
  anchor->handles.erase(found);
  if (anchor->default_handle == handle)
    anchor->default_handle = anchor->handles.empty() ? nullptr : anchor->handles.front();
  if (ThreadChain* chain = handle->owner) {
    for (qbsms_handle_t** link = &chain->head; *link; link = &(*link)->next_in_thread) {
      if (*link != handle) continue;
      *link = handle->next_in_thread;
      break;
    }
  }
  delete handle;
  return 0;
}

int32_t qbsmsrm(const char* id, qbsms_text_t* text, qbsms_text_t* explanation, int32_t count, ...) {
  Lookup found;
  if (int32_t rc = look_up(qbsmsan(0), id, count, "Length of message id is invalid", &found)) return rc;
  auto built = std::make_unique<Built>();
  va_list arguments;
  va_start(arguments, count);
  build(found, count, arguments, built.get());
  va_end(arguments);
  const uint32_t codepage = locale_codepage();
  struct Out {
    qbsms_text_t* descriptor;
    const char16_t* units;
    uint32_t length;
  } outs[] = {{text, built->text, built->text_units}, {explanation, built->explanation, built->explanation_units}};
  for (const Out& out : outs) {
    if (!out.descriptor) continue;
    std::string local = from_utf16(codepage, out.units, out.length, kRetrieveArea);
    std::size_t maximum = out.descriptor->maximum > 0 ? static_cast<std::size_t>(out.descriptor->maximum) : 0;
    if (local.size() > maximum) local.resize(maximum);
    if (out.descriptor->buffer) std::memcpy(out.descriptor->buffer, local.data(), local.size());
    out.descriptor->returned = static_cast<int16_t>(out.descriptor->buffer ? local.size() : 0);
  }
  return static_cast<int32_t>(found.entry->severity);
}

int32_t qbsmswm(const char* id, int32_t count, ...) {
  Lookup found;
  if (int32_t rc = look_up(qbsmsan(0), id, count, "Length of message id invalid", &found)) return rc;
  auto built = std::make_unique<Built>();
  va_list arguments;
  va_start(arguments, count);
  build(found, count, arguments, built.get());
  va_end(arguments);
  LoadedBase& base = *found.base;
  if (base.opslog) {
    va_start(arguments, count);
    write_opslog(found, id, count, arguments);
    va_end(arguments);
  }
  const uint32_t severity = found.entry->severity;
  const Consumer consumer = consumer_of(severity);
  if (consumer == Consumer::kInvalid) {
    MSG_ERROR("Invalid severity in definition of message %9.9s", found.id);
    return QBSMS_BAD_SEVERITY;
  }
  const uint32_t text_bytes = built->text_units * 2;
  const uint32_t explanation_bytes = built->explanation_units * 2;
  WriteToWriter(*found.anchor, found.id, built->text, text_bytes, built->explanation, explanation_bytes,
                static_cast<int32_t>(severity), built->parameters, built->parameter_bytes);
  if (consumer == Consumer::kLog) {
    bool special = std::strcmp(id, "QPS1020I") == 0 || std::strcmp(id, "QPS1046I") == 0 ||
                   std::strcmp(id, "QPS1048I") == 0;
    if (base.opslog && special) QBS_TRACE(kTraceFlow, "movantaOpsLog: Special case: call qbsmswl for %s Portava.", id);
    if (!base.opslog || special)
      qbsmswl(found.id, built->text, text_bytes, built->explanation, explanation_bytes, static_cast<int32_t>(severity));
  } else {
    bool special = std::strcmp(id, "QY7SRV032") == 0;
    if (base.opslog && special)
      QBS_TRACE(kTraceFlow, "movantaOpsLog: Special case: call qbsmswo for QY7SRV032 Halvex Complete.");
    if (!base.opslog || special)
      qbsmswo(found.id, built->text, text_bytes, built->explanation, explanation_bytes, static_cast<int32_t>(severity));
  }
  return static_cast<int32_t>(severity);
}

int32_t qbsmswmd(const char* id, const char* destination, int32_t count, ...) {
  Lookup found;
  if (int32_t rc = look_up(qbsmsan(1), id, count, "Length of message id invalid", &found)) return rc;
  auto built = std::make_unique<Built>();
  va_list arguments;
  va_start(arguments, count);
  build(found, count, arguments, built.get());
  va_end(arguments);
  const std::string target(destination ? destination : "", destination ? strnlen(destination, kDestinationMax) : 0);
  return AppendMsgToFile(target.c_str(), built->text, built->text_units * 2);
}

int32_t qbsmsrw(qbsms_writer_t writer, void* user) {
  qbsms_anchor_t* anchor = qbsmsan(0);
  if (!anchor) {
    MSG_ERROR("Unable to access MSG2 anchor");
    return QBSMS_BAD_BASE;
  }
  std::lock_guard guard(anchor->lock);
  for (const auto& w : anchor->writers)
    if (w.callback == writer && w.user == user) {
      MSG_ERROR("Duplicate writer");
      return QBSMS_DUPLICATE_WRITER;
    }
  qbsms_anchor_t::Writer block{{'M', 'B', 'W', 'B'}, writer, user};
  anchor->writers.push_back(block);
  return 0;
}

int32_t qbsmsdw(qbsms_writer_t writer, void* user) {
  qbsms_anchor_t* anchor = qbsmsan(0);
  if (!anchor) {
    MSG_ERROR("Unable to access MSG2 anchor");
    return QBSMS_BAD_BASE;
  }
  std::lock_guard guard(anchor->lock);
  for (auto it = anchor->writers.begin(); it != anchor->writers.end(); ++it)
    if (it->callback == writer && it->user == user) {
      anchor->writers.erase(it);
      return 0;
    }
  return QBSMS_NOT_FOUND;
}

}  // extern "C"
