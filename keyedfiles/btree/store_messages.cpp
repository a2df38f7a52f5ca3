#include "btree/store_messages.h"

#include <cstdint>
#include <cstring>

#include "qbs_settings.h"
#include "qbscore/qbsms.h"
#include "qfn/settings.h"

namespace qbsfiles {

void WriteStoreMessage(const char* id, const char* parameter) {
  static const char* message_base = qfn::ReadSetting(qbs::settings::kMessageBaseName);
  qbsms_token_t token{};
  if (qbsmsom(message_base, static_cast<int32_t>(std::strlen(message_base)), &token) != 0) return;
  qbsmswm(id, 1, parameter);
  qbsmscm(token);
}

}  // namespace qbsfiles
