// The process anchor: its settings, the verbose log and the message parameter.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client.h"
#include "qfn/owner_only_file.h"
#include "settings.h"

namespace qavclient {
namespace {

// The library's anchors: one per process, created by the first call that needs it.
std::unique_ptr<Anchor> g_anchor;
bool g_bypass = false;
std::string g_message_parameter;

constexpr std::size_t kMessageParameterSize = 80;

void open_verbose(Anchor& anchor) {
  const char* value = std::getenv("QAVP_API_VERBOSE");
  if (value == nullptr || *value == '\0') return;
  if (*value == 'Y' || *value == 'y') anchor.verbose = true;
  if (*value == 'N' || *value == 'n') anchor.verbose = false;
  if (!anchor.verbose) return;
  const char* mark = std::strpbrk(value, ">=");
  if (mark == nullptr) {
    anchor.verbose_out = stdout;
  } else {
    const char* name = mark + 1;
    while (*name == ' ' || *name == '>' || *name == '=') ++name;
    // A plain name lands in the current directory, as "./name".
    std::string path = std::strchr(name, '/') != nullptr ? name : std::string("./") + name;
    anchor.verbose_out = qfn::OpenOwnerOnly(path.c_str(), "w");
    anchor.verbose_owned = anchor.verbose_out != nullptr;
  }
  if (anchor.verbose_out != nullptr) {
    std::fprintf(anchor.verbose_out, "\n%08X ***** QAVP API Verbose Output *****\n",
                 static_cast<unsigned>(std::time(nullptr)));
  }
}

}  // namespace

Anchor::~Anchor() {
  if (verbose_owned && verbose_out != nullptr) std::fclose(verbose_out);
}

Anchor* anchor() { return g_anchor.get(); }
bool validation_bypassed() { return g_bypass; }

Anchor* anchor_or_create(int* status) {
  if (g_anchor) return g_anchor.get();
  clear_message_parameter();
  auto created = std::make_unique<Anchor>();
  open_verbose(*created);
  const char* bypass = std::getenv("QAVP_API_BYPASS_VAL");
  g_bypass = bypass != nullptr && (*bypass == 'Y' || *bypass == 'y');
  const char* transport = std::getenv("QAVP_API_TRANSPORT");
  if (transport != nullptr) {
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(*transport)));
    if (letter == 'I' || letter == 'R') created->transport = letter;
  }
  if (created->transport == 'I') {
    created->request_wait = read_setting(*created, kRequestWaitSetting);
    created->console_command_wait = read_setting(*created, kConsoleCommandWaitSetting);
    // The calling program's environment is left alone: nothing here reads the
    // interface-list setting, and writing it would race with the program's own getenv.
    if (!resolve_server(*created, status)) return nullptr;  // the log closes with it
  }
  g_anchor = std::move(created);
  return g_anchor.get();
}

void set_message_parameter(const std::string& text) {
  g_message_parameter = text.substr(0, kMessageParameterSize);
}

std::string take_message_parameter() {
  std::string taken;
  taken.swap(g_message_parameter);
  return taken;
}

void clear_message_parameter() { g_message_parameter.clear(); }

DP_API_Handle* find_handle(DP_API_Handle* handle) {
  if (handle == nullptr || !g_anchor) return nullptr;
  for (const auto& live : g_anchor->handles) {
    if (live.get() == handle) return handle;
  }
  return nullptr;
}

WorkBuffer* find_buffer(const char* user) {
  if (user == nullptr || !g_anchor) return nullptr;
  for (const auto& handle : g_anchor->handles) {
    std::lock_guard guard(handle->buffers_guard);
    for (const auto& buffer : handle->buffers) {
      if (buffer->user() == user) return buffer.get();
    }
  }
  return nullptr;
}

void verbose_line(const char* marker, const std::string& text) {
  if (Anchor* current = anchor()) verbose_line(*current, marker, text);
}

void verbose_line(Anchor& anchor, const char* marker, const std::string& text) {
  if (!anchor.verbose || anchor.verbose_out == nullptr) return;
  std::fprintf(anchor.verbose_out, "%08X %s%s\n", static_cast<unsigned>(std::time(nullptr)), marker,
               text.c_str());
}

int read_setting(Anchor& anchor, const qfn::IntSetting& setting) {
  const char* text = std::getenv(setting.name);
  if (text != nullptr && *text == '\0') text = nullptr;
  const qfn::CheckedSetting checked = qfn::CheckSetting(setting, text);
  if (!checked.note.empty() &&
      anchor.refused_settings.insert(std::string(setting.name) + "=" + text).second)
    verbose_line(anchor, "----- ", checked.note);
  return static_cast<int>(checked.value);
}

int finish(const char* call, int status_value, int* status) {
  if (status != nullptr) *status = status_value;
  verbose_line(">>>>> ", std::string(call) + " exit. Status " + std::to_string(status_value));
  Anchor* current = anchor();
  if (current != nullptr && current->verbose_out != nullptr) std::fflush(current->verbose_out);
  return status_value == 0 ? 1 : 0;
}

}  // namespace qavclient

extern "C" int dp_WriteVerboseMessage(const char* text) {
  qavclient::verbose_line("       ", text == nullptr ? "" : text);
  qavclient::Anchor* current = qavclient::anchor();
  if (current != nullptr && current->verbose_out != nullptr) std::fflush(current->verbose_out);
  return 0;
}
