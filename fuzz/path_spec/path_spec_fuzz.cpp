// Fuzz entry of the path-text readers: the generic reader and the group readers on the
// input, given a length from its first byte that may fall short of the text. Fields and
// message areas are exactly their widths, so a write past one is a fault. Texts naming
// NODE are kept from the transport readers: a NODE is looked up in the location brokers,
// a network call that has no place in a fuzz run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qlbcore/path_spec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  // A length of the whole text or less: the readers must stop at it.
  const uint32_t length = data[0] < 0x80
                              ? static_cast<uint32_t>(text.size())
                              : static_cast<uint32_t>(text.size()) * (data[0] & 0x7F) / 127;
  std::vector<char> bytes(text.begin(), text.begin() + length);
  const char* at = bytes.data();

  QLBPA_Descriptor keywords[8], values[8];
  int32_t count = 0;
  for (const char* group : {"RPX", "JQ/DS", "VDM1A", "RPC1M"}) {
    if (qlbpapar(at, length, 8, group, static_cast<uint32_t>(std::strlen(group)), &count, keywords,
                 values) == 0) {
      if (count < 0 || count > 8) abort();
      for (int32_t i = 0; i < count; ++i)
        if (keywords[i].length2 > length || values[i].length2 > length) abort();
    }
  }
  std::vector<char> user(QLBPA_USERID_WIDTH), password(QLBPA_PASSWORD_WIDTH),
      server(QLBPA_SERVER_WIDTH), resource(QLBPA_RESOURCE_WIDTH), term(QLBPA_TERMPATH_WIDTH),
      timeout(QLBPA_PATHTIMEOUT_WIDTH), local(QLBPA_RPC_ID_WIDTH), remote(QLBPA_RPC_ID_WIDTH),
      mode(QLBPA_RPC_ID_WIDTH), socket(QLBPA_SOCKET_WIDTH);
  std::vector<char> area(40);
  QLBPA_Message message{area.data(), static_cast<uint16_t>(area.size()), 0};
  qlbpappc(at, length, user.data(), password.data(), server.data(), resource.data(), term.data(),
           timeout.data(), &message);
  if (message.length > area.size()) abort();
  qlbpappr(at, length, local.data(), remote.data(), mode.data(), &message);
  if (text.find("NODE") == std::string::npos) {
    qlbpappn(at, length, socket.data(), &message);
    const std::string terminated(bytes.begin(), bytes.end());
    qlbpappd(terminated.c_str(), socket.data(), user.data(), server.data(), term.data(),
             timeout.data());
    qlbcore::MaskPathText(terminated);
  }
  return 0;
}
