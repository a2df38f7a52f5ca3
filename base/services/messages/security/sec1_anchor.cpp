#include "sec1_anchor.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string_view>

#include "qbs_settings.h"
#include "qbs_trace.h"
#include "qbscore/cnt1.h"
#include "qbscore/qbsms.h"
#include "qbscore/qbstr.h"
#include "qfn/bss1.h"

using qbs::kTraceFlow;

#define SEC_ERROR(...) qbstrerr(QBS_TRACE_BLOCK_, __LINE__, __VA_ARGS__)

namespace qbs::sec {

namespace {

constexpr std::size_t kKeywordMax = 15;
constexpr std::size_t kClassMapMax = 1023;

std::string g_base_name;
int32_t g_base_name_gate = 0;

void InitMsgBaseName(void*) { g_base_name = qfn::ReadSetting(qbs::settings::kMessageBaseName); }

bool blank(char c) { return c == ' '; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The message base opened for the anchor's messages, closed at scope end.
class Messages {
 public:
  Messages() { open_ = qbsmsom(message_base_name(), 0, &token_) == 0; }
  ~Messages() {
    if (open_) qbsmscm(token_);
  }
  void write(const char* id, int32_t count, const char* first, const char* second = nullptr) {
    if (!open_) return;
    if (count == 1)
      qbsmswm(id, 1, first);
    else
      qbsmswm(id, 2, first, second);
  }

 private:
  qbsms_token_t token_{};
  bool open_ = false;
};

struct Keyword {
  const char* name;
  std::size_t limit;
  int32_t mode;  // 0 for the encode exit
  std::string Anchor::*target;
  int32_t Anchor::*mode_field;
};

const Keyword kKeywords[] = {
    {"VALEXIT", kEntryNameMax, kEntryPoint, &Anchor::command_name, &Anchor::validation_mode},
    {"VALPGM", kProgramNameMax, kProgram, &Anchor::command_name, &Anchor::validation_mode},
    {"DATAEXIT", kEntryNameMax, kEntryPoint, &Anchor::data_name, &Anchor::data_mode},
    {"DATAPGM", kProgramNameMax, kProgram, &Anchor::data_name, &Anchor::data_mode},
    {"REQEXIT", kEntryNameMax, kEntryPoint, &Anchor::request_name, &Anchor::request_mode},
    {"REQPGM", kProgramNameMax, kProgram, &Anchor::request_name, &Anchor::request_mode},
    {"ENCODEEXIT", kEntryNameMax, 0, &Anchor::encode_name, nullptr},
};

void build_class_map(Anchor& anchor, std::string_view text, Messages& messages) {
  anchor.class_map.clear();
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of(",;", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view pair = text.substr(at, end - at);
    at = end + 1;
    if (pair.empty()) continue;
    std::size_t colon = pair.find(':');
    bool bad = pair.size() < 3 || pair.size() > 17 || pair.find(' ') != std::string_view::npos ||
               colon == std::string_view::npos || pair.find(':', colon + 1) != std::string_view::npos;
    if (!bad) {
      std::string_view caller = pair.substr(0, colon), exit = pair.substr(colon + 1);
      bad = caller.empty() || exit.empty() || caller.size() > kClassMax || exit.size() > kClassMax;
      if (!bad) anchor.class_map.push_back({std::string(caller), std::string(exit)});
    }
    if (bad) {
      const std::string shown(pair);
      messages.write("QBS0006", 1, shown.c_str());
      SEC_ERROR("Invalid resource class mapping specified %.*s. Ignored", static_cast<int>(pair.size()), pair.data());
    }
  }
}

void invalid_parm(std::string_view word, Messages& messages, bool with_dot = false) {
  const std::string shown(word);
  messages.write("QBS0005", 1, shown.c_str());
  if (with_dot)
    SEC_ERROR("Invalid parm %.*s specified. Ignored.", static_cast<int>(word.size()), word.data());
  else
    SEC_ERROR("Invalid parm %.*s specified. Ignored", static_cast<int>(word.size()), word.data());
}

void parse_setting(Anchor& anchor, const std::string& value, Messages& messages) {
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && blank(value[at])) ++at;
    if (at >= value.size()) break;
    std::size_t word_end = value.find(' ', at);
    if (word_end == std::string::npos) word_end = value.size();
    std::size_t mark = value.find_first_of(":(", at);
    if (mark == std::string::npos || mark >= word_end) {
      invalid_parm(std::string_view(value).substr(at, word_end - at), messages);
      at = word_end;
      continue;
    }
    const std::string keyword = upper(std::string_view(value).substr(at, std::min(mark - at, kKeywordMax + 1)));
    if (value[mark] == '(') {
      std::size_t close = value.find(')', mark);
      if (keyword != "CLASS") {
        invalid_parm(std::string_view(value).substr(at, word_end - at), messages);
        at = word_end;
        continue;
      }
      if (close == std::string::npos || close - mark - 1 > kClassMapMax) {
        std::size_t end = close == std::string::npos ? value.size() : close + 1;
        invalid_parm(std::string_view(value).substr(at, end - at), messages, true);
        at = end;
        continue;
      }
      build_class_map(anchor, std::string_view(value).substr(mark + 1, close - mark - 1), messages);
      at = close + 1;
      continue;
    }
    const std::string_view name = std::string_view(value).substr(mark + 1, word_end - mark - 1);
    const Keyword* known = nullptr;
    for (const Keyword& k : kKeywords)
      if (keyword == k.name) known = &k;
    if (!known) {
      invalid_parm(std::string_view(value).substr(at, word_end - at), messages);
      at = word_end;
      continue;
    }
    at = word_end;
    if (name.empty()) {
      messages.write("QBS0008", 1, known->name);
      SEC_ERROR("Exit/program name missing for %s", known->name);
      continue;
    }
    std::string_view kept = name;
    if (kept.size() > known->limit) {
      kept = kept.substr(0, known->limit);
      SEC_ERROR("Exit/Program name %.*s specified exceeds maximum. Truncated.", static_cast<int>(name.size()),
                name.data());
    }
    anchor.*(known->target) = std::string(kept);
    if (known->mode_field)
      anchor.*(known->mode_field) = known->mode;
    else
      anchor.encode = true;
  }
}

template <typename Entry>
void load_entry(const char* kind, const std::string& name, Entry* entry, Messages& messages) {
  void* address = nullptr;
  int32_t reason = 0;
  if (CNT1_Load(kExitLibrary, name.c_str(), &address, &reason) != 0 || !address) {
    messages.write("QBS0004", 2, kind, name.c_str());
    SEC_ERROR("Load failed for user defined %s exit %s", kind, name.c_str());
    return;
  }
  *entry = reinterpret_cast<Entry>(address);
}

void create(void* block) {
  auto* made = new (block) Anchor{};
  CNT1_Initialize();
  std::memcpy(made->eye, "SECA", 4);
  const char* value = qfn::ReadSetting(qbs::settings::kSecurityExits);
  if (!value) return;
  Messages messages;
  parse_setting(*made, value, messages);
  if (made->validation_mode == kEntryPoint && !made->command_name.empty())
    load_entry("command", made->command_name, &made->command_exit, messages);
  if (made->data_mode == kEntryPoint && !made->data_name.empty())
    load_entry("data", made->data_name, &made->data_exit, messages);
  if (made->request_mode == kEntryPoint && !made->request_name.empty())
    load_entry("request", made->request_name, &made->request_exit, messages);
  if (made->encode && made->validation_mode == kProgram && !made->encode_name.empty())
    load_entry("encode", made->encode_name, &made->encode_exit, messages);
  QBS_TRACE(kTraceFlow, "Security exits: validation %d, request %d, data %d, encode %d", made->validation_mode,
            made->request_mode, made->data_mode, made->encode ? 1 : 0);
}

void destroy(void* block) {
  auto* made = static_cast<Anchor*>(block);
  int32_t reason = 0;
  if (made->command_exit) CNT1_Delete(kExitLibrary, made->command_name.c_str(), &reason);
  if (made->data_exit) CNT1_Delete(kExitLibrary, made->data_name.c_str(), &reason);
  if (made->request_exit) CNT1_Delete(kExitLibrary, made->request_name.c_str(), &reason);
  if (made->encode_exit) CNT1_Delete(kExitLibrary, made->encode_name.c_str(), &reason);
  made->~Anchor();
}

BSS1_Descriptor g_descriptor = {sizeof(Anchor), create, destroy, 0, nullptr};

}  // namespace

const Anchor* anchor() {
  auto* found = static_cast<const Anchor*>(BSS1_ResolveProcess(&g_descriptor, __FILE__, __LINE__));
  return found && std::memcmp(found->eye, "SECA", 4) == 0 ? found : nullptr;
}

const char* message_base_name() {
  BSS1_InitializeOnce(&g_base_name_gate, InitMsgBaseName, nullptr, __FILE__, __LINE__);
  return g_base_name.c_str();
}

bool write_message(const char* id, int32_t count, const char* first, const char* second) {
  qbsms_token_t token{};
  if (qbsmsom(message_base_name(), 0, &token) != 0) return false;
  if (count == 1)
    qbsmswm(id, 1, first);
  else
    qbsmswm(id, 2, first, second);
  qbsmscm(token);
  return true;
}

}  // namespace qbs::sec
