/*
 * Builds the process-wide anchor once and hands out the same pointer afterwards. anchor() sends
 * create through a one-time gate; create allocates the anchor and its ring, prepares both locks,
 * runs the configured commands and publishes g_anchor last. If either allocation fails, g_anchor
 * stays null and so does the result. pad_name stands apart and makes fixed-width names.
 */
#include "trc_anchor.h"

#include <cstring>
#include <new>
#include <string>

#include "qbs_settings.h"

namespace qbs::trc {

namespace {

Anchor* g_anchor = nullptr;
int32_t g_gate = 0;

void create(void*) {
  auto* made = new (std::nothrow) Anchor{};
  Ring* ring = made ? new (std::nothrow) Ring{} : nullptr;
  if (!ring) {
    delete made;
    return;
  }
  std::memcpy(made->eye, "TRC1", 4);
  made->errlog_level = 30;
  BSS1_InitializeLock(&made->ring_lock);
  BSS1_InitializeLock(&made->list_lock);
  ring->header = {kRingSize, 0, ring->storage, ring->storage + kRingSize, nullptr, ring->storage};
  made->ring = ring;
  // The setting's commands see the anchor before any caller does.
  if (const char* setting = qfn::ReadSetting(qbs::settings::kTraceCommands)) {
    const std::string commands = setting;
    std::size_t start = 0;
    // Results are ignored, so a failing or empty piece, as in "A;;B", does not stop the later
    // ones.
    while (true) {
      std::size_t cut = commands.find(';', start);
      std::string piece =
          commands.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
      execute(*made, piece.c_str());
      if (cut == std::string::npos) break;
      start = cut + 1;
    }
  }
  g_anchor = made;
}

}  // namespace

Anchor* anchor() {
  BSS1_InitializeOnce(&g_gate, create, nullptr, __FILE__, __LINE__);
  return g_anchor;
}

void pad_name(const char* name, char out[9]) {
  std::memset(out, ' ', 8);
  out[8] = '\0';
  if (!name) return;
  std::size_t length = strnlen(name, 8);
  std::memcpy(out, name, length);
}

}  // namespace qbs::trc
