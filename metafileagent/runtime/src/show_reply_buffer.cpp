// Room for the console's show reply: a longer buffer with the continuation mark.
#include <cstring>

#include "xdpudp/console_commands.h"
#include "xdpudp/storage.h"

int QAVP_ExtendShowReplyBuffer(char** reply) {
  const char* old = *reply != nullptr ? *reply : "";
  const size_t length = strlen(old);
  auto* extended = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(length + 1000)));
  if (extended == nullptr) return 0;
  memcpy(extended, old, length);
  memcpy(extended + length, "@0 ", 4);
  QAV0_FreeStorage(reply);
  *reply = extended;
  return static_cast<int>(length) + 950;
}
